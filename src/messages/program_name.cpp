// The program's name, set by the entry point and read by every layer that writes a message.
#include "messages/program_name.hpp"

#include <stdexcept>

namespace messages {

namespace {
const char* name = nullptr;
}

void setProgramName(const char* programName) { name = programName; }

const char* programName() {
    if (name == nullptr) throw std::logic_error("messages: the entry point set no program name");
    return name;
}

}  // namespace messages
