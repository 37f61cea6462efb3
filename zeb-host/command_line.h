// The command line of zeb-host: one command per invocation, with its options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// `--set ID=HEX@SECONDS`: a value for SetPacketValue at an offset from the start of acquisition.
struct ScheduledValue
{
    uint32_t channelId = 0;
    std::vector<uint8_t> bytes;
    double seconds = 0.0;
};

struct CommandLine
{
    std::string command; // detect, init, reset, sync, show, set, run, command
    std::string configuration;
    std::vector<std::string> arguments; // set: NODE SETTING...; command: NODE CMD

    std::string plugin; // empty: libzeb20.so beside the program
    std::optional<std::string> traceFile;
    bool verbose = false;
    bool help = false;

    bool json = false;                  // show
    std::optional<double> seconds;      // run
    std::optional<uint64_t> ticks;      // run
    std::optional<std::string> csvFile; // run
    std::vector<ScheduledValue> values; // run
};

// Throws UsageError for anything it does not understand.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

extern const char kUsage[];
