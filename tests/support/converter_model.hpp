// A converter model whose truth is known, for the code-density test and its benchmark: transition
// levels with chosen faults, Gaussian noise before quantising, a generator with harmonics and a
// frequency error, and the inputs a bench feeds, sampled on a real bench's clock: passes of 1001
// samples back to back, one sample every 3.003 to 3.020 ms with jitter that adds up.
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
    unsigned doubleAt = 0;   // a code twice as wide (its upper neighbour's width taken), or none
    unsigned missingAt = 0;  // a code of no width (the levels above it a code lower), or none
    // Codes that fold at mid-scale: an input above it reads mirrored below (2048 + k as 2047 - k),
    // as a top bit taken for a sign does.
    bool foldsAtMidScale = false;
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
// Code `code` twice as wide, at the cost of the code above it (missing): a major carry's fault.
inline Converter doubleAtCarry(unsigned code) {
    return {"code " + std::to_string(code) + " twice as wide", false, 0, -1, 0, 0, code};
}
inline Converter missingAt(unsigned code) {
    Converter converter{"code " + std::to_string(code) + " missing"};
    converter.missingAt = code;
    return converter;
}
inline Converter folded() {
    Converter converter{"folds at mid-scale"};
    converter.foldsAtMidScale = true;
    return converter;
}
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
    if (converter.doubleAt) {
        width[converter.doubleAt] = 2;
        width[converter.doubleAt + 1] = 0;
    }
    if (converter.missingAt) width[converter.missingAt] = 0;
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
    if (converter.foldsAtMidScale && code >= codeCount / 2) code = codeCount - 1 - code;
    if (converter.stuckBit >= 0) {
        const unsigned mask = 1u << converter.stuckBit;
        code = converter.stuckLevel ? code | mask : code & ~mask;
    }
    return code;
}

// The bench's clock, drawn per log: the monitor's loop is paced by its waits and its work, not by a
// clock, so a sample comes every 3.003 to 3.020 ms, never exactly 3, each wait a few microseconds
// off and the errors adding up from sample to sample (the waits are relative sleeps); each pass end
// adds the display and the log row before the next pass begins.
// Every clock is drawn: there is no bench of exactly 3 ms without jitter to fall back on.
struct BenchClock {
    double samplePeriod;  // s
    double jitter;        // s rms per sample, accumulating
    double passGap;       // s after each pass
};
inline BenchClock realClock(std::mt19937_64& random) {
    std::uniform_real_distribution<double> period(0.003003, 0.003020), jitter(2e-6, 6e-6), gap(0.002, 0.030);
    // Drawn in this order, as the braces evaluate left to right.
    return {period(random), jitter(random), gap(random)};
}

// The generator: its 2nd and 3rd harmonics each between `harmonicsDbc` and 10 dB further below the
// fundamental (0 for a pure one), at random phases; its frequency up to 100 ppm off its dial.
struct Generator {
    double harmonicsDbc = 0;  // dB below the fundamental, as a positive number
};
struct GeneratorDrawn {
    double harmonic[2]{};  // amplitude of the 2nd and 3rd over the fundamental's
    double phase[2]{};     // radians
    double frequencyFactor = 1;
};
inline GeneratorDrawn drawGenerator(const Generator& generator, std::mt19937_64& random) {
    std::uniform_real_distribution<double> unit(0, 1);
    GeneratorDrawn drawn;
    for (unsigned h = 0; h < 2; ++h) {
        const double dbc = generator.harmonicsDbc + 10 * unit(random);
        drawn.harmonic[h] = generator.harmonicsDbc ? std::pow(10, -dbc / 20) : 0;
        drawn.phase[h] = 2 * std::numbers::pi * unit(random);
    }
    drawn.frequencyFactor = 1 + 1e-4 * (2 * unit(random) - 1);
    return drawn;
}

// The inputs, each a generator running on through the log from a random phase while the bench
// takes pass after pass: a 4 s and a 0.37 s sine; a triangle of 0.61 s over codes 1000 to 3000 (a
// few sweeps a pass) and one overdriven past both ends; a clipped 0.37 s sine; a 1 s sine; a 10 s
// sawtooth; a sine and a sawtooth on a generator locked to the samples (a period of 333 of them, so
// that every pass samples the same phases); passes that alternate
// between the triangle and the 0.37 s sine on one channel and range; a 0.1237 s sine; a triangle
// over a few tens of codes about the major carry 2047/2048; and a 31.24 ms sine, 10.35 to 10.40
// sample periods at any pace of the bench, whose phases fill within every pass.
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
    rampAndSine,
    shortSine,
    carryTriangle,
    fillingSine,
    chosenSine,
    lowerTriangle,
    lowerSine
};
inline const char* nameOf(Input input) {
    switch (input) {
        case Input::slowSine: return "4 s sine";
        case Input::fastSine: return "0.37 s sine";
        case Input::ramp: return "triangle 1000-3000";
        case Input::overdrivenRamp: return "overdriven triangle";
        case Input::clippedSine: return "clipped 0.37 s sine";
        case Input::freeSine: return "1 s sine";
        case Input::sawtooth: return "10 s sawtooth";
        case Input::lockedSine: return "sine locked to the samples";
        case Input::lockedSawtooth: return "sawtooth locked to the samples";
        case Input::rampAndSine: return "triangle and sine";
        case Input::shortSine: return "0.1237 s sine";
        case Input::carryTriangle: return "triangle about 2048";
        case Input::fillingSine: return "31.24 ms sine";
        case Input::chosenSine: return "sine of a chosen period";
        case Input::lowerTriangle: return "triangle 1000-2047.2";
        case Input::lowerSine: return "sine turning in code 2047";
    }
    return "";
}

