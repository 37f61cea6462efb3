// RTU frames and CRC-16 against golden bytes written out by hand.
#include "comm/rtu_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

TEST(RtuCrc16, MatchesPublishedVectors)
{
    const std::string check = "123456789";
    EXPECT_EQ(rtu::CalcCrc16(Bytes(check.begin(), check.end())), 0x4B37);
    // The read-holding-registers example of the serial-line guide: CRC 76 87 on the wire.
    EXPECT_EQ(rtu::CalcCrc16(Bytes{0x11, 0x03, 0x00, 0x6B, 0x00, 0x03}), 0x8776);
    EXPECT_EQ(rtu::CalcCrc16(Bytes{0x01, 0x04, 0x00, 0x00, 0x00, 0x01}), 0xCA31);
    EXPECT_EQ(rtu::CalcCrc16(Bytes{}), 0xFFFF);
}

struct ShortFrameCase
{
    const char* name;
    uint8_t function;
    uint16_t address;
    uint16_t word; // count or value
    Bytes expected;
};

class RtuShortFrame : public testing::TestWithParam<ShortFrameCase>
{
};

TEST_P(RtuShortFrame, HasGoldenBytes)
{
    const ShortFrameCase& c = GetParam();
    uint8_t frame[rtu::SHORT_FRAME_LENGTH] = {};
    if (c.function == rtu::FUNCTION_READ_INPUT_REGISTERS)
    {
        rtu::BuildReadInputRegistersFrame(0x10, c.address, static_cast<uint8_t>(c.word), frame);
    }
    else
    {
        rtu::BuildWriteSingleRegisterFrame(0x10, c.address, c.word, frame);
    }
    EXPECT_EQ(Bytes(std::begin(frame), std::end(frame)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, RtuShortFrame,
    testing::Values(
        ShortFrameCase{"ReadOneRegister", 0x04, 0, 1, {0x10, 0x04, 0x00, 0x00, 0x00, 0x01, 0x32, 0x8B}},
        ShortFrameCase{"ReadModuleStates", 0x04, 101, 24, {0x10, 0x04, 0x00, 0x65, 0x00, 0x18, 0xE3, 0x5E}},
        ShortFrameCase{"ReadSlot24Max", 0x04, 48000, 125, {0x10, 0x04, 0xBB, 0x80, 0x00, 0x7D, 0x16, 0x66}},
        ShortFrameCase{"WriteRegister98", 0x06, 98, 1, {0x10, 0x06, 0x00, 0x62, 0x00, 0x01, 0xEA, 0x95}},
        ShortFrameCase{"WriteSlot24", 0x06, 48100, 0xABCD, {0x10, 0x06, 0xBB, 0xE4, 0xAB, 0xCD, 0x50, 0xFD}}),
    [](const testing::TestParamInfo<ShortFrameCase>& param) { return std::string(param.param.name); });

TEST(RtuWriteMultipleFrame, OneValue)
{
    Bytes frame;
    rtu::BuildWriteMultipleRegistersFrame(0x10, 50, std::vector<uint16_t>{0x1234}, frame);
    EXPECT_EQ(frame, (Bytes{0x10, 0x10, 0x00, 0x32, 0x00, 0x01, 0x02, 0x12, 0x34, 0x6F, 0x65}));
}

TEST(RtuWriteMultipleFrame, LargestCountMakes255Bytes)
{
    std::vector<uint16_t> values;
    Bytes expected{0x10, 0x10, 0x07, 0xD0, 0x00, 0x7B, 0xF6};
    for (unsigned i = 0; i < 123; ++i)
    {
        values.push_back(static_cast<uint16_t>(i << 8 | (0xFF - i)));
        expected.push_back(static_cast<uint8_t>(i));
        expected.push_back(static_cast<uint8_t>(0xFF - i));
    }
    expected.push_back(0x78);
    expected.push_back(0xB2);
    Bytes frame;
    rtu::BuildWriteMultipleRegistersFrame(0x10, 2000, values, frame);
    EXPECT_EQ(frame.size(), 255u);
    EXPECT_EQ(frame, expected);
}

// The reply to a read of the two registers 0x000A and 0x0102 from slave 16.
const Bytes READ_REPLY{0x10, 0x04, 0x04, 0x00, 0x0A, 0x01, 0x02, 0x5A, 0xD6};

TEST(RtuReply, DecodesValuesInRegisterOrder)
{
    std::vector<uint16_t> values{0x7777};
    ASSERT_TRUE(rtu::DecodeRegisterReply(READ_REPLY, 2, values));
    EXPECT_EQ(values, (std::vector<uint16_t>{0x7777, 0x000A, 0x0102}));
}

TEST(RtuReply, CutAtEveryLengthIsRefusedWithoutReadingPastIt)
{
    for (size_t length = 0; length < READ_REPLY.size(); ++length)
    {
        // A heap copy of exactly `length` bytes, so that a read past it is caught by the sanitizer.
        const Bytes cut(READ_REPLY.begin(), READ_REPLY.begin() + static_cast<std::ptrdiff_t>(length));
        std::vector<uint16_t> values;
        EXPECT_FALSE(rtu::DecodeRegisterReply(cut, 2, values)) << length;
        EXPECT_TRUE(values.empty()) << length;
        EXPECT_FALSE(rtu::CheckReplyCrc(cut, READ_REPLY.size())) << length;
    }
}

TEST(RtuReply, EveryCorruptByteFailsTheCrc)
{
    for (size_t at = 0; at < READ_REPLY.size(); ++at)
    {
        Bytes reply = READ_REPLY;
        reply[at] ^= 0x01;
        std::vector<uint16_t> values;
        EXPECT_FALSE(rtu::DecodeRegisterReply(reply, 2, values)) << at;
        EXPECT_TRUE(values.empty()) << at;
    }
}

TEST(RtuReply, OnlyTheCrcIsChecked)
{
    // Another slave, another function and a byte count that does not match: the CRC is right.
    const Bytes foreign{0x11, 0x03, 0x04, 0x00, 0x0A, 0x01, 0x02, 0x4B, 0xA1};
    std::vector<uint16_t> values;
    ASSERT_TRUE(rtu::DecodeRegisterReply(foreign, 2, values));
    EXPECT_EQ(values, (std::vector<uint16_t>{0x000A, 0x0102}));
    EXPECT_TRUE(
        rtu::CheckReplyCrc(Bytes{0x10, 0x06, 0x00, 0x62, 0x00, 0x01, 0xEA, 0x95}, rtu::WRITE_REPLY_LENGTH));
}

TEST(RtuReply, ExceptionReplyIsShorterThanExpected)
{
    const Bytes exception{0x10, 0x84, 0x02, 0x92, 0xC4};
    EXPECT_TRUE(rtu::CheckReplyCrc(exception, exception.size()));
    EXPECT_FALSE(rtu::CheckReplyCrc(exception, rtu::ReadReplyLength(1)));
}

TEST(RtuReply, BytesBeyondTheExpectedLengthAreNotPartOfTheCheck)
{
    Bytes reply = READ_REPLY;
    reply.push_back(0xEE);
    EXPECT_TRUE(rtu::CheckReplyCrc(reply, READ_REPLY.size()));
}

TEST(RtuReply, AnswersOnlyItsOwnRequest)
{
    // Requests of slave 16: read 2 at 0, write 1 to 98, write 2 values at 50. CRCs do not matter.
    const Bytes read{0x10, 0x04, 0x00, 0x00, 0x00, 0x02, 0x72, 0x8A};
    const Bytes write{0x10, 0x06, 0x00, 0x62, 0x00, 0x01, 0xEA, 0x95};
    const Bytes writeMultiple{0x10, 0x10, 0x00, 0x32, 0x00, 0x02, 0x04, 0x12, 0x34, 0x56, 0x78, 0x5A, 0x6A};
    const struct
    {
        const Bytes& request;
        Bytes reply;
        bool answers;
    } cases[] = {
        {read, {0x10, 0x04, 0x04, 0x00, 0x0A, 0x01, 0x02, 0x00, 0x00}, true},
        {read, {0x11, 0x04, 0x04, 0x00, 0x0A, 0x01, 0x02, 0x00, 0x00}, false},
        {read, {0x10, 0x03, 0x04, 0x00, 0x0A, 0x01, 0x02, 0x00, 0x00}, false},
        {read, {0x10, 0x84, 0x04, 0x00, 0x0A, 0x01, 0x02, 0x00, 0x00}, false},
        {read, {0x10, 0x04, 0x05, 0x00, 0x0A, 0x01, 0x02, 0x00, 0x00}, false},
        {read, {0x10, 0x04, 0x02, 0x00, 0x0A, 0x01, 0x02, 0x00, 0x00}, false},
        {read, {0x10, 0x04}, false},
        {write, {0x10, 0x06, 0x00, 0x62, 0x00, 0x01, 0x00, 0x00}, true},
        {write, {0x10, 0x06, 0x00, 0x62, 0x00, 0x02, 0x00, 0x00}, false},
        {write, {0x10, 0x06, 0x01, 0x62, 0x00, 0x01, 0x00, 0x00}, false},
        {write, {0x10, 0x06, 0x00, 0x63, 0x00, 0x01, 0x00, 0x00}, false},
        {write, {0x10, 0x10, 0x00, 0x62, 0x00, 0x01, 0x00, 0x00}, false},
        {write, {0x10, 0x06, 0x00, 0x62, 0x00}, false},
        {writeMultiple, {0x10, 0x10, 0x00, 0x32, 0x00, 0x02, 0x00, 0x00}, true},
        {writeMultiple, {0x10, 0x10, 0x00, 0x32, 0x00, 0x03, 0x00, 0x00}, false},
        {writeMultiple, {0x10, 0x10, 0x00, 0x33, 0x00, 0x02, 0x00, 0x00}, false},
        {writeMultiple, {0x10, 0x10, 0x80, 0x32, 0x00, 0x02, 0x00, 0x00}, false},
        {writeMultiple, {0x0F, 0x10, 0x00, 0x32, 0x00, 0x02, 0x00, 0x00}, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(rtu::ReplyAnswersRequest(c.request, c.reply), c.answers)
            << testing::PrintToString(c.request) << " " << testing::PrintToString(c.reply);
    }
}

} // namespace
