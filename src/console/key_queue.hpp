// The key queue: the key codes a front-end has read and the program has not yet taken.
#pragma once

#include <cstdint>

namespace console {

// Key codes, as the PC delivers them: 0-255, a key without a character as 0 then its scan code.
void queueKeyCode(std::uint8_t code);

namespace key_queue {
// For the console's keyboard calls: how many codes wait, and the oldest of them, taken off the queue.
int count();
std::uint8_t take();  // only when count() > 0
void restoreStartValuesForTests();
}  // namespace key_queue

}  // namespace console
