// What a lab keeps beside the figures.
#include "model/provenance.hpp"

namespace report {

const std::string& fileOf(const Log& log) {
    return std::visit([](const auto& read) -> const std::string& { return read.file; }, log);
}

const CutTailNote& cutTailOf(const Log& log) {
    return std::visit([](const auto& read) -> const CutTailNote& { return read.cutTail; }, log);
}

}  // namespace report
