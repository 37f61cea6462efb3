#include "modules/analog_input/zeb20_ai.h"

#include <string>
#include <vector>

#include "core/shared_functions.h"
#include "modules/analog_input/alarm_channels.h"
#include "modules/analog_input/analog_input_channels.h"
#include "modules/analog_input/analog_input_codes.h"
#include "modules/analog_input/analog_input_registers.h"
#include "modules/shared/module_results.h"
#include "modules/shared/value_delivery.h"
#include "resources/string_ids.h"

using namespace analog_input;

namespace
{
constexpr WORD USER_TYPE_ALARM_LOW = 7;
constexpr WORD USER_TYPE_ALARM_HIGH = 14;
constexpr WORD USER_TYPE_ALARM_LOW_LOW = 15;
constexpr WORD USER_TYPE_ALARM_HIGH_HIGH = 16;
constexpr double FIXED_BINARY_MIN = -4016;
constexpr double FIXED_BINARY_MAX = 4016;
constexpr HRESULT NO_ROW = E_FAIL;

// The blocks in the order a tick reads them, as input selections.
constexpr int8_t kReadOrder[] = {INPUT_SELECT_CURRENT, INPUT_SELECT_MINIMUM, INPUT_SELECT_MAXIMUM,
                                 INPUT_SELECT_AVERAGE};
} // namespace

CZEB20AI::CZEB20AI(WORD channels) : channelCount(channels) {}

// Stops the tick before needBlock goes, so that a running tick never outlives the state it reads.
CZEB20AI::~CZEB20AI()
{
    StopTimer();
}

CNode* CZEB20AI::CreateChildNode(WORD /*nodeKind*/, WORD userType)
{
    switch (userType)
    {
    case USER_TYPE_ALARM_LOW:
        return new CZEBAlarmLow();
    case USER_TYPE_ALARM_HIGH:
        return new CZEB20AlarmHigh();
    case USER_TYPE_ALARM_LOW_LOW:
        return new CZEB20AlarmLowLow();
    case USER_TYPE_ALARM_HIGH_HIGH:
        return new CZEB20AlarmHighHigh();
    default:
        return nullptr;
    }
}

QelResult CZEB20AI::ReadParameterList(CQelXmlElement* element)
{
    const QelResult result = CKorvantisDevice::ReadParameterList(element);
    return result < 0 ? result : 0;
}

HRESULT CZEB20AI::OnTimer()
{
    return CKorvantisDevice::OnTimer();
}

CAnalogInput* CZEB20AI::Channel(WORD index)
{
    return dynamic_cast<CAnalogInput*>(GetChildNode(index));
}

template <typename Apply>
ResultT CZEB20AI::ApplyToChannels(Apply&& apply)
{
    try
    {
        for (WORD i = 0; i < channelCount; ++i)
        {
            if (CAnalogInput* channel = Channel(i))
            {
                const ResultT result = apply(*channel, i);
                if (result.State != RESULT_OK)
                {
                    return result;
                }
            }
        }
    }
    catch (...)
    {
        return MakeResult(RESULT_EXCEPTION, IDS_CHANNEL_MISMATCH);
    }
    return ResultOk();
}

template <typename WordOf>
ResultT CZEB20AI::ChannelWords(std::vector<uint16_t>& words, WordOf&& wordOf)
{
    if (GetChildNodeCount() < channelCount)
    {
        return ChannelMismatch();
    }
    try
    {
        for (WORD i = 0; i < channelCount; ++i)
        {
            CAnalogInput* channel = Channel(i);
            if (channel == nullptr)
            {
                return ChannelMismatch();
            }
            const std::optional<uint16_t> word = wordOf(*channel, i);
            if (!word)
            {
                return ChannelMismatch();
            }
            words.push_back(*word);
        }
    }
    catch (...)
    {
        return SoftwareException();
    }
    return ResultOk();
}

ResultT CZEB20AI::InitFromInfo(const ModuleInfoT& info, CZEB20ModbusBase* link)
{
    const QelResult applied = ApplyModuleInfo(info, link);
    if (applied != 0)
    {
        return HostRefusal(applied);
    }
    WriteInitRegister();
    ResultT result = CreateChannels(info.usSystemNumber);
    if (result.State != RESULT_OK)
    {
        return result;
    }
    result = ReadAlarmLimits();
    if (result.State != RESULT_OK)
    {
        return result;
    }
    return ReadAlarmConfig();
}

