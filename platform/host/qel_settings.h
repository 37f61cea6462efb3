// Settings of the host library, for the host program and tests.
//
// Trace lines go to the trace file and, when enabled, to stderr; with neither they are dropped. The
// trace file is the one named by the environment variable QEL_TRACE_FILE, unless QelSetTraceFile
// was called before the first trace line.
#pragma once

#include <functional>
#include <string>

// Appends trace lines to the file at `path` from now on (an empty path: no trace file). False when
// the file cannot be opened; then there is no trace file.
bool QelSetTraceFile(const std::string& path);
void QelSetTraceToStderr(bool enabled);

// Called with every trace line from now on, whether or not it goes anywhere else: the level
// ("INFO", "WARNING" or "ERROR"), the source name and the text, without time stamp or line break.
// Called on the thread that traces, while trace lines wait; an empty function ends the calls.
using QelTraceListener =
    std::function<void(const std::string& level, const std::string& source, const std::string& text)>;
void QelSetTraceListener(QelTraceListener listener);
