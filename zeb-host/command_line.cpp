#include "zeb-host/command_line.h"

#include <cmath>
#include <iostream>

#include <CLI/CLI.hpp>
#include <arpa/inet.h>
#include <netinet/in.h>

#include "host/qel_text.h"

namespace
{
constexpr char kDescription[] = "Loads the plug-in and drives it as the host application does: InitDriver, "
                                "SetCallbacks, the\ncommand, ExitDriver. CONFIG is the configuration file.";

constexpr char kNodeAndExitStatus[] = R"(NODE is a node id or a node name that only one node has.

Exit status: 0 when every export that was called succeeded; 1 when one failed (stderr names the
first, with the plug-in's reason or the link it tried), when detect found no system, or when the
configuration could not be read or written; 2 for a wrong command line; 130 (143) for a run with
--seconds or --ticks that Ctrl-C (SIGTERM) cut short.)";

constexpr char kCommandHelp[] = "zeb-host COMMAND --help describes a command and its options.";

constexpr char kShow[] = R"(print the node tree: ids, kinds, user types, names, comments, status texts,
active and valid flags, sample rates, parameters with their types, data
formats (does not load the plug-in; JSON values of parameters are texts))";

constexpr char kSet[] = R"(edit the configuration as a user would (does not load the plug-in); each
SETTING is one of
  NAME=VALUE         parameter NAME, keeping its stored type
  NAME:TYPE=VALUE    parameter NAME of TYPE (I1 UI1 I2 UI2 I4 UI4 R4 R8 BOOL
                     BSTR, with or without VT_), needed for a new one
  --active=0|1       the node's active flag
  --sample-rate=HZ   the node's sample rate, a positive number
  --sensor-range=MIN:MAX
                     a channel's sensor range (MIN below MAX), kept as the
                     user's choice
ipAddress and subnetMask take the dotted form (127.0.0.1) or the integer
(first octet most significant); connType is 0 (Modbus TCP), 1 (USB), 2 or
3 (serial port).)";

constexpr char kRun[] = R"(SyncHardware (to load the configuration and set up the links), then
PrepareAcquisition, StartAcquisition, wait S seconds (--seconds), or until
every channel that delivered has delivered N values (--ticks, at most 60 s),
or without either until interrupted; meanwhile SetPacketValue(CHANNEL, HEX
bytes in the order given) at SECONDS after the start (--set; CHANNEL is a
node id or name), then StopAcquisition, FinishAcquisition. Each value is
written as a CSV line as it arrives, to standard output or to --csv FILE,
which is opened when the acquisition starts; a summary per channel follows,
on standard output with --csv FILE, else on standard error. With --ticks,
when nothing at all is delivered within 3 periods of the slowest device (at
least 2 s), the wait ends there and the summary says so; that alone is no
failure. Ctrl-C or SIGTERM ends the run in the same order (a second one ends
the program at once); the exit status is then 0 for a run without --seconds
or --ticks, else 130 (143 after SIGTERM).)";

constexpr char kCommand[] = R"(SyncHardware, then ExecuteCommand(NODE, CMD). CMD 0 sets the clock of the
system NODE from this machine's clock and prints the clock text read
back; 1 and 2 write 1 and 0 to register 119 of the module NODE, 3 and 4
write 0 and 255 to its register 99, and print the result byte. Any other
pair of node and command fails)";

[[noreturn]] void Wrong(const std::string& message)
{
    throw CLI::ValidationError(message);
}

double ParseSeconds(const std::string& text, const std::string& what)
{
    double value = 0.0;
    if (!QelParseReal(text, value) || !std::isfinite(value) || value < 0.0)
    {
        Wrong(what + " needs a number of seconds, not '" + text + "'");
    }
    return value;
}

std::vector<uint8_t> ParseHexBytes(const std::string& text, const std::string& what)
{
    std::vector<uint8_t> bytes;
    if (text.empty() || text.size() > 2 * 0xFFFF || !QelParseHex(text, bytes))
    {
        Wrong(what + ": '" + text + "' is not a value in hexadecimal bytes");
    }
    return bytes;
}

ScheduledValue ParseScheduledValue(const std::string& text)
{
    const std::string what = "--set " + text;
    const size_t equals = text.find('=');
    const size_t at = text.rfind('@');
    if (equals == std::string::npos || equals == 0 || at == std::string::npos || at < equals)
    {
        Wrong(what + ": the form is CHANNEL=HEX@SECONDS");
    }
    ScheduledValue value;
    value.channel = text.substr(0, equals);
    value.bytes = ParseHexBytes(text.substr(equals + 1, at - equals - 1), what);
    value.seconds = ParseSeconds(text.substr(at + 1), what);
    return value;
}

uint64_t ParseTicks(const std::string& text)
{
    int64_t ticks = 0;
    if (!QelParseInteger(text, ticks) || ticks < 1)
    {
        Wrong("--ticks needs a number of values of 1 or more, not '" + text + "'");
    }
    return static_cast<uint64_t>(ticks);
}

