#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "system_probe.h"
#include "tests/support/fake_link.h"

namespace
{
struct Fixture
{
    Fixture()
    {
        link->PutCommunicationModule();
        system.SetTransport(link);
    }
    ProbeSystem system;
    FakeLink* link = new FakeLink(); // owned by the system
};

using Optional = std::optional<int64_t>;
constexpr std::nullopt_t none = std::nullopt;
const std::vector<Request> kNoWrites;
const std::vector<Request> kAddressWrittenBack = {{16, 50, {192, 168, 0, 10}}};
} // namespace

TEST(ReadComSettings, ChecksEachValueAndStopsAtTheFirstOutOfRange)
{
    struct Case
    {
        const char* name;
        std::map<uint16_t, uint16_t> registers;
        ResultT result;
        Optional ip, mask, baud, parity, slave;
        const std::vector<Request>& writes;
    };
    const ResultT invalid = MakeResult(3, 115);
    const Case cases[] = {
        {"valid", {}, ResultOk(), 0xC0A8000A, 0xFFFFFF00, 7, 1, 17, kAddressWrittenBack},
        {"lowest",
         {{60, 1}, {65, 1}, {68, 16}},
         ResultOk(),
         0xC0A8000A,
         0xFFFFFF00,
         1,
         1,
         16,
         kAddressWrittenBack},
        {"highest",
         {{60, 10}, {65, 2}, {68, 31}},
         ResultOk(),
         0xC0A8000A,
         0xFFFFFF00,
         10,
         2,
         31,
         kAddressWrittenBack},
        {"address octet 256", {{52, 256}}, invalid, none, none, none, none, none, kNoWrites},
        {"mask octet 300", {{57, 300}}, invalid, 0xC0A8000A, none, none, none, none, kAddressWrittenBack},
        {"baud code 0", {{60, 0}}, invalid, 0xC0A8000A, 0xFFFFFF00, none, none, none, kAddressWrittenBack},
        {"baud code 11", {{60, 11}}, invalid, 0xC0A8000A, 0xFFFFFF00, none, none, none, kAddressWrittenBack},
        {"parity 0", {{65, 0}}, invalid, 0xC0A8000A, 0xFFFFFF00, 7, none, none, kAddressWrittenBack},
        {"parity 3", {{65, 3}}, invalid, 0xC0A8000A, 0xFFFFFF00, 7, none, none, kAddressWrittenBack},
        {"slave 15", {{68, 15}}, invalid, 0xC0A8000A, 0xFFFFFF00, 7, 1, none, kAddressWrittenBack},
        {"slave 32", {{68, 32}}, invalid, 0xC0A8000A, 0xFFFFFF00, 7, 1, none, kAddressWrittenBack},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f;
        for (const auto& [address, value] : c.registers)
        {
            f.link->registers[address] = value;
        }
        EXPECT_EQ(f.system.ReadComSettings(), c.result);
        EXPECT_EQ(NumberParameter(f.system, L"ipAddress", VT_UI4), c.ip);
        EXPECT_EQ(NumberParameter(f.system, L"subnetMask", VT_UI4), c.mask);
        EXPECT_EQ(NumberParameter(f.system, L"baudrate", VT_I2), c.baud);
        EXPECT_EQ(NumberParameter(f.system, L"portParity", VT_I1), c.parity);
        EXPECT_EQ(NumberParameter(f.system, L"slaveID", VT_UI1), c.slave);
        EXPECT_EQ(f.link->Writes(), c.writes);
        EXPECT_EQ(f.link->Requests(4), (std::vector<Request>{{4, 50, {19}}}));
    }
}

TEST(ReadComSettings, AFailedTransferStoresNothing)
{
    Fixture f;
    f.link->failAt.insert(50);
    EXPECT_EQ(f.system.ReadComSettings(), FakeLink::Failure());
    EXPECT_EQ(NumberParameter(f.system, L"ipAddress", VT_UI4), none);
    EXPECT_EQ(f.link->Writes(), kNoWrites);
}