void CZEB20AI::ChooseBlocks()
{
    std::array<bool, INPUT_SELECT_COUNT> chosen{};
    const WORD count = GetChildNodeCount();
    for (WORD i = 0; i < count; ++i)
    {
        CNode* child = GetChildNode(i);
        if (child == nullptr || !IsAnalogInputChannel(*child) || child->IsValidAndActive() != 1)
        {
            continue;
        }
        const int8_t select = static_cast<CAnalogInput*>(child)->GetInputSelect();
        if (select >= 0 && select < INPUT_SELECT_COUNT)
        {
            chosen[static_cast<size_t>(select)] = true;
        }
    }
    for (size_t i = 0; i < chosen.size(); ++i)
    {
        needBlock[i].store(chosen[i]);
    }
    blocksChosen.store(true);
}

ResultT CZEB20AI::Configure()
{
    ResultT result = WriteModuleRegister(REG_COMMAND, 0);
    if (result.State != RESULT_OK)
    {
        return result;
    }
    if ((result = WriteAlarmConfig()).State != RESULT_OK)
    {
        return result;
    }
    ChooseBlocks();
    if ((result = WriteScanCount()).State != RESULT_OK)
    {
        return result;
    }
    if ((result = WriteAveraging()).State != RESULT_OK)
    {
        return result;
    }
    return ApplyRanges();
}

ResultT CZEB20AI::StartModuleAcquisition()
{
    if (!blocksChosen.load())
    {
        ChooseBlocks();
    }
    return CKorvantisDevice::StartModuleAcquisition();
}

ResultT CZEB20AI::Acquire(const int64_t* timeStamp)
{
    const WORD userType = GetUserType();
    const WORD expected = ExpectedChannelCount(userType);
    if (expected == 0)
    {
        return ResultOk();
    }
    if (GetChildNodeCount() < expected)
    {
        return ChannelMismatch();
    }
    std::array<std::vector<uint16_t>, INPUT_SELECT_COUNT> blocks;
    for (const int8_t select : kReadOrder)
    {
        const auto index = static_cast<size_t>(select);
        if (!needBlock[index].load())
        {
            continue;
        }
        const ResultT result = ReadModuleRegisters(*DataBlockOf(select), expected, blocks[index]);
        if (result.State != RESULT_OK)
        {
            return result;
        }
    }
    try
    {
        for (WORD i = 0; i < expected; ++i)
        {
            CAnalogInput* channel = Channel(i);
            if (channel == nullptr || channel->IsValidAndActive() != 1)
            {
                continue;
            }
            const int8_t select = channel->GetInputSelect();
            if (select < 0 || select >= INPUT_SELECT_COUNT || blocks[static_cast<size_t>(select)].size() <= i)
            {
                continue;
            }
            uint16_t word = blocks[static_cast<size_t>(select)][i];
            if (IsSentinelReading(word, userType))
            {
                word = channel->GetNoValueWord();
            }
            DeliverLittleEndian(*channel, timeStamp, word);
        }
    }
    catch (...)
    {
        return SoftwareException();
    }
    return ResultOk();
}

// ---- Alarms, averaging and scan count ------------------------------------------------------------

ResultT CZEB20AI::ReadAlarmLimits()
{
    static constexpr WORD kBlocks[] = {REG_HIGH_LIMITS, REG_LOW_LIMITS, REG_HL_DEADBANDS,
                                       REG_HH_LIMITS,   REG_LL_LIMITS,  REG_HHLL_DEADBANDS};
    std::array<std::vector<uint16_t>, 6> raw;
    for (size_t b = 0; b < raw.size(); ++b)
    {
        const ResultT result = ReadModuleRegisters(kBlocks[b], channelCount, raw[b]);
        if (result.State != RESULT_OK)
        {
            return result;
        }
    }
    return ApplyToChannels(
        [&](CAnalogInput& channel, WORD i)
        {
            const CPacketDataFormat* format = channel.GetDataFormatInfo();
            const double pmin = format->GetPhysicalMin();
            const double pmax = format->GetPhysicalMax();
            const auto physical = [&](size_t block)
            { return RawLimitToPhysical(static_cast<int16_t>(raw[block][i]), pmin, pmax); };
            channel.SetHighAlarmLimit(physical(0));
            channel.SetLowAlarmLimit(physical(1));
            channel.SetHlDeadband(physical(2));
            channel.SetHhAlarmLimit(physical(3));
            channel.SetLlAlarmLimit(physical(4));
            channel.SetHhllDeadband(physical(5));
            return ResultOk();
        });
}

