// What the driver exports do, on a given configuration root: the load-operate-save frame of the
// configuration exports, the walks of the acquisition exports, SetPacketValue and ExecuteCommand.
// Only communication-module systems (CZEBBusCoupler) have links and modules; every walk passes over
// any other system, the placeholder system among them.
#pragma once

#include "driver/zeb_acquisition.h"
#include "win32/win32.h"

enum class ConfigurationOperation
{
    Detect, // Detect, its result ignored
    Init,   // InitSystems; a failure fails the export without saving
    Reset,  // nothing between load and save
    Sync,   // SyncSystems; a failure fails the export without saving
};

// Loads `path` with the plug-in identifier, runs the operation, saves; S_OK or E_FAIL.
HRESULT RunOnConfigurationFile(CZEBAcquisition& configuration, LPCWSTR path,
                               ConfigurationOperation operation);

// The acquisition walks over the valid and active systems. A failing system is recorded in the
// result (E_FAIL) and the walk goes on.
HRESULT OpenSystemLinks(CNode& configuration);    // OpenConnection of each system with children
HRESULT StartSystemModules(CNode& configuration); // StartModules
HRESULT StopSystemModules(CNode& configuration);  // every timer asked to stop, then StopModules
HRESULT CloseSystemLinks(CNode& configuration);   // CloseConnection of each system with children; S_OK

// Hands the value to the valid and active value channel `channelId` under a valid and active device
// and system, and marks the device so that its next tick writes the value. E_FAIL when there is no
// such channel, the channel refuses the value, or anything throws.
HRESULT HandValueToChannel(CNode& configuration, DWORD channelId, DWORD pwmArgument1, DWORD pwmArgument2,
                           WORD size, const void* value);

// Command 0 on the system `nodeId`, commands 1..4 on the device `nodeId`; see driver/driver_api.h.
HRESULT RunNodeCommand(CNode& configuration, DWORD nodeId, DWORD command, BYTE* buffer);