TEST(ReadComSettings, TheAddressIsNotWrittenBackOnceTheSettingsWereRead)
{
    Fixture f;
    ASSERT_EQ(f.system.ReadDeviceSettings(), ResultOk());
    f.link->log.clear();
    f.link->registers[53] = 11;
    EXPECT_EQ(f.system.ReadComSettings(), ResultOk());
    EXPECT_EQ(NumberParameter(f.system, L"ipAddress", VT_UI4), 0xC0A8000B);
    EXPECT_EQ(f.link->Writes(), kNoWrites);
}

TEST(ApplyComSettings, WritesBaudParityMaskAddressAndRegister70InOrder)
{
    Fixture f;
    f.system.baudrate = 9;
    f.system.portParity = 0;
    f.system.subnetMask = 0xFFFF0000;
    f.system.ipAddress = 0x0A000001;
    EXPECT_EQ(f.system.ApplyComSettings(), ResultOk());
    EXPECT_EQ(
        f.link->Writes(),
        (std::vector<Request>{
            {6, 60, {9}}, {6, 65, {0}}, {16, 55, {255, 255, 0, 0}}, {16, 50, {10, 0, 0, 1}}, {6, 70, {1}}}));
}

TEST(ApplyComSettings, RefusesCodesTheRegistersCannotTake)
{
    struct Case
    {
        int16_t baudrate;
        int8_t parity;
        ResultT result;
        std::vector<uint16_t> writtenTo;
    };
    const ResultT refused = MakeResult(3, 106);
    const Case cases[] = {
        {11, 2, refused, {}},   {-1, 2, refused, {}},    {0, 2, ResultOk(), {60, 65, 55, 50, 70}},
        {10, 3, refused, {60}}, {10, -1, refused, {60}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "baud " << c.baudrate << " parity " << int{c.parity});
        Fixture f;
        f.system.baudrate = c.baudrate;
        f.system.portParity = c.parity;
        EXPECT_EQ(f.system.ApplyComSettings(), c.result);
        std::vector<uint16_t> writtenTo;
        for (const Request& request : f.link->Writes())
        {
            writtenTo.push_back(request.address);
        }
        EXPECT_EQ(writtenTo, c.writtenTo);
    }
}

TEST(ApplyComSettings, StopsAtTheFirstFailedTransfer)
{
    Fixture f;
    f.link->failAt.insert(55);
    EXPECT_EQ(f.system.ApplyComSettings(), FakeLink::Failure());
    EXPECT_EQ(f.link->Writes().size(), 3u);
}

TEST(ApplyComSettings, WithoutATransportNothingIsWritten)
{
    ProbeSystem system;
    EXPECT_EQ(system.ApplyComSettings(), MakeResult(5, 111));
    EXPECT_EQ(system.WriteInitRegister(), MakeResult(5, 111));
    EXPECT_EQ(system.WriteFlag70(), MakeResult(5, 111));
}

namespace
{
SYSTEMTIME Clock(WORD year, WORD month, WORD dayOfWeek, WORD day, WORD hour, WORD minute, WORD second)
{
    SYSTEMTIME time{};
    time.wYear = year;
    time.wMonth = month;
    time.wDayOfWeek = dayOfWeek;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    return time;
}
} // namespace

TEST(RealTimeClock, WritesSecondFirstAndReadsBackTheText)
{
    Fixture f;
    EXPECT_EQ(f.system.WriteRtc(Clock(26, 3, 0, 1, 14, 5, 9)), ResultOk());
    EXPECT_EQ(f.link->Writes(), (std::vector<Request>{{16, 1200, {9, 5, 14, 1, 1, 3, 26}}}));
    EXPECT_EQ(f.system.ReadRtc(), ResultOk());
    EXPECT_EQ(f.system.GetRtcClockText(), L"03/01/2026 14:05:09");
    EXPECT_EQ(TextParameter(f.system, L"rtcClock"), L"03/01/2026 14:05:09");

    f.link->log.clear();
    EXPECT_EQ(f.system.WriteRtc(Clock(26, 3, 6, 7, 0, 0, 0)), ResultOk()); // a Saturday
    EXPECT_EQ(f.link->Writes(), (std::vector<Request>{{16, 1200, {0, 0, 0, 7, 7, 3, 26}}}));
}

