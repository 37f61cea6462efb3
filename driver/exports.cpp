// The 14 driver functions the host calls; each one loads, walks or forwards. The exports that
// load, replace or clear the node tree exclude one another and the exports that walk it; walks run
// side by side. A worker thread's data callback may walk (SetPacketValue above all) but not load,
// clear or stop: those wait for ticks, its own among them.
#include "core/callbacks.h"
#include "core/module_instance.h"
#include "core/timer_qel_nodes.h"
#include "core/trace_log.h"
#include "driver/driver_api.h"
#include "driver/export_lock.h"
#include "driver/export_operations.h"
#include "driver/zeb_acquisition.h"

#define ZEB_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
CExportLock g_ExportLock;

// True, with a trace line, when `exportName` was called from the data callback.
bool RefusedInDataTick(LPCWSTR exportName)
{
    if (!IsInDataTick())
    {
        return false;
    }
    GetTraceLog().TraceError(TRACE_NAME,
                             FormatTraceText(L"%s cannot be called from the data callback", exportName));
    return true;
}

// Holds the export lock alone for its scope, also when the operation throws.
class ExclusiveScope
{
public:
    ExclusiveScope() { g_ExportLock.Lock(); }
    ~ExclusiveScope() { g_ExportLock.Unlock(); }
    ExclusiveScope(const ExclusiveScope&) = delete;
    ExclusiveScope& operator=(const ExclusiveScope&) = delete;
};

// Holds the export lock beside other walks for its scope, when it could be taken.
class WalkScope
{
public:
    WalkScope() : m_entered(g_ExportLock.LockShared()) {}
    ~WalkScope()
    {
        if (m_entered)
        {
            g_ExportLock.UnlockShared();
        }
    }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;
    bool Entered() const { return m_entered; }

private:
    const bool m_entered;
};

// Runs `operation` alone, none of the other loads and walks beside it; refused in a data tick.
template <typename Operation>
int32_t RunExclusive(LPCWSTR exportName, Operation operation)
{
    if (RefusedInDataTick(exportName))
    {
        return E_FAIL;
    }
    const ExclusiveScope scope;
    return operation();
}

// Runs `operation` beside other walks; E_FAIL when a tick gave up waiting for a load.
template <typename Operation>
int32_t RunWalk(Operation operation)
{
    const WalkScope scope;
    return scope.Entered() ? operation() : E_FAIL;
}

// InitDriver's steps.
int32_t StartDriver(const wchar_t* hostLibrary)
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
} // namespace

ZEB_EXPORT int32_t InitDriver(uint32_t /*reserved1*/, const wchar_t* hostLibrary, uint32_t /*reserved2*/)
{
    return RunExclusive(L"InitDriver", [hostLibrary] { return StartDriver(hostLibrary); });
}

ZEB_EXPORT int32_t ExitDriver(uint32_t /*reserved*/)
{
    return RunExclusive(L"ExitDriver",
                        []
                        {
                            g_Acquisition.Clear();
                            return CQelNode::ExitLibrary();
                        });
}

ZEB_EXPORT int32_t SetCallbacks(void* deliverValue, void* callback2, void* callback3, void* callback4)
{
    SetDriverCallbacks(deliverValue, callback2, callback3, callback4);
    return S_OK;
}

ZEB_EXPORT int32_t DetectHardware(const wchar_t* configuration, uint32_t /*reserved*/)
{
    return RunExclusive(
        L"DetectHardware", [configuration]
        { return RunOnConfigurationFile(g_Acquisition, configuration, ConfigurationOperation::Detect); });
}

ZEB_EXPORT int32_t InitHardware(const wchar_t* configuration, uint32_t /*reserved*/)
{
    return RunExclusive(
        L"InitHardware", [configuration]
        { return RunOnConfigurationFile(g_Acquisition, configuration, ConfigurationOperation::Init); });
}

ZEB_EXPORT int32_t ResetHardware(const wchar_t* configuration, uint32_t /*reserved*/)
{
    return RunExclusive(
        L"ResetHardware", [configuration]
        { return RunOnConfigurationFile(g_Acquisition, configuration, ConfigurationOperation::Reset); });
}

ZEB_EXPORT int32_t SyncHardware(const wchar_t* configuration, uint32_t /*reserved*/)
{
    return RunExclusive(
        L"SyncHardware", [configuration]
        { return RunOnConfigurationFile(g_Acquisition, configuration, ConfigurationOperation::Sync); });
}

ZEB_EXPORT int32_t PrepareAcquisition(uint32_t /*reserved*/)
{
    return RunWalk([] { return OpenSystemLinks(g_Acquisition); });
}
ZEB_EXPORT int32_t StartAcquisition(uint32_t /*reserved*/)
{
    return RunWalk([] { return StartSystemModules(g_Acquisition); });
}
ZEB_EXPORT int32_t StopAcquisition(uint32_t /*reserved*/)
{
    // A stop waits for every tick to end, the calling tick's own among them.
    if (RefusedInDataTick(L"StopAcquisition"))
    {
        return E_FAIL;
    }
    return RunWalk([] { return StopSystemModules(g_Acquisition); });
}
ZEB_EXPORT int32_t FinishAcquisition(uint32_t /*reserved*/)
{
    return RunWalk([] { return CloseSystemLinks(g_Acquisition); });
}

ZEB_EXPORT int32_t GetPacketValue(uint32_t /*reserved1*/, uint32_t /*reserved2*/, uint32_t /*reserved3*/,
                                  uint32_t /*reserved4*/)
{
    return E_FAIL;
}

ZEB_EXPORT int32_t SetPacketValue(uint32_t channelId, uint32_t pwmArgument1, uint32_t pwmArgument2,
                                  uint16_t size, const void* value)
{
    return RunWalk(
        [=]
        { return HandValueToChannel(g_Acquisition, channelId, pwmArgument1, pwmArgument2, size, value); });
}

ZEB_EXPORT int32_t ExecuteCommand(uint32_t nodeId, uint32_t command, uint32_t /*reserved*/, uint8_t* buffer)
{
    return RunWalk([=] { return RunNodeCommand(g_Acquisition, nodeId, command, buffer); });
}
