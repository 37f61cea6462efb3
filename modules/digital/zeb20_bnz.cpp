#include "modules/digital/zeb20_bnz.h"

#include <typeinfo>
#include <vector>

#include "modules/digital/digital_channels.h"
#include "modules/digital/zeb20_timer.h"
#include "modules/shared/module_results.h"
#include "modules/shared/value_delivery.h"
#include "resources/string_ids.h"

namespace
{
// Registers of the digital window, relative to the module's register base.
constexpr WORD REG_COMMAND = 99;
constexpr WORD REG_DEFAULT_OUTPUTS = 110; // 110..114, default state of output j
constexpr WORD REG_STATES = 1000;         // 1000..1004 output states, 1005..1009 input states
constexpr WORD REG_CHANNEL_BIAS = 995;    // child i is bound to register 995 + i

constexpr WORD CHANNELS_PER_DIRECTION = 5;
constexpr WORD DIGITAL_CHANNELS = 2 * CHANNELS_PER_DIRECTION;
constexpr WORD FIRST_OUTPUT = CHANNELS_PER_DIRECTION;
constexpr WORD TIMERS = 2;
constexpr WORD FIRST_TIMER = DIGITAL_CHANNELS;
constexpr WORD BNZ_CHILDREN = DIGITAL_CHANNELS + TIMERS;

constexpr WORD NODE_KIND_CHANNEL = 48;
constexpr WORD NODE_KIND_MODULE = 33;
constexpr WORD USER_TYPE_TIMER = 1;
constexpr WORD USER_TYPE_INPUT = 2;
constexpr WORD USER_TYPE_OUTPUT = 3;

constexpr ET_DATA_TYPE DATA_TYPE_DIGITAL = 0;
constexpr ET_SENSOR_MODE SENSOR_MODE_DIGITAL = 0x10000;
constexpr BYTE NO_VALUE_DIGITAL = 0xFF;

// The block of timer k (its function register first): 1100 for timer 0, 1200 for timer 1.
constexpr WORD TimerBlock(WORD k)
{
    return static_cast<WORD>(1000 + 100 * (k + 1));
}

// The child when its exact run-time class is T (a further derived class does not match).
template <typename T>
T* ExactChild(CNode* node)
{
    return node != nullptr && typeid(*node) == typeid(T) ? static_cast<T*>(node) : nullptr;
}

// A timer sub-module flushes its own channels; what their writes report never ends the tick.
bool FlushTimer(CNode& timer)
{
    static_cast<CZEB20Timer&>(timer).FlushOutputs();
    return true;
}

// The tick writes the pending states of the digital outputs and the timers' pending PWM values.
constexpr FlushedChildClass kFlushedChildren[] = {
    {&typeid(CDigitalOutput), CKorvantisDevice::FlushChannelOutput},
    {&typeid(CZEB20Timer), FlushTimer},
};
} // namespace

CZEB20DigitalModule::CZEB20DigitalModule(LPCWSTR moduleName)
    : CKorvantisDevice(kFlushedChildren), m_moduleName(moduleName)
{
}

CNode* CZEB20DigitalModule::CreateChildNode(WORD, WORD userType)
{
    switch (userType)
    {
    case USER_TYPE_TIMER:
        return new CZEB20Timer();
    case USER_TYPE_INPUT:
        return new CDigitalInput();
    case USER_TYPE_OUTPUT:
        return new CDigitalOutput();
    default:
        return nullptr;
    }
}

QelResult CZEB20DigitalModule::ReadParameterList(CQelXmlElement* element)
{
    const QelResult result = CKorvantisDevice::ReadParameterList(element);
    return result < 0 ? result : 0;
}

ResultT CZEB20DigitalModule::InitFromInfo(const ModuleInfoT& info, CZEB20ModbusBase* link)
{
    Identify(info, link, m_moduleName, IDS_COMMENT_DIGITAL_IO);
    const ResultT result = CreateChannels(info.usSystemNumber);
    if (result.State != RESULT_OK)
    {
        return result;
    }
    return ReadDefaultOutputs();
}

