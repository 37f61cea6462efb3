// The results that the module, channel and timer classes share.
#pragma once

#include "core/result.h"
#include "host/qel_types.h"
#include "resources/string_ids.h"

// (1, 109): an exception was caught inside the operation.
inline ResultT SoftwareException()
{
    return MakeResult(RESULT_EXCEPTION, IDS_SOFTWARE_EXCEPTION);
}

// (2, 108): the node's children are not those the operation needs.
inline ResultT ChannelMismatch()
{
    return MakeResult(RESULT_CHANNEL_MISMATCH, IDS_CHANNEL_MISMATCH);
}

// (3, 106): a value without a place in its range or table.
inline ResultT ValueOutOfRange()
{
    return MakeResult(RESULT_OUT_OF_RANGE, IDS_VALUE_OUT_OF_RANGE);
}

// (4, 110, the host's result): the host refused a name, parameter or data format.
inline ResultT HostRefusal(QelResult result)
{
    return MakeResult(RESULT_WRITE_PARAMETER, IDS_WRITING_PROPERTY, static_cast<uint32_t>(result));
}

// (5, 111): no transport to transfer with.
inline ResultT NoTransport()
{
    return MakeResult(RESULT_NO_TRANSPORT, IDS_MODBUS_INIT_ERROR);
}
