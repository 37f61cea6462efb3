#include "modbuskit/mbus_result.h"

#include <cerrno>
#include <modbus/modbus.h>

int MbusResultFromErrno(int errnoValue, MbusPhase phase)
{
    if (phase == MbusPhase::OpenPort)
    {
        return MBUS_OPEN_ERROR;
    }
    if (phase == MbusPhase::Connect)
    {
        // libmodbus leaves the EINPROGRESS of its non-blocking connect when its wait for the
        // connection runs out.
        return errnoValue == EINPROGRESS || errnoValue == ETIMEDOUT ? MBUS_CONNECT_TIMEOUT
                                                                    : MBUS_CONNECT_ERROR;
    }
    if (errnoValue >= EMBXILFUN && errnoValue <= EMBXGTAR)
    {
        return MBUS_EXCEPTION_RESPONSE + (errnoValue - MODBUS_ENOBASE);
    }
    switch (errnoValue)
    {
    case ETIMEDOUT:
        return MBUS_REPLY_TIMEOUT;
    case EBADF:
    case ENOTCONN:
        return MBUS_ILLEGAL_STATE;
    case ECONNRESET:
    case EPIPE:
    case ECONNABORTED:
    case ECONNREFUSED:
    case ENETUNREACH:
    case EHOSTUNREACH:
        return MBUS_CONNECTION_CLOSED;
    case EMBBADCRC:
        return MBUS_CHECKSUM_ERROR;
    case MODBUS_ENOBASE: // an exception reply with exception code 0
    case EMBBADDATA:
    case EMBBADEXC:
    case EMBUNKEXC:
    case EMBBADSLAVE:
        return MBUS_INVALID_REPLY;
    case EINVAL:
    case EMBMDATA:
        return MBUS_ILLEGAL_ARGUMENT;
    default:
        return MBUS_IO_ERROR;
    }
}
