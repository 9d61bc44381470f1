// The faults and warnings that show in the codes of a 48-channel log.
#include "report/scan_findings.hpp"

#include "report/text_format.hpp"

namespace report {

std::vector<Finding> findings(const ScanLog& log) {
    std::vector<Finding> found;
    if (log.scans == 0) return found;
    constexpr unsigned allBits = codeCount - 1;
    if (log.bitsAlwaysSet == allBits) {
        // Every other flag would only restate this one.
        found.push_back({Severity::fault,
                         "every code on every channel is 4095: card absent or set to another base "
                         "address (the empty bus reads 0xFF)"});
        return found;
    }
    for (int bit = dataBits - 1; bit >= 0; --bit) {
        const unsigned mask = 1u << bit;
        if ((log.bitsEverSet & mask) == 0)
            found.push_back(
                {Severity::fault, format("data bit %d (value %u) never toggles: it is 0 in every code of "
                                         "every channel (stuck bit)",
                                         bit, mask)});
        else if ((log.bitsAlwaysSet & mask) != 0)
            found.push_back(
                {Severity::fault, format("data bit %d (value %u) never toggles: it is 1 in every code of "
                                         "every channel (stuck bit)",
                                         bit, mask)});
    }
    if (log.scans >= 2) {
        std::string constant;
        int count = 0;
        for (int channel = 0; channel < channelCount; ++channel) {
            const ChannelSummary& summary = log.channels[static_cast<std::size_t>(channel)];
            if (summary.min != summary.max) continue;
            constant += format("%sCH%02d (always %u)", count ? ", " : "", channel, summary.min);
            ++count;
        }
        if (count > 0)
            found.push_back(
                {Severity::warning, format("%s never change%s over %llu scans: %s",
                                           count == 1 ? "one channel" : format("%d channels", count).c_str(),
                                           count == 1 ? "s" : "", static_cast<unsigned long long>(log.scans),
                                           constant.c_str())});
    }
    return found;
}

}  // namespace report
