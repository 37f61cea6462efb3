// zeb-host run: an acquisition from SyncHardware to FinishAcquisition, its values streamed as CSV.
#pragma once

#include "zeb-host/command_line.h"

int Run(const CommandLine& line);
