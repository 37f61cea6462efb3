// One timer/counter sub-module of a digital I/O module: its configuration as host parameters, its
// 21 value and PWM channels, and the functions it runs in its register block t..t+99 (counter,
// debounced counter, waveform measurement, PWM output) with their alarm settings.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "comm/zeb20_modbus_base.h"
#include "core/result.h"
#include "host/qel_nodes.h"

class CKorvantisPacket;

// Timer function codes (register t+0, parameter "type").
enum : uint8_t
{
    TIMER_FUNCTION_NONE = 0,
    TIMER_FUNCTION_COUNTER = 1,
    TIMER_FUNCTION_COUNTER_DEBOUNCE = 2,
    TIMER_FUNCTION_WAVEFORM = 3,
    TIMER_FUNCTION_PWM = 6,
};

class CZEB20Timer : public CQelModule
{
public:
    CZEB20Timer();
    ~CZEB20Timer() override;

    // The function code `type`.
    WORD GetType() override;
    // The timer channel classes by user type (9, 11, 12, 17, 25..42); others none.
    CNode* CreateChildNode(WORD nodeKind, WORD userType) override;
    // The host's list, then the 29 timer parameters; a missing one keeps its field.
    QelResult ReadParameterList(CQelXmlElement* element) override;

    // Lent by the module; read by the tick.
    void SetTransport(CZEB20ModbusBase* value) { transport.store(value); }
    void SetRegisterBase(WORD t) { registerBase.store(t); }

    // Adds the 21 channels named n-Timer-k-<title>, then reads the function code (t+0) and the
    // settings of that function back into the parameters.
    ResultT CreateChannels(WORD systemNumber, WORD timerIndex);
    // Writes the configured function and its settings, starts it and binds the channels.
    ResultT StartTimerFunction();
    // One tick of the configured function.
    ResultT Acquire(const int64_t* timeStamp);
    // Writes the pending values of the active PWM channels, in child order.
    ResultT FlushOutputs();
    // A host value for one of the PWM channels: 0 taken, E_FAIL refused (also every value while
    // the function is not PWM), E_ABORT when the id is none of this timer's PWM channels. The two
    // middle arguments are not used.
    QelResult SetPwmValue(DWORD id, DWORD, DWORD, WORD size, const void* data);

    // Alarm block t+35..t+45.
    ResultT ReadAlarmSettings();
    ResultT WriteAlarmSettings();
    // The limit rules of the current function; a violation becomes the node's status text
    // (level 3, texts 140..145). Always ok.
    ResultT ValidateAlarmLimits();

    // Function read-backs at node creation.
    ResultT ReadNoFunctionSettings();
    ResultT ReadCounterSettings();
    ResultT ReadCounterDebounceSettings();
    ResultT ReadWaveformSettings();
    ResultT ReadPwmSettings();

    // Each setter stores the field and writes the host parameter of the same name.
    void SetType(uint8_t value);
    void SetAlarmLimitHH(uint32_t value);
    void SetAlarmLimitH(uint32_t value);
    void SetAlarmLimitL(uint32_t value);
    void SetAlarmLimitLL(uint32_t value);
    void SetAlarmDeadbandHL(uint16_t value);
    void SetAlarmDeadbandHHLL(uint16_t value);
    void SetAlarmType(uint8_t value);
    void SetAlarmLimit(uint8_t value);
    void SetAlarmOutputLH(uint8_t value);
    void SetAlarmOutputLLHH(uint8_t value);
    void SetPwmOutput1Enable(uint32_t value);
    void SetFcInternalTrigger(uint8_t value);
    void SetFcExternalEnable(uint8_t value);
    void SetFcPulsesPerRevolution(uint16_t value);
    void SetFcdbOutputEnable(uint8_t value);
    void SetFcdbLowTime(uint16_t value);
    void SetFcdbHighTime(uint16_t value);
    void SetPfAlarmConfig(uint16_t value);
    void SetPfdAlarmConfig(uint16_t value);
    void SetWmInternalTrigger(uint8_t value);
    void SetWmTimebase(uint8_t value);
    void SetWmAverageWeight(uint16_t value);
    void SetWmEventsToMeasure(int32_t value);

