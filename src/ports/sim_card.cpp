// The simulated card: four ports at the settled base, 48 documented inputs, a converter with noise.
#include "ports/sim_card.hpp"

#include <cmath>
#include <iterator>
#include <numbers>

#include "console/console.hpp"
#include "ports/bus.hpp"
#include "ranges/input_ranges.hpp"

namespace ports {

namespace sim_card {

namespace {

// Register map, as offsets from the base. Reads of any other offset, and of the two write-only
// registers, get 0xFF as an empty ISA bus gives; writes to them change nothing.
constexpr std::uint16_t highResultPort = 0;  // read: bits 11..4 of the last code
constexpr std::uint16_t controlPort = 1;     // read: bits 3..0 of the last code in 7..4, 3..0 zero; write 0: convert
constexpr std::uint16_t channelPort = 2;     // write: channel number, latched whole (48 to 255 have no input)
constexpr std::uint16_t rangePort = 3;       // write: range byte 0x20 to 0x28; any other byte keeps the last range
constexpr std::uint8_t emptyBus = 0xFF;
constexpr std::uint8_t firstRangeByte = 0x20;
constexpr std::uint8_t lastRangeByte = 0x28;

// The card answers at 0x200, as it leaves the factory, until the run settles the base.
constexpr std::uint16_t startBase = 0x200;
constexpr std::uint64_t noiseSeed = 0x0123456789ABCDEF;

constexpr int codeSteps = 4096;
constexpr std::uint16_t highestCode = 4095;

using input_ranges::InputRange;
using input_ranges::rangeCount;
using input_ranges::ranges;

// Noise, so that a histogram pass of a steady input shows a few codes, and more on narrow ranges
// (where the input's own noise spans more codes) than on wide ones (where the converter's
// half-code noise dominates).
constexpr double quietNoiseVolts = 0.3e-3;   // rms of a quiet input's own noise
constexpr double converterNoiseCodes = 0.5;  // rms of the converter's noise, in codes of the range

enum class Shape : std::uint8_t {
    Level,     // steady at `volts`
    Sine,      // around `volts`, `swingVolts` amplitude
    Ramp,      // from `volts` up by `swingVolts`, then back at once, once per cycle
    Square,    // `volts` + `swingVolts` for the first half of each cycle, `volts` - `swingVolts` for the second
    Triangle,  // from `volts` - `swingVolts` up to `volts` + `swingVolts` and down again, once per cycle
};

struct Input {
    Shape shape;
    double volts;
    double swingVolts;
    double hertz;
    double noiseVolts;  // rms
};

constexpr Input level(double volts, double noiseVolts = quietNoiseVolts) {
    return {Shape::Level, volts, 0, 0, noiseVolts};
}
constexpr Input sine(double centreVolts, double amplitudeVolts, double hertz) {
    return {Shape::Sine, centreVolts, amplitudeVolts, hertz, quietNoiseVolts};
}

// The 48 inputs. Codes are the noise-free ones at range code 0 (+-5 V) unless another range is named;
// "clips" means the code sits at 0 or 4095 there.
constexpr Input inputs[channelCount] = {
    level(0.0),     //  0 grounded: 0x800 on bipolar ranges; 0 (and some 1) on unipolar ones
    level(0.300),   //  1 +0.300 V: on scale on every range; 0x87B
    level(1.000),   //  2 +1.000 V: 0x99A; clips at the top on +-0.625 V
    level(-2.000),  //  3 -2.000 V: 0x4CD; clips at the bottom on +-1.25 V, +-0.625 V and every unipolar range
    level(4.990),   //  4 +4.990 V, near full scale: 0xFFC on +-5 V, 0xFF8 on 0-5 V; clips on every narrower range
    sine(0.0, 2.0, 0.25),      //  5 sine, 2 V amplitude, 4 s period: 0x800 +- 0x333
    sine(0.600, 0.500, 0.05),  //  6 sine, 0.1 V to 1.1 V, 20 s period: on scale on 0-1.25 V
    level(9.500),              //  7 +9.500 V: on scale on 0-10 V (0xF33) and +-10 V (0xF9A) only
    level(-9.500),             //  8 -9.500 V: on scale on +-10 V only (0x066)
    {Shape::Ramp, 0.0, 5.0, 0.1,
     quietNoiseVolts},  //  9 ramp 0 V to +5 V every 10 s: 0x800 climbing to 0xFFF, then back
    {Shape::Square, 0.0, 1.0, 0.25, quietNoiseVolts},  // 10 square wave +-1 V, 4 s period: 0x99A and 0x666 by turns
    sine(0.0, 9.0,
         0.1),      // 11 sine, 9 V amplitude, 10 s period: sweeps most of +-10 V, clips at both ends on narrower ranges
    level(2.500),   // 12 +2.500 V: 0xC00
    level(-2.500),  // 13 -2.500 V: 0x400
    level(1.250),   // 14 +1.250 V: 0xA00
    level(-1.250),  // 15 -1.250 V: 0x600
    // 16 to 31: a staircase from -9.375 V up in steps of 1.25 V: 0x080, 0x180, ... 0xF80 on +-10 V;
    // on +-5 V 16 to 19 clip at 0 and 28 to 31 at 0xFFF.
    level(-9.375),
    level(-8.125),
    level(-6.875),
    level(-5.625),
    level(-4.375),
    level(-3.125),
    level(-1.875),
    level(-0.625),
    level(0.625),
    level(1.875),
    level(3.125),
    level(4.375),
    level(5.625),
    level(6.875),
    level(8.125),
    level(9.375),
    // 32 to 39: a fine staircase from 0.078125 V up in steps of 0.15625 V: 0x100, 0x300, ... 0xF00 on 0-1.25 V.
    level(0.078125),
    level(0.234375),
    level(0.390625),
    level(0.546875),
    level(0.703125),
    level(0.859375),
    level(1.015625),
    level(1.171875),
    sine(0.0, 0.500, 1.0),  // 40 sine, 0.5 V amplitude, 1 s period: 0x800 +- 0x0CD, changes from scan to scan
    sine(0.0, 4.0, 0.02),   // 41 sine, 4 V amplitude, 50 s period: 0x800 +- 0x666, a slow drift
    {Shape::Sine, 3.000, 0.020, 50.0,
     quietNoiseVolts},  // 42 +3.000 V with 20 mV of 50 Hz hum: 0xCCD +- 8, a histogram with peaks at its edges
    level(
        0.200,
        2.0e-3),  // 43 +0.200 V with 2 mV rms of noise: a wide bell on narrow ranges (0xA8F, 6.6 codes rms on +-0.625 V)
    // 44 a triangle of +-24.4 mV about +2.500 V, 0.7373 s period: a narrow window over a major carry
    // on three ranges, 3072 +- 10 on +-5 V (0xC00), 2048 +- 20 on 0-5 V, 1024 +- 10 on 0-10 V; a
    // period that is no simple fraction of the sample time, so the passes fill the window's phases.
    {Shape::Triangle, 2.500, 0.0244, 1 / 0.7373, quietNoiseVolts},
    level(7.500),   // 45 +7.500 V: on scale on 0-10 V (0xC00) and +-10 V (0xE00) only
    level(-4.990),  // 46 -4.990 V, near negative full scale: 0x004; clips on every narrower range
    level(3.300),   // 47 +3.300 V: 0xD48; on scale on 0-5 V (0xA8F), clips on narrower ranges
};

struct CardModel {
    std::uint16_t base = startBase;
    std::uint8_t channel = 0;
    std::uint8_t rangeCode = 0;
    std::uint16_t lastCode = 0;
    std::uint64_t noiseState = noiseSeed;
};

CardModel model;

// Faults are configuration, not state of the card: they stay from the command line to the end.
Fault faults[faultCapacity] = {};
int faultCount = 0;

bool appliesToRange(const Fault& fault) { return fault.rangeCode == allRanges || fault.rangeCode == model.rangeCode; }
bool absent() {
    for (int i = 0; i < faultCount; ++i)
        if (faults[i].kind == FaultKind::AbsentCard) return true;
    return false;
}

// splitmix64: small, fast and good enough for noise; a fixed seed makes every run the same.
std::uint64_t nextRandom() {
    std::uint64_t mixed = (model.noiseState += 0x9E3779B97F4A7C15);
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EB;
    return mixed ^ (mixed >> 31);
}

// In (0, 1]: never 0, so that the logarithm below stays finite.
double nextUniform() { return static_cast<double>((nextRandom() >> 11) + 1) * 0x1p-53; }

struct NormalPair {
    double first;
    double second;
};

// Box-Muller: two independent standard normal values from two uniform ones.
NormalPair nextNormalPair() {
    const double radius = std::sqrt(-2.0 * std::log(nextUniform()));
    const double angle = 2.0 * std::numbers::pi * nextUniform();
    return {radius * std::cos(angle), radius * std::sin(angle)};
}

// Channel numbers without an input convert a quiet 0 V.
double inputNoiseVolts(int channel) { return channel < channelCount ? inputs[channel].noiseVolts : quietNoiseVolts; }

// The input as the converter sees it, after the faults in front of it: extra noise, offset, gain.
double faultyVolts(double volts, double codeVolts) {
    for (int i = 0; i < faultCount; ++i) {
        const Fault& fault = faults[i];
        if (fault.kind == FaultKind::NoisyChannel && fault.target == model.channel)
            volts += nextNormalPair().first * fault.value * codeVolts;
        else if (fault.kind == FaultKind::Gain && appliesToRange(fault))
            volts *= 1.0 + fault.value / 100.0;
        else if (fault.kind == FaultKind::Offset && appliesToRange(fault))
            volts += fault.value * codeVolts;
    }
    return volts;
}

// The code with the converter's faults: a missing code's decision levels meet in its middle, a wide
// code's move half a code out on each side, and a stuck data bit is forced after all that.
std::uint16_t faultyCode(double volts, std::uint16_t code) {
    const InputRange& range = ranges[model.rangeCode];
    const double steps = (volts - range.lowVolts) / (range.highVolts - range.lowVolts) * codeSteps;
    for (int i = 0; i < faultCount; ++i) {
        const Fault& fault = faults[i];
        if (fault.kind == FaultKind::MissingCode && appliesToRange(fault) && code == fault.target) {
            if (steps < fault.target && code > 0)
                --code;
            else if (code < highestCode)
                ++code;
            else
                --code;
        } else if (fault.kind == FaultKind::WideCode && appliesToRange(fault)) {
            if ((code == fault.target - 1 && steps >= fault.target - 1) ||
                (code == fault.target + 1 && steps < fault.target + 1))
                code = static_cast<std::uint16_t>(fault.target);
        }
    }
    for (int i = 0; i < faultCount; ++i) {
        const Fault& fault = faults[i];
        if (fault.kind != FaultKind::StuckBit) continue;
        const auto bit = static_cast<std::uint16_t>(1U << fault.target);
        code = static_cast<std::uint16_t>(fault.value != 0 ? code | bit : code & ~bit);
    }
    for (int i = 0; i < faultCount; ++i)
        if (faults[i].kind == FaultKind::DeadChannel && faults[i].target == model.channel)
            code = static_cast<std::uint16_t>(faults[i].value);
    return code;
}

// The input is taken when the conversion is started: the result bytes hold it until the next one.
void convert() {
    const InputRange& range = ranges[model.rangeCode];
    const double codeVolts = (range.highVolts - range.lowVolts) / codeSteps;
    const NormalPair noise = nextNormalPair();
    double volts = inputVolts(model.channel, console::now()) + noise.first * inputNoiseVolts(model.channel) +
                   noise.second * converterNoiseCodes * codeVolts;
    if (faultCount == 0) {
        model.lastCode = codeForVolts(volts, model.rangeCode);
        return;
    }
    volts = faultyVolts(volts, codeVolts);
    model.lastCode = faultyCode(volts, codeForVolts(volts, model.rangeCode));
}

std::uint8_t read(std::uint16_t port) {
    if (faultCount != 0 && absent()) return emptyBus;
    switch (static_cast<std::uint16_t>(port - model.base)) {
        case highResultPort: return static_cast<std::uint8_t>(model.lastCode >> 4);
        case controlPort: return static_cast<std::uint8_t>((model.lastCode & 0xF) << 4);
        default: return emptyBus;
    }
}

void write(std::uint16_t port, std::uint8_t value) {
    if (faultCount != 0 && absent()) return;
    switch (static_cast<std::uint16_t>(port - model.base)) {
        case controlPort:
            if (value == 0) convert();
            break;
        case channelPort: model.channel = value; break;
        case rangePort:
            if (value >= firstRangeByte && value <= lastRangeByte) model.rangeCode = value - firstRangeByte;
            break;
        default: break;
    }
}

void settleBase(std::uint16_t base) { model.base = base; }

}  // namespace

double inputVolts(int channel, std::int64_t at) {
    if (channel < 0 || channel >= channelCount) return 0.0;
    const Input& input = inputs[channel];
    const double cycles = input.hertz * static_cast<double>(at) * 1e-9;
    const double cyclePart = cycles - std::floor(cycles);
    switch (input.shape) {
        case Shape::Sine: return input.volts + input.swingVolts * std::sin(2.0 * std::numbers::pi * cycles);
        case Shape::Ramp: return input.volts + input.swingVolts * cyclePart;
        case Shape::Square: return input.volts + (cyclePart < 0.5 ? input.swingVolts : -input.swingVolts);
        case Shape::Triangle:
            return input.volts + input.swingVolts * (cyclePart < 0.5 ? 4 * cyclePart - 1 : 3 - 4 * cyclePart);
        case Shape::Level: break;
    }
    return input.volts;
}

std::uint16_t codeForVolts(double volts, int rangeCode) {
    const InputRange& range = ranges[rangeCode];
    const double steps = (volts - range.lowVolts) / (range.highVolts - range.lowVolts) * codeSteps;
    const double nearest = std::floor(steps + 0.5);
    if (nearest <= 0) return 0;
    if (nearest >= highestCode) return highestCode;
    return static_cast<std::uint16_t>(nearest);
}

bool addFault(const Fault& fault) {
    if (faultCount == faultCapacity) return false;
    faults[faultCount++] = fault;
    return true;
}

void restoreStartValuesForTests() {
    model = CardModel{};
    faultCount = 0;
}

static_assert(rangeCount == lastRangeByte - firstRangeByte + 1, "one range byte per range");

}  // namespace sim_card

const PortBus simulatedCard{sim_card::read, sim_card::write, sim_card::settleBase, nullptr};

}  // namespace ports
