// A converter model whose truth is known, for the code-density test and its benchmark: transition
// levels with chosen faults, Gaussian noise before quantising, a generator's harmonic, and the inputs
// a bench feeds, sampled as the bench takes a pass (1001 consecutive samples, one every 3 ms).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "model/model.hpp"

namespace converter_model {

using report::codeCount;
using report::HistLog;
using report::Pass;
using report::samplesPerPass;

// The faulty widths: code 1500 missing, 1800 twice as wide, 2200 of 0.5 LSB and 2500 of 1.5, the
// levels between shifted by the widths so that every other code is ideal.
inline constexpr unsigned missingCode = 1500, doubleCode = 1800, narrowCode = 2200, wideCode = 2500;

struct Converter {
    std::string name;
    bool faultyWidths = false;
    double bow = 0;     // LSB: an INL bow this high over the scale, its DNL under 0.003
    int stuckBit = -1;  // a data bit held at stuckLevel, or none
    unsigned stuckLevel = 0;
    // LSB rms of code widths about 1, the same spread for every seed: each transition level off by
    // widthSpread / sqrt(2) rms on its own, so that the INL stays within a fraction of an LSB as a good
    // converter's does (widths drawn on their own would add up to an INL of several LSB).
    double widthSpread = 0;
};
inline Converter ideal() { return {"ideal"}; }
inline Converter faulty() { return {"faulty", true}; }
inline Converter bowed(double height) {
    return {"bow " + std::to_string(static_cast<int>(height)) + " LSB", false, height};
}
inline Converter stuck(int bit, unsigned level) {
    return {"bit " + std::to_string(bit) + " stuck at " + std::to_string(level), false, 0, bit, level};
}
inline Converter spread(double rms) { return {"spread 0.1 LSB rms", false, 0, -1, 0, rms}; }
// The faulty widths beside a good converter's spread of 0.1 LSB rms.
inline Converter faultyWithSpread() { return {"faulty, spread 0.1 LSB rms", true, 0, -1, 0, 0.1}; }

// levels[k] is the input (in codes) at which code k begins, for k = 1 to 4095; levels[0] is unused.
inline std::vector<double> transitionLevels(const Converter& converter) {
    std::vector<double> levels(codeCount);
    std::vector<double> width(codeCount, 1.0);
    if (converter.faultyWidths) {
        width[missingCode] = 0;
        width[doubleCode] = 2;
        width[narrowCode] = 0.5;
        width[wideCode] = 1.5;
    }
    levels[1] = 0.5;
    for (std::size_t code = 1; code + 1 < codeCount; ++code) levels[code + 1] = levels[code] + width[code];
    if (converter.widthSpread > 0) {
        std::mt19937_64 generator(20240611);
        std::normal_distribution<double> offOf(0, converter.widthSpread / std::numbers::sqrt2);
        for (std::size_t code = 1; code < codeCount; ++code) levels[code] += offOf(generator);
        // A code narrower than its spread closes up rather than turning the levels back.
        for (std::size_t code = 2; code < codeCount; ++code) levels[code] = std::max(levels[code], levels[code - 1]);
    }
    if (converter.bow != 0)
        for (std::size_t code = 1; code < codeCount; ++code) {
            const double at = static_cast<double>(code) / codeCount;
            levels[code] += converter.bow * 4 * at * (1 - at);
        }
    return levels;
}

inline unsigned quantise(const std::vector<double>& levels, const Converter& converter, double input) {
    auto code = static_cast<unsigned>(std::upper_bound(levels.begin() + 1, levels.end(), input) - levels.begin() - 1);
    if (converter.stuckBit >= 0) {
        const unsigned mask = 1u << converter.stuckBit;
        code = converter.stuckLevel ? code | mask : code & ~mask;
    }
    return code;
}

inline constexpr double sampleSeconds = 0.003;

// The inputs. Each pass of the first five starts at a random phase (the operator starts the monitor
// whenever); the others run on from pass to pass as the bench logs them, one pass of 3.003 s after
// another: a 1 s sine on a generator free of the card's clock (its period 1.00007 s), a 10 s
// sawtooth, a 1.000 s sine and sawtooth that every pass samples at the same phases, and passes that
// alternate between the ramp and the 0.37 s sine on one channel and range.
enum class Input {
    slowSine,
    fastSine,
    ramp,
    overdrivenRamp,
    clippedSine,
    freeSine,
    sawtooth,
    lockedSine,
    lockedSawtooth,
    rampAndSine
};
inline const char* nameOf(Input input) {
    switch (input) {
        case Input::slowSine: return "4 s sine";
        case Input::fastSine: return "0.37 s sine";
        case Input::ramp: return "ramp 1000-3000";
        case Input::overdrivenRamp: return "overdriven ramp";
        case Input::clippedSine: return "clipped 0.37 s sine";
        case Input::freeSine: return "1 s sine, clock free";
        case Input::sawtooth: return "10 s sawtooth";
        case Input::lockedSine: return "1.000 s sine";
        case Input::lockedSawtooth: return "1.000 s sawtooth";
        case Input::rampAndSine: return "ramp and sine";
    }
    return "";
}

// A sine's amplitude in codes unless a test chooses another; a sawtooth's sweep in codes.
inline double amplitudeOf(Input input) {
    switch (input) {
        case Input::fastSine: return 1000;
        case Input::clippedSine:
        case Input::overdrivenRamp: return 2300;
        case Input::ramp:
        case Input::rampAndSine: return 1000;
        default: return 1700;
    }
}

// The noise on the input: 0.3, 0.5 or 0.7 LSB RMS by the seed; and where in their codes a sine's
// turning points fall.
inline double noiseOf(unsigned seed) { return 0.3 + 0.2 * (seed % 3); }
inline double turnOf(unsigned seed) { return std::fmod(0.3 + 0.37 * seed, 1.0); }

// The generator: its second harmonic this many dB below the fundamental (0 for none), at the phase
// that bends the histogram most (a static bow of the sine's levels).
struct Generator {
    double secondHarmonicDb = 0;
};

// The input at sample `i` of pass `p`; `start` is the pass's phase (0 to 1) for the inputs that
// start anew each pass, the log's for those that run on.
inline double inputAt(Input input, unsigned p, unsigned i, double start, double turn, double amplitude,
                      const Generator& generator) {
    const double t = sampleSeconds * i;
    const double running = sampleSeconds * (static_cast<double>(p) * samplesPerPass + i);
    const double harmonic = generator.secondHarmonicDb ? std::pow(10, -generator.secondHarmonicDb / 20) : 0;
    const auto sineAt = [&](double phase) {
        const double s = std::sin(2 * std::numbers::pi * phase);
        return 2048 + turn + amplitude * (s + harmonic * std::cos(4 * std::numbers::pi * phase));
    };
    // A ramp swept once a pass, the sweep not locked to the samples.
    const auto ramp = [&](double from, double to) { return from + (to - from) * (i + start) / samplesPerPass; };
    const auto sawtooth = [&](double period) {
        const double phase = std::fmod(start + running / period, 1.0);
        return 2048 + turn + amplitude * (2 * phase - 1);
    };
    switch (input) {
        case Input::slowSine: return sineAt(start + t / 4);
        case Input::fastSine:
        case Input::clippedSine: return sineAt(start + t / 0.37);
        case Input::ramp: return ramp(1000.3, 3000.6);
        case Input::overdrivenRamp: return ramp(-100, 4195);
        case Input::freeSine: return sineAt(start + running / 1.00007);
        case Input::sawtooth: return sawtooth(10);
        case Input::lockedSine: return sineAt(start + running / 1.0);
        case Input::lockedSawtooth: return sawtooth(1.0);
        case Input::rampAndSine: return p % 2 ? sineAt(start + t / 0.37) : ramp(1000.3, 3000.6);
    }
    return 0;
}

inline bool startsAnewEachPass(Input input) {
    return input == Input::slowSine || input == Input::fastSine || input == Input::ramp ||
           input == Input::overdrivenRamp || input == Input::clippedSine || input == Input::rampAndSine;
}

// A pass of channel 5 at +-5V as the log reader makes it from its counts of codes 0 to 4095.
inline Pass passOf(const std::vector<unsigned>& counts, std::uint64_t line) {
    Pass pass;
    pass.line = line;
    pass.channel = 5;
    pass.range = 0;
    double sum = 0, squares = 0;
    pass.minCode = codeCount;
    for (unsigned code = 0; code < codeCount; ++code) {
        if (!counts[code]) continue;
        pass.minCode = std::min(pass.minCode, code);
        pass.maxCode = code;
        sum += static_cast<double>(code) * counts[code];
        squares += static_cast<double>(code) * code * counts[code];
    }
    pass.mean = sum / samplesPerPass;
    pass.sd = std::sqrt(std::max(0.0, squares / samplesPerPass - pass.mean * pass.mean));
    pass.counts.assign(counts.begin() + pass.minCode, counts.begin() + pass.maxCode + 1);
    return pass;
}

// Passes as the log reader makes them, through the converter with Gaussian noise before quantising.
inline HistLog generatePasses(const Converter& converter, Input input, unsigned passes, unsigned seed, double amplitude,
                              const Generator& generator = {}) {
    const std::vector<double> levels = transitionLevels(converter);
    std::mt19937_64 random(seed * 7919 + static_cast<unsigned>(input) * 131 +
                           std::hash<std::string>{}(converter.name) % 1000);
    std::uniform_real_distribution<double> phase(0, 1);
    std::normal_distribution<double> noise(0, noiseOf(seed));
    HistLog log;
    log.file = "model";
    std::vector<unsigned> counts(codeCount);
    double start = phase(random);
    for (unsigned p = 0; p < passes; ++p) {
        std::fill(counts.begin(), counts.end(), 0);
        if (startsAnewEachPass(input)) start = phase(random);
        for (unsigned i = 0; i < samplesPerPass; ++i) {
            const double at = inputAt(input, p, i, start, turnOf(seed), amplitude, generator) + noise(random);
            ++counts[quantise(levels, converter, std::clamp(at, -1.0, 4097.0))];
        }
        log.passes.push_back(passOf(counts, p + 2));
    }
    return log;
}

}  // namespace converter_model
