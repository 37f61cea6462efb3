// The plug-in's exported driver functions and the host value callback, as a host loads them.
// Results are HRESULT codes: 0 success, 0x80004005 (negative as int32_t) failure.
#pragma once

#include <cstdint>

extern "C"
{
    // Called on a device's worker thread once per valid and active channel per tick, `one` always 1;
    // the pointers are valid only during the call. Its result is ignored.
    typedef int32_t (*DeliverValueCallback)(uint32_t channelId, uint32_t one, const int64_t* timeStamp,
                                            const uint32_t* size, const void* value);

    int32_t InitDriver(uint32_t reserved1, const wchar_t* hostLibrary, uint32_t reserved2);
    int32_t ExitDriver(uint32_t reserved);
    // The first pointer is a DeliverValueCallback; the other three are stored and never called.
    int32_t SetCallbacks(void* deliverValue, void* callback2, void* callback3, void* callback4);

    // `configuration` is the host configuration (the path of its file), loaded and saved back.
    int32_t DetectHardware(const wchar_t* configuration, uint32_t reserved);
    int32_t InitHardware(const wchar_t* configuration, uint32_t reserved);
    int32_t ResetHardware(const wchar_t* configuration, uint32_t reserved);
    int32_t SyncHardware(const wchar_t* configuration, uint32_t reserved);

    int32_t PrepareAcquisition(uint32_t reserved);
    int32_t StartAcquisition(uint32_t reserved);
    int32_t StopAcquisition(uint32_t reserved);
    int32_t FinishAcquisition(uint32_t reserved);

    int32_t GetPacketValue(uint32_t reserved1, uint32_t reserved2, uint32_t reserved3, uint32_t reserved4);
    // The raw value bytes for the output channel `channelId`; written by the device's next tick.
    int32_t SetPacketValue(uint32_t channelId, uint32_t pwmArgument1, uint32_t pwmArgument2, uint16_t size,
                           const void* value);
    // Commands: 0 set a system's clock (buffer of 100 bytes: the clock text, 8-bit); 1/2 output
    // command on/off, 3/4 command off/on of a module (buffer of 1 byte: 0 done, 1 failed, 2 no link).
    int32_t ExecuteCommand(uint32_t nodeId, uint32_t command, uint32_t reserved, uint8_t* buffer);

    typedef decltype(&InitDriver) InitDriverFn;
    typedef decltype(&ExitDriver) ExitDriverFn;
    typedef decltype(&SetCallbacks) SetCallbacksFn;
    typedef decltype(&DetectHardware) ConfigurationExportFn; // also InitHardware, ResetHardware, SyncHardware
    typedef decltype(&PrepareAcquisition) AcquisitionExportFn; // also Start-, Stop-, FinishAcquisition
    typedef decltype(&GetPacketValue) GetPacketValueFn;
    typedef decltype(&SetPacketValue) SetPacketValueFn;
    typedef decltype(&ExecuteCommand) ExecuteCommandFn;
}