ResultT CZEB20DigitalModule::AddDigitalChannel(WORD userType, const std::wstring& channelName, int direction)
{
    auto* channel = dynamic_cast<CPacket*>(AddChildNode(NODE_KIND_CHANNEL, userType));
    if (channel == nullptr)
    {
        return SoftwareException();
    }
    QelResult result = channel->SetName(channelName.c_str());
    if (result == 0)
    {
        result = channel->GetDataFormatInfo()->SetBinaryRange(0.0, 1.0);
    }
    if (result == 0)
    {
        const BYTE noValue = NO_VALUE_DIGITAL;
        result = channel->SetDataFormat(DATA_TYPE_DIGITAL, &noValue, 1, SENSOR_MODE_DIGITAL, 0.0, 1.0, L"");
    }
    if (result == 0)
    {
        result = channel->SetDataDirection(direction);
    }
    return result == 0 ? ResultOk() : HostRefusal(result);
}

ResultT CZEB20DigitalModule::CreateChannels(WORD systemNumber)
{
    try
    {
        const std::wstring prefix = std::to_wstring(systemNumber);
        for (WORD j = 0; j < CHANNELS_PER_DIRECTION; ++j)
        {
            const ResultT result = AddDigitalChannel(USER_TYPE_INPUT, prefix + L"-DIN-" + std::to_wstring(j),
                                                     DataDirectionInput);
            if (result.State != RESULT_OK)
            {
                return result;
            }
        }
        for (WORD j = 0; j < CHANNELS_PER_DIRECTION; ++j)
        {
            const ResultT result = AddDigitalChannel(
                USER_TYPE_OUTPUT, prefix + L"-DOUT-" + std::to_wstring(j), DataDirectionOutput);
            if (result.State != RESULT_OK)
            {
                return result;
            }
        }
    }
    catch (...)
    {
        return SoftwareException();
    }
    return ResultOk();
}

ResultT CZEB20DigitalModule::BindChannels()
{
    CZEB20ModbusBase* link = GetTransport();
    const WORD count = GetChildNodeCount();
    for (WORD i = 0; i < count; ++i)
    {
        CNode* child = GetChildNode(i);
        CKorvantisPacket* channel = ExactChild<CDigitalOutput>(child);
        if (channel == nullptr)
        {
            channel = ExactChild<CDigitalInput>(child);
        }
        if (channel != nullptr)
        {
            channel->SetRegister(static_cast<WORD>(registerBase + REG_CHANNEL_BIAS + i));
            channel->SetTransport(link);
        }
    }
    return ResultOk();
}

bool CZEB20DigitalModule::GetOutputs(std::array<CDigitalOutput*, 5>& outputs)
{
    if (GetChildNodeCount() < DIGITAL_CHANNELS)
    {
        return false;
    }
    for (WORD j = 0; j < CHANNELS_PER_DIRECTION; ++j)
    {
        outputs[j] = ExactChild<CDigitalOutput>(GetChildNode(static_cast<WORD>(FIRST_OUTPUT + j)));
        if (outputs[j] == nullptr)
        {
            return false;
        }
    }
    return true;
}

void CZEB20DigitalModule::BindAtStart()
{
    std::array<CDigitalOutput*, 5> outputs{};
    if (GetOutputs(outputs))
    {
        BindChannels();
    }
}

WORD CZEB20DigitalModule::TimerRegisterBase(WORD k) const
{
    return static_cast<WORD>(registerBase + TimerBlock(k));
}

ResultT CZEB20DigitalModule::ReadDefaultOutputs()
{
    std::array<CDigitalOutput*, 5> outputs{};
    if (!GetOutputs(outputs))
    {
        return ChannelMismatch();
    }
    std::vector<uint16_t> words;
    const ResultT result = ReadModuleRegisters(REG_DEFAULT_OUTPUTS, CHANNELS_PER_DIRECTION, words);
    if (result.State != RESULT_OK)
    {
        return result;
    }
    try
    {
        for (WORD j = 0; j < CHANNELS_PER_DIRECTION; ++j)
        {
            outputs[j]->SetDefaultOutput(static_cast<BYTE>(words.at(j) & 0xFF));
        }
    }
    catch (...)
    {
        return SoftwareException();
    }
    return ResultOk();
}

