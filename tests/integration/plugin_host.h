// Loads the real plug-in in the test process, as the host does, and drives its exports; the
// configuration file it writes is read back with the host library's document API.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/qel_document.h"
#include "tests/support/scratch_directory.h"

// E_FAIL as the exports return it.
constexpr int32_t E_FAIL_RESULT = static_cast<int32_t>(0x80004005u);

class PluginHost
{
public:
    struct Value
    {
        uint32_t channelId;
        int64_t timeStamp;
        std::vector<uint8_t> bytes;
    };

    // dlopen()s bin/libzeb20.so, resolves the 14 exports, InitDriver and SetCallbacks.
    PluginHost();
    // ExitDriver (unless SkipExitDriver was called) and dlclose(), so that every test starts from
    // a freshly loaded library.
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    int32_t Detect(const std::string& config);
    int32_t Init(const std::string& config);
    int32_t Reset(const std::string& config);
    int32_t Sync(const std::string& config);
    int32_t Prepare();
    int32_t Start();
    int32_t Stop();
    int32_t Finish();
    int32_t SetPacketValue(uint32_t channelId, const std::vector<uint8_t>& bytes);
    int32_t ExecuteCommand(uint32_t nodeId, uint32_t command, uint8_t* buffer);
    // ExitDriver now; the destructor calls it again unless SkipExitDriver was called.
    int32_t Exit();

    // Runs `hook` inside the value callback, on the device's worker thread, after the value is
    // recorded. Set it before StartAcquisition; it stays until the host is destroyed.
    void SetValueHook(std::function<void(const Value&)> hook);

    std::vector<Value> Values() const;
    // The library is unloaded without ExitDriver, as by a host that ends abruptly.
    void SkipExitDriver() { m_exitDriver = false; }

private:
    void* m_library = nullptr;
    bool m_exitDriver = true;
    struct Exports;
    Exports* m_exports = nullptr;
};

// A configuration file in a private directory, created empty for the plug-in.
class ConfigFile
{
public:
    ConfigFile();
    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;

    const std::string& Path() const { return m_path; }
    std::string Bytes() const;
    QelDocumentNode Tree() const;
    // The one node of that name (the test fails when there is none or several).
    QelDocumentNode Node(const std::wstring& name) const;
    // Edits as the host's user does; a parameter the file does not hold yet needs its type.
    void SetParameter(const std::wstring& node, const std::wstring& name, const std::wstring& value,
                      std::optional<VARTYPE> type = std::nullopt);
    // Sets the sample rate of every module of the one system named `system`.
    void SetModuleRates(const std::wstring& system, double rate);
    // Removes the node with that id, which has no child nodes, from the file (a configuration
    // edited by hand; the document API removes nothing).
    void RemoveNode(DWORD id);

private:
    ScratchDirectory m_directory{"zeb-config"};
    std::string m_path;
};

// A parameter of a node: its VARIANT type and value as text ("<missing>" when it has none).
std::wstring Parameter(const QelDocumentNode& node, const std::wstring& name);
VARTYPE ParameterType(const QelDocumentNode& node, const std::wstring& name);

// Sets an environment variable for the scope (the USB device list, COM port paths, TCP port).
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    bool m_had = false;
    std::string m_old;
};

// The values delivered for channel `id`, in order.
std::vector<PluginHost::Value> ValuesOf(const std::vector<PluginHost::Value>& values, uint32_t id);

// The request-log lines of a simulator that contain `needle`.
std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& needle);