double ParseNumber(const std::string& text, const std::string& setting)
{
    // A rate or a range that is not finite is a typing error, not a setting.
    double value = 0.0;
    if (!QelParseReal(text, value) || !std::isfinite(value))
    {
        Wrong(setting + ": '" + text + "' is not a finite number");
    }
    return value;
}

double ParseSampleRate(const std::string& text)
{
    const double rate = ParseNumber(text, "--sample-rate");
    if (rate <= 0.0)
    {
        Wrong("--sample-rate: '" + text + "' is no rate; a rate is a positive number of hertz");
    }
    return rate;
}

std::pair<double, double> ParseSensorRange(const std::string& text)
{
    const size_t colon = text.find(':', 1); // past a minus sign of MIN
    if (colon == std::string::npos)
    {
        Wrong("--sensor-range takes MIN:MAX");
    }
    const std::pair<double, double> range{ParseNumber(text.substr(0, colon), "--sensor-range"),
                                          ParseNumber(text.substr(colon + 1), "--sensor-range")};
    if (!(range.first < range.second))
    {
        Wrong("--sensor-range " + text + ": the minimum must be below the maximum");
    }
    return range;
}

// An IPv4 address in the dotted form as the integer of the parameter (first octet most
// significant), as text; other texts as they are.
std::string AddressValue(const std::string& name, const std::string& value)
{
    if (value.find('.') == std::string::npos)
    {
        return value;
    }
    in_addr address{};
    if (inet_pton(AF_INET, value.c_str(), &address) != 1)
    {
        Wrong(name + ": '" + value + "' is no IPv4 address (as 127.0.0.1) nor an integer");
    }
    return std::to_string(ntohl(address.s_addr));
}

// The parameters whose values no configuration can mean are refused here; the plug-in judges the
// rest.
std::string CheckedParameterValue(const std::string& name, const std::string& value)
{
    if (name == "ipAddress" || name == "subnetMask")
    {
        return AddressValue(name, value);
    }
    int64_t type = 0;
    if (name == "connType" && (!QelParseInteger(value, type) || type < 0 || type > 3))
    {
        Wrong("connType: '" + value + "' is no connection type (0 Modbus TCP, 1 USB, 2 or 3 serial port)");
    }
    return value;
}

ParameterSetting ParseParameterSetting(const std::string& text)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos)
    {
        Wrong("the setting '" + text + "' lacks '='");
    }
    const std::string name = text.substr(0, equals);
    const size_t colon = name.find(':');
    ParameterSetting setting{name.substr(0, colon), std::nullopt, {}};
    setting.value = CheckedParameterValue(setting.name, text.substr(equals + 1));
    if (colon != std::string::npos)
    {
        VARTYPE type = VT_EMPTY;
        if (!QelTypeFromName(name.substr(colon + 1), type))
        {
            Wrong("unknown parameter type in '" + name + "'");
        }
        setting.type = type;
    }
    return setting;
}

uint32_t ParseCommandNumber(const std::string& text)
{
    int64_t command = 0;
    if (!QelParseInteger(text, command) || command < 0 || command > UINT32_MAX)
    {
        Wrong("'" + text + "' is no command number");
    }
    return static_cast<uint32_t>(command);
}

