// zeb-bench: measures the plug-in's links, ticks and a shared link on this machine against zeb-sim,
// each figure beside a reference measured in the same run, and prints one table. Nothing is
// judged: the figures are for reading.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_measure.h"
#include "bench/plugin_bench.h"
#include "bench/sim_launcher.h"
#include "bench/tick_bench.h"
#include "bench/transport_bench.h"
#include "comm/zeb20_modbus_serial.h"
#include "comm/zeb20_modbus_tcp.h"
#include "comm/zeb20_modbus_usb.h"

namespace
{

constexpr int MODULES = 24;
constexpr uint16_t DATA_BLOCK = 1000; // the current values of an analog-input module
constexpr int16_t DATA_COUNT = 8;     // ZEB20-HGB: 8 channels
constexpr uint16_t SLOT1_DATA = 2000 + DATA_BLOCK;
constexpr uint8_t SLAVE = 16;
constexpr uint32_t LOOPBACK = 0x7F000001;
constexpr uint8_t SERIAL_PORT = 9;
constexpr uint32_t BAUD_INDEX_115200 = 7;

struct Options
{
    double tickSeconds = 10.0; // the one-device tick rows
    double seconds = 5.0;      // every other row
};

std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

class Table
{
public:
    void Section(const std::string& title) { m_rows.push_back({"", title, "", "", ""}); }
    void Row(const std::string& figure, const std::string& measured, const std::string& reference,
             const std::string& ratio, const std::string& note = "")
    {
        m_rows.push_back({figure, measured, reference, ratio, note});
        std::fprintf(stderr, "  %s: %s (%s)\n", figure.c_str(), measured.c_str(), reference.c_str());
    }
    void Print() const
    {
        std::printf("%-50s %-18s %-30s %-8s %s\n", "Figure", "Measured", "Reference (same run)", "Ratio",
                    "Note");
        for (const auto& row : m_rows)
        {
            if (row[0].empty())
            {
                std::printf("\n%s\n", row[1].c_str());
            }
            else
            {
                std::printf("%-50s %-18s %-30s %-8s %s\n", row[0].c_str(), row[1].c_str(), row[2].c_str(),
                            row[3].c_str(), row[4].c_str());
            }
        }
    }

private:
    std::vector<std::array<std::string, 5>> m_rows;
};

std::string Percent(double part, double whole)
{
    return whole > 0.0 ? Format("%.1f %%", 100.0 * part / whole) : "-";
}

std::string Times(double part, double whole)
{
    return whole > 0.0 ? Format("%.2f x", part / whole) : "-";
}

void LinkRows(Table& table, const std::string& link, const ReadFigures& transport, const ReadFigures& raw)
{
    table.Row("reads/s, " + link, Format("%.0f", transport.readsPerSecond),
              "raw libmodbus " + Format("%.0f", raw.readsPerSecond),
              Percent(transport.readsPerSecond, raw.readsPerSecond),
              transport.failures + raw.failures > 0
                  ? std::to_string(transport.failures) + " + " + std::to_string(raw.failures) + " failed"
                  : "");
    table.Row("CPU per read, " + link, Format("%.1f us", transport.cpuUsPerRead),
              "raw libmodbus " + Format("%.1f us", raw.cpuUsPerRead),
              Times(transport.cpuUsPerRead, raw.cpuUsPerRead));
}

void TickRows(Table& table, const std::string& what, double rate, const TickFigures& ticks,
              const TickFigures& reference, double seconds)
{
    if (ticks.ticks < 2)
    {
        table.Row(what + ", ticks/s", "no values", Format("nominal %.0f", rate), "-", "no value arrived");
        return;
    }
    const double nominal = rate * seconds;
    table.Row(what + ", ticks/s", Format("%.2f", ticks.rate), Format("nominal %.0f", rate),
              Percent(ticks.rate, rate),
              Format("%.0f ticks", static_cast<double>(ticks.ticks)) + " of " + Format("%.0f", nominal));
    table.Row(what + ", lateness p50", Format("%.3f ms", ticks.lateP50Ms),
              "sleep loop " + Format("%.3f ms", reference.lateP50Ms), "");
    table.Row(what + ", lateness p99", Format("%.3f ms", ticks.lateP99Ms),
              "sleep loop " + Format("%.3f ms", reference.lateP99Ms), "");
}

void SharedLinkRows(Table& table, const std::string& what, double rate, double readsPerSecond,
                    double valuesPerSecond, double cpuPerSecond, double rawReadsPerSecond,
                    const std::string& note)
{
    const double expected = MODULES * rate;
    table.Row(what + ", module reads/s", Format("%.0f", readsPerSecond), Format("expected %.0f", expected),
              Percent(readsPerSecond, expected), note);
    table.Row(what + ", against the raw client", Format("%.0f", readsPerSecond),
              "min(expected, raw) " + Format("%.0f", std::min(expected, rawReadsPerSecond)),
              Percent(readsPerSecond, std::min(expected, rawReadsPerSecond)));
    if (valuesPerSecond >= 0.0)
    {
        table.Row(what + ", values/s", Format("%.0f", valuesPerSecond),
                  Format("8 x expected %.0f", 8 * expected), Percent(valuesPerSecond, 8 * expected));
    }
    table.Row(what + ", CPU", Format("%.1f %% of a core", 100.0 * cpuPerSecond), "", "");
}

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string flag = argv[i];
        if ((flag == "--tick-seconds" || flag == "--seconds") && i + 1 < argc)
        {
            const double value = std::atof(argv[++i]);
            if (!(value > 0.0))
            {
                throw std::invalid_argument(flag + " needs a positive number");
            }
            (flag == "--seconds" ? options.seconds : options.tickSeconds) = value;
        }
        else
        {
            throw std::invalid_argument("usage: zeb-bench [--seconds S] [--tick-seconds S]");
        }
    }
    return options;
}

