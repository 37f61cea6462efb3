#include "zeb-sim/sim_options.h"

#include <cstdio>
#include <functional>
#include <string_view>

#include <CLI/CLI.hpp>

#include "zeb-sim/sim_text.h"

namespace
{
constexpr char kDescription[] =
    R"(Simulates one ZEB20 system: a communication module and up to 24 I/O modules in one register
space (0..49999; position k answers at k*2000 .. k*2000+1999, the communication module at
0..1999), served as Modbus RTU on pseudo-terminals and as Modbus TCP, until SIGINT or SIGTERM.
The system options take effect in command-line order, later settings replacing earlier ones;
at least one link is needed.)";

constexpr char kFooter[] = R"(Output on stdout, one line each, then nothing more:
  listening rtu SLAVE-PATH [LINK]
  listening tcp ADDRESS:PORT
  control PATH
  ready

Module keys (file sections and --comm/--slot): model, serial (<= 10 characters, default
SIM-NN), date (<= 5, default 2512), firmware (<= 5, default 1.00), inputs, outputs (register
40 and 41, default by model: HGB PHGB KRB XEP XER XEF XEGL 8/0, HGW KRW 16/0, WPT75 6/0,
UY UQ 0/8, BNZ BNZT 5/5, others 0/0), pad (description padding, default 0x0020). Each text
character fills the low byte of one register; serial, date and firmware are padded with 0.

Description file:
  # comment                      ; comment
  [comm]                         [slot 24]            [registers]
  model = ZEB20-LNK4             model = ZEB20-UY     48100 = 1,2,-6000
  serial = LNK4-0001             firmware = 2.1
Numbers are decimal or 0x hexadecimal; register values may be -32768..65535. "; " after a
value starts a comment; a line holds at most 199 characters.

Registers: a window without a module answers exception 2 (illegal data address). The
communication module has IP address 50..53 (default 127.0.0.1), subnet mask 55..58
(255.0.0.0), baud code 60 (7), parity 65 (2), slave id 68, the states of positions 1..24 at
101..124 (1 where a module is installed, else 0), and a clock at 1200..1206 (second, minute,
hour, day of week 1 = Sunday .. 7, day, month, year - 2000) that runs from the host's local
time, or from the time a master writes into any of the seven registers; a write that names no
valid time, or a --reg/reg setting, stops the clock at the values written. Other registers
store what is written. Writes of registers 99 and 119 of an I/O module are reported on stderr.
An analog-input module (HGB HGW PHGB KRB KRW XEP XER XEF XEGL WPT75) moves the words of its
current, minimum, maximum and average blocks at 1000, 1030, 1050 and 1070 (+ channel) over time
inside the binary range of each channel's range code (100 + channel); a data word set with
--reg, [registers] or the control socket's reg stays as set.
An output module (UY, UQ) starts in range code 0 (100..107) with its defaults (110..117) and
outputs (1000..1007) at the count of zero (UY 0, UQ 2043); what a master writes there reads back.
A digital module (BNZ, BNZT) changes its input states 1005..1009 over time: input j is 0 and 1
in turn for (j + 1) * 200 ms each, until a --reg/reg setting of them holds them at the values set.
Its timer blocks at 1100 and 1200 store what is written; while 1, 2 or 3 (counter, debounced
counter, waveform measurement) is in a block's function register, reads bring its count (+4, +5)
and frequency (+6, +7), the counter's RPM (+8, from the pulses per revolution at +9) and the
waveform's duty cycle and times (+8 .. +27) to a simulated signal's values. The count goes on at
the frequency shown; a --reg/reg setting of the count sets where it goes on from, one of the
other measurements holds them all at the values set until the function register is written.

Request log lines:
  TRANSPORT slave=S fc=F [addr=A count=N] [values=V,...] [fault=KIND] [exception=E] [ignored|refused]
  e.g. "rtu slave=16 fc=16 addr=50 count=4 values=192,168,0,10". addr and count for functions
  3, 4, 6, 16; values for 6 and 16; ignored: RTU request for another slave address, no reply;
  refused: Modbus TCP request whose protocol id is not 0 or whose length field is wrong, the
  connection closed without a reply.
  A line is flushed before its reply is sent.

Fault rules: KIND [PARAMETER] [count=N] [addr=A[-B]] [fc=F]
  noreply        no reply, request not carried out
  drop           TCP: connection closed, no reply; RTU: as noreply
  exception C    exception reply with code C, request not carried out
  delay MS       reply MS milliseconds late
  badcrc         RTU: wrong CRC; TCP: no effect
  partial N      only the first N bytes of the reply
  addr=A matches requests whose registers include A, addr=A-B those overlapping A..B, fc=F
  requests of function F; count=N limits the rule to the next N matching requests. The first
  matching rule applies.

Control socket: one line per command, answered "ok" or "error REASON" once in effect:
  fault RULE | clear (all fault rules) | reg ADDRESS=VALUE[,VALUE...]
  e.g.  echo 'fault noreply count=1' | socat - UNIX-CONNECT:PATH)";

// The parsers of the option values report as the other parts of the simulator do: false with the
// reason in `error`.
using ValueParser = std::function<bool(const std::string& value, std::string& error)>;

