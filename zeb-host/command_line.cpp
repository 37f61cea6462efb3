#include "zeb-host/command_line.h"

#include <cmath>
#include <map>
#include <set>

#include "host/qel_text.h"
#include "zeb-host/host_error.h"

const char kUsage[] = R"(Usage: zeb-host [OPTIONS] COMMAND CONFIG [ARGUMENTS]

Loads the plug-in and drives it as the host application does: InitDriver, SetCallbacks, the
command, ExitDriver. CONFIG is the configuration file.

Commands:
  detect CONFIG           DetectHardware; creates an empty configuration first when CONFIG is missing
  init CONFIG             InitHardware
  reset CONFIG            ResetHardware
  sync CONFIG             SyncHardware
  show CONFIG [--json]    print the node tree: ids, kinds, user types, names, comments, status texts,
                          active and valid flags, sample rates, parameters with their types, data
                          formats (does not load the plug-in; JSON values of parameters are texts)
  set CONFIG NODE SETTING...
                          edit the configuration as a user would (does not load the plug-in):
                            NAME=VALUE         parameter NAME, keeping its stored type
                            NAME:TYPE=VALUE    parameter NAME of TYPE (I1 UI1 I2 UI2 I4 UI4 R4 R8 BOOL
                                               BSTR, with or without VT_), needed for a new one
                            --active=0|1       the node's active flag
                            --sample-rate=HZ   the node's sample rate
                            --sensor-range=MIN:MAX
                                               a channel's sensor range, kept as the user's choice
  run CONFIG (--seconds S | --ticks N) [--csv FILE] [--set ID=HEX@SECONDS]...
                          SyncHardware (to load the configuration and set up the links), then
                          PrepareAcquisition, StartAcquisition, wait S seconds or until every
                          channel that delivered has delivered N values (at most 60 s), meanwhile
                          SetPacketValue(ID, HEX bytes in the order given) at SECONDS after the
                          start, StopAcquisition, FinishAcquisition. Prints every value as CSV (or
                          writes it to FILE) and a summary per channel. With --ticks, when nothing
                          at all is delivered within 3 periods of the slowest device (at least 2 s),
                          the wait ends there and the summary says so; that alone is no failure.
  command CONFIG NODE CMD SyncHardware, then ExecuteCommand(NODE, CMD); prints the clock text for
                          command 0, else the result byte

NODE is a node id or a node name that only one node has.

Options:
  --plugin PATH           the plug-in (default: libzeb20.so beside zeb-host)
  --trace FILE            append the host library's trace lines to FILE (default: $QEL_TRACE_FILE)
  -v                      trace lines to stderr as well
  --help                  this text

Exit status: 0 when every export that was called succeeded; 1 when one failed (one line on stderr
names the first) or the configuration could not be read or written; 2 for a wrong command line.
)";