ResultT CZEB20DigitalModule::WriteDefaultOutputs()
{
    std::array<CDigitalOutput*, 5> outputs{};
    if (!GetOutputs(outputs))
    {
        return ChannelMismatch();
    }
    std::vector<uint16_t> words;
    for (const CDigitalOutput* output : outputs)
    {
        // The signed state widened with its sign: -1 is written as 0xFFFF.
        words.push_back(
            static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(output->GetDefaultOutput()))));
    }
    return WriteModuleRegisters(REG_DEFAULT_OUTPUTS, words);
}

ResultT CZEB20DigitalModule::ApplyDefaultOutputs()
{
    if (GetChildNodeCount() < DIGITAL_CHANNELS)
    {
        return ChannelMismatch();
    }
    std::vector<uint16_t> words;
    const ResultT result = ReadModuleRegisters(REG_DEFAULT_OUTPUTS, CHANNELS_PER_DIRECTION, words);
    if (result.State != RESULT_OK)
    {
        return result;
    }
    return WriteModuleRegisters(REG_STATES, words);
}

ResultT CZEB20DigitalModule::StopTimers()
{
    const ResultT result = WriteModuleRegister(TimerBlock(0), 0);
    if (result.State != RESULT_OK)
    {
        return result;
    }
    return WriteModuleRegister(TimerBlock(1), 0);
}

ResultT CZEB20DigitalModule::Configure()
{
    StopTimers();
    ResultT result = WriteModuleRegister(REG_COMMAND, 0);
    if (result.State != RESULT_OK)
    {
        return result;
    }
    result = WriteDefaultOutputs();
    if (result.State != RESULT_OK)
    {
        return result;
    }
    result = ApplyDefaultOutputs();
    if (result.State != RESULT_OK)
    {
        return result;
    }
    return BindChannels();
}

ResultT CZEB20DigitalModule::AcquireStates(const int64_t* timeStamp)
{
    std::vector<uint16_t> words;
    const ResultT result = ReadModuleRegisters(REG_STATES, DIGITAL_CHANNELS, words);
    if (result.State != RESULT_OK)
    {
        return result;
    }
    try
    {
        // Inputs are words 5..9, outputs words 0..4.
        for (WORD j = 0; j < CHANNELS_PER_DIRECTION; ++j)
        {
            CNode* input = GetChildNode(j);
            if (input != nullptr && input->IsValidAndActive() == 1)
            {
                DeliverLittleEndian(*input, timeStamp, words.at(FIRST_OUTPUT + j));
            }
        }
        for (WORD j = 0; j < CHANNELS_PER_DIRECTION; ++j)
        {
            CNode* output = GetChildNode(static_cast<WORD>(FIRST_OUTPUT + j));
            if (output != nullptr && output->IsValidAndActive() == 1)
            {
                DeliverLittleEndian(*output, timeStamp, words.at(j));
            }
        }
    }
    catch (...)
    {
        return SoftwareException();
    }
    return ResultOk();
}

ResultT CZEB20DigitalModule::StopModuleAcquisition()
{
    ResultT result = CKorvantisDevice::StopModuleAcquisition();
    if (!HasValidSlot())
    {
        return result; // its timer blocks and output states would lie on another module's registers
    }
    const ResultT timers = StopTimers();
    const ResultT defaults = ApplyDefaultOutputs();
    if (result.State == RESULT_OK)
    {
        result = timers.State != RESULT_OK ? timers : defaults;
    }
    return result;
}

CZEB20BNZ::CZEB20BNZ() : CZEB20DigitalModule(L"ZEB20-BNZ") {}

// The tick uses this class's Acquire and its children: it ends before any of them goes.
CZEB20BNZ::~CZEB20BNZ()
{
    StopTimer();
}

