// The command line of zeb-host: one command per invocation, with its options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/qel_variant.h"

// `--set CHANNEL=HEX@SECONDS`: a value for SetPacketValue at an offset from the start of acquisition.
struct ScheduledValue
{
    std::string channel;    // a node id or a node name, as given
    uint32_t channelId = 0; // set by `run` from `channel`
    std::vector<uint8_t> bytes;
    double seconds = 0.0;
};

// `set`'s NAME=VALUE or NAME:TYPE=VALUE; without a type the parameter keeps its stored one.
struct ParameterSetting
{
    std::string name;
    std::optional<VARTYPE> type;
    std::string value;
};

struct CommandLine
{
    std::string command; // detect, init, reset, sync, show, set, run, command, version
    std::string configuration;
    std::string node; // set, command

    std::string plugin; // empty: libzeb20.so beside the program
    std::optional<std::string> traceFile;
    bool verbose = false;

    bool json = false; // show

    std::optional<bool> active;                           // set
    std::optional<double> sampleRate;                     // set
    std::optional<std::pair<double, double>> sensorRange; // set
    std::vector<ParameterSetting> parameters;             // set

    // run: without either it runs until interrupted
    std::optional<double> seconds;
    std::optional<uint64_t> ticks;
    std::string csvFile = "-";          // run; "-" is standard output
    std::vector<ScheduledValue> values; // run

    uint32_t commandNumber = 0; // command
};

// Parses argv into `line`. Returns nothing when the command is to run, else the exit status of a
// program that is done: 0 after printing the help asked for, 2 after a wrong command line, whose one
// error line is then on stderr.
std::optional<int> ParseCommandLine(int argc, const char* const* argv, CommandLine& line);