namespace
{
const std::set<std::string> kCommands = {"detect", "init", "reset", "sync", "show", "set", "run", "command"};
const std::set<std::string> kSettings = {"active", "sample-rate", "sensor-range"};

double ParseSeconds(const std::string& text, const std::string& what)
{
    double value = 0.0;
    if (!QelParseReal(text, value) || !std::isfinite(value) || value < 0.0)
    {
        throw UsageError(what + " needs a number of seconds, not '" + text + "'");
    }
    return value;
}

std::vector<uint8_t> ParseHexBytes(const std::string& text, const std::string& what)
{
    std::vector<uint8_t> bytes;
    if (text.empty() || text.size() > 2 * 0xFFFF || !QelParseHex(text, bytes))
    {
        throw UsageError(what + ": '" + text + "' is not a value in hexadecimal bytes");
    }
    return bytes;
}

ScheduledValue ParseScheduledValue(const std::string& text)
{
    const std::string what = "--set " + text;
    const size_t equals = text.find('=');
    const size_t at = text.rfind('@');
    if (equals == std::string::npos || at == std::string::npos || at < equals)
    {
        throw UsageError(what + ": the form is ID=HEX@SECONDS");
    }
    ScheduledValue value;
    int64_t id = 0;
    if (!QelParseInteger(text.substr(0, equals), id) || id < 0 || id > UINT32_MAX)
    {
        throw UsageError(what + ": '" + text.substr(0, equals) + "' is no channel id");
    }
    value.channelId = static_cast<uint32_t>(id);
    value.bytes = ParseHexBytes(text.substr(equals + 1, at - equals - 1), what);
    value.seconds = ParseSeconds(text.substr(at + 1), what);
    return value;
}

void Check(const CommandLine& line)
{
    if (line.command.empty())
    {
        throw UsageError("no command given");
    }
    if (line.configuration.empty())
    {
        throw UsageError(line.command + " needs a configuration file");
    }
    const std::map<std::string, size_t> exactArguments = {
        {"detect", 0}, {"init", 0}, {"reset", 0}, {"sync", 0}, {"show", 0}, {"run", 0}, {"command", 2}};
    const auto exact = exactArguments.find(line.command);
    if (exact != exactArguments.end() && line.arguments.size() != exact->second)
    {
        throw UsageError(line.command + (exact->second == 0 ? " takes only the configuration file"
                                                            : " needs CONFIG NODE CMD"));
    }
    if (line.command == "set" && line.arguments.size() < 2)
    {
        throw UsageError("set needs CONFIG NODE SETTING...");
    }
    if (line.json && line.command != "show")
    {
        throw UsageError("--json belongs to show");
    }
    const bool runOptions = line.seconds || line.ticks || line.csvFile || !line.values.empty();
    if (runOptions && line.command != "run")
    {
        throw UsageError("--seconds, --ticks, --csv and --set belong to run");
    }
    if (line.command == "run" && line.seconds.has_value() == line.ticks.has_value())
    {
        throw UsageError("run needs either --seconds S or --ticks N");
    }
    for (const ScheduledValue& value : line.values)
    {
        if (line.seconds && value.seconds > *line.seconds)
        {
            throw UsageError("a --set value comes after the end of the run");
        }
    }
}
} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    std::vector<std::string> positional;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h")
        {
            line.help = true;
            continue;
        }
        if (argument == "-v")
        {
            line.verbose = true;
            continue;
        }
        if (argument.size() < 2 || argument.compare(0, 2, "--") != 0)
        {
            positional.push_back(argument);
            continue;
        }
        const size_t equals = argument.find('=');
        const std::string name =
            argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        if (kSettings.count(name) != 0 && !positional.empty() && positional.front() == "set")
        {
            positional.push_back(argument);
            continue;
        }
        if (name == "json")
        {
            line.json = true;
            continue;
        }
        std::string value;
        if (equals != std::string::npos)
        {
            value = argument.substr(equals + 1);
        }
        else if (i + 1 < arguments.size())
        {
            value = arguments[++i];
        }
        else
        {
            throw UsageError(argument + " needs a value");
        }
        if (name == "plugin")
        {
            line.plugin = value;
        }
        else if (name == "trace")
        {
            line.traceFile = value;
        }
        else if (name == "seconds")
        {
            line.seconds = ParseSeconds(value, "--seconds");
        }
        else if (name == "ticks")
        {
            int64_t ticks = 0;
            if (!QelParseInteger(value, ticks) || ticks < 1)
            {
                throw UsageError("--ticks needs a number of values of 1 or more, not '" + value + "'");
            }
            line.ticks = static_cast<uint64_t>(ticks);
        }
        else if (name == "csv")
        {
            line.csvFile = value;
        }
        else if (name == "set")
        {
            line.values.push_back(ParseScheduledValue(value));
        }
        else
        {
            throw UsageError("unknown option " + argument);
        }
    }
    if (line.help)
    {
        return line;
    }
    if (!positional.empty())
    {
        line.command = positional.front();
        if (kCommands.count(line.command) == 0)
        {
            throw UsageError("unknown command '" + line.command + "'");
        }
    }
    if (positional.size() > 1)
    {
        line.configuration = positional[1];
    }
    if (positional.size() > 2)
    {
        line.arguments.assign(positional.begin() + 2, positional.end());
    }
    Check(line);
    return line;
}
