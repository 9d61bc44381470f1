// The yardstick for quelnix-report's speed: a minimal C byte loop over the same logs that computes
// the figures the report's sums rest on, and checks nothing. For a 48-channel log: per channel the
// sum, sum of squares, minimum and maximum of its codes; for a histogram log: per pass the sum and
// sum of squares of its codes, weighted by their counts. report_bench runs it side by side with the
// report.
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int channels = 48;

struct Sums {
    std::int64_t sum[channels];
    std::int64_t squares[channels];
    unsigned min[channels];
    unsigned max[channels];
    std::int64_t passSum;
    std::int64_t passSquares;
};

// One byte at a time: digits build the field's value, a tab or a line end closes the field.
bool sumFile(const char* path, Sums& sums) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::perror(path);
        return false;
    }
    static char buffer[1 << 20];
    bool header = true;
    bool histogram = false;
    int field = 0;
    unsigned value = 0;
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        for (std::size_t i = 0; i < got; ++i) {
            const char byte = buffer[i];
            if (header) {
                if (field == 0 && i == 0 && byte == 'C') histogram = buffer[1] == 'h';
                if (byte == '\n') header = false;
                continue;
            }
            if (byte >= '0' && byte <= '9') {
                value = value * 10 + static_cast<unsigned>(byte - '0');
            } else if (byte == '\t' || byte == '\n') {
                if (histogram) {
                    if (field >= 2) {
                        const std::int64_t code = field - 2;
                        sums.passSum += value * code;
                        sums.passSquares += value * code * code;
                    }
                } else {
                    sums.sum[field] += value;
                    sums.squares[field] += std::int64_t{value} * value;
                    if (value < sums.min[field]) sums.min[field] = value;
                    if (value > sums.max[field]) sums.max[field] = value;
                }
                ++field;
                value = 0;
                if (byte == '\n') field = 0;
            }
        }
    }
    std::fclose(file);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: naive_log_sums LOG...\n");
        return 2;
    }
    Sums sums{};
    for (int channel = 0; channel < channels; ++channel) sums.min[channel] = 4095;
    for (int i = 1; i < argc; ++i)
        if (!sumFile(argv[i], sums)) return 1;
    // Printed, so that no compiler can leave the loop out.
    std::int64_t check = sums.passSum ^ sums.passSquares;
    for (int channel = 0; channel < channels; ++channel)
        check += sums.sum[channel] ^ sums.squares[channel] ^ sums.min[channel] ^ sums.max[channel];
    std::printf("%lld\n", static_cast<long long>(check));
    return 0;
}
