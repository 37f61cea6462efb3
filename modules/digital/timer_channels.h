// The channel classes of a timer/counter sub-module: the value channels its functions deliver to,
// the PWM output channels that take frequency and duty cycle from the host, and the configuration
// channel that only holds parameters. Each class is its own user type; the timer and the tick tell
// them apart by exact class.
#pragma once

#include <array>
#include <mutex>

#include "modules/shared/korvantis_packet.h"

// Value channels (input only; no host value reaches them).
class CZEB20TimerCounterFrequency : public CKorvantisPacket
{
};
class CZEB20TimerCounterPulses : public CKorvantisPacket
{
};
class CZEB20TimerCounterRPM : public CKorvantisPacket
{
};
class CZEB20TimerCounterFrequencyDebounce : public CKorvantisPacket
{
};
class CZEB20TimerCounterPulsesDebounce : public CKorvantisPacket
{
};
class CZEB20TimerAlarm : public CKorvantisPacket
{
};
class CZEB20TimerWMFrequency : public CKorvantisPacket
{
};
class CZEB20TimerWMDutyCycle : public CKorvantisPacket
{
};
class CZEB20TimerWMEvents : public CKorvantisPacket
{
};
class CZEB20TimerWMPeriod : public CKorvantisPacket
{
};
class CZEB20TimerWMLowTime : public CKorvantisPacket
{
};
class CZEB20TimerWMHighTime : public CKorvantisPacket
{
};
class CZEB20TimerWMAvgLowTime : public CKorvantisPacket
{
};
class CZEB20TimerWMAvgHighTime : public CKorvantisPacket
{
};
class CZEB20TimerWMMaxLowTime : public CKorvantisPacket
{
};
class CZEB20TimerWMMinLowTime : public CKorvantisPacket
{
};
class CZEB20TimerWMMaxHighTime : public CKorvantisPacket
{
};
class CZEB20TimerWMMinHighTime : public CKorvantisPacket
{
};

// A child of the configuration channel; holds nothing of its own.
class CZEB20TimerIChannel : public CKorvantisPacket
{
};

// The configuration channel of a stored configuration: parameters only, read and kept.
class CZEB20TimerChannel : public CKorvantisPacket
{
public:
    // The base list, then the thirteen parameters; a missing one keeps its field.
    QelResult ReadParameterList(CQelXmlElement* element) override;
    // User type 17 a CZEB20TimerIChannel; others none.
    CNode* CreateChildNode(WORD nodeKind, WORD userType) override;

private:
    int8_t timerType = 0;
    int8_t armed = 0;
    int8_t inputPolarity = 0;
    uint16_t ticksPerRevolution = 0;
    uint16_t pulseCount = 0;
    int8_t alarmConfigPF = 0;
    uint8_t functionStatus = 0;
    uint8_t alarmStatus = 0;
    int8_t debounce = 0;
    uint16_t stayOnTime = 0;
    uint16_t stayOffTime = 0;
    uint8_t alarmConfigCD = 0;
    uint8_t inputPolarity2 = 0;
};

// What both PWM output channels share: a microsecond count pending as two words (high first).
// A host thread stores the channel's value, its words and the pending flag together under one lock
// and the tick takes words and flag together, so a flush never writes a half-replaced pair, a value
// stored during a flush stays pending for the next one, and two host threads never leave the value
// of one with the words of the other.
class CZEB20TimerPWMOutput : public CKorvantisPacket
{
public:
    // Without a transport (5, 111): the value stays pending. Otherwise it is no longer pending, and
    // the pair is written with function 16 at the register.
    ResultT FlushOutput() override;
    // The pending pair; {0, 0} before any value.
    std::array<uint16_t, 2> GetOutputWords() const;

protected:
    // With m_lock held.
    void StoreMicroseconds(int32_t count);
    // Writes the pair taken by FlushOutput; the frequency adds the start register.
    virtual ResultT WriteWords(CZEB20ModbusBase& link, const std::array<uint16_t, 2>& words);

    mutable std::mutex m_lock; // the words, and the value of the derived channel

private:
    std::array<uint16_t, 2> m_vOutputWords{};
};

// The PWM frequency in Hz (4-byte float from the host), written as the period in microseconds.
class CZEB20TimerPWMFrequency : public CZEB20TimerPWMOutput
{
public:
    // Four bytes: stores the frequency as received and the period, at least 200 us; E_FAIL for
    // any other size, and nothing changes.
    QelResult SetValue(WORD size, const void* value) override;
    float GetFrequency() const;

protected:
    // The period at the register, then 1 into the start register five below (the write's result).
    ResultT WriteWords(CZEB20ModbusBase& link, const std::array<uint16_t, 2>& words) override;

private:
    float m_fFrequency = 0.1F; // under m_lock
};

// One PWM output's duty cycle in percent (4-byte float from the host), written as its off time in
// microseconds at the frequency the timer holds.
class CZEB20TimerPWMDutyCycle : public CZEB20TimerPWMOutput
{
public:
    // Four bytes: the duty cycle clamped to 0..100, the off time 100 us .. 10 s at `frequency`;
    // E_FAIL for any other size, and nothing changes.
    QelResult SetValueAtFrequency(WORD size, const void* value, float frequency);
    // The stored duty cycle's off time at a new frequency (at least 100 us); always 0.
    QelResult RecomputeForFrequency(float frequency);
    float GetDutyCycle() const;

private:
    float m_fDutyCycle = 100.0F; // under m_lock
};
