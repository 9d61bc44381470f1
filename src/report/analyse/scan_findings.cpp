// The faults of the card that show in the bits of a 48-channel log's codes.
#include "analyse/scan_findings.hpp"

#include "model/text.hpp"

namespace report {

std::vector<Finding> findings(const ScanLog& log) {
    std::vector<Finding> found;
    if (log.scans == 0) return found;
    constexpr unsigned allBits = codeCount - 1;
    if (log.bitsAlwaysSet == allBits) {
        // Every other flag would only restate this one.
        found.push_back({Finding::Kind::cardAbsent,
                         "every code on every channel is 4095: card absent or set to another base "
                         "address (the empty bus reads 0xFF)"});
        return found;
    }
    for (int bit = dataBits - 1; bit >= 0; --bit) {
        const unsigned mask = 1u << bit;
        if ((log.bitsEverSet & mask) == 0)
            found.push_back(
                {Finding::Kind::stuckBit, format("data bit %d (value %u) never toggles: it is 0 in every code of "
                                         "every channel (stuck bit)",
                                         bit, mask)});
        else if ((log.bitsAlwaysSet & mask) != 0)
            found.push_back(
                {Finding::Kind::stuckBit, format("data bit %d (value %u) never toggles: it is 1 in every code of "
                                         "every channel (stuck bit)",
                                         bit, mask)});
    }
    return found;
}

}  // namespace report
