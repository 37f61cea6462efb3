// Result codes of the Modbus master kit. Every operation returns one; 0 is success.
#pragma once

enum MbusResult : int
{
    MBUS_SUCCESS = 0,
    MBUS_ILLEGAL_ARGUMENT =
        1,                   // a count, reference, slave address, port name or setting refused; nothing sent
    MBUS_ILLEGAL_STATE = 2,  // the connection or port is not open (or, for a setting, is open)
    MBUS_IO_ERROR = 65,      // the port or socket failed in another way
    MBUS_OPEN_ERROR = 66,    // the serial port did not open with the settings
    MBUS_PORT_IN_USE = 67,   // the serial port is open in another process
    MBUS_CONNECT_ERROR = 68, // the TCP connection could not be made
    MBUS_CONNECTION_CLOSED = 69, // the connection was closed by the peer or broke
    MBUS_CONNECT_TIMEOUT = 75,   // the host did not answer the connection request within the time-out
    MBUS_CHECKSUM_ERROR = 129,   // a reply with a wrong CRC
    MBUS_INVALID_REPLY =
        131, // a malformed reply: other slave, function, length or transaction, bad exception code
    MBUS_REPLY_TIMEOUT = 132,     // no complete reply within the reply time-out
    MBUS_EXCEPTION_RESPONSE = 160 // plus the exception code 1..11 of a Modbus exception reply: 161..171
};

// Where a libmodbus call failed: opening a serial port, connecting over TCP, or carrying out a
// request.
enum class MbusPhase
{
    OpenPort,
    Connect,
    Request,
};

// The kit's code for the errno value a failed libmodbus call left. The one place where libmodbus's
// errors become kit codes.
int MbusResultFromErrno(int errnoValue, MbusPhase phase);