ResultT CZEB20AI::ReadAlarmConfig()
{
    std::vector<uint16_t> mask;
    ResultT result = ReadModuleRegisters(REG_ALARM_MASK, 1, mask);
    if (result.State != RESULT_OK)
    {
        return result;
    }
    std::vector<uint16_t> codes;
    if ((result = ReadModuleRegisters(REG_ALARM_CODES, channelCount, codes)).State != RESULT_OK)
    {
        return result;
    }
    return ApplyToChannels(
        [&](CAnalogInput& channel, WORD i)
        {
            const bool enabled = (mask[0] >> i & 1) != 0;
            channel.SetAlarmEnable(enabled ? 1 : 0);
            const std::optional<AlarmSetting> setting = DecodeAlarmCode(codes[i]);
            if (!setting)
            {
                return ValueOutOfRange();
            }
            channel.SetAlarmType(setting->type);
            channel.SetAlarmLimit(setting->limit);
            const AlarmLimitFlags flags = AlarmFlagsOf(enabled, setting->limit);
            channel.SetHighAlarmLimitEnabled(flags.high);
            channel.SetLowAlarmLimitEnabled(flags.low);
            channel.SetHlDeadbandEnabled(flags.hlDeadband);
            channel.SetHhAlarmLimitEnabled(flags.highHigh);
            channel.SetLlAlarmLimitEnabled(flags.lowLow);
            channel.SetHhllDeadbandEnabled(flags.hhllDeadband);
            return ResultOk();
        });
}

ResultT CZEB20AI::WriteAlarmConfig()
{
    uint16_t mask = 0;
    std::vector<uint16_t> codes;
    ResultT result =
        ChannelWords(codes,
                     [&](CAnalogInput& channel, WORD i)
                     {
                         const bool enabled = channel.GetAlarmEnable() != 0;
                         if (enabled)
                         {
                             mask = static_cast<uint16_t>(mask | 1u << i);
                         }
                         return EncodeAlarmCode(enabled, channel.GetAlarmType(), channel.GetAlarmLimit());
                     });
    if (result.State != RESULT_OK)
    {
        return result;
    }
    if ((result = WriteModuleRegister(REG_ALARM_MASK, mask)).State != RESULT_OK)
    {
        return result;
    }
    return WriteModuleRegisters(REG_ALARM_CODES, codes);
}

ResultT CZEB20AI::WriteScanCount()
{
    uint16_t position = 0;
    uint16_t lastActive = 0;
    const WORD count = GetChildNodeCount();
    for (WORD i = 0; i < count; ++i)
    {
        CNode* child = GetChildNode(i);
        if (child == nullptr || !IsAnalogInputChannel(*child))
        {
            continue;
        }
        ++position;
        if (child->IsValidAndActive() == 1)
        {
            lastActive = position;
        }
    }
    std::vector<uint16_t> codes;
    const ResultT result = ReadModuleRegisters(REG_ALARM_CODES, channelCount, codes);
    if (result.State != RESULT_OK)
    {
        return result;
    }
    return WriteModuleRegister(REG_SCAN_COUNT, ScanCount(lastActive, codes));
}

ResultT CZEB20AI::WriteAveraging()
{
    std::vector<uint16_t> weights;
    const ResultT result = ChannelWords(weights, [](CAnalogInput& channel, WORD)
                                        { return std::optional<uint16_t>(channel.GetAverageWeight()); });
    if (result.State != RESULT_OK)
    {
        return result;
    }
    return WriteModuleRegisters(REG_AVERAGE_WEIGHTS, weights);
}

// ---- The members' channel creation and range application -----------------------------------------

ResultT CZEB20AI::InitFromInfoOf(const AnalogInputKind& kind, const ModuleInfoT& info, CZEB20ModbusBase* link)
{
    const std::wstring description = LoadResourceString(kind.descriptionId);
    QelResult result = SetName(kind.nodeName);
    if (result != 0)
    {
        return HostRefusal(result);
    }
    if ((result = SetComment(description.c_str())) != 0)
    {
        return HostRefusal(result);
    }
    return CZEB20AI::InitFromInfo(info, link);
}