TEST(RealTimeClock, WriteRefusesAValueOutsideTheWritableRanges)
{
    struct Case
    {
        SYSTEMTIME time;
        ResultT result;
    };
    const ResultT refused = MakeResult(3, 106);
    const Case cases[] = {
        {Clock(static_cast<WORD>(1999 - 2000), 12, 5, 31, 23, 59, 59), refused},
        {Clock(100, 1, 5, 1, 0, 0, 0), refused},
        {Clock(26, 3, 0, 1, 14, 5, 61), refused},
        {Clock(26, 3, 0, 1, 14, 61, 9), refused},
        {Clock(26, 3, 0, 1, 25, 5, 9), refused},
        {Clock(26, 3, 7, 1, 14, 5, 9), refused},
        {Clock(26, 3, 0, 0, 14, 5, 9), refused},
        {Clock(26, 3, 0, 32, 14, 5, 9), refused},
        {Clock(26, 0, 0, 1, 14, 5, 9), refused},
        {Clock(26, 13, 0, 1, 14, 5, 9), refused},
        {Clock(99, 12, 6, 31, 24, 60, 60), ResultOk()},
        {Clock(0, 1, 0, 1, 0, 0, 0), ResultOk()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.time.wYear << "-" << c.time.wMonth << "-" << c.time.wDay << " " << c.time.wHour
                     << ":" << c.time.wMinute << ":" << c.time.wSecond << " dow " << c.time.wDayOfWeek);
        Fixture f;
        EXPECT_EQ(f.system.WriteRtc(c.time), c.result);
        EXPECT_EQ(f.link->Writes().size(), c.result == ResultOk() ? 1u : 0u);
    }
}

TEST(RealTimeClock, ReadRefusesAClockRegisterOutsideItsReadingRange)
{
    struct Case
    {
        uint16_t reg;
        uint16_t value;
        ResultT result;
    };
    const ResultT invalid = MakeResult(3, 115);
    const Case cases[] = {
        {1200, 60, ResultOk()}, {1200, 61, invalid},   {1201, 60, invalid}, {1202, 24, invalid},
        {1203, 0, invalid},     {1203, 7, ResultOk()}, {1203, 8, invalid},  {1204, 0, invalid},
        {1204, 32, invalid},    {1205, 0, invalid},    {1205, 13, invalid}, {1206, 99, ResultOk()},
        {1206, 100, invalid},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "register " << c.reg << " = " << c.value);
        Fixture f;
        f.system.SetRtcClock(L"before");
        f.link->registers[c.reg] = c.value;
        EXPECT_EQ(f.system.ReadRtc(), c.result);
        if (c.result.State != 0)
        {
            EXPECT_EQ(f.system.GetRtcClockText(), L"before");
        }
    }
}

TEST(RealTimeClock, AFailedReadKeepsTheText)
{
    Fixture f;
    f.system.SetRtcClock(L"before");
    f.link->failAt.insert(1200);
    EXPECT_EQ(f.system.ReadRtc(), FakeLink::Failure());
    EXPECT_EQ(f.system.GetRtcClockText(), L"before");
}

TEST(RealTimeClock, SyncWritesThePcTimeAndReadsItBack)
{
    Fixture f;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_EQ(f.system.SyncClock(), ResultOk());
    const std::vector<Request> writes = f.link->Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].address, 1200);
    ASSERT_EQ(writes[0].values.size(), 7u);
    EXPECT_NEAR(writes[0].values[6], now.wYear - 2000, 1);
    EXPECT_EQ(f.link->log.back(), (Request{4, 1200, {7}}));
}

TEST(RealTimeClock, SyncSkipsTheReadAfterAFailedWrite)
{
    Fixture f;
    f.system.SetRtcClock(L"before");
    f.link->failAt.insert(1200);
    EXPECT_EQ(f.system.SyncClock(), FakeLink::Failure());
    EXPECT_EQ(f.link->log, (std::vector<Request>{{16, 1200, f.link->log.front().values}}));
    EXPECT_EQ(f.system.GetRtcClockText(), L"before");
}
