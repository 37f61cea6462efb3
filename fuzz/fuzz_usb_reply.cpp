// Fuzz target: the USB transport's reply acceptance and the RTU reply decoding.
//
// The input is a start value of the tick count (4 bytes, little-endian) and then transactions of
// the USB transport on the in-memory bridge, each 7 bytes and a payload:
//
//   op      0 read input registers, 1 write single register, 2 write multiple registers, 3 close
//   count   the register count; flags bit 6 makes it negative
//   flags   bit 0 SI_Write fails, bit 1 SI_Read fails, bit 2 SI_Open fails, bit 3 SI_SetLineControl
//           fails; bits 4-5 the reply: 0 the payload as it stands, 1 a well-formed reply to the request
//           (register values from the payload), 2 that reply followed by the payload, 3 none; bit 7
//           with a well-formed reply: one of its header fields is changed (below), its CRC made right
//   delay   the reply arrives delay x 10 ms after the request
//   address two bytes, big-endian
//   length  of the payload (values of the writes, the reply's bytes or registers)
//   with flags bit 7, two more bytes after the payload: which byte of the reply's header to change
//   (slave address, function code, then the byte count or the echoed address and value or count),
//   and the bits to flip in it (0 flips bit 0)
//
// Checked besides the sanitizers: every request on the wire is a well-formed frame; results are the
// documented ones; an accepted reply has the expected length and a right CRC, and its registers are
// the values returned, and it answers the request (slave address, function code, a read's byte count
// of twice the count, a write's echoed address and value or count); a reply that differs from the
// well-formed one in any of those fields is refused; on an open, idle link a well-formed reply within
// 1990 ms is accepted; refused counts send nothing; no bridge handle outlives the transport.
//
// The whole input also goes through the RTU decoding functions, and through the Modbus kit's reply
// check in RTU and TCP framing: its first 7 bytes describe a request (function, address, count or
// value, unit, which reply byte to change), the rest is a reply. A reply the check takes answers
// that request field by field; the well-formed reply to it is taken, and refused with any one
// byte of its header changed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "comm/rtu_frame.h"
#include "comm/zeb20_modbus_usb.h"
#include "core/trace_log.h"
#include "fuzz/fake_bridge.h"
#include "fuzz/fuzz_check.h"
#include "modbuskit/mbus_reply_check.h"
#include "modbuskit/mbus_result.h"
#include "resources/string_ids.h"

