#include "zeb-sim/sim_options.h"

#include <string_view>

#include "zeb-sim/sim_text.h"

const char* const kUsage = R"(Usage: zeb-sim [OPTION...]
Simulates one ZEB20 system: a communication module and up to 24 I/O modules in one register
space (0..49999; position k answers at k*2000 .. k*2000+1999, the communication module at
0..1999), served as Modbus RTU on pseudo-terminals and as Modbus TCP, until SIGINT or SIGTERM.

System (in command-line order, later settings replacing earlier ones):
  --system FILE                  description file (format below)
  --comm MODEL[,KEY=VALUE...]    the communication module (default ZEB20-LNK4)
  --slot N=MODEL[,KEY=VALUE...]  the module in position N (1..24)
  --reg ADDRESS=VALUE[,VALUE...] set registers directly, after the modules are set up
  --slave N                      RTU slave address 1..247 (default 16); also the default of
                                 register 68. RTU requests for other addresses are ignored;
                                 TCP answers every unit identifier.
Links (at least one):
  --rtu                          Modbus RTU on a new pseudo-terminal
  --rtu-link PATH, --link PATH   the same, with a symbolic link PATH to its slave side
  --tcp [ADDRESS:]PORT           Modbus TCP; address default 127.0.0.1; port 0 picks a free one
Tests:
  --log FILE                     request log, one line per request (format below)
  --control PATH                 control socket (commands below)
  --fault RULE                   fault rule in force from the start (format below)
  --help                         this text

Output on stdout, one line each, then nothing more:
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
Numbers are decimal or 0x hexadecimal; register values may be -32768..65535.

Registers: a window without a module answers exception 2 (illegal data address). The
communication module has IP address 50..53 (default 127.0.0.1), subnet mask 55..58
(255.0.0.0), baud code 60 (7), parity 65 (2), slave id 68, the states of positions 1..24 at
101..124 (1 where a module is installed, else 0), and a clock at 1200..1206 (second, minute,
hour, day of week 1 = Sunday .. 7, day, month, year - 2000) that runs from the host's local
time, or from the time a master writes into any of the seven registers; a write that names no
valid time, or a --reg/reg setting, stops the clock at the values written. Other registers
store what is written. Writes of registers 99 and 119 of an I/O module are reported on stderr.
A digital module (BNZ, BNZT) changes its input states 1005..1009 over time: input j is 0 and 1
in turn for (j + 1) * 200 ms each, until a --reg/reg setting of them holds them at the values set.
Its timer blocks at 1100 and 1200 store what is written; while 1, 2 or 3 (counter, debounced
counter, waveform measurement) is in a block's function register, reads bring its count (+4, +5)
and frequency (+6, +7), the counter's RPM (+8, from the pulses per revolution at +9) and the
waveform's duty cycle and times (+8 .. +27) to a simulated signal's values. The count goes on at
the frequency shown; a --reg/reg setting of the count sets where it goes on from, one of the
other measurements holds them all at the values set until the function register is written.

Request log lines:
  TRANSPORT slave=S fc=F [addr=A count=N] [values=V,...] [fault=KIND] [exception=E] [ignored]
  e.g. "rtu slave=16 fc=16 addr=50 count=4 values=192,168,0,10". addr and count for functions
  3, 4, 6, 16; values for 6 and 16; ignored: RTU request for another slave address, no reply.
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
  e.g.  echo 'fault noreply count=1' | socat - UNIX-CONNECT:PATH
)";

namespace
{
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
} // namespace

bool ParseOptions(int argc, char** argv, SimOptions& options, std::string& error)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string_view flag = argv[i];
        if (flag == "--help" || flag == "-h")
        {
            options.help = true;
            return true;
        }
        if (flag == "--rtu")
        {
            options.rtuLinks.emplace_back();
            continue;
        }
        if (i + 1 >= argc)
        {
            error = "unknown option or missing value: " + std::string(flag);
            return false;
        }
        const std::string value = argv[++i];
        bool ok = true;
        if (flag == "--system")
        {
            ok = LoadDescriptionFile(value, options.system, error);
        }
        else if (flag == "--comm")
        {
            ok = ParseModuleSpec(value, 0, options.system.comm, error);
        }
        else if (flag == "--slot")
        {
            ok = ParseSlotSpec(value, options.system, error);
        }
        else if (flag == "--reg")
        {
            ok = ParseRegisterAssignment(value, options.system.registers.emplace_back(), error);
        }
        else if (flag == "--slave")
        {
            uint32_t slave = 0;
            ok = ParseUnsigned(value, 247, slave) && slave > 0;
            options.slave = static_cast<uint8_t>(slave);
            if (!ok)
            {
                error = "--slave needs an address 1..247";
            }
        }
        else if (flag == "--rtu-link" || flag == "--link")
        {
            options.rtuLinks.push_back(value);
        }
        else if (flag == "--tcp")
        {
            ok = ParseTcp(value, options.tcp.emplace_back());
            if (!ok)
            {
                error = "--tcp needs [ADDRESS:]PORT, not " + value;
            }
        }
        else if (flag == "--log")
        {
            options.logPath = value;
        }
        else if (flag == "--control")
        {
            options.controlPath = value;
        }
        else if (flag == "--fault")
        {
            const auto rule = ParseFaultRule(value, error);
            ok = rule.has_value();
            if (ok)
            {
                options.faults.push_back(*rule);
            }
        }
        else
        {
            error = "unknown option: " + std::string(flag);
            return false;
        }
        if (!ok)
        {
            return false;
        }
    }
    if (options.rtuLinks.empty() && options.tcp.empty())
    {
        error = "no link: give --rtu, --rtu-link PATH or --tcp [ADDRESS:]PORT";
        return false;
    }
    return true;
}