ResultT CZEB20AI::CreateChannelsOf(const AnalogInputKind& kind, WORD systemNumber)
{
    std::vector<uint16_t> codes;
    const ResultT read = ReadModuleRegisters(REG_RANGE_CODES, channelCount, codes);
    if (read.State != RESULT_OK)
    {
        return read;
    }
    using Order = AnalogInputKind::FormatOrder;
    for (WORD i = 0; i < channelCount; ++i)
    {
        try
        {
            auto* channel = dynamic_cast<CAnalogInput*>(AddChildNode(NodeKindPacket, kind.channelUserType));
            if (channel == nullptr)
            {
                return HostRefusal(E_FAIL);
            }
            const std::wstring name =
                std::to_wstring(systemNumber) + L"-" + kind.code + L"-" + std::to_wstring(i);
            QelResult result = channel->SetName(name.c_str());
            if (result != 0)
            {
                return HostRefusal(result);
            }
            CPacketDataFormat* format = nullptr;
            if (kind.order == Order::DirectionThenInfo)
            {
                if ((result = channel->SetDataDirection(DataDirectionInput)) != 0)
                {
                    return HostRefusal(result);
                }
                format = channel->GetDataFormatInfo();
            }
            else
            {
                format = channel->GetDataFormatInfo();
                if (kind.order == Order::FixedBinaryRange &&
                    (result = format->SetBinaryRange(FIXED_BINARY_MIN, FIXED_BINARY_MAX)) != 0)
                {
                    return HostRefusal(result);
                }
                if ((result = channel->SetDataDirection(DataDirectionInput)) != 0)
                {
                    return HostRefusal(result);
                }
            }
            const AnalogInputRange* row = FindRangeByCode(kind.ranges, codes[i]);
            if (row == nullptr)
            {
                return HostRefusal(NO_ROW);
            }
            if (kind.order != Order::FixedBinaryRange &&
                (result = format->SetBinaryRange(row->binaryMin, row->binaryMax)) != 0)
            {
                return HostRefusal(result);
            }
            result = channel->SetDataFormat(ANALOG_INPUT_DATA_TYPE, ANALOG_INPUT_CREATED_NO_VALUE,
                                            sizeof(ANALOG_INPUT_CREATED_NO_VALUE), row->sensorMode,
                                            row->physicalMin, row->physicalMax, row->unit);
            if (result != 0)
            {
                return HostRefusal(result);
            }
            // The new channel replaces sentinels by its format's no-value word from the first tick.
            channel->InitNoValue();
        }
        catch (...)
        {
            // The channel keeps what was set; the next one is still created.
        }
    }
    return ResultOk();
}

ResultT CZEB20AI::ApplyRangesOf(const AnalogInputKind& kind)
{
    if (GetChildNodeCount() < channelCount)
    {
        return ChannelMismatch();
    }
    const bool fixedBinary = kind.order == AnalogInputKind::FormatOrder::FixedBinaryRange;
    std::vector<uint16_t> codes;
    bool skipped = false;
    for (WORD i = 0; i < channelCount; ++i)
    {
        CAnalogInput* channel = Channel(i);
        if (channel == nullptr)
        {
            return ChannelMismatch();
        }
        try
        {
            if (!channel->InitNoValue())
            {
                return ValueOutOfRange();
            }
            const WORD noValue = channel->GetNoValueWord();
            CPacketDataFormat* format = channel->GetDataFormatInfo();
            const double sensorMin = format->GetSensorMin();
            const double sensorMax = format->GetSensorMax();
            if (fixedBinary)
            {
                format->SetBinaryRange(FIXED_BINARY_MIN, FIXED_BINARY_MAX);
            }
            const AnalogInputRange* row =
                kind.rangesBySensorMode ? FindRangeBySensorRangeAndMode(kind.ranges, sensorMin, sensorMax,
                                                                        format->GetSensorMode())
                                        : FindRangeBySensorRange(kind.ranges, sensorMin, sensorMax);
            if (row == nullptr)
            {
                return ValueOutOfRange();
            }
            codes.push_back(row->code);
            if (!fixedBinary)
            {
                format->SetBinaryRange(row->binaryMin, row->binaryMax);
            }
            const BYTE bytes[2] = {static_cast<BYTE>(noValue & 0xFF), static_cast<BYTE>(noValue >> 8)};
            channel->SetDataFormat(ANALOG_INPUT_DATA_TYPE, bytes, sizeof(bytes), row->sensorMode,
                                   row->physicalMin, row->physicalMax, row->unit);
        }
        catch (...)
        {
            skipped = true; // the other channels are still re-formatted, but nothing is written
        }
    }
    // One code per channel or no write at all: a skipped channel has no code to send.
    if (skipped)
    {
        return SoftwareException();
    }
    return WriteModuleRegisters(REG_RANGE_CODES, codes);
}
