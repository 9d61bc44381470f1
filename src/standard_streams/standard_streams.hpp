// The three standard descriptors, made safe before a program opens anything of its own.
#pragma once

namespace standard_streams {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (read-only for 0, write-only
// for the others). Without it, the first file a program opens takes the lowest free descriptor: with
// standard error closed, a log would get descriptor 2 and every message would be written into it.
// Call first thing in main, before any file, pipe or socket is opened. False when a closed one could
// not be filled; the caller must then end at once, without writing a message (it may go nowhere, or
// into the wrong file) and without opening anything.
bool openClosedOnDevNull();

}  // namespace standard_streams