// An option that takes effect where it stands on the command line, each time it is given.
CLI::Option* AddOption(CLI::App& app, const std::string& name, const std::string& typeName,
                       const std::string& group, const std::string& description, ValueParser parse)
{
    return app
        .add_option_function<std::string>(
            name,
            [parse](const std::string& value)
            {
                std::string error;
                if (!parse(value, error))
                {
                    throw CLI::ValidationError(error);
                }
            },
            description)
        ->type_name(typeName)
        ->group(group)
        ->trigger_on_parse();
}

bool ParseTcp(const std::string& text, TcpEndpoint& endpoint)
{
    const auto colon = text.rfind(':');
    endpoint.address = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
    uint32_t port = 0;
    if (!ParseUnsigned(colon == std::string::npos ? text : std::string_view(text).substr(colon + 1), 65535,
                       port))
    {
        return false;
    }
    endpoint.port = static_cast<uint16_t>(port);
    return true;
}

void AddOptions(CLI::App& app, SimOptions& options)
{
    const std::string system = "System";
    AddOption(app, "--system", "FILE", system, "description file (format below)",
              [&options](const std::string& path, std::string& error)
              { return LoadDescriptionFile(path, options.system, error); });
    AddOption(app, "--comm", "MODEL[,KEY=VALUE...]", system, "the communication module (default ZEB20-LNK4)",
              [&options](const std::string& spec, std::string& error)
              { return ParseModuleSpec(spec, 0, options.system.comm, error); });
    AddOption(app, "--slot", "N=MODEL[,KEY=VALUE...]", system, "the module in position N (1..24)",
              [&options](const std::string& spec, std::string& error)
              { return ParseSlotSpec(spec, options.system, error); });
    AddOption(app, "--reg", "ADDRESS=VALUE[,VALUE...]", system,
              "set registers directly, after the modules are set up",
              [&options](const std::string& spec, std::string& error)
              { return ParseRegisterAssignment(spec, options.system.registers.emplace_back(), error); });
    AddOption(app, "--slave", "N", system,
              "RTU slave address 1..247 (default 16); also the default of\nregister 68. RTU requests for "
              "other addresses are ignored;\nTCP answers every unit identifier.",
              [&options](const std::string& text, std::string& error)
              {
                  uint32_t slave = 0;
                  if (!ParseUnsigned(text, 247, slave) || slave == 0)
                  {
                      error = "--slave needs an address 1..247";
                      return false;
                  }
                  options.slave = static_cast<uint8_t>(slave);
                  return true;
              });

    const std::string links = "Links (at least one)";
    app.add_flag_callback(
           "--rtu", [&options] { options.rtuLinks.emplace_back(); }, "Modbus RTU on a new pseudo-terminal")
        ->group(links)
        ->trigger_on_parse();
    AddOption(app, "--rtu-link,--link", "PATH", links,
              "the same, with a symbolic link PATH to its slave side",
              [&options](const std::string& path, std::string&)
              {
                  options.rtuLinks.push_back(path);
                  return true;
              });
    AddOption(app, "--tcp", "[ADDRESS:]PORT", links,
              "Modbus TCP; address default 127.0.0.1; port 0 picks a free one",
              [&options](const std::string& text, std::string& error)
              {
                  if (!ParseTcp(text, options.tcp.emplace_back()))
                  {
                      error = "--tcp needs [ADDRESS:]PORT, not " + text;
                      return false;
                  }
                  return true;
              });

    const std::string tests = "Tests";
    AddOption(app, "--log", "FILE", tests, "request log, one line per request (format below)",
              [&options](const std::string& path, std::string&)
              {
                  options.logPath = path;
                  return true;
              });
    AddOption(app, "--control", "PATH", tests, "control socket (commands below)",
              [&options](const std::string& path, std::string&)
              {
                  options.controlPath = path;
                  return true;
              });
    app.add_flag("--end-with-parent", options.endWithParent,
                 "end (as on SIGTERM) when the thread that started zeb-sim ends,\nso that a test "
                 "that aborts leaves no simulator behind")
        ->group(tests);
    AddOption(app, "--fault", "RULE", tests, "fault rule in force from the start (format below)",
              [&options](const std::string& text, std::string& error)
              {
                  const auto rule = ParseFaultRule(text, error);
                  if (rule)
                  {
                      options.faults.push_back(*rule);
                  }
                  return rule.has_value();
              });
}
} // namespace

std::optional<int> ParseOptions(int argc, const char* const* argv, SimOptions& options)
{
    CLI::App app(kDescription, "zeb-sim");
    app.footer(kFooter);
    app.get_formatter()->column_width(34);
    AddOptions(app, options);
    app.set_help_flag("-h,--help", "this text")->group("Tests");
    app.set_version_flag("--version", "zeb-sim " ZEB_SIM_VERSION, "the version")->group("Tests");
    try
    {
        app.parse(argc, argv);
        if (options.rtuLinks.empty() && options.tcp.empty())
        {
            throw CLI::ValidationError("no link: give --rtu, --rtu-link PATH or --tcp [ADDRESS:]PORT");
        }
        return std::nullopt;
    }
    catch (const CLI::CallForHelp& help)
    {
        return app.exit(help);
    }
    catch (const CLI::CallForVersion& version)
    {
        return app.exit(version);
    }
    catch (const CLI::ParseError& error)
    {
        std::fprintf(stderr, "zeb-sim: %s (see zeb-sim --help)\n", error.what());
        return 2;
    }
}
