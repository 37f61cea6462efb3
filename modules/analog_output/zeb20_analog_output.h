// The analog output modules: ZEB20-UY (8 current outputs) and ZEB20-UQ (8 process voltage
// outputs). Both do the same work in the same order; CZEB20OutputModule holds it, and each kind
// gives its names, channel class, range table and data-format constants.
#pragma once

#include <array>
#include <span>
#include <typeinfo>

#include "modules/analog_output/analog_output_channels.h"
#include "modules/analog_output/analog_output_ranges.h"
#include "modules/analog_output/analog_output_registers.h"
#include "modules/shared/korvantis_device.h"

struct AnalogOutputKind
{
    LPCWSTR nodeName;
    WORD commentId;
    WORD channelUserType;
    LPCWSTR channelInfix; // channel names: system number, infix, index
    const std::type_info& channelClass;
    CAnalogOutput* (*newChannel)();
    ET_DATA_TYPE dataType;
    ET_SENSOR_MODE sensorMode;
    LPCWSTR unit;
    std::span<const OutputRange> ranges;
    // The no-value word that range application declares: the channel's own when false.
    bool fixedNoValue;
    WORD noValueWord;
};

class CZEB20OutputModule : public CKorvantisDevice
{
public:
    explicit CZEB20OutputModule(const AnalogOutputKind& kind);
    ~CZEB20OutputModule() override;

    CNode* CreateChildNode(WORD nodeKind, WORD userType) override;
    ResultT InitFromInfo(const ModuleInfoT& info, CZEB20ModbusBase* transport) override;
    ResultT Configure() override;
    ResultT Reserved() override { return ResultOk(); }
    ResultT Acquire(const int64_t* timeStamp) override;
    // Binds channels that this process has not bound to the device's transport (a start after
    // synchronisation, without initialisation), so that host values reach the module; only when
    // the channels and the link pass TakeChannels, the check of Configure and Acquire.
    ResultT StartModuleAcquisition() override;
    // Stops the timer, then sets the outputs to the stored defaults, also on a node that is not
    // valid and active.
    ResultT StopModuleAcquisition() override;

    ResultT CreateChannels(WORD systemNumber);
    ResultT ReadDefaultOutputs();
    // The eight defaults as counts to b+110; (1, 109) and nothing written when one has no count.
    ResultT WriteDefaultOutputs();
    ResultT ApplyDefaultOutputs();
    ResultT BindChannels();
    ResultT ApplyRanges();

private:
    using Channels = std::array<CAnalogOutput*, analog_output::kChannelCount>;
    // Children 0..7, each of the kind's channel class, then the link of the module's window
    // (CheckLink); (2, 108) or CheckLink's refusal, in that order, when either is missing.
    ResultT TakeChannels(Channels& channels);
    // `work` on the channels once TakeChannels has them, else its refusal; SoftwareException()
    // for anything thrown.
    template <typename Work>
    ResultT WithChannels(Work&& work);
    // Whether the module's window has a link: a slot in 1..24 (outside, the window would be the
    // communication module's), refused as the base refuses it, then a transport, else (5, 111).
    ResultT CheckLink();

    const AnalogOutputKind& kind;
    // The transport the channels were last bound to; host threads only.
    CZEB20ModbusBase* boundTransport = nullptr;
};

class CZEB20UY : public CZEB20OutputModule
{
public:
    CZEB20UY();
    ~CZEB20UY() override;
};

class CZEB20U0 : public CZEB20OutputModule
{
public:
    CZEB20U0();
    ~CZEB20U0() override;

    // The device's parameters, then the buffer parameters, which are kept and never sent.
    QelResult ReadParameterList(CQelXmlElement* element) override;

private:
    static constexpr size_t kBufferCount = 80;

    uint32_t startBufferMode = 0;
    WORD burstInterval = 10;
    uint32_t saveBufferInterval = 0;
    uint32_t saveActiveBufferChannel = 0;
    uint32_t saveBufferData = 0;
    std::array<float, kBufferCount> buffer;
    BYTE activeBufferChannel = 0;
    BYTE bufferPointer = 0;
    uint32_t saveBuffer = 1;
};
