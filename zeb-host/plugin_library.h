// The plug-in, loaded with dlopen, and its 14 exported driver functions.
#pragma once

#include <cstdint>
#include <string>

// The host value callback: channel id, 1, time stamp, value size, value bytes.
using DeliverValueFunction = int32_t (*)(uint32_t channelId, uint32_t one, const int64_t* timeStamp,
                                         const uint32_t* size, const void* value);

// The host library that InitDriver is given.
inline constexpr wchar_t kHostLibraryName[] = L"libqelhost.so";

struct DriverExports
{
    int32_t (*InitDriver)(uint32_t, const wchar_t* hostLibrary, uint32_t);
    int32_t (*ExitDriver)(uint32_t);
    int32_t (*SetCallbacks)(void* deliverValue, void*, void*, void*);
    int32_t (*DetectHardware)(const wchar_t* configuration, uint32_t);
    int32_t (*InitHardware)(const wchar_t* configuration, uint32_t);
    int32_t (*ResetHardware)(const wchar_t* configuration, uint32_t);
    int32_t (*SyncHardware)(const wchar_t* configuration, uint32_t);
    int32_t (*PrepareAcquisition)(uint32_t);
    int32_t (*StartAcquisition)(uint32_t);
    int32_t (*StopAcquisition)(uint32_t);
    int32_t (*FinishAcquisition)(uint32_t);
    int32_t (*GetPacketValue)(uint32_t, uint32_t, uint32_t, uint32_t);
    int32_t (*SetPacketValue)(uint32_t channelId, uint32_t, uint32_t, uint16_t size, const void* value);
    int32_t (*ExecuteCommand)(uint32_t nodeId, uint32_t command, uint32_t, uint8_t* buffer);
};

class PluginLibrary
{
public:
    // Throws HostError when the library does not load or lacks an export.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const DriverExports& Exports() const { return m_Exports; }

    // libzeb20.so in the directory of the running program.
    static std::string DefaultPath();

private:
    void* m_Handle = nullptr;
    DriverExports m_Exports{};
};
