// The two log formats as the tests build and read them.
#include "support/log_format.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/run_program.hpp"

namespace testing_support {

std::string histHeader() {
    std::string line = "Channel\tRange";
    for (int code = 0; code < 4096; ++code) line += "\t" + std::to_string(code);
    return line + "\r\n";
}

std::string passRow(unsigned channel, const std::string& range,
                    const std::vector<std::pair<unsigned, unsigned>>& counts) {
    std::vector<unsigned> all(4096, 0);
    for (const auto& [code, count] : counts) all[code] = count;
    std::string line = std::to_string(channel) + "\t" + range;
    for (unsigned count : all) line += "\t" + std::to_string(count);
    return line + "\r\n";
}

std::string scanHeader() {
    std::string line;
    for (int channel = 0; channel < 48; ++channel) {
        char name[8];
        std::snprintf(name, sizeof name, "CH%02d", channel);
        line += (channel ? "\t" : "") + std::string(name);
    }
    return line + "\r\n";
}

std::string scanRow(const Scan& codes) {
    std::string line;
    for (std::size_t channel = 0; channel < codes.size(); ++channel)
        line += (channel ? "\t" : "") + std::to_string(codes[channel]);
    return line + "\r\n";
}

std::string scanLog(const std::vector<Scan>& scans) {
    std::string bytes = scanHeader();
    for (const Scan& scan : scans) bytes += scanRow(scan);
    return bytes;
}

int rowsSoFar(const std::string& bytes) {
    int lines = 0;
    for (char byte : bytes) lines += byte == '\n';
    return lines - 1;
}

std::vector<std::string> logFields(const std::string& line) {
    std::vector<std::string> fields(1);
    for (char byte : line)
        if (byte == '\t')
            fields.emplace_back();
        else
            fields.back() += byte;
    return fields;
}

std::vector<std::string> logLines(const std::string& path) {
    const std::string bytes = readFile(path);
    EXPECT_TRUE(bytes.empty() || bytes.ends_with("\r\n")) << path << " does not end with a complete line";
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    for (const std::string& line : lines)
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << path << ": a stray line-end byte";
    return lines;
}

std::vector<std::vector<std::string>> logRows(const std::string& path) {
    const std::vector<std::string> lines = logLines(path);
    EXPECT_FALSE(lines.empty()) << path << " holds no whole line";
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : lines) rows.push_back(logFields(line));
    return rows;
}

}  // namespace testing_support
