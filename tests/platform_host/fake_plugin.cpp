// A stand-in plug-in for the tests of zeb-host: the 14 exports over the host library. Each call is
// appended to the file $FAKE_PLUGIN_LOG; the export named by $FAKE_PLUGIN_FAIL fails. Detection
// builds "sys" (1) > "dev" (2) > channels "ch-a" (3) and "ch-b" (4). During acquisition each channel
// delivers from a thread of its own every 5 ms: ch-a a 16-bit count from 1, ch-b the last value
// that SetPacketValue gave it (two bytes, 0000 before).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/qel_configuration.h"
#include "host/qel_nodes.h"
#include "host/qel_packet.h"
#include "host/qel_text.h"

namespace
{
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
constexpr wchar_t kIdentifier[] = L"7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8";

using Callback = int32_t (*)(uint32_t, uint32_t, const int64_t*, const uint32_t*, const void*);

class FakeDevice : public CQelDevice
{
public:
    CNode* CreateChildNode(WORD, WORD) override { return new CQelPacket; }
};

class FakeSystem : public CQelSystem
{
public:
    CNode* CreateChildNode(WORD, WORD) override { return new FakeDevice; }
};

class FakeConfiguration : public CQelConfiguration
{
public:
    CNode* CreateChildNode(WORD, WORD) override { return new FakeSystem; }
};

FakeConfiguration g_Configuration;
Callback g_Deliver = nullptr;
std::atomic<bool> g_Stop{false};
std::atomic<uint16_t> g_OutputValue{0};
std::vector<std::thread> g_Workers;
std::mutex g_LogMutex;

void Log(const std::string& line)
{
    const std::lock_guard lock(g_LogMutex);
    if (const char* path = std::getenv("FAKE_PLUGIN_LOG"))
    {
        if (FILE* file = std::fopen(path, "a"))
        {
            std::fprintf(file, "%s\n", line.c_str());
            std::fclose(file);
        }
    }
}

// Logs the call; the result that the export gives.
int32_t Called(const char* name, const std::string& arguments = {})
{
    Log(arguments.empty() ? name : std::string(name) + " " + arguments);
    const char* failing = std::getenv("FAKE_PLUGIN_FAIL");
    return failing != nullptr && std::strcmp(failing, name) == 0 ? kFail : 0;
}

CNode* Channel(int index)
{
    CNode* system = g_Configuration.GetChildNode(0);
    CNode* device = system != nullptr ? system->GetChildNode(0) : nullptr;
    return device != nullptr ? device->GetChildNode(static_cast<WORD>(index)) : nullptr;
}

int32_t LoadAndSave(const wchar_t* configuration, bool detect)
{
    if (g_Configuration.Load(configuration, kIdentifier) < 0)
    {
        return kFail;
    }
    if (detect && g_Configuration.GetChildNodeCount() == 0)
    {
        auto* system = static_cast<CQelNode*>(g_Configuration.AddSystem(NodeKindSystem, 1));
        system->SetName(L"sys");
        auto* device = static_cast<CQelNode*>(system->AddChildNode(NodeKindDevice, 1));
        device->SetName(L"dev");
        device->SetSampleRate(200.0, 0);
        const BYTE noValue[] = {0xFF, 0x07};
        for (const wchar_t* name : {L"ch-a", L"ch-b"})
        {
            auto* packet = static_cast<CPacket*>(device->AddChildNode(NodeKindPacket, 1));
            packet->SetName(name);
            packet->SetDataDirection(name[3] == L'a' ? DataDirectionInput : DataDirectionOutput);
            packet->SetDataFormat(4, noValue, 2, 0, -10.0, 10.0, L"V");
        }
    }
    return g_Configuration.Save(configuration) < 0 ? kFail : 0;
}

void Deliver(uint32_t channelId, bool counting)
{
    uint16_t count = 0;
    while (!g_Stop.load())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const uint16_t word = counting ? ++count : g_OutputValue.load();
        const BYTE bytes[2] = {static_cast<BYTE>(word & 0xFF), static_cast<BYTE>(word >> 8)};
        int64_t stamp = 0;
        CQelNode::GetTimeStamp(&stamp);
        const uint32_t size = sizeof bytes;
        g_Deliver(channelId, 1, &stamp, &size, bytes);
    }
}
} // namespace

