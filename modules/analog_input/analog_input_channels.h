// The analog input channel with its configuration parameters, and its nine leaf classes, one per
// module kind, which add nothing but their identity.
#pragma once

#include "modules/shared/korvantis_packet.h"

class CAnalogInput : public CKorvantisPacket
{
public:
    CAnalogInput();
    ~CAnalogInput() override;

    // The channel base's reading, then the 17 parameters; a parameter that is missing keeps its
    // field. The no-value word follows the loaded data format.
    QelResult ReadParameterList(CQelXmlElement* element) override;

    int8_t GetInputSelect() const { return enInputSelect; }
    uint8_t GetAlarmLimit() const { return enAlarmLimit; }
    uint32_t GetAlarmEnable() const { return bAlarmEnable; }
    uint8_t GetAlarmType() const { return enAlarmType; }
    uint8_t GetAverageWeight() const { return enAverageWeight; }

    // Each setter keeps the value and writes the parameter of the same name back.
    QelResult SetAlarmLimit(uint8_t value);
    QelResult SetAlarmEnable(uint32_t value); // VARIANT_TRUE for 1, else VARIANT_FALSE
    QelResult SetAlarmType(uint8_t value);
    QelResult SetHighAlarmLimit(double value);
    QelResult SetLowAlarmLimit(double value);
    QelResult SetHlDeadband(double value);
    QelResult SetHhAlarmLimit(double value);
    QelResult SetLlAlarmLimit(double value);
    QelResult SetHhllDeadband(double value);
    QelResult SetHighAlarmLimitEnabled(uint8_t value);
    QelResult SetLowAlarmLimitEnabled(uint8_t value);
    QelResult SetHlDeadbandEnabled(uint8_t value);
    QelResult SetHhAlarmLimitEnabled(uint8_t value);
    QelResult SetLlAlarmLimitEnabled(uint8_t value);
    QelResult SetHhllDeadbandEnabled(uint8_t value);

protected:
    // Read on the module's tick thread while the host thread may load a configuration into a new
    // tree; the loaded object is not ticked until acquisition starts, so a plain field suffices.
    int8_t enInputSelect = 0;
    uint8_t enAlarmLimit = 0;
    uint32_t bAlarmEnable = 0;
    uint8_t enAlarmType = 0;
    double highAlarmLimit = 0;
    double lowAlarmLimit = 0;
    double hlDeadband = 0;
    double hhAlarmLimit = 0;
    double llAlarmLimit = 0;
    double hhllDeadband = 0;
    uint8_t highAlarmLimitEnabled = 0;
    uint8_t lowAlarmLimitEnabled = 0;
    uint8_t hlDeadbandEnabled = 0;
    uint8_t hhAlarmLimitEnabled = 0;
    uint8_t llAlarmLimitEnabled = 0;
    uint8_t hhllDeadbandEnabled = 0;
    uint8_t enAverageWeight = 0;
};

#define ZEB_ANALOG_INPUT_CHANNEL(Name)                                                                       \
    class Name : public CAnalogInput                                                                         \
    {                                                                                                        \
    public:                                                                                                  \
        ~Name() override;                                                                                    \
        QelResult ReadParameterList(CQelXmlElement* element) override;                                       \
    }

ZEB_ANALOG_INPUT_CHANNEL(CZEB20_HGB_Channel);   // HGB and HGW, user type 8
ZEB_ANALOG_INPUT_CHANNEL(CZEB20_PHGB_Channel);  // 21
ZEB_ANALOG_INPUT_CHANNEL(CZEB20_KRB_Channel);   // 24
ZEB_ANALOG_INPUT_CHANNEL(CZEB20_KRW_Channel);   // 22
ZEB_ANALOG_INPUT_CHANNEL(CZEB20_XEP_Channel);   // 6
ZEB_ANALOG_INPUT_CHANNEL(CZEB20_XER_Channel);   // 13
ZEB_ANALOG_INPUT_CHANNEL(CZEB20_XEF_Channel);   // 19
ZEB_ANALOG_INPUT_CHANNEL(CZEB20_XEGL_Channel);  // 20
ZEB_ANALOG_INPUT_CHANNEL(CZEB20_WPT75_Channel); // 18

#undef ZEB_ANALOG_INPUT_CHANNEL

// True when the node's exact run-time class is one of the nine leaf classes (a further derived
// class does not count): the analog-input configuration counts exactly these.
bool IsAnalogInputChannel(const CNode& node);
