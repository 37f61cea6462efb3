// The transport interface every access to the hardware goes through, the module identity record
// and the module types.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "comm/transaction_combiner.h"
#include "core/result.h"
#include "win32/win32.h"

// Module types by model text; the values are those of eModuleType.
enum ModuleTypeT : uint32_t
{
    eZEB20_Unknown = 0, // none of the model texts below
    eZEB20_LNK4 = 1,    // "ZEB20-LNK4"
    eZEB20_HGB = 2,     // "ZEB20-HGB"
    eZEB20_HGW = 3,     // "ZEB20-HGW"
    eZEB20_UQ = 4,      // "ZEB20-UQ"
    eZEB20_XEP = 5,     // "ZEB20-XEP"
    eZEB20_XER = 6,     // "ZEB20-XER"
    eZEB20_BNZ = 7,     // "ZEB20-BNZ"
    eZEB20_BNZT = 8,    // "ZEB20-BNZT"
    eZEB20_WPT75 = 9,   // "ZEB20-WPT75"
    eZEB20_LNK2 = 10,   // "ZEB20-LNK2"
    eZEB20_KRB = 11,    // "ZEB20-KRB"
    eZEB20_UY = 12,     // "ZEB20-UY"
    eZEB20_KRW = 13,    // "ZEB20-KRW"
    eZEB20_PHGB = 14,   // "ZEB20-PHGB"
    eZEB20_XEGL = 15,   // "ZEB20-XEGL"
    eZEB20_XEF = 16,    // "ZEB20-XEF"
};

// Every module answers in a window of this many registers: the communication module from register
// 0, the module in slot k (1..24) from k * MODULE_WINDOW_SIZE.
inline constexpr uint16_t MODULE_WINDOW_SIZE = 2000;

// Link kinds of eConnectionKind.
enum : uint32_t
{
    CONNECTION_KIND_TCP = 0,
    CONNECTION_KIND_USB = 1,
    CONNECTION_KIND_SERIAL = 2,
    CONNECTION_KIND_SERIAL_2 = 3, // a serial port as well; the last kind
};

// The identity of one module. The model text holds every byte of its non-padding registers; the
// other texts hold the registers' bytes up to the first zero byte.
struct ModuleInfoT
{
    uint32_t eConnectionKind = 0; // set by whoever creates the record
    uint32_t eModuleType = eZEB20_Unknown;
    uint16_t usPosition = 0;      // start address / 2000
    uint16_t usStartAddress = 0;  // first register of the module's window
    std::string usDevDescription; // model text, e.g. "ZEB20-LNK4"
    std::string strSerialNr;
    std::string strDataCode;
    std::string strFirmRev;
    uint16_t usInputNum = 0;
    uint16_t usOutputNum = 0;
    uint16_t usSystemNumber = 0; // set by whoever creates the record
};

// The module type whose model text equals usDevDescription exactly, else eZEB20_Unknown.
ModuleTypeT GetModuleTypeFromName(const ModuleInfoT& module);

// One Modbus link to the communication module of a system, shared by the host threads and the
// device workers of that system. Addresses are the zero-based data addresses on the wire; each
// transaction (request, reply and the reconnect a failure triggers) runs under m_Lock.
class CZEB20ModbusBase
{
public:
    CZEB20ModbusBase();
    CZEB20ModbusBase(const CZEB20ModbusBase&) = delete;
    CZEB20ModbusBase& operator=(const CZEB20ModbusBase&) = delete;
    // Each transport closes its link in its own destructor; the base deletes m_Lock.
    virtual ~CZEB20ModbusBase();

    // True when the link is open afterwards.
    virtual bool Open();
    virtual bool Close();
    // Reads the identity block of the module whose window starts at usStartAddress. Six
    // transactions; the first failing read's result is returned and the record keeps what was read.
    virtual ResultT GetModuleData(ModuleInfoT& module, uint16_t usStartAddress);
    // Closes the link if open and opens it again; called by the transports after failures.
    virtual bool Reconnect();
    // The 24 module-state registers 101..124 of the communication module.
    virtual ResultT ReadModuleStateRegisters(std::vector<uint16_t>& values);
    // Function 4: on success `values` holds exactly sCount values (1..125) in register order.
    virtual ResultT ReadInputRegisters(uint16_t usAddress, int16_t sCount, std::vector<uint16_t>& values);
    // Function 16 with the first sCount values (1..123) of `values`.
    virtual ResultT WriteMultipleRegisters(uint16_t usAddress, int16_t sCount,
                                           const std::vector<uint16_t>& values);
    // Function 6.
    virtual ResultT WriteSingleRegister(uint16_t usAddress, uint16_t usValue);

protected:
    // RTU framing of the USB link: requests to m_ucSlaveAddress, replies in m_RxBuffer.
    static uint16_t CalcCrc16(const uint8_t* bytes, uint32_t length);
    void BuildReadInputRegistersFrame(uint16_t usAddress, int16_t sCount, uint8_t (&frame)[8]) const;
    void BuildWriteSingleRegisterFrame(uint16_t usAddress, uint16_t usValue, uint8_t (&frame)[8]) const;
    // `frame` gets the exact length 2 * sCount + 9, which is returned.
    uint32_t BuildWriteMultipleRegistersFrame(uint16_t usAddress, int16_t sCount,
                                              const std::vector<uint16_t>& values,
                                              std::vector<uint8_t>& frame) const;
    // The CRC of the expected reply: false when fewer than m_ulExpectedLength bytes were read.
    bool CheckReplyCrc() const;
    // Appends the sCount register values of a function-4 reply; false when its CRC check fails.
    bool DecodeRegisterReply(std::vector<uint16_t>& values, int16_t sCount) const;
    // The bytes the last read put into m_RxBuffer.
    std::span<const uint8_t> ReceivedBytes() const;

    std::atomic<bool> m_bOpen{false};
    uint8_t m_RxBuffer[256] = {};
    uint32_t m_ulBytesRead = 0;
    uint32_t m_ulExpectedLength = 0;
    uint8_t m_ucSlaveAddress = 0;
    CRITICAL_SECTION m_Lock;
    // Runs the transfers of the links under m_Lock, those of many threads back to back.
    TransactionCombiner m_Transactions{m_Lock};
};
