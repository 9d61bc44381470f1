// The stream a planned run writes its progress on, made so that no write on it can block the run.
#pragma once

namespace process {

// Makes writes on `descriptor` (the unattended run's standard error) fail at once with EAGAIN when
// the reader does not keep up, instead of waiting: a pipe or a terminal nobody reads would otherwise
// stop the run, and with it the end that an ending signal asks for, in the middle of a line. A line
// that does not fit is lost; the logs, the record and the exit status are not. A pipe, FIFO or
// terminal gets a description of its own (reopened through /proc/self/fd), so that the shell and
// the other programs on the same pipe keep theirs blocking; a socket, which cannot be reopened, has
// its own flags changed until restoreBlocking. A regular file never blocks and is left alone.
void makeNonBlocking(int descriptor);
// Puts back the flags that makeNonBlocking changed on a socket; nothing otherwise.
void restoreBlocking();

}  // namespace process
