// The file statements' helpers that the file functions share: channel
// checks with their messages, and the reporting of write failures.
#pragma once

#include <cstdint>

#include "lib/files.h"

namespace qv {

class Interpreter;

// The open channel n, or nullptr after "Bad file number: #" / "File channel
// not open: #" (fatal or not, as asked).
FileChannel* openChannelOrReport(Interpreter& in, int64_t n, bool fatal);
// Reports a write failure of channel n, if it had one; true when it had.
bool reportWriteError(Interpreter& in, int64_t n, FileChannel& ch, bool fatal);
// Writes out every channel's pending bytes (before a file is opened,
// deleted, renamed or looked for), reporting failures without ending the run.
void flushAllChannels(Interpreter& in);

} // namespace qv