namespace
{
constexpr uint8_t kSlave = 16;

class Input
{
public:
    explicit Input(std::span<const uint8_t> data) : m_Data(data) {}
    bool Empty() const { return m_At >= m_Data.size(); }
    uint8_t Byte() { return m_At < m_Data.size() ? m_Data[m_At++] : 0; }
    std::vector<uint8_t> Bytes(size_t count)
    {
        const size_t taken = std::min(count, m_Data.size() - std::min(m_At, m_Data.size()));
        std::vector<uint8_t> bytes(m_Data.begin() + m_At, m_Data.begin() + m_At + taken);
        m_At += taken;
        return bytes;
    }

private:
    std::span<const uint8_t> m_Data;
    size_t m_At = 0;
};

void AppendCrc(std::vector<uint8_t>& frame)
{
    const uint16_t crc = rtu::CalcCrc16(frame);
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
}

uint16_t Word(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint16_t>((at < bytes.size() ? bytes[at] : 0) << 8 |
                                 (at + 1 < bytes.size() ? bytes[at + 1] : 0));
}

// The CRC covers the whole frame but its last two bytes.
bool FrameCrcRight(const std::vector<uint8_t>& frame)
{
    return rtu::CheckReplyCrc(frame, frame.size());
}

void CheckRtuDecoding(std::span<const uint8_t> data)
{
    std::vector<uint8_t> framed(data.begin(), data.end());
    AppendCrc(framed);
    FUZZ_CHECK(rtu::CheckReplyCrc(framed, framed.size()));
    FUZZ_CHECK(!rtu::CheckReplyCrc(framed, framed.size() + 1));
    const size_t count = data.size() >= 5 ? (data.size() - 5) / 2 : 0;
    std::vector<uint16_t> values{0xBEEF};
    const bool decoded = rtu::DecodeRegisterReply(data, count, values);
    FUZZ_CHECK(decoded == rtu::CheckReplyCrc(data, rtu::ReadReplyLength(count)));
    FUZZ_CHECK(values.size() == (decoded ? count + 1 : 1) && values[0] == 0xBEEF);
    for (size_t i = 0; decoded && i < count; ++i)
    {
        FUZZ_CHECK(values[i + 1] == (data[3 + 2 * i] << 8 | data[4 + 2 * i]));
    }
}

// A kit request (unit and PDU) of function 4, 6 or 16, and its well-formed reply PDU.
struct KitRequest
{
    std::vector<uint8_t> request;
    std::vector<uint8_t> replyPdu;
};

KitRequest MakeKitRequest(std::span<const uint8_t> data)
{
    const uint8_t functions[] = {rtu::FUNCTION_READ_INPUT_REGISTERS, rtu::FUNCTION_WRITE_SINGLE_REGISTER,
                                 rtu::FUNCTION_WRITE_MULTIPLE_REGISTERS};
    const uint8_t function = functions[data[0] % 3];
    uint16_t word = static_cast<uint16_t>(data[3] << 8 | data[4]);
    if (function != rtu::FUNCTION_WRITE_SINGLE_REGISTER)
    {
        word = static_cast<uint16_t>(word % 123 + 1);
    }
    KitRequest kit;
    kit.request = {data[5],
                   function,
                   data[1],
                   data[2],
                   static_cast<uint8_t>(word >> 8),
                   static_cast<uint8_t>(word & 0xFF)};
    kit.replyPdu.assign(kit.request.begin() + 1, kit.request.end());
    if (function == rtu::FUNCTION_READ_INPUT_REGISTERS)
    {
        kit.replyPdu = {function, static_cast<uint8_t>(2 * word)};
        kit.replyPdu.resize(2 + 2 * size_t{word}, 0x5A);
    }
    else if (function == rtu::FUNCTION_WRITE_MULTIPLE_REGISTERS)
    {
        kit.request.push_back(static_cast<uint8_t>(2 * word));
        kit.request.resize(kit.request.size() + 2 * size_t{word}, 0xA5);
    }
    return kit;
}

// The whole frame of a reply PDU: MBAP header (transaction id 0) or slave address and CRC.
std::vector<uint8_t> KitFrame(MbusFraming framing, uint8_t unit, const std::vector<uint8_t>& pdu)
{
    std::vector<uint8_t> frame;
    if (framing == MbusFraming::Tcp)
    {
        const size_t length = pdu.size() + 1;
        frame = {0, 0, 0, 0, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF)};
    }
    frame.push_back(unit);
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    if (framing == MbusFraming::Rtu)
    {
        AppendCrc(frame);
    }
    return frame;
}

// Whether `reply` answers `request` by the rules of the Modbus application protocol and its TCP
// mapping, written out here apart from the code under test.
bool KitReplyAnswers(MbusFraming framing, const std::vector<uint8_t>& request, std::span<const uint8_t> reply)
{
    const size_t header = framing == MbusFraming::Tcp ? 7 : 1;
    const size_t crc = framing == MbusFraming::Tcp ? 0 : 2;
    if (reply.size() < header + 1 + crc || reply[header - 1] != request[0] || reply[header] != request[1])
    {
        return false;
    }
    if (framing == MbusFraming::Tcp && (reply[0] != 0 || reply[1] != 0 || reply[2] != 0 || reply[3] != 0 ||
                                        size_t(reply[4] << 8 | reply[5]) != reply.size() - 6))
    {
        return false;
    }
    const std::span<const uint8_t> pdu = reply.subspan(header, reply.size() - header - crc);
    if (request[1] == rtu::FUNCTION_READ_INPUT_REGISTERS)
    {
        const size_t bytes = 2 * size_t(request[4] << 8 | request[5]);
        return pdu.size() == 2 + bytes && pdu[1] == bytes;
    }
    return pdu.size() == 5 && std::equal(pdu.begin(), pdu.end(), request.begin() + 1);
}

