#include "bench/plugin_bench.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include "bench/bench_measure.h"
#include "host/qel_document.h"

namespace
{

constexpr wchar_t PLUGIN_IDENTIFIER[] = L"7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8";
constexpr const wchar_t* LOOPBACK_ADDRESS = L"2130706433"; // 127.0.0.1

// The values the workers deliver: slots claimed with one atomic increment, so that the callback
// costs the workers next to nothing and never makes them wait for each other.
struct ValueStore
{
    struct Entry
    {
        uint32_t channelId;
        int64_t timeStamp;
    };
    std::unique_ptr<Entry[]> entries;
    size_t capacity = 0;
    std::atomic<size_t> next{0};
};
ValueStore g_store;

int32_t StoreValue(uint32_t channelId, uint32_t, const int64_t* timeStamp, const uint32_t*, const void*)
{
    const size_t index = g_store.next.fetch_add(1, std::memory_order_relaxed);
    if (index < g_store.capacity)
    {
        g_store.entries[index] = {channelId, *timeStamp};
    }
    return 0;
}

using ConfigurationExport = int32_t (*)(const wchar_t*, uint32_t);
using AcquisitionExport = int32_t (*)(uint32_t);

class LoadedPlugin
{
public:
    LoadedPlugin()
    {
        m_library = dlopen(ZEB_BIN_DIR "/libzeb20.so", RTLD_NOW | RTLD_LOCAL);
        if (m_library == nullptr)
        {
            throw std::runtime_error(dlerror());
        }
        const auto init = Find<int32_t (*)(uint32_t, const wchar_t*, uint32_t)>("InitDriver");
        const auto callbacks = Find<int32_t (*)(void*, void*, void*, void*)>("SetCallbacks");
        if (init(0, L"qelhost", 0) != 0)
        {
            throw std::runtime_error("InitDriver failed");
        }
        callbacks(reinterpret_cast<void*>(&StoreValue), nullptr, nullptr, nullptr);
    }
    ~LoadedPlugin()
    {
        Find<int32_t (*)(uint32_t)>("ExitDriver")(0);
        dlclose(m_library);
    }
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    // Runs a configuration export on `path`; throws when it fails.
    void Configure(const char* name, const std::string& path)
    {
        const std::wstring wide(path.begin(), path.end());
        if (Find<ConfigurationExport>(name)(wide.c_str(), 0) != 0)
        {
            throw std::runtime_error(std::string(name) + " failed");
        }
    }
    void Acquisition(const char* name)
    {
        if (Find<AcquisitionExport>(name)(0) != 0)
        {
            throw std::runtime_error(std::string(name) + " failed");
        }
    }

private:
    template <typename Function>
    Function Find(const char* name)
    {
        void* symbol = dlsym(m_library, name);
        if (symbol == nullptr)
        {
            throw std::runtime_error(std::string("export missing: ") + name);
        }
        return reinterpret_cast<Function>(symbol);
    }

    void* m_library = nullptr;
};

void CollectIds(const QelDocumentNode& node, std::set<uint32_t>& ids)
{
    ids.insert(node.fields.id);
    for (const QelDocumentNode& child : node.children)
    {
        CollectIds(child, ids);
    }
}

void CollectDevices(const QelDocumentNode& node, std::vector<const QelDocumentNode*>& devices)
{
    if (node.fields.kind == NodeKindDevice)
    {
        devices.push_back(&node);
        return;
    }
    for (const QelDocumentNode& child : node.children)
    {
        CollectDevices(child, devices);
    }
}

void CollectSystems(const QelDocumentNode& node, std::vector<uint32_t>& systems)
{
    if (node.fields.kind == NodeKindSystem)
    {
        systems.push_back(node.fields.id);
    }
    for (const QelDocumentNode& child : node.children)
    {
        CollectSystems(child, systems);
    }
}

} // namespace

PluginRun RunPlugin(const PluginRunSettings& settings)
{
    PluginRun run;
    const std::filesystem::path directory = std::filesystem::temp_directory_path() / "zeb-bench-config";
    std::filesystem::create_directories(directory);
    const std::string path = (directory / "config.xml").string();
    QelDocument::CreateEmpty(path, PLUGIN_IDENTIFIER);
    setenv("ZEB20_USB_DEVICES", settings.usbPath.c_str(), 1);
    if (settings.tcpPort != 0)
    {
        setenv("ZEB20_TCP_PORT", std::to_string(settings.tcpPort).c_str(), 1);
    }
    g_store.capacity = static_cast<size_t>(settings.rate * settings.seconds * 8 * 24 * 1.3) + 1024;
    g_store.entries = std::make_unique<ValueStore::Entry[]>(g_store.capacity);
    g_store.next.store(0);
    try
    {
        LoadedPlugin plugin;
        plugin.Configure("DetectHardware", path);
        {
            QelDocument document;
            document.Open(path);
            const QelDocumentNode tree = document.Tree();
            std::vector<uint32_t> systems;
            CollectSystems(tree, systems);
            if (systems.empty())
            {
                throw std::runtime_error("no system detected");
            }
            if (settings.tcpPort != 0)
            {
                document.SetParameter(systems.front(), L"connType", L"0", std::nullopt);
                document.SetParameter(systems.front(), L"ipAddress", LOOPBACK_ADDRESS, std::nullopt);
            }
            std::vector<const QelDocumentNode*> devices;
            CollectDevices(tree, devices);
            run.devices = devices.size();
            for (size_t i = 0; i < devices.size(); ++i)
            {
                document.SetSampleRate(devices[i]->fields.id, settings.rate);
                document.SetActive(devices[i]->fields.id, static_cast<int>(i) < settings.activeDevices);
            }
            document.Save(path);
        }
        plugin.Configure("InitHardware", path);
        const Stopwatch watch;
        if (settings.acquire)
        {
            plugin.Acquisition("PrepareAcquisition");
            plugin.Acquisition("StartAcquisition");
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(settings.seconds));
        if (settings.acquire)
        {
            plugin.Acquisition("StopAcquisition");
            plugin.Acquisition("FinishAcquisition");
        }
        run.seconds = watch.Seconds();
        run.cpuSeconds = watch.CpuSeconds();
    }
    catch (const std::exception& error)
    {
        run.error = error.what();
    }

    // Each value counts for the device whose subtree holds its channel.
    std::map<uint32_t, uint32_t> deviceOfChannel;
    {
        QelDocument document;
        document.Open(path);
        const QelDocumentNode tree = document.Tree();
        std::vector<const QelDocumentNode*> devices;
        CollectDevices(tree, devices);
        for (const QelDocumentNode* device : devices)
        {
            std::set<uint32_t> ids;
            CollectIds(*device, ids);
            for (uint32_t id : ids)
            {
                deviceOfChannel[id] = device->fields.id;
            }
        }
    }
    run.values = std::min(g_store.next.load(), g_store.capacity);
    std::map<uint32_t, std::set<int64_t>> stamps;
    for (size_t i = 0; i < run.values; ++i)
    {
        const auto found = deviceOfChannel.find(g_store.entries[i].channelId);
        if (found != deviceOfChannel.end())
        {
            stamps[found->second].insert(g_store.entries[i].timeStamp);
        }
    }
    for (const auto& [device, set] : stamps)
    {
        run.ticks[device].assign(set.begin(), set.end());
    }
    std::filesystem::remove_all(directory);
    return run;
}
