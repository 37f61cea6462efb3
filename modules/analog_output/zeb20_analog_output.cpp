#include "modules/analog_output/zeb20_analog_output.h"

#include <string>
#include <vector>

#include "core/host_parameters.h"
#include "modules/shared/module_results.h"
#include "modules/shared/value_delivery.h"
#include "resources/string_ids.h"

using namespace analog_output;

namespace
{
constexpr WORD kChannelNodeKind = NodeKindPacket;
constexpr BYTE kCreatedNoValue[2] = {0xFF, 0xFF};

template <typename Channel>
CAnalogOutput* NewChannel()
{
    return new Channel();
}

const AnalogOutputKind kCurrentOutput{.nodeName = L"ZEB20-UY",
                                      .commentId = IDS_COMMENT_CURRENT_OUT,
                                      .channelUserType = 23,
                                      .channelInfix = L"-UY-",
                                      .channelClass = typeid(CZEB20_UY_Channel),
                                      .newChannel = NewChannel<CZEB20_UY_Channel>,
                                      .dataType = 4,
                                      .sensorMode = 4,
                                      .unit = L"A",
                                      .ranges = kCurrentOutputRanges,
                                      .fixedNoValue = false,
                                      .noValueWord = 0};

const AnalogOutputKind kVoltageOutput{.nodeName = L"ZEB20-UQ",
                                      .commentId = IDS_COMMENT_VOLTAGE_OUT,
                                      .channelUserType = 10,
                                      .channelInfix = L"-UQ-",
                                      .channelClass = typeid(CZEB20_UQ_Channel),
                                      .newChannel = NewChannel<CZEB20_UQ_Channel>,
                                      .dataType = 3,
                                      .sensorMode = 8,
                                      .unit = L"V",
                                      .ranges = kVoltageOutputRanges,
                                      .fixedNoValue = true,
                                      .noValueWord = 2047};

// The tick writes the pending values of the output channels of either kind.
constexpr FlushedChildClass kFlushedChildren[] = {
    {&typeid(CZEB20_UY_Channel), CKorvantisDevice::FlushChannelOutput},
    {&typeid(CZEB20_UQ_Channel), CKorvantisDevice::FlushChannelOutput},
};
} // namespace

CZEB20OutputModule::CZEB20OutputModule(const AnalogOutputKind& outputKind)
    : CKorvantisDevice(kFlushedChildren), kind(outputKind)
{
}

// Each class stops the tick in its own destructor, before the state the tick uses is gone.
CZEB20OutputModule::~CZEB20OutputModule()
{
    StopTimer();
}

CNode* CZEB20OutputModule::CreateChildNode(WORD /*nodeKind*/, WORD userType)
{
    return userType == kind.channelUserType ? kind.newChannel() : nullptr;
}

ResultT CZEB20OutputModule::CheckLink()
{
    if (RefuseInvalidSlot())
    {
        return SlotRefusal();
    }
    return GetTransport() != nullptr ? ResultOk() : NoTransport();
}

ResultT CZEB20OutputModule::TakeChannels(Channels& channels)
{
    for (WORD i = 0; i < kChannelCount; ++i)
    {
        CNode* child = GetChildNode(i);
        if (child == nullptr || typeid(*child) != kind.channelClass)
        {
            return ChannelMismatch();
        }
        channels[i] = static_cast<CAnalogOutput*>(child);
    }
    return CheckLink();
}

template <typename Work>
ResultT CZEB20OutputModule::WithChannels(Work&& work)
{
    try
    {
        Channels channels{};
        const ResultT taken = TakeChannels(channels);
        return taken.State == RESULT_OK ? work(channels) : taken;
    }
    catch (...)
    {
        return SoftwareException();
    }
}

ResultT CZEB20OutputModule::InitFromInfo(const ModuleInfoT& info, CZEB20ModbusBase* link)
{
    Identify(info, link, kind.nodeName, kind.commentId);
    const ResultT result = CreateChannels(info.usSystemNumber);
    if (result.State != RESULT_OK)
    {
        return result;
    }
    return ReadDefaultOutputs();
}

