// Recording bus: logs each access and answers reads from a script, so tests see what the card saw.
#include "ports/recorder.hpp"

#include <deque>

#include "console/console.hpp"
#include "ports/bus.hpp"

namespace ports {

namespace recording {
namespace {
std::vector<Access> recorded;
std::deque<std::uint8_t> readScript;
}  // namespace

const std::vector<Access>& accesses() { return recorded; }

void clear() {
    recorded.clear();
    readScript.clear();
}

void scriptReads(std::vector<std::uint8_t> values) {
    readScript.insert(readScript.end(), values.begin(), values.end());
}

namespace {
std::uint8_t read(std::uint16_t port) {
    std::uint8_t value = 0xFF;
    if (!readScript.empty()) {
        value = readScript.front();
        readScript.pop_front();
    }
    recorded.push_back({Access::Read, port, value, console::now()});
    return value;
}

void write(std::uint16_t port, std::uint8_t value) { recorded.push_back({Access::Write, port, value, console::now()}); }
}  // namespace
}  // namespace recording

const PortBus recorder{recording::read, recording::write, nullptr, nullptr};

}  // namespace ports