void Run(const Options& options)
{
    std::vector<std::string> arguments = {"--comm", "ZEB20-LNK4", "--rtu", "--rtu", "--tcp", "0"};
    for (int slot = 1; slot <= MODULES; ++slot)
    {
        arguments.push_back("--slot");
        arguments.push_back(std::to_string(slot) + "=ZEB20-HGB");
    }
    const SimLauncher sim(arguments);
    setenv("ZEB20_TCP_PORT", std::to_string(sim.TcpPort()).c_str(), 1);
    setenv("ZEB20_USB_DEVICES", sim.RtuPath(0).c_str(), 1);
    setenv(("ZEB20_COM" + std::to_string(SERIAL_PORT)).c_str(), sim.RtuPath(1).c_str(), 1);
    Table table;
    const double s = options.seconds;

    std::fprintf(stderr, "transports...\n");
    table.Section("Transports: function 4, 8 registers, back to back, against zeb-sim");
    {
        CZEB20ModbusTCP tcp;
        tcp.ConfigureAndTest(LOOPBACK, 0xFF000000);
        tcp.Open();
        const ReadFigures figures = TransportReads(tcp, SLOT1_DATA, DATA_COUNT, s);
        tcp.Close();
        LinkRows(table, "TCP", figures, RawTcpReads(sim.TcpPort(), SLOT1_DATA, DATA_COUNT, s));
    }
    {
        CZEB20ModbusUsb usb;
        usb.ConfigureAndTest(0, 460800, 1, 4000, SLAVE);
        usb.Open();
        const ReadFigures figures = TransportReads(usb, SLOT1_DATA, DATA_COUNT, s);
        usb.Close();
        LinkRows(table, "USB pty", figures, RawRtuReads(sim.RtuPath(0), SLAVE, SLOT1_DATA, DATA_COUNT, s));
    }
    {
        CZEB20ModbusSerial serial;
        serial.ConfigureAndTest(SERIAL_PORT, BAUD_INDEX_115200, 8, 1, 2, SLAVE);
        serial.Open();
        const ReadFigures figures = TransportReads(serial, SLOT1_DATA, DATA_COUNT, s);
        serial.Close();
        LinkRows(table, "serial pty", figures, RawRtuReads(sim.RtuPath(1), SLAVE, SLOT1_DATA, DATA_COUNT, s));
    }

    for (const double rate : {100.0, 1000.0})
    {
        std::fprintf(stderr, "one device at %.0f Hz...\n", rate);
        table.Section(Format("One device at %.0f Hz, TCP", rate) + Format(", %.0f s", options.tickSeconds));
        const TickFigures reference = SleepLoopTicks(rate, options.tickSeconds);
        {
            CZEB20ModbusTCP tcp;
            tcp.ConfigureAndTest(LOOPBACK, 0xFF000000);
            tcp.Open();
            TickRows(table, "stand-in: data timer + 1 read", rate,
                     TimerTicks(rate, options.tickSeconds, tcp, SLOT1_DATA, DATA_COUNT), reference,
                     options.tickSeconds);
        }
        PluginRunSettings settings;
        settings.usbPath = sim.RtuPath(0);
        settings.tcpPort = sim.TcpPort();
        settings.activeDevices = 1;
        settings.rate = rate;
        settings.seconds = options.tickSeconds;
        const PluginRun run = RunPlugin(settings);
        const TickFigures ticks =
            run.ticks.empty() ? TickFigures{} : TickFiguresFrom(run.ticks.begin()->second, 1000.0 / rate);
        TickRows(table, "plug-in: ZEB20-HGB", rate, ticks, reference, options.tickSeconds);
        if (!run.error.empty())
        {
            table.Row("plug-in run", "failed", "", "", run.error);
        }
    }

    for (const double rate : {100.0, 1000.0})
    {
        std::fprintf(stderr, "24 modules at %.0f Hz...\n", rate);
        table.Section(Format("24 modules at %.0f Hz on one TCP link", rate) + Format(", %.0f s", s));
        // What the link carries for a raw client, just before and just after the rows that share it:
        // the machine's pace drifts by tens of percent over seconds, so the mean of the two is the
        // reference.
        const ReadFigures rawBefore = RawTcpReads(sim.TcpPort(), SLOT1_DATA, DATA_COUNT, s / 2);
        // Where the reads go short of the raw client's (1000 Hz only): the wake-ups of 24 workers
        // alone, and the shared transport when no read waits for a tick.
        ReadFigures beside;
        ReadFigures shared;
        if (rate == 1000.0)
        {
            beside = RawTcpReadsBesideSleepers(sim.TcpPort(), SLOT1_DATA, DATA_COUNT, s / 2, MODULES, rate);
            CZEB20ModbusTCP tcp;
            tcp.ConfigureAndTest(LOOPBACK, 0xFF000000);
            tcp.Open();
            shared = SharedTransportReads(tcp, MODULES, DATA_BLOCK, DATA_COUNT, s / 2);
        }
        SharedLinkFigures standIn;
        {
            CZEB20ModbusTCP tcp;
            tcp.ConfigureAndTest(LOOPBACK, 0xFF000000);
            tcp.Open();
            standIn = TimersOnSharedLink(tcp, MODULES, rate, s, DATA_BLOCK, DATA_COUNT);
        }
        PluginRunSettings settings;
        settings.usbPath = sim.RtuPath(0);
        settings.tcpPort = sim.TcpPort();
        settings.activeDevices = MODULES;
        settings.rate = rate;
        settings.seconds = s;
        const PluginRun run = RunPlugin(settings);
        const ReadFigures rawAfter = RawTcpReads(sim.TcpPort(), SLOT1_DATA, DATA_COUNT, s / 2);
        const double raw = (rawBefore.readsPerSecond + rawAfter.readsPerSecond) / 2.0;

        table.Row("raw libmodbus client, reads/s", Format("%.0f", raw),
                  Format("before %.0f", rawBefore.readsPerSecond) +
                      Format(", after %.0f", rawAfter.readsPerSecond),
                  "");
        if (rate == 1000.0)
        {
            table.Row("raw client beside 24 threads waking at 1000 Hz", Format("%.0f", beside.readsPerSecond),
                      "raw libmodbus " + Format("%.0f", raw), Percent(beside.readsPerSecond, raw));
            table.Row("stand-in: 24 threads back to back, reads/s", Format("%.0f", shared.readsPerSecond),
                      "raw libmodbus " + Format("%.0f", raw), Percent(shared.readsPerSecond, raw),
                      shared.failures > 0 ? std::to_string(shared.failures) + " failed" : "");
        }
        SharedLinkRows(table, "stand-in: 24 data timers", rate, standIn.readsPerSecond, -1.0,
                       standIn.cpuPerSecond, raw,
                       standIn.failures > 0 ? std::to_string(standIn.failures) + " failed" : "");
        size_t ticks = 0;
        for (const auto& [device, stamps] : run.ticks)
        {
            ticks += stamps.size();
        }
        if (run.values == 0)
        {
            table.Row("plug-in: 24 ZEB20-HGB, module reads/s", "no values",
                      Format("expected %.0f", MODULES * rate), "-", "no value arrived");
            table.Row("plug-in: 24 ZEB20-HGB, CPU",
                      Format("%.1f %% of a core", 100.0 * run.cpuSeconds / run.seconds), "", "",
                      "ticks that delivered nothing");
        }
        else
        {
            SharedLinkRows(table, "plug-in: 24 ZEB20-HGB", rate, static_cast<double>(ticks) / run.seconds,
                           static_cast<double>(run.values) / run.seconds, run.cpuSeconds / run.seconds, raw,
                           std::to_string(run.ticks.size()) + " of 24 delivered");
        }
        if (!run.error.empty())
        {
            table.Row("plug-in run", "failed", "", "", run.error);
        }
    }

    std::fprintf(stderr, "idle...\n");
    table.Section(Format("Idle: system on USB initialised, no acquisition, %.0f s", s));
    {
        PluginRunSettings settings;
        settings.usbPath = sim.RtuPath(0);
        settings.activeDevices = MODULES;
        settings.seconds = s;
        settings.acquire = false;
        const PluginRun run = RunPlugin(settings);
        const Stopwatch watch;
        std::this_thread::sleep_for(std::chrono::duration<double>(s));
        table.Row("plug-in idle, CPU", Format("%.3f %% of a core", 100.0 * run.cpuSeconds / run.seconds),
                  "a sleeping process " + Format("%.3f %%", 100.0 * watch.CpuSeconds() / watch.Seconds()), "",
                  run.error);
    }
    std::printf("\n");
    table.Print();
}

} // namespace

int main(int argc, char** argv)
{
    try
    {
        Run(ParseOptions(argc, argv));
        return 0;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "zeb-bench: %s\n", error.what());
        return 1;
    }
}
