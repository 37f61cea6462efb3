// The timer/counter sub-module on a scripted link: PWM conversions with their clamps, the decoding
// of register pairs, the alarm configuration word and limit rules, the routing of host values to
// the PWM channels, the tick's rules for missing, unbound and transport-less channels, and a PWM
// value set while a flush writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <latch>
#include <limits>
#include <map>
#include <thread>
#include <typeinfo>
#include <utility>

#include "core/callbacks.h"
#include "host/qel_node_data.h"
#include "modules/digital/pwm_arithmetic.h"
#include "modules/digital/timer_alarm.h"
#include "modules/digital/timer_channels.h"
#include "modules/digital/zeb20_timer.h"
#include "resources/string_ids.h"
#include "tests/support/delivery_log.h"
#include "tests/support/fake_link.h"

namespace
{
constexpr uint16_t kT = 3100; // timer 0 of the module in slot 1
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<uint8_t> Bytes(float value)
{
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

float FloatOf(const std::vector<uint8_t>& bytes)
{
    float value = 0;
    std::memcpy(&value, bytes.data(), 4);
    return value;
}
} // namespace

TEST(TimerChildren, EachChannelUserTypeMakesItsOwnClass)
{
    const std::map<WORD, const std::type_info*> classes = {
        {9, &typeid(CZEB20TimerChannel)},
        {11, &typeid(CZEB20TimerPWMFrequency)},
        {12, &typeid(CZEB20TimerPWMDutyCycle)},
        {17, &typeid(CZEB20TimerIChannel)},
        {25, &typeid(CZEB20TimerCounterFrequency)},
        {26, &typeid(CZEB20TimerCounterPulses)},
        {27, &typeid(CZEB20TimerCounterRPM)},
        {28, &typeid(CZEB20TimerCounterFrequencyDebounce)},
        {29, &typeid(CZEB20TimerCounterPulsesDebounce)},
        {30, &typeid(CZEB20TimerAlarm)},
        {31, &typeid(CZEB20TimerWMFrequency)},
        {32, &typeid(CZEB20TimerWMDutyCycle)},
        {33, &typeid(CZEB20TimerWMEvents)},
        {34, &typeid(CZEB20TimerWMPeriod)},
        {35, &typeid(CZEB20TimerWMLowTime)},
        {36, &typeid(CZEB20TimerWMHighTime)},
        {37, &typeid(CZEB20TimerWMAvgLowTime)},
        {38, &typeid(CZEB20TimerWMAvgHighTime)},
        {39, &typeid(CZEB20TimerWMMaxLowTime)},
        {40, &typeid(CZEB20TimerWMMinLowTime)},
        {41, &typeid(CZEB20TimerWMMaxHighTime)},
        {42, &typeid(CZEB20TimerWMMinHighTime)},
    };
    CZEB20Timer timer;
    for (WORD userType = 0; userType <= 50; ++userType)
    {
        CNode* child = timer.AddChildNode(48, userType);
        const auto expected = classes.find(userType);
        if (expected == classes.end())
        {
            EXPECT_EQ(child, nullptr) << userType;
            continue;
        }
        ASSERT_NE(child, nullptr) << userType;
        EXPECT_EQ(typeid(*child), *expected->second) << userType;
    }
    // The configuration channel holds only its own children.
    CZEB20TimerChannel configuration;
    EXPECT_EQ(typeid(*configuration.AddChildNode(48, 17)), typeid(CZEB20TimerIChannel));
    EXPECT_EQ(configuration.AddChildNode(48, 25), nullptr);
    // A fresh node: no function, and the defaults that differ from 0.
    EXPECT_EQ(timer.GetType(), 0);
    EXPECT_EQ(timer.GetAlarmType(), 100);
    EXPECT_EQ(timer.GetAlarmLimit(), 10);
}

// ---- conversions -----------------------------------------------------------------------------------

TEST(PwmConversion, FrequencyGivesThePeriodInMicrosecondsAtLeast200)
{
    const struct
    {
        float hertz;
        std::array<uint16_t, 2> words;
    } cases[] = {
        {1000.0F, {0, 1000}},
        {5001.0F, {0, 200}},
        {10000.0F, {0, 200}},
        {10.0F, {1, 34464}},
        {0.1F, {152, 38527}},
        {0.0F, {0, 200}},
        {-1.0F, {0, 200}},
        {kNaN, {0, 200}},
        {1e-10F, {0, 200}},
        {1e-45F, {0, 200}}, // periods beyond 2^31 - 1 us
        {std::numeric_limits<float>::infinity(), {0, 200}},
    };
    for (const auto& c : cases)
    {
        CZEB20TimerPWMFrequency channel;
        const std::vector<uint8_t> bytes = Bytes(c.hertz);
        ASSERT_EQ(channel.SetValue(4, bytes.data()), 0);
        EXPECT_EQ(channel.GetOutputWords(), c.words) << c.hertz;
        EXPECT_EQ(channel.IsOutputPending(), 1u);
        // Kept as received, not clamped.
        EXPECT_TRUE(channel.GetFrequency() == c.hertz || std::isnan(c.hertz)) << c.hertz;
    }
}

TEST(PwmConversion, DutyCycleGivesTheOffTimeBetween100UsAnd10S)
{
    const struct
    {
        float duty;
        float hertz;
        std::array<uint16_t, 2> words;
        float stored;
    } cases[] = {
        {50.0F, 1000.0F, {0, 500}, 50.0F}, {100.0F, 1000.0F, {0, 100}, 100.0F},
        {0.0F, 0.1F, {152, 38528}, 0.0F},  {10.0F, 0.05F, {152, 38528}, 50.0F},
        {-5.0F, 100.0F, {0, 10000}, 0.0F}, {150.0F, 100.0F, {0, 100}, 100.0F},
        {50.0F, 0.0F, {0, 100}, 50.0F},    {50.0F, kNaN, {0, 100}, 50.0F},
        {25.0F, 2000.0F, {0, 375}, 25.0F}, {50.0F, 1e-30F, {0, 100}, 50.0F}, // off time beyond 2^31
    };
    for (const auto& c : cases)
    {
        CZEB20TimerPWMDutyCycle channel;
        const std::vector<uint8_t> bytes = Bytes(c.duty);
        ASSERT_EQ(channel.SetValueAtFrequency(4, bytes.data(), c.hertz), 0);
        EXPECT_EQ(channel.GetOutputWords(), c.words) << c.duty << " % at " << c.hertz;
        EXPECT_EQ(channel.GetDutyCycle(), c.stored) << c.duty << " % at " << c.hertz;
    }
    // Not a number passes the clamps and converts to the minimum off time.
    CZEB20TimerPWMDutyCycle channel;
    const std::vector<uint8_t> bytes = Bytes(kNaN);
    ASSERT_EQ(channel.SetValueAtFrequency(4, bytes.data(), 1000.0F), 0);
    EXPECT_EQ(channel.GetOutputWords(), (std::array<uint16_t, 2>{0, 100}));
}

TEST(PwmConversion, WrongSizesAreRefusedAndNothingChanges)
{
    const std::vector<uint8_t> bytes = Bytes(1000.0F);
    CZEB20TimerPWMFrequency frequency;
    CZEB20TimerPWMDutyCycle duty;
    for (const WORD size : {0, 2, 3, 5, 8})
    {
        EXPECT_EQ(frequency.SetValue(size, bytes.data()), E_FAIL);
        EXPECT_EQ(duty.SetValueAtFrequency(size, bytes.data(), 1000.0F), E_FAIL);
    }
    EXPECT_EQ(frequency.IsOutputPending(), 0u);
    EXPECT_EQ(duty.IsOutputPending(), 0u);
    EXPECT_EQ(frequency.GetFrequency(), 0.1F);
    EXPECT_EQ(duty.GetDutyCycle(), 100.0F);
}

TEST(PwmConversion, RegistersReadBackAsFrequencyAndDutyCycle)
{
    EXPECT_EQ(FrequencyFromPeriod(200), 5000.0F);
    EXPECT_EQ(FrequencyFromPeriod(1000), 1000.0F);
    EXPECT_EQ(DutyFromPeriodAndOffTime(200, 100), 50.0F);
    EXPECT_EQ(DutyFromPeriodAndOffTime(1000, 375), 62.5F);
    EXPECT_TRUE(std::isnan(DutyFromPeriodAndOffTime(0, 100)));
    EXPECT_TRUE(std::isinf(FrequencyFromPeriod(0)));
    // Extreme pairs: the difference does not overflow.
    EXPECT_EQ(
        DutyFromPeriodAndOffTime(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()),
        static_cast<float>((-4294967295.0 / -2147483648.0) * 100.0));
    // High word first, across the word boundary.
    EXPECT_EQ(Pair32(0x0001, 0x86A0), 100000u);
    EXPECT_EQ(Pair32(0x0001, 0x0000), 65536u);
    EXPECT_EQ(Pair32(0x0000, 0xFFFF), 65535u);
    EXPECT_EQ(SignedPair32(0xFFFF, 0xFFFF), -1);
    EXPECT_EQ(SplitMicroseconds(100000), (std::array<uint16_t, 2>{1, 34464}));
    // Waveform duty cycle: hundredths of a percent.
    EXPECT_EQ(WaveformDutyCycle(5000), 50.0F);
    EXPECT_EQ(WaveformDutyCycle(1234), 12.34F);
    EXPECT_EQ(WaveformDutyCycle(10000), 100.0F);
}

// ---- alarm settings ------------------------------------------------------------------------------

TEST(TimerAlarm, OutputCodesMapBothWays)
{
    const uint8_t pairs[9][2] = {{0, 0}, {0, 2}, {0, 1}, {2, 0}, {2, 2}, {2, 1}, {1, 0}, {1, 2}, {1, 1}};
    for (uint16_t code = 0; code < 9; ++code)
    {
        EXPECT_EQ(AlarmOutputCode(pairs[code][0], pairs[code][1]), code);
        uint8_t lh = 9, llhh = 9;
        ASSERT_TRUE(AlarmOutputsFromCode(code, lh, llhh));
        EXPECT_EQ(lh, pairs[code][0]);
        EXPECT_EQ(llhh, pairs[code][1]);
    }
    EXPECT_EQ(AlarmOutputCode(3, 1), 0);
    EXPECT_EQ(AlarmOutputCode(1, 3), 0);
    uint8_t lh = 7, llhh = 7;
    EXPECT_FALSE(AlarmOutputsFromCode(9, lh, llhh));
    EXPECT_EQ(lh, 7);
    EXPECT_EQ(llhh, 7);
}

TEST(TimerAlarm, LimitRulesSetTheirStatusTextAndNeverFail)
{
    const wchar_t* const none = L"";
    const wchar_t* const bound10000 =
        L"Error: One or more alarm limits exceed the maximal frequency of 10000 Hz";
    const wchar_t* const bound3000 =
        L"Error: One or more alarm limits exceed the maximal frequency of 3000 Hz";
    const wchar_t* const ruleAll =
        L"Error: One or more limits do not correspond to the rule: Limit HH > Limit H > Limit L > Limit LL";
    const wchar_t* const ruleHL = L"Error: Limits do not correspond to the rule: Limit H > Limit  L";
    const wchar_t* const ruleLLL = L"Error: Limits do not correspond to the rule: Limit L > Limit  LL";
    const wchar_t* const ruleHHH = L"Error: Limits do not correspond to the rule: Limit HH > Limit H";
    const struct
    {
        uint8_t function;
        uint16_t source; // pfAlarmConfig or pfdAlarmConfig by the function
        uint8_t alarmLimit;
        uint32_t hh, h, l, ll;
        const wchar_t* status;
    } cases[] = {
        {1, 2000, 30, 0, 20000, 5, 0, bound10000}, // the bound first, the order not applied
        {1, 2000, 30, 0, 10000, 5, 0, none},
        {1, 2000, 30, 0, 10000, 10000, 0, ruleHL},
        {1, 2000, 10, 0, 20000, 5, 0, none}, // H is not in use
        {1, 3000, 50, 65536, 0, 0, 0, bound10000},
        {1, 3000, 50, 65535, 20000, 0, 0, none},
        {1, 1000, 60, 4, 3, 3, 1, ruleAll},
        {1, 1000, 60, 4, 3, 2, 1, none},
        {1, 1000, 30, 0, 7, 7, 0, ruleHL},
        {1, 1000, 30, 0, 8, 7, 0, none},
        {1, 1000, 40, 0, 0, 2, 2, ruleLLL},
        {1, 1000, 50, 2, 2, 0, 0, ruleHHH},
        {1, 0, 30, 0, 1, 5, 0, none},
        {1, 1500, 30, 0, 1, 5, 0, none},
        {2, 2000, 20, 0, 3000, 0, 0, none},
        {2, 2000, 20, 0, 3001, 0, 0, bound3000},
        {2, 1000, 30, 0, 1, 5, 0, ruleHL},
        {2, 3000, 30, 0, 90000, 5, 0, none},
        {3, 1000, 30, 0, 1, 5, 0, none},
        {1, 1000, 35, 0, 1, 5, 0, none}, // no limits in use
        {6, 1000, 30, 0, 1, 5, 0, none},
    };
    for (const auto& c : cases)
    {
        CZEB20Timer timer;
        timer.SetType(c.function);
        timer.SetPfAlarmConfig(c.function == 1 ? c.source : 0);
        timer.SetPfdAlarmConfig(c.function == 2 ? c.source : 0);
        timer.SetAlarmLimit(c.alarmLimit);
        timer.SetAlarmLimitHH(c.hh);
        timer.SetAlarmLimitH(c.h);
        timer.SetAlarmLimitL(c.l);
        timer.SetAlarmLimitLL(c.ll);
        EXPECT_EQ(timer.ValidateAlarmLimits(), ResultOk());
        const std::wstring status = timer.GetStatusText() != nullptr ? timer.GetStatusText() : L"";
        EXPECT_EQ(status, c.status) << int(c.function) << " " << c.source << " " << int(c.alarmLimit);
        EXPECT_EQ(timer.GetStatusLevel(), c.status[0] == 0 ? 0 : 3);
    }
}

class TimerOnLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetDriverCallbacks(reinterpret_cast<void*>(&RecordDelivery), nullptr, nullptr, nullptr);
        TakeDelivered();
        link.PutIdentity(2000, "ZEB20-BNZ");
        timer.SetTransport(&link);
        timer.SetRegisterBase(kT);
    }
    void TearDown() override { SetDriverCallbacks(nullptr, nullptr, nullptr, nullptr); }

    // Children by user type, as a stored configuration gives them.
    void AddChildren(std::initializer_list<WORD> userTypes)
    {
        for (const WORD userType : userTypes)
        {
            ASSERT_NE(timer.AddChildNode(48, userType), nullptr);
        }
    }
    void Put(uint16_t offset, std::initializer_list<uint16_t> words)
    {
        uint16_t address = static_cast<uint16_t>(kT + offset);
        for (const uint16_t word : words)
        {
            link.registers[address++] = word;
        }
    }

    FakeLink link;
    CZEB20Timer timer;
};

