#include "zeb-host/commands.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>

#include "host/qel_document.h"
#include "host/qel_settings.h"
#include "host/qel_text.h"
#include "host/qel_variant.h"
#include "zeb-host/driver_session.h"
#include "zeb-host/host_error.h"
#include "zeb-host/tree_output.h"

namespace
{
using Clock = std::chrono::steady_clock;

constexpr wchar_t kPluginIdentifier[] = L"7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8";
// How long `run --ticks` waits at most.
constexpr std::chrono::seconds kTicksTimeout{60};
// How long `run --ticks` waits for a first value at least, and in periods of the slowest device
// (the first tick comes one period after the start).
constexpr std::chrono::milliseconds kFirstValueTimeout{2000};
constexpr double kFirstValuePeriods = 3.0;
constexpr size_t kCommandBufferSize = 100;

// Where the plug-in's reason for a failed configuration export is: its trace lines.
std::string WhereTheReasonIs(const CommandLine& line)
{
    const char* environment = std::getenv("QEL_TRACE_FILE");
    const std::string traceFile = line.traceFile           ? *line.traceFile
                                  : environment != nullptr ? environment
                                                           : "";
    if (!traceFile.empty())
    {
        return "; the reason is in the trace file " + traceFile;
    }
    return line.verbose ? "; the reason is in the trace lines above"
                        : "; run with -v or --trace FILE for the reason";
}

// A configuration export (detect, init, reset, sync); its failure says where the reason is.
bool CheckConfigurationExport(DriverSession& session, const CommandLine& line, const char* name,
                              int32_t result)
{
    return session.Check(name, result, WhereTheReasonIs(line));
}

// The result byte of a failed command 1..4, for its error line.
std::string ResultByteText(uint8_t byte)
{
    const std::string text = "; result byte " + std::to_string(byte);
    return byte == 1 ? text + ": the command failed" : byte == 2 ? text + ": the link did not open" : text;
}

std::string PluginPath(const CommandLine& line)
{
    return line.plugin.empty() ? PluginLibrary::DefaultPath() : line.plugin;
}

std::wstring Wide(const std::string& text)
{
    return QelFromUtf8(text);
}

Clock::time_point After(Clock::time_point start, double seconds)
{
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

DWORD ResolveNode(const QelDocument& document, const std::string& node)
{
    int64_t id = 0;
    if (!node.empty() && std::all_of(node.begin(), node.end(), [](char c) { return c >= '0' && c <= '9'; }))
    {
        if (!QelParseInteger(node, id) || id > UINT32_MAX || !document.Contains(static_cast<DWORD>(id)))
        {
            throw HostError("no node with id " + node);
        }
        return static_cast<DWORD>(id);
    }
    const std::vector<DWORD> ids = document.FindByName(Wide(node));
    if (ids.empty())
    {
        throw HostError("no node named '" + node + "'");
    }
    if (ids.size() > 1)
    {
        std::string list;
        for (const DWORD each : ids)
        {
            list += (list.empty() ? "" : ", ") + std::to_string(each);
        }
        throw HostError(std::to_string(ids.size()) + " nodes are named '" + node + "' (ids " + list +
                        "); give the id");
    }
    return ids.front();
}

// The settings of `set`, each stored as a user would make it.
void ApplySettings(QelDocument& document, DWORD id, const CommandLine& line)
{
    if (line.active)
    {
        document.SetActive(id, *line.active);
    }
    if (line.sampleRate)
    {
        document.SetSampleRate(id, *line.sampleRate);
    }
    if (line.sensorRange)
    {
        document.SetSensorRange(id, line.sensorRange->first, line.sensorRange->second);
    }
    for (const ParameterSetting& parameter : line.parameters)
    {
        document.SetParameter(id, Wide(parameter.name), Wide(parameter.value), parameter.type);
    }
}

// Names of every node of the configuration, for the CSV; none when the file cannot be read.
ChannelNames NodeNames(const std::string& configuration)
{
    ChannelNames names;
    QelDocument document;
    try
    {
        document.Open(configuration);
    }
    catch (const QelDocumentError&)
    {
        return names;
    }
    const std::function<void(const QelDocumentNode&)> visit = [&](const QelDocumentNode& node)
    {
        for (const QelDocumentNode& child : node.children)
        {
            names[child.fields.id] = QelToUtf8(child.fields.name);
            visit(child);
        }
    };
    visit(document.Tree());
    return names;
}

// How long `run --ticks` waits for a first value: kFirstValuePeriods periods of the slowest device
// of the configuration (a rate of 0 or below ticks at 1 Hz), at least kFirstValueTimeout and at most
// the whole wait.
Clock::duration FirstValueTimeout(const std::string& configuration)
{
    double longestPeriod = 0.0; // seconds
    QelDocument document;
    try
    {
        document.Open(configuration);
    }
    catch (const QelDocumentError&)
    {
        return kFirstValueTimeout;
    }
    const std::function<void(const QelDocumentNode&)> visit = [&](const QelDocumentNode& node)
    {
        for (const QelDocumentNode& child : node.children)
        {
            if (child.fields.kind == NodeKindDevice)
            {
                const double rate = child.fields.hasSampleRate ? child.fields.sampleRate : 0.0;
                longestPeriod = std::max(longestPeriod, rate > 0.0 ? 1.0 / rate : 1.0);
            }
            visit(child);
        }
    };
    visit(document.Tree());
    // Clamped as a real number: the periods of a tiny rate do not fit a clock duration.
    const std::chrono::duration<double> periods = std::clamp(
        std::chrono::duration<double>(kFirstValuePeriods * longestPeriod),
        std::chrono::duration<double>(kFirstValueTimeout), std::chrono::duration<double>(kTicksTimeout));
    return std::chrono::duration_cast<Clock::duration>(periods);
}

std::string SecondsText(Clock::duration duration)
{
    return QelFormatReal(std::chrono::round<std::chrono::milliseconds>(duration).count() / 1000.0);
}

// Waits out the run while it hands the scheduled values to the plug-in. With --ticks, a run in which
// nothing at all is delivered within `firstValueTimeout` ends there, with the note it returns.
std::optional<std::string> Acquire(DriverSession& session, const CommandLine& line,
                                   Clock::duration firstValueTimeout)
{
    const Clock::time_point start = Clock::now();
    std::vector<ScheduledValue> values = line.values;
    std::stable_sort(values.begin(), values.end(),
                     [](const ScheduledValue& a, const ScheduledValue& b) { return a.seconds < b.seconds; });
    const Clock::time_point end = line.seconds ? After(start, *line.seconds) : start + kTicksTimeout;
    const Clock::time_point firstValueDeadline = start + firstValueTimeout;
    size_t next = 0;
    for (;;)
    {
        const Clock::time_point now = Clock::now();
        for (; next < values.size() && After(start, values[next].seconds) <= now; ++next)
        {
            const ScheduledValue& value = values[next];
            session.Check("SetPacketValue",
                          session.Driver().SetPacketValue(value.channelId, 0, 0,
                                                          static_cast<uint16_t>(value.bytes.size()),
                                                          value.bytes.data()));
        }
        const bool allSet = next == values.size();
        const bool waitingForFirst = line.ticks && session.Log().Empty();
        if (waitingForFirst && now >= firstValueDeadline)
        {
            return "no value was delivered within " + SecondsText(firstValueTimeout) +
                   " s; the run ended there";
        }
        if (now >= end)
        {
            if (line.ticks)
            {
                session.Fail("run: not every channel delivered " + std::to_string(*line.ticks) +
                             " values within " + std::to_string(kTicksTimeout.count()) + " s");
            }
            return std::nullopt;
        }
        // Until every value is set, only the next value's time ends a wait.
        Clock::time_point until = allSet ? end : std::min(end, After(start, values[next].seconds));
        if (waitingForFirst)
        {
            until = std::min(until, firstValueDeadline);
        }
        if (session.Log().WaitUntil(until, allSet ? line.ticks : std::nullopt))
        {
            return std::nullopt;
        }
    }
}

int Configure(const CommandLine& line, int32_t (*DriverExports::*action)(const wchar_t*, uint32_t),
              const char* name)
{
    DriverSession session(PluginPath(line));
    if (session.Begin())
    {
        CheckConfigurationExport(session, line, name,
                                 (session.Driver().*action)(Wide(line.configuration).c_str(), 0));
    }
    return session.End();
}

int Detect(const CommandLine& line)
{
    if (!std::filesystem::exists(line.configuration))
    {
        QelDocument::CreateEmpty(line.configuration, kPluginIdentifier);
    }
    return Configure(line, &DriverExports::DetectHardware, "DetectHardware");
}

int Show(const CommandLine& line)
{
    QelDocument document;
    document.Open(line.configuration);
    if (line.json)
    {
        WriteTreeJson(std::cout, document.Identifier(), document.Tree());
    }
    else
    {
        WriteTreeText(std::cout, document.Identifier(), document.Tree());
    }
    return 0;
}

int Set(const CommandLine& line)
{
    QelDocument document;
    document.Open(line.configuration);
    ApplySettings(document, ResolveNode(document, line.node), line);
    document.Save(line.configuration);
    return 0;
}

int Run(const CommandLine& line)
{
    std::ofstream csvFile;
    if (line.csvFile)
    {
        csvFile.open(*line.csvFile);
        if (!csvFile)
        {
            throw HostError("cannot write " + *line.csvFile);
        }
    }
    DriverSession session(PluginPath(line));
    const DriverExports& driver = session.Driver();
    std::optional<std::string> note;
    if (session.Begin() && CheckConfigurationExport(session, line, "SyncHardware",
                                                    driver.SyncHardware(Wide(line.configuration).c_str(), 0)))
    {
        if (session.Check("PrepareAcquisition", driver.PrepareAcquisition(0)))
        {
            if (session.Check("StartAcquisition", driver.StartAcquisition(0)))
            {
                note = Acquire(session, line, FirstValueTimeout(line.configuration));
            }
            // Also after a failed start: the modules that did start must stop before ExitDriver.
            session.Check("StopAcquisition", driver.StopAcquisition(0));
        }
        session.Check("FinishAcquisition", driver.FinishAcquisition(0));
    }
    const std::vector<DeliveredValue> values = session.Log().Values();
    const int status = session.End();

    const ChannelNames names = NodeNames(line.configuration);
    std::ostream& csv = line.csvFile ? static_cast<std::ostream&>(csvFile) : std::cout;
    WriteCsv(csv, values, names);
    csv.flush();
    if (line.csvFile && !csvFile)
    {
        throw HostError("cannot write " + *line.csvFile);
    }
    WriteSummary(std::cout, values, names);
    if (note)
    {
        std::cout << *note << '\n';
    }
    return status;
}

int Command(const CommandLine& line)
{
    QelDocument document;
    document.Open(line.configuration);
    const DWORD id = ResolveNode(document, line.node);
    const uint32_t command = line.commandNumber;
    DriverSession session(PluginPath(line));
    const DriverExports& driver = session.Driver();
    if (session.Begin() && CheckConfigurationExport(session, line, "SyncHardware",
                                                    driver.SyncHardware(Wide(line.configuration).c_str(), 0)))
    {
        uint8_t buffer[kCommandBufferSize] = {};
        // A result byte that the plug-in never writes, so that a failed command 1..4 shows whether
        // the plug-in answered with one (1: the command failed, 2: the link did not open).
        constexpr uint8_t kUnwritten = 0xFF;
        if (command != 0)
        {
            buffer[0] = kUnwritten;
        }
        const int32_t result = driver.ExecuteCommand(id, command, 0, buffer);
        const bool answered = command != 0 && buffer[0] != kUnwritten;
        const bool done =
            session.Check("ExecuteCommand", result, result != 0 && answered ? ResultByteText(buffer[0]) : "");
        if (done && command == 0)
        {
            const void* end = std::memchr(buffer, 0, sizeof buffer);
            const size_t length = end != nullptr
                                      ? static_cast<size_t>(static_cast<const uint8_t*>(end) - buffer)
                                      : sizeof buffer;
            std::cout << std::string(reinterpret_cast<const char*>(buffer), length) << '\n';
        }
        else if (done)
        {
            std::cout << static_cast<unsigned>(buffer[0]) << '\n';
        }
    }
    return session.End();
}
} // namespace

int RunCommand(const CommandLine& line)
{
    if (line.traceFile && !QelSetTraceFile(*line.traceFile))
    {
        throw HostError("cannot open the trace file " + *line.traceFile);
    }
    QelSetTraceToStderr(line.verbose);

    if (line.command == "detect")
    {
        return Detect(line);
    }
    if (line.command == "init")
    {
        return Configure(line, &DriverExports::InitHardware, "InitHardware");
    }
    if (line.command == "reset")
    {
        return Configure(line, &DriverExports::ResetHardware, "ResetHardware");
    }
    if (line.command == "sync")
    {
        return Configure(line, &DriverExports::SyncHardware, "SyncHardware");
    }
    if (line.command == "show")
    {
        return Show(line);
    }
    if (line.command == "set")
    {
        return Set(line);
    }
    if (line.command == "run")
    {
        return Run(line);
    }
    return Command(line);
}
