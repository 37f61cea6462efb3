// The commands of zeb-host; each returns the exit status (0 when every export called succeeded).
#pragma once

#include "zeb-host/command_line.h"

// Throws HostError (or QelDocumentError) for what keeps a command from running at all.
int RunCommand(const CommandLine& line);