// An option whose text `convert` turns into its value, throwing CLI::ValidationError when it cannot;
// given more than once, the last one holds.
template <typename Convert>
CLI::Option* AddConverted(CLI::App& app, const std::string& name, const std::string& typeName,
                          const std::string& description, Convert convert)
{
    return app.add_option_function<std::string>(name, convert, description)
        ->type_name(typeName)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// The options every command takes, before or after its name.
void AddCommonOptions(CLI::App& app, CommandLine& line)
{
    app.add_option("--plugin", line.plugin, "the plug-in (default: libzeb20.so beside zeb-host)")
        ->type_name("PATH")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    AddConverted(app, "--trace", "FILE",
                 "append the host library's trace lines to FILE (default: $QEL_TRACE_FILE)",
                 [&line](const std::string& file) { line.traceFile = file; });
    app.add_flag("-v", line.verbose, "trace lines to stderr as well");
}

CLI::App* AddCommand(CLI::App& app, CommandLine& line, const std::string& name,
                     const std::string& description)
{
    CLI::App* command = app.add_subcommand(name, description)->group("Commands");
    command->footer(kNodeAndExitStatus);
    command->add_option("CONFIG", line.configuration, "the configuration file")->required()->type_name("");
    AddCommonOptions(*command, line);
    command->final_callback([&line, name] { line.command = name; });
    return command;
}

void AddCommands(CLI::App& app, CommandLine& line)
{
    AddCommand(app, line, "detect",
               "DetectHardware; creates an empty configuration first when CONFIG is missing; prints each "
               "system added, with its link and modules");
    AddCommand(app, line, "init", "InitHardware");
    AddCommand(app, line, "reset", "ResetHardware");
    AddCommand(app, line, "sync", "SyncHardware");

    CLI::App* show = AddCommand(app, line, "show", kShow);
    show->add_flag("--json", line.json, "the tree as JSON");

    CLI::App* set = AddCommand(app, line, "set", kSet);
    set->add_option("NODE", line.node, "the node to edit")->required()->type_name("");
    set->add_option_function<std::vector<std::string>>(
           "SETTING",
           [&line](const std::vector<std::string>& settings)
           {
               for (const std::string& setting : settings)
               {
                   line.parameters.push_back(ParseParameterSetting(setting));
               }
           },
           "NAME=VALUE or NAME:TYPE=VALUE")
        ->type_name("");
    AddConverted(*set, "--active", "0|1", "the node's active flag",
                 [&line](const std::string& text)
                 {
                     if (text != "0" && text != "1")
                     {
                         Wrong("--active takes 0 or 1");
                     }
                     line.active = text == "1";
                 });
    AddConverted(*set, "--sample-rate", "HZ", "the node's sample rate",
                 [&line](const std::string& text) { line.sampleRate = ParseSampleRate(text); });
    AddConverted(*set, "--sensor-range", "MIN:MAX", "a channel's sensor range, kept as the user's choice",
                 [&line](const std::string& text) { line.sensorRange = ParseSensorRange(text); });
    set->final_callback(
        [&line]
        {
            line.command = "set";
            if (!line.active && !line.sampleRate && !line.sensorRange && line.parameters.empty())
            {
                Wrong("set needs CONFIG NODE SETTING...");
            }
        });

    CLI::App* run = AddCommand(app, line, "run", kRun);
    AddConverted(*run, "--seconds", "S", "acquire for S seconds",
                 [&line](const std::string& text) { line.seconds = ParseSeconds(text, "--seconds"); });
    AddConverted(*run, "--ticks", "N", "acquire until every channel that delivered has delivered N values",
                 [&line](const std::string& text) { line.ticks = ParseTicks(text); });
    AddConverted(*run, "--csv", "FILE", "write the values to FILE instead of stdout (-: stdout)",
                 [&line](const std::string& file) { line.csvFile = file; });
    run->add_option_function<std::vector<std::string>>(
           "--set",
           [&line](const std::vector<std::string>& values)
           {
               for (const std::string& value : values)
               {
                   line.values.push_back(ParseScheduledValue(value));
               }
           },
           "SetPacketValue(CHANNEL, HEX) at SECONDS after the start; may be given more than once")
        ->type_name("CHANNEL=HEX@SECONDS")
        ->allow_extra_args(false);
    run->final_callback(
        [&line]
        {
            line.command = "run";
            if (line.seconds && line.ticks)
            {
                Wrong("run takes --seconds S or --ticks N, not both");
            }
            for (const ScheduledValue& value : line.values)
            {
                if (line.seconds && value.seconds > *line.seconds)
                {
                    Wrong("a --set value comes after the end of the run");
                }
            }
        });

    CLI::App* command = AddCommand(app, line, "command", kCommand);
    command->add_option("NODE", line.node, "the node")->required()->type_name("");
    command
        ->add_option_function<std::string>(
            "CMD", [&line](const std::string& text) { line.commandNumber = ParseCommandNumber(text); },
            "the command number")
        ->required()
        ->type_name("");
}
} // namespace

std::optional<int> ParseCommandLine(int argc, const char* const* argv, CommandLine& line)
{
    CLI::App app(kDescription, "zeb-host");
    app.footer(std::string(kCommandHelp) + "\n\n" + kNodeAndExitStatus);
    app.get_formatter()->column_width(26);
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    AddCommonOptions(app, line);
    bool version = false;
    app.add_flag("--version", version, "print the plug-in's version line");
    AddCommands(app, line);
    app.require_subcommand(0, 1);
    // Set after the commands are added, which would inherit it: what is left over before a command,
    // or instead of one, is reported below in the program's own words.
    app.allow_extras();
    try
    {
        app.parse(argc, argv);
        if (!app.remaining().empty())
        {
            throw CLI::ExtrasError(app.remaining());
        }
        if (line.command.empty())
        {
            if (!version)
            {
                throw CLI::RequiredError("COMMAND");
            }
            line.command = "version";
        }
        return std::nullopt;
    }
    catch (const CLI::CallForHelp& help)
    {
        return app.exit(help);
    }
    catch (const CLI::ParseError& error)
    {
        const std::vector<std::string> extras = app.remaining();
        const std::vector<CLI::App*> commands = app.get_subcommands();
        std::string message = error.what();
        std::string usage = "zeb-host --help";
        if (!extras.empty())
        {
            message = extras.front().rfind('-', 0) == 0 ? "unknown option " + extras.front()
                                                        : "unknown command '" + extras.front() + "'";
        }
        else if (commands.empty())
        {
            message =
                dynamic_cast<const CLI::RequiredError*>(&error) != nullptr ? "no command given" : message;
        }
        else
        {
            usage = "zeb-host " + commands.front()->get_name() + " --help";
        }
        std::cerr << "zeb-host: " << message << " (see " << usage << ")\n";
        return 2;
    }
}