// A sine's amplitude in codes unless a test chooses another; a triangle's or sawtooth's half sweep.
inline double amplitudeOf(Input input) {
    switch (input) {
        case Input::fastSine: return 1000;
        case Input::clippedSine:
        case Input::overdrivenRamp: return 2300;
        case Input::ramp:
        case Input::rampAndSine: return 1000;
        case Input::carryTriangle: return 20;
        case Input::lowerTriangle: return 523.6;
        case Input::lowerSine: return 500;
        default: return 1700;
    }
}

// The noise on the input: 0.3, 0.5 or 0.7 LSB RMS by the seed; and where in their codes a sine's
// turning points fall.
inline double noiseOf(unsigned seed) { return 0.3 + 0.2 * (seed % 3); }
inline double turnOf(unsigned seed) { return std::fmod(0.3 + 0.37 * seed, 1.0); }

// The input at time `t` (s), sample `sample` of the log, in pass `p`, from the log's phase `start`
// (0 to 1).
inline double inputAt(Input input, unsigned p, double t, std::uint64_t sample, double start, double turn,
                      double amplitude, const GeneratorDrawn& generator, double chosenPeriod, double chosenCentre) {
    const double f = generator.frequencyFactor;
    const auto phaseOf = [&](double period) { return start + f * t / period; };
    // The generator's 2nd and 3rd harmonics on a waveform's level (-1 to 1) at `phase` of its
    // fundamental: a triangle or a sawtooth comes out of the same generator bent as a sine does.
    const auto withHarmonics = [&](double level, double phase) {
        const double angle = 2 * std::numbers::pi * phase;
        for (unsigned h = 0; h < 2; ++h)
            level += generator.harmonic[h] * std::sin((h + 2) * angle + generator.phase[h]);
        return level;
    };
    const auto sineAt = [&](double phase) {
        return 2048 + turn + amplitude * withHarmonics(std::sin(2 * std::numbers::pi * phase), phase);
    };
    const auto triangle = [&](double middle, double period) {
        const double phase = phaseOf(period) - std::floor(phaseOf(period));
        return middle + amplitude * withHarmonics(phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase, phase);
    };
    const auto sawtooth = [&](double phase) {
        return 2048 + turn + amplitude * withHarmonics(2 * (phase - std::floor(phase)) - 1, phase);
    };
    // A generator locked to the samples (clocked by the bench's conversions): a period of exactly
    // 333 samples, whatever the pace.
    const double locked = start + static_cast<double>(sample) / 333;
    switch (input) {
        case Input::slowSine: return sineAt(phaseOf(4));
        case Input::fastSine:
        case Input::clippedSine: return sineAt(phaseOf(0.37));
        case Input::ramp:
        case Input::overdrivenRamp: return triangle(2000.45, 0.61);
        case Input::freeSine: return sineAt(phaseOf(1));
        case Input::sawtooth: return sawtooth(phaseOf(10));
        case Input::lockedSine: return sineAt(locked);
        case Input::lockedSawtooth: return sawtooth(locked);
        case Input::rampAndSine: return p % 2 ? sineAt(phaseOf(0.37)) : triangle(2000.45, 0.61);
        case Input::shortSine: return sineAt(phaseOf(0.1237));
        case Input::carryTriangle: return triangle(2047.5 + turn - 0.5, 0.9);
        case Input::fillingSine: return sineAt(phaseOf(0.03124));
        case Input::chosenSine: return sineAt(phaseOf(chosenPeriod)) - 2048 + chosenCentre;
        // Inputs of a good card that end at mid-scale from below: a triangle whose top lies 0.3
        // codes under the transition 2047/2048, and a 1 s sine that turns in code 2047 itself.
        case Input::lowerTriangle: return triangle(1523.6, 0.61);
        case Input::lowerSine: return sineAt(phaseOf(1)) - 2048 - turn + 2047 - amplitude;
    }
    return 0;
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

// Passes as the log reader makes them, through the converter with Gaussian noise before quantising,
// on the bench's clock drawn from the seed.
// With `bench`, on that clock instead (a bench whose pace a run record gave); Input::chosenSine is
// a sine of `chosenPeriod` seconds about code `chosenCentre` (and the seed's turn).
inline HistLog generatePasses(const Converter& converter, Input input, unsigned passes, unsigned seed, double amplitude,
                              const Generator& generator = {}, double chosenPeriod = 0,
                              const BenchClock* bench = nullptr, double chosenCentre = 2048) {
    const std::vector<double> levels = transitionLevels(converter);
    std::mt19937_64 random(seed * 7919 + static_cast<unsigned>(input) * 131 +
                           std::hash<std::string>{}(converter.name) % 1000);
    const BenchClock drawnClock = realClock(random);
    const BenchClock clock = bench ? *bench : drawnClock;
    const GeneratorDrawn drawn = drawGenerator(generator, random);
    std::uniform_real_distribution<double> phase(0, 1);
    std::normal_distribution<double> noise(0, noiseOf(seed)), jitter(0, clock.jitter);
    HistLog log;
    log.file = "model";
    std::vector<unsigned> counts(codeCount);
    const double start = phase(random);
    double t = 0;
    for (unsigned p = 0; p < passes; ++p) {
        std::fill(counts.begin(), counts.end(), 0);
        for (unsigned i = 0; i < samplesPerPass; ++i) {
            const double at = inputAt(input, p, t, std::uint64_t{p} * samplesPerPass + i, start, turnOf(seed),
                                      amplitude, drawn, chosenPeriod, chosenCentre) +
                              noise(random);
            ++counts[quantise(levels, converter, std::clamp(at, -1.0, 4097.0))];
            t += clock.samplePeriod + jitter(random);
        }
        t += clock.passGap;
        log.passes.push_back(passOf(counts, p + 2));
    }
    return log;
}

}  // namespace converter_model
