#include "plugin_host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

namespace
{
constexpr const wchar_t* PLUGIN_IDENTIFIER = L"7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8";

using ValueCallback = int32_t (*)(uint32_t, uint32_t, const int64_t*, const uint32_t*, const void*);

// Values delivered by the loaded plug-in's workers; one plug-in is loaded at a time.
std::mutex g_valuesLock;
std::vector<PluginHost::Value> g_values;
// Set by a host thread before the workers that call it start, cleared after they have ended.
std::function<void(const PluginHost::Value&)> g_valueHook;

int32_t CollectValue(uint32_t channelId, uint32_t, const int64_t* timeStamp, const uint32_t* size,
                     const void* value)
{
    const auto* bytes = static_cast<const uint8_t*>(value);
    const PluginHost::Value delivered{channelId, *timeStamp, std::vector<uint8_t>(bytes, bytes + *size)};
    {
        std::lock_guard lock(g_valuesLock);
        g_values.push_back(delivered);
    }
    if (g_valueHook)
    {
        g_valueHook(delivered);
    }
    return 0;
}

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

void CollectNamed(const QelDocumentNode& node, const std::wstring& name, std::vector<QelDocumentNode>& found)
{
    if (node.fields.name == name)
    {
        found.push_back(node);
    }
    for (const QelDocumentNode& child : node.children)
    {
        CollectNamed(child, name, found);
    }
}

const QelParameter* FindParameter(const QelDocumentNode& node, const std::wstring& name)
{
    for (const QelParameter& parameter : node.fields.parameters)
    {
        if (parameter.name == name)
        {
            return &parameter;
        }
    }
    return nullptr;
}
} // namespace

struct PluginHost::Exports
{
    int32_t (*InitDriver)(uint32_t, const wchar_t*, uint32_t);
    int32_t (*ExitDriver)(uint32_t);
    int32_t (*SetCallbacks)(void*, void*, void*, void*);
    int32_t (*DetectHardware)(const wchar_t*, uint32_t);
    int32_t (*InitHardware)(const wchar_t*, uint32_t);
    int32_t (*ResetHardware)(const wchar_t*, uint32_t);
    int32_t (*SyncHardware)(const wchar_t*, uint32_t);
    int32_t (*PrepareAcquisition)(uint32_t);
    int32_t (*StartAcquisition)(uint32_t);
    int32_t (*StopAcquisition)(uint32_t);
    int32_t (*FinishAcquisition)(uint32_t);
    int32_t (*SetPacketValue)(uint32_t, uint32_t, uint32_t, uint16_t, const void*);
    int32_t (*ExecuteCommand)(uint32_t, uint32_t, uint32_t, uint8_t*);
};

template <typename Function>
static void Resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr)
    {
        throw std::runtime_error(std::string("export missing: ") + name);
    }
}

PluginHost::PluginHost()
{
    m_library = dlopen(ZEB_BIN_DIR "/libzeb20.so", RTLD_NOW | RTLD_LOCAL);
    if (m_library == nullptr)
    {
        throw std::runtime_error(dlerror());
    }
    m_exports = new Exports();
    Resolve(m_library, "InitDriver", m_exports->InitDriver);
    Resolve(m_library, "ExitDriver", m_exports->ExitDriver);
    Resolve(m_library, "SetCallbacks", m_exports->SetCallbacks);
    Resolve(m_library, "DetectHardware", m_exports->DetectHardware);
    Resolve(m_library, "InitHardware", m_exports->InitHardware);
    Resolve(m_library, "ResetHardware", m_exports->ResetHardware);
    Resolve(m_library, "SyncHardware", m_exports->SyncHardware);
    Resolve(m_library, "PrepareAcquisition", m_exports->PrepareAcquisition);
    Resolve(m_library, "StartAcquisition", m_exports->StartAcquisition);
    Resolve(m_library, "StopAcquisition", m_exports->StopAcquisition);
    Resolve(m_library, "FinishAcquisition", m_exports->FinishAcquisition);
    Resolve(m_library, "SetPacketValue", m_exports->SetPacketValue);
    Resolve(m_library, "ExecuteCommand", m_exports->ExecuteCommand);
    {
        std::lock_guard lock(g_valuesLock);
        g_values.clear();
    }
    if (m_exports->InitDriver(0, L"qelhost", 0) != 0)
    {
        throw std::runtime_error("InitDriver failed");
    }
    m_exports->SetCallbacks(reinterpret_cast<void*>(&CollectValue), nullptr, nullptr, nullptr);
}

PluginHost::~PluginHost()
{
    if (m_exitDriver)
    {
        m_exports->ExitDriver(0);
    }
    delete m_exports;
    dlclose(m_library);
    g_valueHook = nullptr;
}