ResultT CZEB20OutputModule::CreateChannels(WORD systemNumber)
{
    try
    {
        if (const ResultT link = CheckLink(); link.State != RESULT_OK)
        {
            return link;
        }
        std::vector<uint16_t> codes;
        const ResultT result = ReadModuleRegisters(REG_RANGE_CODES, kChannelCount, codes);
        if (result.State != RESULT_OK)
        {
            return result;
        }
        for (WORD i = 0; i < kChannelCount; ++i)
        {
            auto* channel =
                dynamic_cast<CAnalogOutput*>(AddChildNode(kChannelNodeKind, kind.channelUserType));
            if (channel == nullptr)
            {
                return SoftwareException();
            }
            const std::wstring name = std::to_wstring(systemNumber) + kind.channelInfix + std::to_wstring(i);
            QelResult code = channel->SetName(name.c_str());
            if (code == 0)
            {
                code = channel->GetDataFormatInfo()->SetBinaryRange(kUnrangedBinaryMin, kUnrangedBinaryMax);
            }
            if (code == 0)
            {
                code = channel->SetDataDirection(DataDirectionOutput);
            }
            // A code without a row is no error: the channel keeps the binary range 0..4095 and no
            // data format.
            const OutputRange* row = RangeByCode(kind.ranges, codes[i]);
            if (code == 0 && row != nullptr)
            {
                code = channel->GetDataFormatInfo()->SetBinaryRange(row->binaryMin, row->binaryMax);
                if (code == 0)
                {
                    code = channel->SetDataFormat(kind.dataType, kCreatedNoValue, sizeof kCreatedNoValue,
                                                  kind.sensorMode, row->physicalMin, row->physicalMax,
                                                  kind.unit);
                }
            }
            if (code != 0)
            {
                return HostRefusal(code);
            }
        }
        return ResultOk();
    }
    catch (...)
    {
        return SoftwareException();
    }
}

ResultT CZEB20OutputModule::ReadDefaultOutputs()
{
    return WithChannels(
        [&](const Channels& channels)
        {
            std::vector<uint16_t> counts;
            const ResultT result = ReadModuleRegisters(REG_DEFAULT_OUTPUTS, kChannelCount, counts);
            if (result.State != RESULT_OK)
            {
                return result;
            }
            for (WORD i = 0; i < kChannelCount; ++i)
            {
                channels[i]->RawToDefaultOutput(counts[i]);
            }
            return ResultOk();
        });
}

ResultT CZEB20OutputModule::WriteDefaultOutputs()
{
    return WithChannels(
        [&](const Channels& channels)
        {
            std::vector<uint16_t> counts(kChannelCount);
            bool converted = true;
            // Every channel is converted, so that each refused one shows its reason.
            for (WORD i = 0; i < kChannelCount; ++i)
            {
                converted = channels[i]->DefaultOutputToRaw(&counts[i]) == 0 && converted;
            }
            return converted ? WriteModuleRegisters(REG_DEFAULT_OUTPUTS, counts) : SoftwareException();
        });
}

ResultT CZEB20OutputModule::ApplyDefaultOutputs()
{
    Channels channels{};
    ResultT result = TakeChannels(channels);
    if (result.State != RESULT_OK)
    {
        return result;
    }
    std::vector<uint16_t> counts;
    result = ReadModuleRegisters(REG_DEFAULT_OUTPUTS, kChannelCount, counts);
    if (result.State != RESULT_OK)
    {
        return result;
    }
    return WriteModuleRegisters(REG_OUTPUT_VALUES, counts);
}

ResultT CZEB20OutputModule::BindChannels()
{
    try
    {
        CZEB20ModbusBase* link = GetTransport();
        const WORD count = GetChildNodeCount();
        for (WORD i = 0; i < count; ++i)
        {
            CNode* child = GetChildNode(i);
            if (child != nullptr && typeid(*child) == kind.channelClass)
            {
                auto* channel = static_cast<CAnalogOutput*>(child);
                channel->SetRegister(static_cast<WORD>(registerBase + REG_OUTPUT_VALUES + i));
                channel->SetTransport(link);
            }
        }
        boundTransport = link;
        return ResultOk();
    }
    catch (...)
    {
        return SoftwareException();
    }
}

