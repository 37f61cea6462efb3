// The analog-input module base: initialisation from the detection record, configuration (alarms,
// scan count, averaging, ranges), the choice of the data blocks and the acquisition tick.
#pragma once

#include <array>
#include <atomic>
#include <span>
#include <vector>

#include "modules/analog_input/analog_input_codes.h"
#include "modules/analog_input/analog_input_ranges.h"
#include "modules/shared/korvantis_device.h"

class CAnalogInput;

// What a member of the family adds: names, counts, its range table and the order in which it
// sets a new channel's format.
struct AnalogInputKind
{
    enum class FormatOrder
    {
        FixedBinaryRange,  // HGB, HGW, PHGB: binary range −4016..4016 for every code
        InfoThenDirection, // KRB, KRW: format info, direction, then the row's binary range
        DirectionThenInfo, // thermocouples and WPT75: direction, format info, the row's range
    };

    const wchar_t* code; // in the channel names: "HGB" gives 1-HGB-0
    const wchar_t* nodeName;
    uint16_t descriptionId;
    uint16_t channelCount;
    uint16_t channelUserType;
    std::span<const AnalogInputRange> ranges;
    FormatOrder order;
    bool rangesBySensorMode; // XEGL: the configured sensor mode picks the rows
};

class CZEB20AI : public CKorvantisDevice
{
public:
    explicit CZEB20AI(WORD channels);
    ~CZEB20AI() override;

    // Alarm channels by user type 7, 14, 15, 16; none for any other.
    CNode* CreateChildNode(WORD nodeKind, WORD userType) override;
    QelResult ReadParameterList(CQelXmlElement* element) override;
    HRESULT OnTimer() override;
    ResultT InitFromInfo(const ModuleInfoT& info, CZEB20ModbusBase* transport) override;
    ResultT Configure() override;
    ResultT Reserved() override { return ResultOk(); }
    ResultT Acquire(const int64_t* timeStamp) override;
    // Before its timer starts, a module that this process has not configured chooses its data
    // blocks from the loaded channel parameters, as Configure would; no bus traffic.
    ResultT StartModuleAcquisition() override;

    virtual ResultT CreateChannels(WORD systemNumber) = 0;
    virtual ResultT ApplyRanges() = 0;

    ResultT ReadAlarmLimits();
    ResultT ReadAlarmConfig();
    ResultT WriteAlarmConfig();
    ResultT WriteScanCount();
    ResultT WriteAveraging();

protected:
    // The members' InitFromInfo, CreateChannels and ApplyRanges, told by their kind.
    ResultT InitFromInfoOf(const AnalogInputKind& kind, const ModuleInfoT& info, CZEB20ModbusBase* link);
    ResultT CreateChannelsOf(const AnalogInputKind& kind, WORD systemNumber);
    ResultT ApplyRangesOf(const AnalogInputKind& kind);

    WORD channelCount;

private:
    // Channel i (child i) when it is an analog input channel, else null.
    CAnalogInput* Channel(WORD index);
    // `apply` (channel, index) on each of channels 0..channelCount-1 that is an analog input
    // channel, until one fails; (1, 108) for anything thrown.
    template <typename Apply>
    ResultT ApplyToChannels(Apply&& apply);
    // The word that `wordOf` (channel, index) gives for each of channels 0..channelCount-1, in
    // order; (2, 108) when one is no analog input channel or has no word, (1, 109) for anything
    // thrown.
    template <typename WordOf>
    ResultT ChannelWords(std::vector<uint16_t>& words, WordOf&& wordOf);
    void ChooseBlocks();

    // Current, average, maximum, minimum, by input selection. Written by a host thread (Configure
    // or the start of acquisition), read by the tick.
    std::array<std::atomic<bool>, INPUT_SELECT_COUNT> needBlock{};
    // Set once the blocks were chosen in this process; the start of acquisition keeps that choice.
    std::atomic<bool> blocksChosen{false};
};
