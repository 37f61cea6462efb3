// The result record of the plug-in's operations, and the kinds it reports.
#pragma once

#include <cstdint>

struct ResultT
{
    uint32_t State;       // result kind, 0 = success
    uint16_t usMessageId; // string-table id 101..145, or 0
    uint32_t ulDetail;    // the failed call's own code (host HRESULT, USB bridge status), else 0
};
static_assert(sizeof(ResultT) == 12);

ResultT MakeResult(uint32_t kind, uint16_t messageId, uint32_t detail = 0);

inline bool operator==(const ResultT& a, const ResultT& b)
{
    return a.State == b.State && a.usMessageId == b.usMessageId && a.ulDetail == b.ulDetail;
}

// Result kinds.
enum : uint32_t
{
    RESULT_OK = 0,
    RESULT_EXCEPTION = 1,         // an exception was caught inside the operation
    RESULT_CHANNEL_MISMATCH = 2,  // the node's children do not match what the operation expects
    RESULT_OUT_OF_RANGE = 3,      // a value out of range (configured, read, or an alarm-limit rule)
    RESULT_WRITE_PARAMETER = 4,   // a host parameter write failed
    RESULT_NO_TRANSPORT = 5,      // no transport, or a request malformed or too large
    RESULT_USB_ERROR = 6,         // USB link error
    RESULT_MODBUS_ERROR = 7,      // a Modbus transfer failed, or a link did not open
    RESULT_TIMER_ERROR = 8,       // a device's data timer failed to start or stop
    RESULT_IDENTITY_MISMATCH = 9, // set-up or identity mismatch
};

inline ResultT ResultOk()
{
    return MakeResult(RESULT_OK, 0);
}