void CheckKitReply(std::span<const uint8_t> data)
{
    if (data.size() < 7)
    {
        return;
    }
    const KitRequest kit = MakeKitRequest(data);
    const std::span<const uint8_t> reply = data.subspan(7);
    for (const MbusFraming framing : {MbusFraming::Rtu, MbusFraming::Tcp})
    {
        const int result = CheckReply(framing, kit.request, reply);
        FUZZ_CHECK(result == MBUS_SUCCESS || result == MBUS_INVALID_REPLY ||
                   (result > MBUS_EXCEPTION_RESPONSE && result <= MBUS_EXCEPTION_RESPONSE + 11));
        FUZZ_CHECK((result == MBUS_SUCCESS) == KitReplyAnswers(framing, kit.request, reply));

        std::vector<uint8_t> frame = KitFrame(framing, kit.request[0], kit.replyPdu);
        FUZZ_CHECK(CheckReply(framing, kit.request, frame) == MBUS_SUCCESS);
        // A changed byte of the header: MBAP header or slave address, function code, byte count
        // or echo.
        const size_t header = (framing == MbusFraming::Tcp ? 7 : 1) +
                              (kit.request[1] == rtu::FUNCTION_READ_INPUT_REGISTERS ? 2 : 5);
        frame[data[6] % header] ^= static_cast<uint8_t>(1u << (data[0] >> 5));
        if (framing == MbusFraming::Rtu)
        {
            frame.resize(frame.size() - 2);
            AppendCrc(frame);
        }
        FUZZ_CHECK(CheckReply(framing, kit.request, frame) != MBUS_SUCCESS);
    }
}

struct Transaction
{
    uint8_t op;
    int16_t count;
    uint8_t flags;
    DWORD delayMs;
    uint16_t address;
    std::vector<uint8_t> payload;
    uint8_t spoiledByte = 0; // with flags bit 7: the header byte changed, and how
    uint8_t spoilBits = 0;
};

bool Spoiled(const Transaction& t)
{
    const unsigned reply = (t.flags >> 4) & 3;
    return (t.flags & 0x80) != 0 && (reply == 1 || reply == 2);
}

uint8_t FunctionOf(const Transaction& t)
{
    return t.op == 0   ? rtu::FUNCTION_READ_INPUT_REGISTERS
           : t.op == 1 ? rtu::FUNCTION_WRITE_SINGLE_REGISTER
                       : rtu::FUNCTION_WRITE_MULTIPLE_REGISTERS;
}

// Whether `reply` answers the request of `t`, after the frame tables (not the code under test).
bool AnswersRequest(const Transaction& t, uint16_t writtenValue, const std::vector<uint8_t>& reply)
{
    if (reply.size() < 3 || reply[0] != kSlave || reply[1] != FunctionOf(t))
    {
        return false;
    }
    if (t.op == 0)
    {
        return reply[2] == 2 * t.count;
    }
    const uint16_t echoed = t.op == 1 ? writtenValue : static_cast<uint16_t>(t.count);
    return reply.size() >= 6 && Word(reply, 2) == t.address && Word(reply, 4) == echoed;
}

// The reply a module would send to the request.
std::vector<uint8_t> WellFormedReply(const Transaction& t, const std::vector<uint16_t>& written)
{
    std::vector<uint8_t> reply{kSlave};
    if (t.op == 0)
    {
        const size_t count = t.count > 0 ? static_cast<size_t>(t.count) : 0;
        reply.push_back(rtu::FUNCTION_READ_INPUT_REGISTERS);
        reply.push_back(static_cast<uint8_t>(2 * count));
        for (size_t i = 0; i < count; ++i)
        {
            reply.push_back(i * 2 < t.payload.size() ? t.payload[i * 2] : 0);
            reply.push_back(i * 2 + 1 < t.payload.size() ? t.payload[i * 2 + 1] : 0);
        }
    }
    else
    {
        const uint16_t word = t.op == 1 ? (written.empty() ? 0 : written[0]) : static_cast<uint16_t>(t.count);
        reply.push_back(t.op == 1 ? rtu::FUNCTION_WRITE_SINGLE_REGISTER
                                  : rtu::FUNCTION_WRITE_MULTIPLE_REGISTERS);
        reply.push_back(static_cast<uint8_t>(t.address >> 8));
        reply.push_back(static_cast<uint8_t>(t.address & 0xFF));
        reply.push_back(static_cast<uint8_t>(word >> 8));
        reply.push_back(static_cast<uint8_t>(word & 0xFF));
    }
    if (Spoiled(t))
    {
        const size_t header = t.op == 0 ? 3 : 6;
        reply[t.spoiledByte % header] ^= t.spoilBits != 0 ? t.spoilBits : 1;
    }
    AppendCrc(reply);
    return reply;
}