extern "C"
{
    int32_t InitDriver(uint32_t, const wchar_t* hostLibrary, uint32_t)
    {
        const int32_t result = Called("InitDriver", QelToUtf8(hostLibrary));
        CQelNode::InitLibrary(hostLibrary);
        CQelConfiguration::TraceInformation(L"Fake", L"NAME: Fake INFO: started");
        return result;
    }

    int32_t ExitDriver(uint32_t)
    {
        const int32_t result = Called("ExitDriver");
        g_Configuration.Clear();
        const int32_t exit = CQelNode::ExitLibrary();
        return result != 0 ? result : exit;
    }

    int32_t SetCallbacks(void* deliver, void*, void*, void*)
    {
        g_Deliver = reinterpret_cast<Callback>(deliver);
        return Called("SetCallbacks");
    }

    int32_t DetectHardware(const wchar_t* configuration, uint32_t)
    {
        const int32_t result = Called("DetectHardware", QelToUtf8(configuration));
        return result != 0 ? result : LoadAndSave(configuration, true);
    }

    int32_t InitHardware(const wchar_t* configuration, uint32_t)
    {
        const int32_t result = Called("InitHardware", QelToUtf8(configuration));
        return result != 0 ? result : LoadAndSave(configuration, false);
    }

    int32_t ResetHardware(const wchar_t* configuration, uint32_t)
    {
        const int32_t result = Called("ResetHardware", QelToUtf8(configuration));
        return result != 0 ? result : LoadAndSave(configuration, false);
    }

    int32_t SyncHardware(const wchar_t* configuration, uint32_t)
    {
        const int32_t result = Called("SyncHardware", QelToUtf8(configuration));
        return result != 0 ? result : LoadAndSave(configuration, false);
    }

    int32_t PrepareAcquisition(uint32_t)
    {
        return Called("PrepareAcquisition");
    }

    int32_t StartAcquisition(uint32_t)
    {
        g_Stop.store(false);
        for (int i = 0; i < 2; ++i)
        {
            if (CNode* channel = Channel(i); channel != nullptr && channel->IsValidAndActive())
            {
                g_Workers.emplace_back(Deliver, channel->GetId(), i == 0);
            }
        }
        return Called("StartAcquisition");
    }

    int32_t StopAcquisition(uint32_t)
    {
        g_Stop.store(true);
        for (std::thread& worker : g_Workers)
        {
            worker.join();
        }
        g_Workers.clear();
        return Called("StopAcquisition");
    }

    int32_t FinishAcquisition(uint32_t)
    {
        return Called("FinishAcquisition");
    }

    int32_t GetPacketValue(uint32_t, uint32_t, uint32_t, uint32_t)
    {
        Called("GetPacketValue");
        return kFail;
    }

    int32_t SetPacketValue(uint32_t channelId, uint32_t, uint32_t, uint16_t size, const void* value)
    {
        const auto* bytes = static_cast<const uint8_t*>(value);
        const int32_t result =
            Called("SetPacketValue", std::to_string(channelId) + " " + QelFormatHex(bytes, size));
        const CNode* output = Channel(1);
        if (result != 0 || output == nullptr || output->GetId() != channelId || size != 2)
        {
            return kFail;
        }
        g_OutputValue.store(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
        return 0;
    }

    int32_t ExecuteCommand(uint32_t nodeId, uint32_t command, uint32_t, uint8_t* buffer)
    {
        const int32_t result =
            Called("ExecuteCommand", std::to_string(nodeId) + " " + std::to_string(command));
        if (result != 0 || command > 4)
        {
            return kFail;
        }
        if (command == 0)
        {
            std::memcpy(buffer, "01/02/2024 03:04:05", 20);
        }
        else
        {
            buffer[0] = 0;
        }
        return 0;
    }
}
