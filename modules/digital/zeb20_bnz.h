// The digital I/O modules: five inputs and five outputs in one register window, read as one block
// of ten states per tick; the outputs fall back to the module's default states at stop. A
// "ZEB20-BNZ" also carries two timer/counter sub-modules in the same window; a "ZEB20-BNZT" has
// timers only where a stored configuration holds them, and then only validates their alarm limits.
#pragma once

#include <array>
#include <string>

#include "modules/shared/korvantis_device.h"

class CDigitalOutput;

// What the two module classes share; each adds its name and its handling of the timers.
class CZEB20DigitalModule : public CKorvantisDevice
{
public:
    // User type 1 a timer sub-module, 2 a digital input, 3 a digital output; others none.
    CNode* CreateChildNode(WORD nodeKind, WORD userType) override;
    QelResult ReadParameterList(CQelXmlElement* element) override;
    // Identity, name and comment, init register, channels, then the module's default outputs.
    ResultT InitFromInfo(const ModuleInfoT& info, CZEB20ModbusBase* transport) override;
    // Stops the timers, clears register 99, writes and applies the default outputs, binds.
    ResultT Configure() override;
    ResultT Reserved() override { return ResultOk(); }
    // Stops the tick, then the timers, then the outputs take the module's default states again.
    ResultT StopModuleAcquisition() override;

    // The ten channels (and on a BNZ the two timers); (4, 110, host result) when the host refuses
    // a name or format, (1, 109) when a node cannot be added.
    virtual ResultT CreateChannels(WORD systemNumber);
    // Transport and register of every digital channel (and on a BNZ of the two timers).
    virtual ResultT BindChannels();
    // The low byte of register 110 + j into the default state of output j (child 5 + j).
    ResultT ReadDefaultOutputs();
    // The outputs' default states, widened with their sign, into registers 110..114.
    ResultT WriteDefaultOutputs();
    // Registers 110..114 copied to the output states 1000..1004.
    ResultT ApplyDefaultOutputs();
    // 0 into the function registers of both timer blocks, 1100 then 1200.
    ResultT StopTimers();

protected:
    explicit CZEB20DigitalModule(LPCWSTR moduleName);

    // Reads the ten states and delivers inputs, then outputs, as 2-byte words.
    ResultT AcquireStates(const int64_t* timeStamp);
    // Children 5..9 when each is a digital output; false when they are not all there.
    bool GetOutputs(std::array<CDigitalOutput*, 5>& outputs);
    // A module that this process has not configured (synchronised, then started) gets its bindings
    // from the loaded configuration at start, as a configuration would give them: only when its
    // outputs pass the check of Configure (GetOutputs), so that no value is written that no tick
    // reads back and no stop replaces by the default.
    void BindAtStart();
    // The timer block base of timer k: register base + 1000 + 100 * (k + 1).
    WORD TimerRegisterBase(WORD k) const;

private:
    ResultT AddDigitalChannel(WORD userType, const std::wstring& name, int direction);

    LPCWSTR m_moduleName;
};

class CZEB20BNZ : public CZEB20DigitalModule
{
public:
    CZEB20BNZ();
    ~CZEB20BNZ() override;

    // Needs exactly 12 children; the timers are acquired after the ten states.
    ResultT Acquire(const int64_t* timeStamp) override;
    // Refused outside slots 1..24; needs at least 12 children; binds, starts the functions of
    // timers 10 and 11, then the tick.
    ResultT StartModuleAcquisition() override;
    ResultT CreateChannels(WORD systemNumber) override;
    ResultT BindChannels() override;
};

class CZEB20BNZT : public CZEB20DigitalModule
{
public:
    CZEB20BNZT();
    ~CZEB20BNZT() override;

    // Validates the alarm limits of the timers a stored configuration holds, then as a BNZ.
    ResultT Configure() override;
    // Needs at least the ten channels; (2, 108) and nothing read otherwise.
    ResultT Acquire(const int64_t* timeStamp) override;
    // Refused outside slots 1..24; binds the channels, then the tick; the timers are never started.
    ResultT StartModuleAcquisition() override;
    // ValidateAlarmLimits of every timer child; the first failure is returned.
    ResultT ValidateTimers();
};