bool IsDocumentedResult(const ResultT& r)
{
    return r == ResultT{RESULT_OK, 0, 0} || r == ResultT{RESULT_NO_TRANSPORT, IDS_MODBUS_INIT_ERROR, 0} ||
           r == ResultT{RESULT_NO_TRANSPORT, IDS_VALUE_OUT_OF_RANGE, 0} ||
           (r.State == RESULT_USB_ERROR && r.usMessageId == IDS_USB_INTERFACE_ERROR && r.ulDetail != 0) ||
           r == ResultT{RESULT_USB_ERROR, IDS_USB_TIMEOUT, 0} ||
           r == ResultT{RESULT_USB_ERROR, IDS_CRC_ERROR, 0};
}

void Run(CZEB20ModbusUsb& transport, const Transaction& t)
{
    std::vector<uint16_t> written;
    for (size_t i = 0; i < t.payload.size() / 2; ++i)
    {
        written.push_back(Word(t.payload, 2 * i));
    }
    if (t.op == 1 && written.empty())
    {
        written.push_back(0);
    }
    const uint16_t firstWritten = written.empty() ? 0 : written[0];
    switch ((t.flags >> 4) & 3)
    {
    case 0:
        fakebridge::ReplyToNextWrite(t.payload, t.delayMs);
        break;
    case 1:
        fakebridge::ReplyToNextWrite(WellFormedReply(t, written), t.delayMs);
        break;
    case 2:
    {
        std::vector<uint8_t> reply = WellFormedReply(t, written);
        reply.insert(reply.end(), t.payload.begin(), t.payload.end());
        fakebridge::ReplyToNextWrite(reply, t.delayMs);
        break;
    }
    default:
        break;
    }
    fakebridge::SetFailures({(t.flags & 4) != 0, (t.flags & 8) != 0, (t.flags & 1) != 0, (t.flags & 2) != 0});

    // Nothing left over from earlier exchanges that could be taken for this one's reply.
    const bool idle = fakebridge::Idle();
    // An open, idle link, no failure, and a timely reply.
    const bool mustSucceed =
        fakebridge::OpenCount() == 1 && idle && (t.flags & 0xBF) == 0x10 && t.delayMs < 1990 &&
        t.count >= 1 &&
        (t.op == 0 ? t.count <= 125
                   : t.op == 1 || (t.count <= 123 && written.size() >= static_cast<size_t>(t.count)));
    const unsigned writesBefore = fakebridge::Writes();
    ResultT result = ResultOk();
    std::vector<uint16_t> values{0x1234};
    uint8_t function = 0;
    size_t expected = rtu::WRITE_REPLY_LENGTH;
    switch (t.op)
    {
    case 0:
        function = rtu::FUNCTION_READ_INPUT_REGISTERS;
        expected = t.count > 0 ? rtu::ReadReplyLength(static_cast<size_t>(t.count)) : 0;
        result = transport.ReadInputRegisters(t.address, t.count, values);
        if (t.count < 1 || t.count > 125)
        {
            FUZZ_CHECK(result == (ResultT{RESULT_NO_TRANSPORT, IDS_MODBUS_INIT_ERROR, 0}));
        }
        break;
    case 1:
        function = rtu::FUNCTION_WRITE_SINGLE_REGISTER;
        result = transport.WriteSingleRegister(t.address, written[0]);
        break;
    case 2:
        function = rtu::FUNCTION_WRITE_MULTIPLE_REGISTERS;
        result = transport.WriteMultipleRegisters(t.address, t.count, written);
        if (t.count < 1 || t.count > 123 || written.size() < static_cast<size_t>(t.count))
        {
            FUZZ_CHECK(result.State == RESULT_NO_TRANSPORT);
        }
        break;
    default:
        transport.Close();
        fakebridge::SetFailures({});
        return;
    }
    fakebridge::SetFailures({});
    FUZZ_CHECK(IsDocumentedResult(result));
    FUZZ_CHECK(!mustSucceed || result.State == RESULT_OK);
    FUZZ_CHECK(!Spoiled(t) || !idle || result.State != RESULT_OK);
    if (result.State == RESULT_NO_TRANSPORT)
    {
        FUZZ_CHECK(fakebridge::Writes() == writesBefore);
        return;
    }
    if (fakebridge::Writes() != writesBefore)
    {
        const std::vector<uint8_t>& frame = fakebridge::LastWrite();
        const size_t length =
            t.op == 2 ? rtu::WriteMultipleFrameLength(static_cast<size_t>(t.count)) : rtu::SHORT_FRAME_LENGTH;
        FUZZ_CHECK(frame.size() == length && frame[0] == kSlave && frame[1] == function &&
                   FrameCrcRight(frame));
        FUZZ_CHECK(Word(frame, 2) == t.address);
        FUZZ_CHECK(t.op != 0 || Word(frame, 4) == static_cast<uint16_t>(t.count));
        FUZZ_CHECK(t.op != 1 || Word(frame, 4) == written[0]);
    }
    const std::vector<uint8_t>& reply = fakebridge::LastRead();
    if (result.State == RESULT_OK)
    {
        FUZZ_CHECK(fakebridge::Writes() == writesBefore + 1);
        FUZZ_CHECK(reply.size() == expected && FrameCrcRight(reply));
        FUZZ_CHECK(AnswersRequest(t, firstWritten, reply));
        if (t.op == 0)
        {
            FUZZ_CHECK(values.size() == static_cast<size_t>(t.count));
            for (size_t i = 0; i < values.size(); ++i)
            {
                FUZZ_CHECK(values[i] == Word(reply, 3 + 2 * i));
                FUZZ_CHECK(!mustSucceed || values[i] == Word(t.payload, 2 * i));
            }
        }
    }
    else if (result.usMessageId == IDS_CRC_ERROR)
    {
        FUZZ_CHECK(reply.size() == expected &&
                   (!FrameCrcRight(reply) || !AnswersRequest(t, firstWritten, reply)));
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GetTraceLog().SetSourceName(TRACE_NAME);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    CheckRtuDecoding(bytes);
    CheckKitReply(bytes);

    Input input(bytes);
    DWORD start = 0;
    for (int i = 0; i < 4; ++i)
    {
        start |= DWORD{input.Byte()} << (8 * i);
    }
    fakebridge::Reset(start);
    {
        CZEB20ModbusUsb transport;
        transport.ConfigureAndTest(0, 460800, 1, 4000, kSlave);
        transport.Open();
        for (int n = 0; n < 64 && !input.Empty(); ++n)
        {
            Transaction t;
            t.op = input.Byte() % 4;
            const uint8_t count = input.Byte();
            t.flags = input.Byte();
            t.count = static_cast<int16_t>((t.flags & 0x40) != 0 ? -count : count);
            t.delayMs = DWORD{input.Byte()} * 10;
            t.address = static_cast<uint16_t>(input.Byte() << 8);
            t.address = static_cast<uint16_t>(t.address | input.Byte());
            t.payload = input.Bytes(input.Byte());
            if ((t.flags & 0x80) != 0)
            {
                t.spoiledByte = input.Byte();
                t.spoilBits = input.Byte();
            }
            Run(transport, t);
        }
    }
    FUZZ_CHECK(fakebridge::OpenCount() == 0);
    return 0;
}