int32_t PluginHost::Detect(const std::string& config)
{
    return m_exports->DetectHardware(Wide(config).c_str(), 0);
}
int32_t PluginHost::Init(const std::string& config)
{
    return m_exports->InitHardware(Wide(config).c_str(), 0);
}
int32_t PluginHost::Reset(const std::string& config)
{
    return m_exports->ResetHardware(Wide(config).c_str(), 0);
}
int32_t PluginHost::Sync(const std::string& config)
{
    return m_exports->SyncHardware(Wide(config).c_str(), 0);
}
int32_t PluginHost::Prepare()
{
    return m_exports->PrepareAcquisition(0);
}
int32_t PluginHost::Start()
{
    return m_exports->StartAcquisition(0);
}
int32_t PluginHost::Stop()
{
    return m_exports->StopAcquisition(0);
}
int32_t PluginHost::Finish()
{
    return m_exports->FinishAcquisition(0);
}

int32_t PluginHost::SetPacketValue(uint32_t channelId, const std::vector<uint8_t>& bytes)
{
    return m_exports->SetPacketValue(channelId, 0, 0, static_cast<uint16_t>(bytes.size()), bytes.data());
}

int32_t PluginHost::ExecuteCommand(uint32_t nodeId, uint32_t command, uint8_t* buffer)
{
    return m_exports->ExecuteCommand(nodeId, command, 0, buffer);
}

int32_t PluginHost::Exit()
{
    return m_exports->ExitDriver(0);
}

void PluginHost::SetValueHook(std::function<void(const Value&)> hook)
{
    g_valueHook = std::move(hook);
}

std::vector<PluginHost::Value> PluginHost::Values() const
{
    std::lock_guard lock(g_valuesLock);
    return g_values;
}

ConfigFile::ConfigFile() : m_path(m_directory.File("config.xml"))
{
    QelDocument::CreateEmpty(m_path, PLUGIN_IDENTIFIER);
}

std::string ConfigFile::Bytes() const
{
    std::ifstream in(m_path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

QelDocumentNode ConfigFile::Tree() const
{
    QelDocument document;
    document.Open(m_path);
    return document.Tree();
}

QelDocumentNode ConfigFile::Node(const std::wstring& name) const
{
    std::vector<QelDocumentNode> found;
    CollectNamed(Tree(), name, found);
    EXPECT_EQ(found.size(), 1u) << "nodes named " << std::string(name.begin(), name.end());
    return found.empty() ? QelDocumentNode{} : found.front();
}

void ConfigFile::SetParameter(const std::wstring& node, const std::wstring& name, const std::wstring& value,
                              std::optional<VARTYPE> type)
{
    QelDocument document;
    document.Open(m_path);
    const std::vector<DWORD> ids = document.FindByName(node);
    ASSERT_EQ(ids.size(), 1u);
    document.SetParameter(ids.front(), name, value, type);
    document.Save(m_path);
}

void ConfigFile::SetModuleRates(const std::wstring& system, double rate)
{
    const QelDocumentNode node = Node(system);
    QelDocument document;
    document.Open(m_path);
    for (const QelDocumentNode& module : node.children)
    {
        document.SetSampleRate(module.fields.id, rate);
    }
    document.Save(m_path);
}

void ConfigFile::RemoveNode(DWORD id)
{
    std::string bytes = Bytes();
    const size_t start = bytes.find("<node id=\"" + std::to_string(id) + "\" ");
    ASSERT_NE(start, std::string::npos) << "no node " << id;
    const size_t end = bytes.find("</node>", start);
    ASSERT_NE(end, std::string::npos);
    ASSERT_EQ(bytes.find("<node ", start + 1), bytes.find("<node ", end)) << "node " << id << " has children";
    bytes.erase(start, end + std::strlen("</node>") - start);
    std::ofstream(m_path, std::ios::binary | std::ios::trunc) << bytes;
}

std::wstring Parameter(const QelDocumentNode& node, const std::wstring& name)
{
    const QelParameter* parameter = FindParameter(node, name);
    if (parameter == nullptr)
    {
        return L"<missing>";
    }
    switch (parameter->type)
    {
    case VT_BSTR:
        return parameter->text;
    case VT_R4:
    case VT_R8:
        return std::to_wstring(parameter->real);
    default:
        return std::to_wstring(parameter->integer);
    }
}

VARTYPE ParameterType(const QelDocumentNode& node, const std::wstring& name)
{
    const QelParameter* parameter = FindParameter(node, name);
    return parameter == nullptr ? static_cast<VARTYPE>(VT_EMPTY) : parameter->type;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name)
{
    if (const char* old = std::getenv(name); old != nullptr)
    {
        m_had = true;
        m_old = old;
    }
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (m_had)
    {
        setenv(m_name.c_str(), m_old.c_str(), 1);
    }
    else
    {
        unsetenv(m_name.c_str());
    }
}

std::vector<PluginHost::Value> ValuesOf(const std::vector<PluginHost::Value>& values, uint32_t id)
{
    std::vector<PluginHost::Value> found;
    for (const PluginHost::Value& value : values)
    {
        if (value.channelId == id)
        {
            found.push_back(value);
        }
    }
    return found;
}

std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& needle)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
    {
        if (line.find(needle) != std::string::npos)
        {
            found.push_back(line);
        }
    }
    return found;
}
