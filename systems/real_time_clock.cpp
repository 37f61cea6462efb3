// The communication module's real-time clock: registers 1200..1206, second first.
#include <array>
#include <vector>

#include "core/shared_functions.h"
#include "resources/string_ids.h"
#include "systems/zeb20_communication_module.h"

namespace
{
constexpr WORD REG_RTC = 1200;
constexpr int16_t kRtcCount = 7;
constexpr WORD kYearBase = 2000;

struct Range
{
    uint16_t min;
    uint16_t max;
};

// Register order: second, minute, hour, day of week, day, month, year - 2000. Writing takes the PC's
// day of week 0..6 and stores it plus 1; the module's clock is read back only within its own ranges.
constexpr std::array<Range, kRtcCount> kWriteRanges{
    {{0, 60}, {0, 60}, {0, 24}, {0, 6}, {1, 31}, {1, 12}, {0, 99}}};
constexpr std::array<Range, kRtcCount> kReadRanges{
    {{0, 60}, {0, 59}, {0, 23}, {1, 7}, {1, 31}, {1, 12}, {0, 99}}};
} // namespace

ResultT CZEB20CommunicationModule::SyncClock()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    now.wYear = static_cast<WORD>(now.wYear - kYearBase);
    const ResultT result = WriteRtc(now);
    if (result.State != RESULT_OK)
    {
        return result;
    }
    return ReadRtc();
}

ResultT CZEB20CommunicationModule::WriteRtc(const SYSTEMTIME& time)
{
    const std::array<uint16_t, kRtcCount> fields{time.wSecond, time.wMinute, time.wHour, time.wDayOfWeek,
                                                 time.wDay,    time.wMonth,  time.wYear};
    for (std::size_t i = 0; i < fields.size(); ++i)
    {
        if (fields[i] < kWriteRanges[i].min || fields[i] > kWriteRanges[i].max)
        {
            return MakeResult(RESULT_OUT_OF_RANGE, IDS_VALUE_OUT_OF_RANGE);
        }
    }
    if (m_pTransport == nullptr)
    {
        return MakeResult(RESULT_NO_TRANSPORT, IDS_MODBUS_INIT_ERROR);
    }
    std::vector<uint16_t> values(fields.begin(), fields.end());
    values[3] = static_cast<uint16_t>(values[3] + 1);
    return m_pTransport->WriteMultipleRegisters(m_usBaseAddress + REG_RTC, kRtcCount, values);
}

ResultT CZEB20CommunicationModule::ReadRtc()
{
    if (m_pTransport == nullptr)
    {
        return MakeResult(RESULT_NO_TRANSPORT, IDS_MODBUS_INIT_ERROR);
    }
    std::vector<uint16_t> v;
    const ResultT result = m_pTransport->ReadInputRegisters(m_usBaseAddress + REG_RTC, kRtcCount, v);
    if (result.State != RESULT_OK)
    {
        return result;
    }
    for (std::size_t i = 0; i < kReadRanges.size(); ++i)
    {
        if (v[i] < kReadRanges[i].min || v[i] > kReadRanges[i].max)
        {
            return MakeResult(RESULT_OUT_OF_RANGE, IDS_INVALID_DATA);
        }
    }
    SYSTEMTIME time{};
    time.wSecond = v[0];
    time.wMinute = v[1];
    time.wHour = v[2];
    time.wDayOfWeek = v[3];
    time.wDay = v[4];
    time.wMonth = v[5];
    time.wYear = static_cast<WORD>(v[6] + kYearBase);
    // A time the formatter refuses (a leap second 60, 31 February) keeps the text of the last read.
    std::wstring text = GetRtcClockText();
    FormatDateTime(&time, text);
    const QelResult written = SetRtcClock(text.c_str());
    if (written != 0)
    {
        return MakeResult(RESULT_WRITE_PARAMETER, IDS_WRITING_PROPERTY, static_cast<uint32_t>(written));
    }
    return ResultOk();
}
