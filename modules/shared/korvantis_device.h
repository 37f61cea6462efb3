// The base of every I/O-module device: identity, slot and register window, the borrowed transport,
// and the periodic tick (pending outputs first, then acquisition).
#pragma once

#include <atomic>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "comm/zeb20_modbus_base.h"
#include "core/result.h"
#include "core/timer_qel_nodes.h"

// A class of child whose pending outputs the device's tick writes, matched by exact run-time class
// (a further derived class does not match), and how it is flushed: false ends the tick before
// acquisition.
struct FlushedChildClass
{
    const std::type_info* type;
    bool (*flush)(CNode& child);
};

class CKorvantisDevice : public CNX_LUM_TimerQelDevice
{
public:
    // The family that derives a device gives the classes of child its tick flushes (its output
    // channels and sub-modules); a device without outputs gives none.
    explicit CKorvantisDevice(std::span<const FlushedChildClass> flushedChildren = {});
    ~CKorvantisDevice() override;

    QelResult ReadParameterList(CQelXmlElement* element) override;
    HRESULT StartTimer() override;
    HRESULT OnTimer() override;

    virtual ResultT InitFromInfo(const ModuleInfoT& info, CZEB20ModbusBase* transport) = 0;
    virtual ResultT Configure() = 0;
    virtual ResultT Reserved() = 0;
    // Reads the module's data and delivers one value per valid and active channel.
    virtual ResultT Acquire(const int64_t* timeStamp) = 0;
    virtual ResultT CommandOn();  // register 99 := 255
    virtual ResultT CommandOff(); // register 99 := 0
    virtual ResultT RefreshModuleInfo();
    virtual ResultT StartModuleAcquisition();
    virtual ResultT StopModuleAcquisition();
    // Asks the data timer of a device that StopModuleAcquisition would stop to stop, without
    // waiting: its stop sequence then waits only for a tick that already runs.
    void RequestAcquisitionStop();

    // The output command register 119 of the module's window, written by the host's commands 1
    // and 2 on whatever module they name.
    ResultT OutputCommandOn();  // register 119 := 1
    ResultT OutputCommandOff(); // register 119 := 0

    QelResult ApplyModuleInfo(const ModuleInfoT& info, CZEB20ModbusBase* transport);
    ResultT WriteInitRegister();
    QelResult SetSlot(BYTE value);
    QelResult SetDevice(LPCWSTR text);
    QelResult SetSerialNumber(LPCWSTR text);
    QelResult SetDateCode(LPCWSTR text);
    QelResult SetFirmwareRev(LPCWSTR text);

    CZEB20ModbusBase* GetTransport() const { return transport.load(); }
    void SetTransport(CZEB20ModbusBase* value) { transport.store(value); }
    void MarkOutputsDirty() { outputsDirty.store(1); }

    BYTE GetSlot() const { return slot; }
    WORD GetRegisterBase() const { return registerBase; }
    // A slot outside 1..24 (a hand-edited configuration) would put the register window on the
    // communication module's own registers or beyond the last module: such a device makes no
    // transfer. Configure, start, stop, refresh and the commands are refused with SlotRefusal();
    // an override that transfers after the base operation skips that when the base refused.
    bool HasValidSlot() const { return slot >= 1 && slot <= 24; }
    // Sets the status text that says so; false when the slot is valid.
    bool RefuseInvalidSlot();
    // (3, 106) "Value does not fit in parameter range".
    static ResultT SlotRefusal();
    // The flush of an output channel (a CKorvantisPacket): its FlushOutput, whose failure ends the
    // tick.
    static bool FlushChannelOutput(CNode& channel);

protected:
    // The identity from the detection record, the node's name and comment (string commentId),
    // then register 98 := 1; what the host and the module answer is not looked at.
    void Identify(const ModuleInfoT& info, CZEB20ModbusBase* transport, LPCWSTR name, WORD commentId);

    // Transfers in the module's window, at offsets from its register base: one register (function
    // 6), a block read (function 4) and a block write (function 16). SlotRefusal() outside slots
    // 1..24, (5, 111) without a transport; nothing is sent then.
    ResultT WriteModuleRegister(WORD offset, WORD value);
    ResultT ReadModuleRegisters(WORD offset, WORD count, std::vector<uint16_t>& values);
    ResultT WriteModuleRegisters(WORD offset, const std::vector<uint16_t>& values);

    std::wstring device;
    std::wstring serialNumber;
    std::wstring dateCode;
    std::wstring firmwareRev;
    WORD moduleDiscovery = 0;
    WORD reset = 0;
    BYTE slot = 1;
    // Lent by the system; read by the tick thread while host threads may hand over a new one.
    std::atomic<CZEB20ModbusBase*> transport{nullptr};
    WORD registerBase = MODULE_WINDOW_SIZE; // slot x MODULE_WINDOW_SIZE, also before a slot is set
    // Set by the host thread's SetPacketValue, cleared by the tick.
    std::atomic<uint32_t> outputsDirty{0};

private:
    // The transport for a transfer in the module's window, or the refusal of one.
    ResultT TakeWindowLink(CZEB20ModbusBase*& link);
    // Flushes every active child of a flushed class, in child order; false when one's flush failed.
    bool FlushOutputs();

    const std::span<const FlushedChildClass> flushedChildren;
};
