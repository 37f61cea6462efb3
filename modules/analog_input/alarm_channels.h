// Alarm channel nodes that a stored configuration may hold under an analog-input module. Only
// CZEBAlarmLow has parameters; nothing reads them further or sends them to the hardware.
#pragma once

#include <cstdint>

#include "host/qel_packet.h"

class CZEBAlarmLow : public CQelPacket
{
public:
    ~CZEBAlarmLow() override;
    // The host's reading, then the eleven parameters; a missing one keeps its field.
    QelResult ReadParameterList(CQelXmlElement* element) override;

    int16_t GetHighLimit() const { return highLimit; }
    int16_t GetLowLimit() const { return lowLomit; }

private:
    int8_t configHighLow = 0;
    int8_t configHHLL = 0;
    int16_t highLimit = 0;
    int16_t lowLomit = 0; // stored configurations spell the parameter "lowLomit"
    int16_t highHighLimit = 0;
    int16_t lowLowLimit = 0;
    int16_t highDeadband = 0;
    int16_t lowDeadband = 0;
    int16_t highHighDeadband = 0;
    int16_t lowLowDeadband = 0;
    int8_t alarmMode = 0;
};

class CZEB20AlarmHigh : public CQelPacket
{
public:
    ~CZEB20AlarmHigh() override;
    QelResult ReadParameterList(CQelXmlElement* element) override;
};

class CZEB20AlarmLowLow : public CQelPacket
{
public:
    ~CZEB20AlarmLowLow() override;
    QelResult ReadParameterList(CQelXmlElement* element) override;
};

class CZEB20AlarmHighHigh : public CQelPacket
{
public:
    ~CZEB20AlarmHighHigh() override;
    QelResult ReadParameterList(CQelXmlElement* element) override;
};
