// The 14 driver functions the host calls; each one loads, walks or forwards.
#include "core/callbacks.h"
#include "core/module_instance.h"
#include "core/trace_log.h"
#include "driver/driver_api.h"
#include "driver/export_operations.h"
#include "driver/zeb_acquisition.h"

#define ZEB_EXPORT extern "C" __attribute__((visibility("default")))

ZEB_EXPORT int32_t InitDriver(uint32_t /*reserved1*/, const wchar_t* hostLibrary, uint32_t /*reserved2*/)
{
    GetTraceLog().SetSourceName(TRACE_NAME);
    if (CQelNode::InitLibrary(hostLibrary) < 0)
    {
        return E_FAIL;
    }
    GetTraceLog().TraceInfo(
        TRACE_NAME, FormatTraceText(L"Version %02u.%02u.%02u Build %u", unsigned{g_usProductVersion[0]},
                                    unsigned{g_usProductVersion[1]}, unsigned{g_usProductVersion[2]},
                                    unsigned{g_usProductVersion[3]}));
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    return S_OK;
}

ZEB_EXPORT int32_t ExitDriver(uint32_t /*reserved*/)
{
    g_Acquisition.Clear();
    return CQelNode::ExitLibrary();
}

ZEB_EXPORT int32_t SetCallbacks(void* deliverValue, void* callback2, void* callback3, void* callback4)
{
    SetDriverCallbacks(deliverValue, callback2, callback3, callback4);
    return S_OK;
}

ZEB_EXPORT int32_t DetectHardware(const wchar_t* configuration, uint32_t /*reserved*/)
{
    return RunOnConfigurationFile(g_Acquisition, configuration, ConfigurationOperation::Detect);
}

ZEB_EXPORT int32_t InitHardware(const wchar_t* configuration, uint32_t /*reserved*/)
{
    return RunOnConfigurationFile(g_Acquisition, configuration, ConfigurationOperation::Init);
}

ZEB_EXPORT int32_t ResetHardware(const wchar_t* configuration, uint32_t /*reserved*/)
{
    return RunOnConfigurationFile(g_Acquisition, configuration, ConfigurationOperation::Reset);
}

ZEB_EXPORT int32_t SyncHardware(const wchar_t* configuration, uint32_t /*reserved*/)
{
    return RunOnConfigurationFile(g_Acquisition, configuration, ConfigurationOperation::Sync);
}

ZEB_EXPORT int32_t PrepareAcquisition(uint32_t /*reserved*/)
{
    return OpenSystemLinks(g_Acquisition);
}
ZEB_EXPORT int32_t StartAcquisition(uint32_t /*reserved*/)
{
    return StartSystemModules(g_Acquisition);
}
ZEB_EXPORT int32_t StopAcquisition(uint32_t /*reserved*/)
{
    return StopSystemModules(g_Acquisition);
}
ZEB_EXPORT int32_t FinishAcquisition(uint32_t /*reserved*/)
{
    return CloseSystemLinks(g_Acquisition);
}

ZEB_EXPORT int32_t GetPacketValue(uint32_t /*reserved1*/, uint32_t /*reserved2*/, uint32_t /*reserved3*/,
                                  uint32_t /*reserved4*/)
{
    return E_FAIL;
}

ZEB_EXPORT int32_t SetPacketValue(uint32_t channelId, uint32_t pwmArgument1, uint32_t pwmArgument2,
                                  uint16_t size, const void* value)
{
    return HandValueToChannel(g_Acquisition, channelId, pwmArgument1, pwmArgument2, size, value);
}

ZEB_EXPORT int32_t ExecuteCommand(uint32_t nodeId, uint32_t command, uint32_t /*reserved*/, uint8_t* buffer)
{
    return RunNodeCommand(g_Acquisition, nodeId, command, buffer);
}