ResultT CZEB20OutputModule::ApplyRanges()
{
    return WithChannels(
        [&](const Channels& channels)
        {
            std::vector<uint16_t> codes(kChannelCount);
            for (WORD i = 0; i < kChannelCount; ++i)
            {
                CAnalogOutput& channel = *channels[i];
                WORD noValue = kind.noValueWord;
                if (!kind.fixedNoValue)
                {
                    if (!channel.InitNoValue())
                    {
                        return ValueOutOfRange();
                    }
                    noValue = channel.GetNoValueWord();
                }
                CPacketDataFormat& format = *channel.GetDataFormatInfo();
                const OutputRange* row =
                    RangeBySensorLimits(kind.ranges, format.GetSensorMin(), format.GetSensorMax());
                if (row == nullptr)
                {
                    return ValueOutOfRange();
                }
                codes[i] = row->code;
                const BYTE noValueBytes[2] = {static_cast<BYTE>(noValue & 0xFF),
                                              static_cast<BYTE>(noValue >> 8)};
                format.SetBinaryRange(row->binaryMin, row->binaryMax);
                channel.SetDataFormat(kind.dataType, noValueBytes, sizeof noValueBytes, kind.sensorMode,
                                      row->physicalMin, row->physicalMax, kind.unit);
            }
            return WriteModuleRegisters(REG_RANGE_CODES, codes);
        });
}

ResultT CZEB20OutputModule::Configure()
{
    ResultT result = WriteDefaultOutputs();
    if (result.State == RESULT_OK)
    {
        result = ReadDefaultOutputs();
    }
    if (result.State == RESULT_OK)
    {
        result = ApplyDefaultOutputs();
    }
    if (result.State == RESULT_OK)
    {
        result = WriteModuleRegister(REG_COMMAND, 0);
    }
    if (result.State == RESULT_OK)
    {
        result = BindChannels();
    }
    if (result.State == RESULT_OK)
    {
        result = ApplyRanges();
    }
    return result;
}

ResultT CZEB20OutputModule::Acquire(const int64_t* timeStamp)
{
    return WithChannels(
        [&](const Channels& channels)
        {
            std::vector<uint16_t> outputs;
            const ResultT result = ReadModuleRegisters(REG_OUTPUT_VALUES, kChannelCount, outputs);
            if (result.State != RESULT_OK)
            {
                return result;
            }
            for (WORD i = 0; i < kChannelCount; ++i)
            {
                if (channels[i]->IsValidAndActive() == 1)
                {
                    DeliverLittleEndian(*channels[i], timeStamp, outputs[i]);
                }
            }
            return ResultOk();
        });
}

ResultT CZEB20OutputModule::StartModuleAcquisition()
{
    if (boundTransport != GetTransport())
    {
        // Only channels that pass the check of Configure and Acquire: a value written to any other
        // would never be read back, nor replaced by the defaults at the stop.
        WithChannels([this](const Channels&) { return BindChannels(); });
    }
    return CKorvantisDevice::StartModuleAcquisition();
}

ResultT CZEB20OutputModule::StopModuleAcquisition()
{
    // The base refuses a slot outside 1..24, whose window would lie on the communication module.
    const ResultT result = CKorvantisDevice::StopModuleAcquisition();
    if (result.State != RESULT_OK)
    {
        return result;
    }
    return ApplyDefaultOutputs();
}

CZEB20UY::CZEB20UY() : CZEB20OutputModule(kCurrentOutput) {}
CZEB20UY::~CZEB20UY()
{
    StopTimer();
}

CZEB20U0::CZEB20U0() : CZEB20OutputModule(kVoltageOutput)
{
    buffer.fill(-3.0f);
}
CZEB20U0::~CZEB20U0()
{
    StopTimer();
}

QelResult CZEB20U0::ReadParameterList(CQelXmlElement* element)
{
    const QelResult result = CKorvantisDevice::ReadParameterList(element);
    if (result < 0)
    {
        return result;
    }
    ReadHostFlag(*this, L"startBufferMode", startBufferMode);
    ReadHostParameter(*this, L"burstInterval", burstInterval);
    ReadHostFlag(*this, L"saveBufferInterval", saveBufferInterval);
    ReadHostFlag(*this, L"saveActiveBufferChannel", saveActiveBufferChannel);
    ReadHostFlag(*this, L"saveBufferData", saveBufferData);
    for (size_t i = 0; i < kBufferCount; ++i)
    {
        wchar_t name[16];
        swprintf(name, sizeof name / sizeof name[0], L"buffer%02zu", i);
        ReadHostParameter(*this, name, buffer[i]);
    }
    ReadHostParameter(*this, L"activeBufferChannel", activeBufferChannel);
    ReadHostParameter(*this, L"bufferPointer", bufferPointer);
    ReadHostFlag(*this, L"saveBuffer", saveBuffer);
    return 0;
}
