#include "zeb-host/commands.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "host/qel_document.h"
#include "host/qel_settings.h"
#include "host/qel_text.h"
#include "zeb-host/command_support.h"
#include "zeb-host/driver_session.h"
#include "zeb-host/host_error.h"
#include "zeb-host/link_description.h"
#include "zeb-host/run_command.h"
#include "zeb-host/tree_output.h"

namespace
{
constexpr wchar_t kPluginIdentifier[] = L"7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8";
constexpr size_t kCommandBufferSize = 100;

// The result byte of a failed command 1..4, for its error line.
std::string ResultByteText(uint8_t byte)
{
    const std::string text = "; result byte " + std::to_string(byte);
    return byte == 1 ? text + ": the command failed" : byte == 2 ? text + ": the link did not open" : text;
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

int Configure(const CommandLine& line, int32_t (*DriverExports::*action)(const wchar_t*, uint32_t),
              const char* name)
{
    DriverSession session(PluginPath(line));
    if (session.Begin())
    {
        CheckLinkExport(session, line, name, (session.Driver().*action)(Wide(line.configuration).c_str(), 0));
    }
    return session.End();
}

QelDocumentNode Tree(const std::string& configuration)
{
    QelDocument document;
    document.Open(configuration);
    return document.Tree();
}

// "slot 1: ZEB20-HGB, serial SIM-01 (id 2, 1-HGB)" for a detected module.
std::string ModuleText(const QelDocumentNode& device)
{
    const std::string slot = ParameterText(device, L"slot");
    const std::string model = ParameterText(device, L"device");
    const std::string serial = ParameterText(device, L"serialNumber");
    return "slot " + (slot.empty() ? std::string("?") : slot) + ": " +
           (model.empty() ? QelToUtf8(device.fields.name) : model) +
           (serial.empty() ? std::string() : ", serial " + serial) + " (id " +
           std::to_string(device.fields.id) + ")";
}

// Prints each system that detection added to `before`, with its modules, and warns of one whose
// interface an earlier system already had. Returns how many it added.
size_t ReportDetected(const QelDocumentNode& before, const QelDocumentNode& after)
{
    std::vector<DWORD> known;
    for (const QelDocumentNode& system : before.children)
    {
        known.push_back(system.fields.id);
    }
    size_t added = 0;
    for (const QelDocumentNode& system : after.children)
    {
        if (std::find(known.begin(), known.end(), system.fields.id) != known.end())
        {
            continue;
        }
        ++added;
        const std::string name = QelToUtf8(system.fields.name);
        const std::string link = DescribeLink(system);
        std::cout << "added system " << name << " (id " << system.fields.id << ")"
                  << (link.empty() ? "" : " on " + link) << '\n';
        for (const QelDocumentNode& device : system.children)
        {
            std::cout << "  " << ModuleText(device) << '\n';
        }
        for (const QelDocumentNode& earlier : before.children)
        {
            if (!link.empty() && DescribeLink(earlier) == link)
            {
                std::cerr << "zeb-host: warning: the configuration already held "
                          << QelToUtf8(earlier.fields.name) << " (id " << earlier.fields.id << ") on " << link
                          << "; " << name
                          << " was added beside it, so names now repeat (give node ids, or detect into a "
                             "new configuration)\n";
            }
        }
    }
    return added;
}

int Detect(const CommandLine& line)
{
    if (!std::filesystem::exists(line.configuration))
    {
        QelDocument::CreateEmpty(line.configuration, kPluginIdentifier);
    }
    const QelDocumentNode before = Tree(line.configuration);
    DriverSession session(PluginPath(line));
    if (session.Begin())
    {
        CheckLinkExport(session, line, "DetectHardware",
                        session.Driver().DetectHardware(Wide(line.configuration).c_str(), 0));
    }
    const std::vector<std::string> reasons = session.LastReasons();
    const int status = session.End();
    if (status != 0)
    {
        return status;
    }
    if (ReportDetected(before, Tree(line.configuration)) > 0)
    {
        return 0;
    }
    std::cerr << "zeb-host: detect found no system; it tried " << DescribeUsbDevices();
    if (!reasons.empty())
    {
        std::cerr << "; the plug-in's reason:";
        for (const std::string& reason : reasons)
        {
            std::cerr << "\n  " << reason;
        }
    }
    std::cerr << '\n';
    return 1;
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

int Command(const CommandLine& line)
{
    QelDocument document;
    document.Open(line.configuration);
    const DWORD id = ResolveNode(document, line.node);
    const uint32_t command = line.commandNumber;
    DriverSession session(PluginPath(line));
    const DriverExports& driver = session.Driver();
    if (session.Begin() && CheckLinkExport(session, line, "SyncHardware",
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

// The version line that the plug-in traces when it starts.
int Version(const CommandLine& line)
{
    const std::string path = PluginPath(line);
    std::string version;
    QelSetTraceListener(
        [&version](const std::string&, const std::string&, const std::string& text)
        {
            const size_t at = text.find("Version ");
            if (version.empty() && at != std::string::npos)
            {
                version = text.substr(at);
            }
        });
    {
        const PluginLibrary library(path);
        if (library.Exports().InitDriver(0, kHostLibraryName, 0) == 0)
        {
            library.Exports().ExitDriver(0);
        }
    }
    QelSetTraceListener({});
    if (version.empty())
    {
        throw HostError(path + " traced no version line");
    }
    std::cout << path << ": " << version << '\n';
    return 0;
}
} // namespace

int RunCommand(const CommandLine& line)
{
    if (line.traceFile && !QelSetTraceFile(*line.traceFile))
    {
        throw HostError("cannot open the trace file " + *line.traceFile);
    }
    QelSetTraceToStderr(line.verbose);

    if (line.command == "version")
    {
        return Version(line);
    }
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