    uint32_t GetPwmOutput1Enable() const { return pwmOutput1Enable.load(); }
    uint32_t GetAlarmLimitHH() const { return alarmLimitHH; }
    uint32_t GetAlarmLimitH() const { return alarmLimitH; }
    uint32_t GetAlarmLimitL() const { return alarmLimitL; }
    uint32_t GetAlarmLimitLL() const { return alarmLimitLL; }
    uint16_t GetAlarmDeadbandHL() const { return alarmDeadbandHL; }
    uint16_t GetAlarmDeadbandHHLL() const { return alarmDeadbandHHLL; }
    uint8_t GetAlarmType() const { return alarmType; }
    uint8_t GetAlarmLimit() const { return alarmLimit; }
    uint8_t GetAlarmOutputLH() const { return alarmOutputLH; }
    uint8_t GetAlarmOutputLLHH() const { return alarmOutputLLHH; }
    uint16_t GetPfAlarmConfig() const { return pfAlarmConfig; }
    uint16_t GetPfdAlarmConfig() const { return pfdAlarmConfig; }
    float GetPwmFrequency() const { return m_fPwmFrequency.load(); }

private:
    // The bound value channels, in the order the timer keeps them.
    enum BoundChannel : std::size_t
    {
        BOUND_ALARM,
        BOUND_COUNTER_FREQUENCY,
        BOUND_DEBOUNCE_FREQUENCY,
        BOUND_COUNTER_PULSES,
        BOUND_DEBOUNCE_PULSES,
        BOUND_WM_AVG_HIGH_TIME,
        BOUND_WM_AVG_LOW_TIME,
        BOUND_WM_DUTY_CYCLE,
        BOUND_WM_EVENTS,
        BOUND_WM_FREQUENCY,
        BOUND_WM_HIGH_TIME,
        BOUND_WM_LOW_TIME,
        BOUND_WM_MAX_HIGH_TIME,
        BOUND_WM_MAX_LOW_TIME,
        BOUND_WM_MIN_HIGH_TIME,
        BOUND_WM_MIN_LOW_TIME,
        BOUND_WM_PERIOD,
        BOUND_COUNTER_RPM,
        BOUND_COUNT,
    };

    ResultT AddTimerPacket(WORD userType, LPCWSTR title, WORD systemNumber, WORD timerIndex, double minimum,
                           double maximum, ET_DATA_TYPE dataType, const BYTE* noValue, DWORD noValueSize,
                           ET_SENSOR_MODE sensorMode, LPCWSTR unit);
    QelResult SetTimerPacketName(CNode& channel, WORD systemNumber, WORD timerIndex, LPCWSTR title);

    ResultT StartCounter();
    ResultT StartCounterDebounce();
    ResultT StartWaveform();
    ResultT StartPwm();
    void BindChannels();

    ResultT AcquireCounter(const int64_t* timeStamp);
    ResultT AcquireCounterDebounce(const int64_t* timeStamp);
    ResultT AcquireWaveform(const int64_t* timeStamp);
    ResultT AcquirePwm(const int64_t* timeStamp);
    ResultT AcquireAlarm(const int64_t* timeStamp);

    ResultT ValidateCounterAlarmLimits();
    ResultT ValidateCounterDebounceAlarmLimits();
    ResultT ValidateWaveformAlarmLimits();
    // The message as the node's status text, level 3; nothing for 0.
    void ReportLimitViolation(uint16_t messageId);

    // Register transfers in the timer block (offset from t); (5, 111) without a transport.
    ResultT ReadTimerRegisters(WORD offset, int16_t count, std::vector<uint16_t>& values);
    ResultT WriteTimerRegisters(WORD offset, const std::vector<uint16_t>& values);
    ResultT WriteTimerRegister(WORD offset, WORD value);

    // A bound channel that is valid and active, else null.
    CKorvantisPacket* ActiveBound(BoundChannel which) const;

    // The function code, the second-output flag, the transport, the register base and the bound
    // channels are read by the tick while host threads may set them: atomics. The other
    // parameters are used on host threads only.
    std::atomic<uint8_t> type{0};
    uint8_t armed = 0;
    uint32_t alarmLimitHH = 0;
    uint32_t alarmLimitH = 0;
    uint32_t alarmLimitL = 0;
    uint32_t alarmLimitLL = 0;
    uint16_t alarmDeadbandHL = 0;
    uint16_t alarmDeadbandHHLL = 0;
    uint8_t alarmType = 100;
    uint8_t alarmLimit = 10;
    uint8_t alarmOutputLH = 0;
    uint8_t alarmOutputLLHH = 0;
    int8_t osDummy = -128;
    int8_t tbeDummy = -128;
    int8_t fgDummy = -128;
    std::atomic<uint32_t> pwmOutput1Enable{0};
    uint8_t fcInternalTrigger = 0;
    uint8_t fcExternalEnable = 0;
    uint16_t fcPulsesPerRevolution = 1;
    uint8_t fcdbOutputEnable = 0;
    uint16_t fcdbLowTime = 100;
    uint16_t fcdbHighTime = 100;
    uint16_t pfAlarmConfig = 0;
    uint16_t pfdAlarmConfig = 0;
    uint8_t wmInternalTrigger = 0;
    uint8_t wmTimebase = 1;
    uint16_t wmAverageWeight = 0;
    int32_t wmEventsToMeasure = 0;
    uint16_t wmAlarmConfig = 0;

    std::atomic<CZEB20ModbusBase*> transport{nullptr};
    std::atomic<WORD> registerBase{0};
    std::array<std::atomic<CKorvantisPacket*>, BOUND_COUNT> bound{};
    // The frequency of the 200 us period that the PWM start writes.
    static constexpr float kPwmStartFrequency = 5000.0F;
    // The frequency the duty cycles convert with: the start's, until the frequency channel takes a
    // value.
    std::atomic<float> m_fPwmFrequency{kPwmStartFrequency};
    // Held by SetPwmValue: a frequency, the one the timer converts with and the duty cycles' off
    // times at it change together, also when two host threads set PWM values at once.
    std::mutex m_PwmValueLock;
};
