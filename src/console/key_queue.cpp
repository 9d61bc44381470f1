// The key queue: a ring of the key codes a front-end has read, taken in order by the console's keyboard calls.
#include "console/key_queue.hpp"

namespace console {

namespace {

constexpr int keyQueueSize = 256;  // room like a keyboard buffer; excess is dropped

std::uint8_t keyQueue[keyQueueSize];
int keyQueueHead = 0, keyQueueCount = 0;

}  // namespace

void queueKeyCode(std::uint8_t code) {
    if (keyQueueCount == keyQueueSize) return;
    keyQueue[(keyQueueHead + keyQueueCount) % keyQueueSize] = code;
    ++keyQueueCount;
}

namespace key_queue {

int count() { return keyQueueCount; }

std::uint8_t take() {
    const std::uint8_t code = keyQueue[keyQueueHead];
    keyQueueHead = (keyQueueHead + 1) % keyQueueSize;
    --keyQueueCount;
    return code;
}

void restoreStartValuesForTests() {
    keyQueueHead = 0;
    keyQueueCount = 0;
}

}  // namespace key_queue

}  // namespace console
