// The syncing thread's side of the log stream: which logs it follows, and its start and stop.
#pragma once

#include "logs/log_stream.hpp"

namespace logs::stream::sync {

// Starts the syncing thread unless it runs; 0, or the errno why it cannot start.
int startThread();

// From now on the thread syncs `log`, whose file `name` was just created as `log.descriptor`:
// the directory once, the file after every interval in which it took lines.
void follow(LogStream& log, const char* name);

// Stops following `log` (a log never followed is left alone): syncs its directory if that is still
// due and its file, then closes the file. 0, or the errno of the first sync that failed, this one
// or one of the thread's. The thread ends once it follows no log.
int unfollow(LogStream& log);

}  // namespace logs::stream::sync