TEST_F(TimerOnLink, AlarmBlockIsWrittenFromTheParametersAndReadBack)
{
    // Defaults: 110 in function 1; function 2 counts alarmOutputLH as 0, so (1, 1) gives code 2.
    timer.SetType(1);
    ASSERT_EQ(timer.WriteAlarmSettings(), ResultOk());
    timer.SetType(2);
    timer.SetPfdAlarmConfig(2000);
    timer.SetAlarmOutputLH(1);
    timer.SetAlarmOutputLLHH(1);
    timer.SetAlarmLimitHH(65536);
    timer.SetAlarmLimitH(0x12345678);
    timer.SetAlarmDeadbandHL(7);
    timer.SetAlarmDeadbandHHLL(9);
    ASSERT_EQ(timer.WriteAlarmSettings(), ResultOk());
    EXPECT_EQ(link.Writes(),
              (std::vector<Request>{{16, kT + 35, {110, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                                    {16, kT + 35, {2112, 1, 0, 0x1234, 0x5678, 0, 0, 0, 0, 7, 9}}}));

    // 2000 + 100 + 50 + 9 in function 1: the outputs stay; the limit words 0, 65535 give 65535.
    timer.SetType(1);
    Put(35, {2159, 0, 65535, 1, 0, 0, 3, 0, 0, 11, 12});
    ASSERT_EQ(timer.ReadAlarmSettings(), ResultOk());
    EXPECT_EQ(timer.GetPfAlarmConfig(), 2000);
    EXPECT_EQ(timer.GetPfdAlarmConfig(), 2000); // function 1 leaves the debounce source alone
    EXPECT_EQ(timer.GetAlarmType(), 100);
    EXPECT_EQ(timer.GetAlarmLimit(), 50);
    EXPECT_EQ(timer.GetAlarmOutputLH(), 1);
    EXPECT_EQ(timer.GetAlarmOutputLLHH(), 1);
    EXPECT_EQ(timer.GetAlarmLimitHH(), 65535u);
    EXPECT_EQ(timer.GetAlarmLimitH(), 65536u);
    EXPECT_EQ(timer.GetAlarmLimitL(), 3u);
    EXPECT_EQ(timer.GetAlarmLimitLL(), 0u);
    EXPECT_EQ(timer.GetAlarmDeadbandHL(), 11);
    EXPECT_EQ(timer.GetAlarmDeadbandHHLL(), 12);

    // A hundreds digit of 3 or more does not fit the byte: the alarm type stays. Function 3 keeps
    // both sources.
    timer.SetType(3);
    Put(35, {1347, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(timer.ReadAlarmSettings(), ResultOk());
    EXPECT_EQ(timer.GetAlarmType(), 100);
    EXPECT_EQ(timer.GetAlarmLimit(), 40);
    EXPECT_EQ(timer.GetAlarmOutputLH(), 1);
    EXPECT_EQ(timer.GetAlarmOutputLLHH(), 2);
    EXPECT_EQ(timer.GetPfAlarmConfig(), 2000);
    Put(35, {250, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(timer.ReadAlarmSettings(), ResultOk());
    EXPECT_EQ(timer.GetAlarmType(), 200);

    // A failed read changes nothing.
    link.failAt.insert(kT + 35);
    Put(35, {0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    EXPECT_EQ(timer.ReadAlarmSettings(), FakeLink::Failure());
    EXPECT_EQ(timer.GetAlarmType(), 200);
    EXPECT_EQ(timer.GetAlarmLimitHH(), 0u);
}

TEST_F(TimerOnLink, EveryTransferWithoutTransportAnswersModbusInitialisationError)
{
    const ResultT noTransport = MakeResult(RESULT_NO_TRANSPORT, IDS_MODBUS_INIT_ERROR);
    timer.SetTransport(nullptr);
    AddChildren({11, 12, 12, 30});
    EXPECT_EQ(timer.ReadAlarmSettings(), noTransport);
    EXPECT_EQ(timer.WriteAlarmSettings(), noTransport);
    EXPECT_EQ(timer.ReadCounterSettings(), noTransport);
    timer.SetType(6);
    EXPECT_EQ(timer.StartTimerFunction(), noTransport);
    const int64_t stamp = 1;
    EXPECT_EQ(timer.Acquire(&stamp), noTransport);

    // An unbound PWM channel keeps its value pending through the flush.
    const std::vector<uint8_t> bytes = Bytes(1000.0F);
    ASSERT_EQ(timer.SetPwmValue(timer.GetChildNode(0)->GetId(), 0, 0, 4, bytes.data()), 0);
    auto* frequency = dynamic_cast<CZEB20TimerPWMFrequency*>(timer.GetChildNode(0));
    ASSERT_NE(frequency, nullptr);
    EXPECT_EQ(frequency->FlushOutput(), noTransport);
    EXPECT_EQ(timer.FlushOutputs(), ResultOk());
    EXPECT_EQ(frequency->IsOutputPending(), 1u);
    EXPECT_TRUE(link.log.empty());
}

TEST_F(TimerOnLink, HostValuesReachOnlyThePwmChannelsAndAFrequencyRecomputesBothDutyCycles)
{
    AddChildren({25, 11, 12, 30, 12});
    timer.SetType(TIMER_FUNCTION_PWM);
    const DWORD valueChannel = timer.GetChildNode(0)->GetId();
    const DWORD frequency = timer.GetChildNode(1)->GetId();
    const DWORD duty0 = timer.GetChildNode(2)->GetId();
    const DWORD duty1 = timer.GetChildNode(4)->GetId();
    const std::vector<uint8_t> quarter = Bytes(25.0F);
    // Before any frequency the duty cycle converts at the 5000 Hz the PWM start writes.
    ASSERT_EQ(timer.SetPwmValue(duty0, 0, 0, 4, quarter.data()), 0);
    EXPECT_EQ(dynamic_cast<CZEB20TimerPWMDutyCycle*>(timer.GetChildNode(2))->GetOutputWords(),
              (std::array<uint16_t, 2>{0, 150}));
    ASSERT_EQ(timer.SetPwmValue(duty1, 0, 0, 4, quarter.data()), 0);
    EXPECT_EQ(timer.SetPwmValue(valueChannel, 0, 0, 4, quarter.data()), E_ABORT);
    EXPECT_EQ(timer.SetPwmValue(timer.GetId(), 0, 0, 4, quarter.data()), E_ABORT);
    EXPECT_EQ(timer.SetPwmValue(frequency, 0, 0, 2, quarter.data()), E_FAIL);
    EXPECT_EQ(timer.SetPwmValue(duty0, 0, 0, 8, quarter.data()), E_FAIL);

    const std::vector<uint8_t> hertz = Bytes(2000.0F);
    ASSERT_EQ(timer.SetPwmValue(frequency, 0, 0, 4, hertz.data()), 0);
    EXPECT_EQ(timer.GetPwmFrequency(), 2000.0F);
    // 8000 Hz is kept as 8000 although the period written is 200 us.
    const std::vector<uint8_t> fast = Bytes(8000.0F);
    CZEB20Timer other;
    other.SetType(TIMER_FUNCTION_PWM);
    other.AddChildNode(48, 11);
    ASSERT_EQ(other.SetPwmValue(other.GetChildNode(0)->GetId(), 0, 0, 4, fast.data()), 0);
    EXPECT_EQ(other.GetPwmFrequency(), 8000.0F);

    // The start binds; one flush writes the period, the start register and both off times.
    ASSERT_EQ(timer.StartTimerFunction(), ResultOk());
    link.log.clear();
    ASSERT_EQ(timer.FlushOutputs(), ResultOk());
    EXPECT_EQ(
        link.Writes(),
        (std::vector<Request>{
            {16, kT + 6, {0, 500}}, {6, kT + 1, {1}}, {16, kT + 8, {0, 375}}, {16, kT + 10, {0, 375}}}));
    // Nothing is pending afterwards; a flush whose period write fails still starts the period.
    link.log.clear();
    ASSERT_EQ(timer.FlushOutputs(), ResultOk());
    EXPECT_TRUE(link.log.empty());
    ASSERT_EQ(timer.SetPwmValue(frequency, 0, 0, 4, hertz.data()), 0);
    link.failAt.insert(kT + 6);
    auto* channel = dynamic_cast<CZEB20TimerPWMFrequency*>(timer.GetChildNode(1));
    EXPECT_EQ(channel->FlushOutput(), ResultOk());
    EXPECT_EQ(channel->IsOutputPending(), 0u);
    EXPECT_EQ(link.Writes().back(), (Request{6, kT + 1, {1}}));
}

TEST_F(TimerOnLink, PwmValuesAreRefusedUnlessTheFunctionIsPwm)
{
    AddChildren({25, 11, 12, 30, 12});
    auto* frequency = dynamic_cast<CZEB20TimerPWMFrequency*>(timer.GetChildNode(1));
    auto* duty0 = dynamic_cast<CZEB20TimerPWMDutyCycle*>(timer.GetChildNode(2));
    auto* duty1 = dynamic_cast<CZEB20TimerPWMDutyCycle*>(timer.GetChildNode(4));
    ASSERT_NE(frequency, nullptr);
    ASSERT_NE(duty0, nullptr);
    ASSERT_NE(duty1, nullptr);
    const std::vector<uint8_t> hertz = Bytes(1000.0F), quarter = Bytes(25.0F);
    for (const uint8_t function : {0, 1, 2, 3, 4, 5, 7})
    {
        timer.SetType(function);
        EXPECT_EQ(timer.SetPwmValue(frequency->GetId(), 0, 0, 4, hertz.data()), E_FAIL) << int{function};
        EXPECT_EQ(timer.SetPwmValue(duty0->GetId(), 0, 0, 4, quarter.data()), E_FAIL) << int{function};
        // Ids of no PWM channel are still not this timer's.
        EXPECT_EQ(timer.SetPwmValue(timer.GetChildNode(0)->GetId(), 0, 0, 4, hertz.data()), E_ABORT);
        EXPECT_EQ(timer.GetPwmFrequency(), 5000.0F);
        EXPECT_EQ(frequency->GetFrequency(), 0.1F);
        EXPECT_EQ(duty0->GetDutyCycle(), 100.0F);
        for (const CZEB20TimerPWMOutput* channel :
             {static_cast<CZEB20TimerPWMOutput*>(frequency), static_cast<CZEB20TimerPWMOutput*>(duty0),
              static_cast<CZEB20TimerPWMOutput*>(duty1)})
        {
            EXPECT_EQ(channel->IsOutputPending(), 0u) << int{function};
            EXPECT_EQ(channel->GetOutputWords(), (std::array<uint16_t, 2>{0, 0}));
        }
    }
    timer.SetType(TIMER_FUNCTION_PWM);
    EXPECT_EQ(timer.SetPwmValue(frequency->GetId(), 0, 0, 4, hertz.data()), 0);
    EXPECT_EQ(timer.SetPwmValue(duty0->GetId(), 0, 0, 4, quarter.data()), 0);
    EXPECT_EQ(frequency->GetOutputWords(), (std::array<uint16_t, 2>{0, 1000}));
    EXPECT_EQ(duty0->GetOutputWords(), (std::array<uint16_t, 2>{0, 750}));
    EXPECT_TRUE(link.log.empty());
}

TEST_F(TimerOnLink, PwmValuesSetByThreadsAtOnceLeaveEveryWordAtOneFrequency)
{
    timer.SetType(6);
    AddChildren({11, 12});
    const DWORD frequencyId = timer.GetChildNode(0)->GetId();
    const DWORD dutyId = timer.GetChildNode(1)->GetId();
    auto* frequency = dynamic_cast<CZEB20TimerPWMFrequency*>(timer.GetChildNode(0));
    auto* duty = dynamic_cast<CZEB20TimerPWMDutyCycle*>(timer.GetChildNode(1));
    const std::vector<uint8_t> values[] = {Bytes(1000.0F), Bytes(3000.0F), Bytes(25.0F)};
    const DWORD targets[] = {frequencyId, frequencyId, dutyId};
    for (int round = 0; round < 1000 && !HasFailure(); ++round)
    {
        std::latch start(3);
        std::vector<std::thread> hosts;
        for (size_t i = 0; i < 3; ++i)
        {
            hosts.emplace_back(
                [&, i]
                {
                    start.arrive_and_wait();
                    EXPECT_EQ(timer.SetPwmValue(targets[i], 0, 0, 4, values[i].data()), 0);
                });
        }
        for (std::thread& host : hosts)
        {
            host.join();
        }
        // The frequency kept, the one the duty cycle converts with and both channels' words agree.
        const float hertz = frequency->GetFrequency();
        EXPECT_EQ(timer.GetPwmFrequency(), hertz);
        EXPECT_EQ(frequency->GetOutputWords(), SplitMicroseconds(PeriodMicroseconds(hertz))) << hertz;
        EXPECT_EQ(duty->GetOutputWords(), SplitMicroseconds(OffTimeMicroseconds(25.0F, hertz))) << hertz;
    }
}

TEST_F(TimerOnLink, ARestartConvertsDutyCyclesAgainstThePeriodTheStartWrote)
{
    AddChildren({25, 11, 12, 30, 12});
    const DWORD frequency = timer.GetChildNode(1)->GetId();
    const DWORD duty0 = timer.GetChildNode(2)->GetId();
    auto* dutyChannel = dynamic_cast<CZEB20TimerPWMDutyCycle*>(timer.GetChildNode(2));
    ASSERT_NE(dutyChannel, nullptr);
    const std::vector<uint8_t> half = Bytes(50.0F);
    timer.SetType(TIMER_FUNCTION_PWM);

    // A frequency set before the start is written by the first flush and stays the one converted to.
    const std::vector<uint8_t> hertz = Bytes(1000.0F);
    ASSERT_EQ(timer.SetPwmValue(frequency, 0, 0, 4, hertz.data()), 0);
    ASSERT_EQ(timer.StartTimerFunction(), ResultOk());
    ASSERT_EQ(timer.FlushOutputs(), ResultOk());
    ASSERT_EQ(timer.SetPwmValue(duty0, 0, 0, 4, half.data()), 0);
    EXPECT_EQ(dutyChannel->GetOutputWords(), (std::array<uint16_t, 2>{0, 500}));
    ASSERT_EQ(timer.FlushOutputs(), ResultOk());

    // The restart writes the 200 us period again: 50 % is 100 us of it.
    ASSERT_EQ(timer.StartTimerFunction(), ResultOk());
    ASSERT_EQ(timer.SetPwmValue(duty0, 0, 0, 4, half.data()), 0);
    EXPECT_EQ(dutyChannel->GetOutputWords(), (std::array<uint16_t, 2>{0, 100}));
}

TEST_F(TimerOnLink, PwmTickTakesItsChannelsByClassAndGivesNoValueForAZeroPeriod)
{
    const int64_t stamp = 5;
    timer.SetType(6);
    // Missing the second duty-cycle channel: (2, 108) and nothing read.
    AddChildren({25, 11, 12});
    EXPECT_EQ(timer.Acquire(&stamp), MakeResult(RESULT_CHANNEL_MISMATCH, IDS_CHANNEL_MISMATCH));
    EXPECT_TRUE(link.log.empty());

    AddChildren({30, 12});
    const DWORD frequency = timer.GetChildNode(1)->GetId();
    const DWORD duty0 = timer.GetChildNode(2)->GetId();
    const DWORD duty1 = timer.GetChildNode(4)->GetId();
    Put(6, {0, 200, 0, 100, 0, 50});
    ASSERT_EQ(timer.Acquire(&stamp), ResultOk());
    // The second output is off: its duty cycle is neither computed nor delivered.
    std::vector<Delivered> values = TakeDelivered();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].id, frequency);
    EXPECT_EQ(FloatOf(values[0].bytes), 5000.0F);
    EXPECT_EQ(values[1].id, duty0);
    EXPECT_EQ(FloatOf(values[1].bytes), 50.0F);
    EXPECT_EQ(link.log.back(), (Request{4, kT + 6, {6}}));

    timer.SetPwmOutput1Enable(1);
    Put(6, {0, 0, 0, 100, 0, 50});
    ASSERT_EQ(timer.Acquire(&stamp), ResultOk());
    values = TakeDelivered();
    ASSERT_EQ(values.size(), 3u);
    const std::vector<uint8_t> noValue{0xFF, 0xFF, 0x7F, 0x7F};
    const DWORD ids[] = {frequency, duty0, duty1};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(values[i].id, ids[i]);
        EXPECT_EQ(values[i].bytes, noValue);
    }
    Put(6, {0, 1000, 0, 250, 0, 900});
    ASSERT_EQ(timer.Acquire(&stamp), ResultOk());
    values = TakeDelivered();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(FloatOf(values[0].bytes), 1000.0F);
    EXPECT_EQ(FloatOf(values[1].bytes), 75.0F);
    EXPECT_EQ(FloatOf(values[2].bytes), 10.0F);
}

TEST_F(TimerOnLink, CounterTicksNeedTheirChannelsBound)
{
    const int64_t stamp = 5;
    AddChildren({25, 26, 27, 30});
    timer.SetType(1);
    // Never started: nothing is bound, so no counter channel counts as active; the alarm step
    // answers (9, 139).
    EXPECT_EQ(timer.Acquire(&stamp), MakeResult(RESULT_IDENTITY_MISMATCH, IDS_ERROR_INIT_PLUGIN));
    EXPECT_TRUE(link.log.empty());
    // A first start whose write of t+0 fails binds nothing either.
    link.failAt.insert(kT);
    EXPECT_EQ(timer.StartTimerFunction(), FakeLink::Failure());
    link.log.clear();
    EXPECT_EQ(timer.Acquire(&stamp), MakeResult(RESULT_IDENTITY_MISMATCH, IDS_ERROR_INIT_PLUGIN));
    EXPECT_TRUE(link.log.empty());

    link.failAt.clear();
    ASSERT_EQ(timer.StartTimerFunction(), ResultOk());
    Put(3, {0x0102, 0x0001, 0x86A0, 0, 1234, 777});
    link.log.clear();
    ASSERT_EQ(timer.Acquire(&stamp), ResultOk());
    const std::vector<Delivered> values = TakeDelivered();
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].bytes, (std::vector<uint8_t>{0xD2, 0x04, 0, 0}));    // frequency 1234
    EXPECT_EQ(values[1].bytes, (std::vector<uint8_t>{0xA0, 0x86, 0x01, 0})); // 100000 pulses
    EXPECT_EQ(values[2].bytes, (std::vector<uint8_t>{0x09, 0x03}));          // 777 RPM
    EXPECT_EQ(values[3].bytes, (std::vector<uint8_t>{0x02}));                // the alarm's low byte
    EXPECT_EQ(link.log, (std::vector<Request>{{4, kT + 4, {5}}, {4, kT + 3, {1}}}));
}

TEST_F(TimerOnLink, CounterReadsOnlyWhatItsActiveChannelsNeed)
{
    const int64_t stamp = 5;
    AddChildren({25, 26, 27, 30});
    timer.SetType(1);
    ASSERT_EQ(timer.StartTimerFunction(), ResultOk());
    Put(3, {1, 0x0001, 0x86A0, 0, 900, 54000});
    timer.GetChildNode(0)->Data().fields.active = false;
    timer.GetChildNode(2)->Data().fields.active = false;
    link.log.clear();
    ASSERT_EQ(timer.Acquire(&stamp), ResultOk());
    std::vector<Delivered> values = TakeDelivered();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].id, timer.GetChildNode(1)->GetId());
    EXPECT_EQ(values[0].bytes, (std::vector<uint8_t>{0xA0, 0x86, 0x01, 0}));
    EXPECT_EQ(link.log, (std::vector<Request>{{4, kT + 4, {5}}, {4, kT + 3, {1}}}));

    // No active value channel: only the alarm state is read.
    timer.GetChildNode(1)->Data().fields.active = false;
    link.log.clear();
    ASSERT_EQ(timer.Acquire(&stamp), ResultOk());
    EXPECT_EQ(link.log, (std::vector<Request>{{4, kT + 3, {1}}}));
    EXPECT_EQ(TakeDelivered().size(), 1u);
}

TEST_F(TimerOnLink, PwmStartIgnoresFailedInitialWritesAndBindsEveryDutyCycleChannel)
{
    AddChildren({11, 12, 12, 12});
    timer.SetType(6);
    for (uint16_t offset = 6; offset <= 11; ++offset)
    {
        link.failAt.insert(static_cast<uint16_t>(kT + offset));
    }
    ASSERT_EQ(timer.StartTimerFunction(), ResultOk());
    EXPECT_EQ(link.Writes().back(), (Request{6, kT + 1, {1}}));
    link.failAt.clear();
    link.log.clear();
    const std::vector<uint8_t> half = Bytes(50.0F);
    for (WORD i = 1; i <= 3; ++i)
    {
        ASSERT_EQ(timer.SetPwmValue(timer.GetChildNode(i)->GetId(), 0, 0, 4, half.data()), 0);
    }
    ASSERT_EQ(timer.FlushOutputs(), ResultOk());
    EXPECT_EQ(link.Writes(), (std::vector<Request>{
                                 {16, kT + 8, {0, 100}}, {16, kT + 10, {0, 100}}, {16, kT + 12, {0, 100}}}));
}

// A link on which the host sets a new value while a flush's write is on the wire.
class LinkSettingDuringWrite : public FakeLink
{
public:
    ResultT WriteMultipleRegisters(uint16_t address, int16_t count,
                                   const std::vector<uint16_t>& values) override
    {
        if (const std::function<void()> action = std::exchange(duringWrite, nullptr))
        {
            action();
        }
        return FakeLink::WriteMultipleRegisters(address, count, values);
    }

    std::function<void()> duringWrite;
};

TEST(PwmChannel, AValueSetWhileTheFlushWritesIsWrittenByTheNextFlush)
{
    LinkSettingDuringWrite link;
    CZEB20TimerPWMFrequency frequency;
    CZEB20TimerPWMDutyCycle duty;
    frequency.SetTransport(&link);
    frequency.SetRegister(kT + 6);
    duty.SetTransport(&link);
    duty.SetRegister(kT + 8);
    const std::vector<uint8_t> ten = Bytes(10.0F), three = Bytes(3.0F), half = Bytes(50.0F),
                               quarter = Bytes(25.0F);

    ASSERT_EQ(frequency.SetValue(4, ten.data()), 0);
    link.duringWrite = [&] { frequency.SetValue(4, three.data()); };
    EXPECT_EQ(frequency.FlushOutput(), ResultOk());
    EXPECT_EQ(frequency.IsOutputPending(), 1u);
    EXPECT_EQ(frequency.FlushOutput(), ResultOk());

    ASSERT_EQ(duty.SetValueAtFrequency(4, half.data(), 1000.0F), 0);
    link.duringWrite = [&] { duty.SetValueAtFrequency(4, quarter.data(), 1000.0F); };
    EXPECT_EQ(duty.FlushOutput(), ResultOk());
    EXPECT_EQ(duty.IsOutputPending(), 1u);
    EXPECT_EQ(duty.FlushOutput(), ResultOk());

    EXPECT_EQ(link.Writes(), (std::vector<Request>{{16, kT + 6, {1, 34464}},
                                                   {6, kT + 1, {1}},
                                                   {16, kT + 6, {5, 5653}},
                                                   {6, kT + 1, {1}},
                                                   {16, kT + 8, {0, 500}},
                                                   {16, kT + 8, {0, 750}}}));
}
