// The ten analog-input module kinds. Each adds to the analog-input base only its channel class,
// names, channel count and range table (see the kind table in the source).
#pragma once

#include "modules/analog_input/zeb20_ai.h"

#define ZEB_ANALOG_INPUT_MODULE(Name)                                                                        \
    class Name : public CZEB20AI                                                                             \
    {                                                                                                        \
    public:                                                                                                  \
        Name();                                                                                              \
        ~Name() override;                                                                                    \
        CNode* CreateChildNode(WORD nodeKind, WORD userType) override;                                       \
        ResultT InitFromInfo(const ModuleInfoT& info, CZEB20ModbusBase* transport) override;                 \
        ResultT CreateChannels(WORD systemNumber) override;                                                  \
        ResultT ApplyRanges() override;                                                                      \
    }

ZEB_ANALOG_INPUT_MODULE(CZEB20HGB);   // differential voltage, module user type 5
ZEB_ANALOG_INPUT_MODULE(CZEB20HGW);   // single-ended voltage, 8
ZEB_ANALOG_INPUT_MODULE(CZEB20PHGB);  // differential millivoltage, 13
ZEB_ANALOG_INPUT_MODULE(CZEB20KRB);   // differential current, 16
ZEB_ANALOG_INPUT_MODULE(CZEB20KRW);   // single-ended current, 14
ZEB_ANALOG_INPUT_MODULE(CZEB20XEP);   // type J thermocouple, 3
ZEB_ANALOG_INPUT_MODULE(CZEB20XER);   // type K thermocouple, 9
ZEB_ANALOG_INPUT_MODULE(CZEB20XEF);   // type T thermocouple, 12
ZEB_ANALOG_INPUT_MODULE(CZEB20XEGL);  // type R or S thermocouple, 11
ZEB_ANALOG_INPUT_MODULE(CZEB20WPT75); // potentiometer and Pt RTD, 10

#undef ZEB_ANALOG_INPUT_MODULE
