// Whether a reply that libmodbus received whole answers the request it follows. libmodbus frames
// and receives the reply (its length from the function code, the CRC of an RTU frame) but does not
// compare it with the request beyond the function code; this check does, so that no reply to
// another request, slave or transaction is ever taken.
#pragma once

#include <cstdint>
#include <span>

enum class MbusFraming
{
    Rtu, // slave address, PDU, CRC
    Tcp, // MBAP header (transaction id, protocol id, length, unit id), PDU
};

// The transaction id of every request sent with modbus_send_raw_request, which libmodbus leaves 0.
inline constexpr uint16_t MBUS_RAW_REQUEST_TRANSACTION_ID = 0;

// `request` is the slave address or unit id and the PDU of a request of function 4 (address,
// count), 6 (address, value) or 16 (address, count, ...); `reply` the whole frame received.
// MBUS_SUCCESS when the reply's header is this request's (TCP: transaction id, protocol id 0, a
// length field that counts the bytes after it; both: slave or unit) and its PDU answers it: the
// same function code, a function-4 byte count of twice the count asked for, a write echoing the
// address and value (6) or address and count (16). The exception form of the function gives
// MBUS_EXCEPTION_RESPONSE plus its code 1..11; anything else MBUS_INVALID_REPLY.
int CheckReply(MbusFraming framing, std::span<const uint8_t> request, std::span<const uint8_t> reply);
