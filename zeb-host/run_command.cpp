#include "zeb-host/run_command.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "host/qel_document.h"
#include "host/qel_text.h"
#include "zeb-host/command_support.h"
#include "zeb-host/csv_writer.h"
#include "zeb-host/driver_session.h"
#include "zeb-host/run_interrupts.h"

namespace
{
using Clock = std::chrono::steady_clock;

// How long `run --ticks` waits at most.
constexpr std::chrono::seconds kTicksTimeout{60};
// How long `run --ticks` waits for a first value at least, and in periods of the slowest device
// (the first tick comes one period after the start).
constexpr std::chrono::milliseconds kFirstValueTimeout{2000};
constexpr double kFirstValuePeriods = 3.0;

Clock::time_point After(Clock::time_point start, double seconds)
{
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The --set values with their channel ids, in the order of their times. Throws HostError for a
// channel that the configuration does not have.
std::vector<ScheduledValue> ResolveValues(const CommandLine& line)
{
    std::vector<ScheduledValue> values = line.values;
    if (!values.empty())
    {
        QelDocument document;
        document.Open(line.configuration);
        for (ScheduledValue& value : values)
        {
            value.channelId = ResolveNode(document, value.channel);
        }
    }
    std::stable_sort(values.begin(), values.end(),
                     [](const ScheduledValue& a, const ScheduledValue& b) { return a.seconds < b.seconds; });
    return values;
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

// Waits out the run while it hands the scheduled values to the plug-in, until its end or an
// interrupt. With --ticks, a run in which nothing at all is delivered within `firstValueTimeout`
// ends there, with the note it returns.
std::optional<std::string> Acquire(DriverSession& session, const CommandLine& line,
                                   const std::vector<ScheduledValue>& values,
                                   Clock::duration firstValueTimeout)
{
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = line.seconds ? After(start, *line.seconds)
                                  : line.ticks ? start + kTicksTimeout
                                               : Clock::time_point::max();
    const Clock::time_point firstValueDeadline = start + firstValueTimeout;
    size_t next = 0;
    while (!session.Log().Interrupted())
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
    return std::nullopt;
}
} // namespace

int Run(const CommandLine& line)
{
    const std::vector<ScheduledValue> values = ResolveValues(line);
    DriverSession session(PluginPath(line));
    // Before the plug-in starts a thread: its threads inherit the blocked signals.
    RunInterrupts interrupts([&session] { session.Log().Interrupt(); });
    const DriverExports& driver = session.Driver();
    const auto running = [&session] { return !session.Log().Interrupted(); };

    std::unique_ptr<CsvWriter> csv;
    std::string error;
    ChannelNames names;
    std::optional<std::string> note;
    if (session.Begin() && running() &&
        CheckLinkExport(session, line, "SyncHardware",
                        driver.SyncHardware(Wide(line.configuration).c_str(), 0)) &&
        running())
    {
        if (CheckLinkExport(session, line, "PrepareAcquisition", driver.PrepareAcquisition(0)))
        {
            // Opened only now: a run that fails before its acquisition leaves the file as it was.
            names = NodeNames(line.configuration);
            csv = CsvWriter::Open(line.csvFile, error);
            if (csv == nullptr)
            {
                session.Fail(error);
            }
            else
            {
                session.Log().WriteTo(csv.get(), names);
                if (running() && session.Check("StartAcquisition", driver.StartAcquisition(0)))
                {
                    note = Acquire(session, line, values, FirstValueTimeout(line.configuration));
                }
                // Also after a failed start: the modules that did start must stop before ExitDriver.
                session.Check("StopAcquisition", driver.StopAcquisition(0));
            }
        }
        session.Check("FinishAcquisition", driver.FinishAcquisition(0));
    }
    session.Log().WriteTo(nullptr, {});
    if (csv != nullptr && !csv->Finish(error))
    {
        session.Fail(error);
    }
    const ChannelSummaries summaries = session.Log().Summaries();
    const int status = session.End();

    std::ostream& messages = line.csvFile == "-" ? std::cerr : std::cout;
    WriteSummary(messages, summaries, names);
    if (note)
    {
        messages << *note << '\n';
    }
    const bool cutShort = interrupts.Signal() != 0 && (line.seconds || line.ticks);
    return status != 0 ? status : cutShort ? 128 + interrupts.Signal() : 0;
}
