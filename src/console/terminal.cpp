// PLACEHOLDER: replaced by the terminal front-end work.
#include "console/terminal.hpp"
#include <stdexcept>
namespace console {
void TerminalFrontend::open() { throw std::runtime_error("terminal front-end not built yet"); }
void TerminalFrontend::close() {}
std::int64_t TerminalFrontend::now() { return 0; }
void TerminalFrontend::waitUntil(std::int64_t) {}
void TerminalFrontend::collectKeys() {}
void TerminalFrontend::waitForKeys() {}
}  // namespace console
