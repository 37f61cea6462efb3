#include "modules/analog_input/zeb20_ai_modules.h"

#include "modules/analog_input/analog_input_channels.h"
#include "resources/string_ids.h"

namespace
{
using Order = AnalogInputKind::FormatOrder;

// HGW has 16 channels; its description (string 130) names 8, as the module's documentation does.
constexpr AnalogInputKind kHGB{L"HGB", L"ZEB20-HGB",   IDS_COMMENT_DIFF_VOLTAGE_IN, 8,
                               8,      kVoltageRanges, Order::FixedBinaryRange,     false};
constexpr AnalogInputKind kHGW{L"HGW", L"ZEB20-HGW",   IDS_COMMENT_SE_VOLTAGE_IN, 16,
                               8,      kVoltageRanges, Order::FixedBinaryRange,   false};
constexpr AnalogInputKind kPHGB{L"PHGB", L"ZEB20-PHGB",    IDS_COMMENT_MILLIVOLT_IN, 8,
                                21,      kMillivoltRanges, Order::FixedBinaryRange,  false};
constexpr AnalogInputKind kKRB{L"KRB", L"ZEB20-KRB",   IDS_COMMENT_DIFF_CURRENT_IN, 8,
                               24,     kCurrentRanges, Order::InfoThenDirection,    false};
constexpr AnalogInputKind kKRW{L"KRW", L"ZEB20-KRW",   IDS_COMMENT_SE_CURRENT_IN, 16,
                               22,     kCurrentRanges, Order::InfoThenDirection,  false};
constexpr AnalogInputKind kXEP{L"XEP", L"ZEB20-XEP", IDS_COMMENT_TC_J_IN,      8,
                               6,      kTypeJRanges, Order::DirectionThenInfo, false};
constexpr AnalogInputKind kXER{L"XER", L"ZEB20-XER", IDS_COMMENT_TC_K_IN,      8,
                               13,     kTypeKRanges, Order::DirectionThenInfo, false};
constexpr AnalogInputKind kXEF{L"XEF", L"ZEB20-XEF", IDS_COMMENT_TC_T_IN,      8,
                               19,     kTypeTRanges, Order::DirectionThenInfo, false};
constexpr AnalogInputKind kXEGL{L"XEGL", L"ZEB20-XEGL", IDS_COMMENT_TC_RS_IN,     8,
                                20,      kTypeRSRanges, Order::DirectionThenInfo, true};
constexpr AnalogInputKind kWPT75{L"WPT75", L"ZEB20-WPT75", IDS_COMMENT_POT_PT_IN,    6,
                                 18,       kPotPtRanges,   Order::DirectionThenInfo, false};
} // namespace

// Each member stops its timer in its own destructor, so that no tick runs while it is destroyed.
#define ZEB_ANALOG_INPUT_MODULE(Name, Kind, Channel)                                                         \
    Name::Name() : CZEB20AI(Kind.channelCount) {}                                                            \
    Name::~Name()                                                                                            \
    {                                                                                                        \
        StopTimer();                                                                                         \
    }                                                                                                        \
    CNode* Name::CreateChildNode(WORD nodeKind, WORD userType)                                               \
    {                                                                                                        \
        if (userType == Kind.channelUserType)                                                                \
        {                                                                                                    \
            return new Channel();                                                                            \
        }                                                                                                    \
        return CZEB20AI::CreateChildNode(nodeKind, userType);                                                \
    }                                                                                                        \
    ResultT Name::InitFromInfo(const ModuleInfoT& info, CZEB20ModbusBase* link)                              \
    {                                                                                                        \
        return InitFromInfoOf(Kind, info, link);                                                             \
    }                                                                                                        \
    ResultT Name::CreateChannels(WORD systemNumber)                                                          \
    {                                                                                                        \
        return CreateChannelsOf(Kind, systemNumber);                                                         \
    }                                                                                                        \
    ResultT Name::ApplyRanges()                                                                              \
    {                                                                                                        \
        return ApplyRangesOf(Kind);                                                                          \
    }

ZEB_ANALOG_INPUT_MODULE(CZEB20HGB, kHGB, CZEB20_HGB_Channel)
ZEB_ANALOG_INPUT_MODULE(CZEB20HGW, kHGW, CZEB20_HGB_Channel)
ZEB_ANALOG_INPUT_MODULE(CZEB20PHGB, kPHGB, CZEB20_PHGB_Channel)
ZEB_ANALOG_INPUT_MODULE(CZEB20KRB, kKRB, CZEB20_KRB_Channel)
ZEB_ANALOG_INPUT_MODULE(CZEB20KRW, kKRW, CZEB20_KRW_Channel)
ZEB_ANALOG_INPUT_MODULE(CZEB20XEP, kXEP, CZEB20_XEP_Channel)
ZEB_ANALOG_INPUT_MODULE(CZEB20XER, kXER, CZEB20_XER_Channel)
ZEB_ANALOG_INPUT_MODULE(CZEB20XEF, kXEF, CZEB20_XEF_Channel)
ZEB_ANALOG_INPUT_MODULE(CZEB20XEGL, kXEGL, CZEB20_XEGL_Channel)
ZEB_ANALOG_INPUT_MODULE(CZEB20WPT75, kWPT75, CZEB20_WPT75_Channel)

#undef ZEB_ANALOG_INPUT_MODULE
