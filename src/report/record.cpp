// What a lab keeps beside the figures.
#include "report/record.hpp"

#include <ctime>

#include "report/text_format.hpp"

namespace report {

const std::string& fileOf(const Log& log) {
    return std::visit([](const auto& read) -> const std::string& { return read.file; }, log);
}

const CutTailNote& cutTailOf(const Log& log) {
    return std::visit([](const auto& read) -> const CutTailNote& { return read.cutTail; }, log);
}

std::string formatTime(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&time, &local)) return format("%lld seconds after 1970", static_cast<long long>(seconds));
    char text[64];
    return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local) ? text : "";
}

}  // namespace report