ResultT CZEB20BNZ::CreateChannels(WORD systemNumber)
{
    const ResultT result = CZEB20DigitalModule::CreateChannels(systemNumber);
    if (result.State != RESULT_OK)
    {
        return result;
    }
    try
    {
        for (WORD k = 0; k < TIMERS; ++k)
        {
            auto* timer = ExactChild<CZEB20Timer>(AddChildNode(NODE_KIND_MODULE, USER_TYPE_TIMER));
            if (timer == nullptr)
            {
                return SoftwareException();
            }
            // Register base before transport, as the channels are bound.
            timer->SetRegisterBase(TimerRegisterBase(k));
            timer->SetTransport(GetTransport());
            timer->CreateChannels(systemNumber, k);
            timer->SetName((std::to_wstring(systemNumber) + L"-Timer-" + std::to_wstring(k)).c_str());
        }
    }
    catch (...)
    {
        return SoftwareException();
    }
    return ResultOk();
}

ResultT CZEB20BNZ::BindChannels()
{
    CZEB20DigitalModule::BindChannels();
    for (WORD k = 0; k < TIMERS; ++k)
    {
        CNode* child = GetChildNode(static_cast<WORD>(FIRST_TIMER + k));
        if (child == nullptr)
        {
            return SoftwareException(); // a timer child is missing
        }
        if (auto* timer = ExactChild<CZEB20Timer>(child))
        {
            // Register base before transport, as the channels are bound.
            timer->SetRegisterBase(TimerRegisterBase(k));
            timer->SetTransport(GetTransport());
        }
    }
    return ResultOk();
}

ResultT CZEB20BNZ::Acquire(const int64_t* timeStamp)
{
    const WORD count = GetChildNodeCount();
    if (count != BNZ_CHILDREN)
    {
        return ChannelMismatch();
    }
    const ResultT result = AcquireStates(timeStamp);
    if (result.State != RESULT_OK)
    {
        return result;
    }
    try
    {
        for (WORD i = FIRST_TIMER; i < count; ++i)
        {
            if (auto* timer = ExactChild<CZEB20Timer>(GetChildNode(i)))
            {
                timer->Acquire(timeStamp);
            }
        }
    }
    catch (...)
    {
        return SoftwareException();
    }
    return ResultOk();
}

ResultT CZEB20BNZ::StartModuleAcquisition()
{
    if (RefuseInvalidSlot())
    {
        return SlotRefusal();
    }
    if (GetChildNodeCount() < BNZ_CHILDREN)
    {
        return ChannelMismatch();
    }
    BindAtStart();
    try
    {
        for (WORD k = 0; k < TIMERS; ++k)
        {
            if (auto* timer = ExactChild<CZEB20Timer>(GetChildNode(static_cast<WORD>(FIRST_TIMER + k))))
            {
                timer->StartTimerFunction();
            }
        }
    }
    catch (...)
    {
        return SoftwareException();
    }
    return CKorvantisDevice::StartModuleAcquisition();
}

CZEB20BNZT::CZEB20BNZT() : CZEB20DigitalModule(L"ZEB20-BNZT") {}

CZEB20BNZT::~CZEB20BNZT()
{
    StopTimer();
}

ResultT CZEB20BNZT::ValidateTimers()
{
    const WORD count = GetChildNodeCount();
    for (WORD i = 0; i < count; ++i)
    {
        if (auto* timer = ExactChild<CZEB20Timer>(GetChildNode(i)))
        {
            const ResultT result = timer->ValidateAlarmLimits();
            if (result.State != RESULT_OK)
            {
                return result;
            }
        }
    }
    return ResultOk();
}

ResultT CZEB20BNZT::Configure()
{
    const ResultT result = ValidateTimers();
    if (result.State != RESULT_OK)
    {
        return result;
    }
    return CZEB20DigitalModule::Configure();
}

ResultT CZEB20BNZT::Acquire(const int64_t* timeStamp)
{
    if (GetChildNodeCount() < DIGITAL_CHANNELS)
    {
        return ChannelMismatch();
    }
    return AcquireStates(timeStamp);
}

ResultT CZEB20BNZT::StartModuleAcquisition()
{
    if (RefuseInvalidSlot())
    {
        return SlotRefusal();
    }
    BindAtStart();
    return CKorvantisDevice::StartModuleAcquisition();
}
