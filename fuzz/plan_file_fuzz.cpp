// Fuzzes the jig plan reader: any bytes as a plan file are read or refused with a reason that
// names the file, never a crash, a hang or undefined behaviour.
#include <cstdlib>

#include "fuzz_input_file.hpp"
#include "plan/plan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzz::inputFile(data, size, ".toml");
    for (const plan::Card card : {plan::Card::Simulated, plan::Card::Hardware}) {
        plan::Plan read;
        const std::string problem = plan::readPlanFile(path, card, read);
        // A refusal names the file it refuses.
        if (!problem.empty() && problem.rfind(path, 0) != 0) std::abort();
    }
    return 0;
}
