#include "comm/zeb20_modbus_base.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "comm/rtu_frame.h"
#include "core/trace_log.h"

namespace
{

constexpr uint16_t MODULE_STATE_REGISTER = 101;
constexpr int16_t MODULE_STATE_COUNT = 24;

// The identity block, relative to the start of a module's window.
constexpr uint16_t ID_DESCRIPTION = 0;
constexpr int16_t ID_DESCRIPTION_COUNT = 15;
constexpr uint16_t ID_SERIAL_NUMBER = 20;
constexpr int16_t ID_SERIAL_NUMBER_COUNT = 10;
constexpr uint16_t ID_DATE_CODE = 30;
constexpr int16_t ID_DATE_CODE_COUNT = 5;
constexpr uint16_t ID_FIRMWARE_REVISION = 35;
constexpr int16_t ID_FIRMWARE_REVISION_COUNT = 5;
constexpr uint16_t ID_INPUT_COUNT = 40;
constexpr uint16_t ID_OUTPUT_COUNT = 41;

struct ModelName
{
    ModuleTypeT type;
    std::string_view text;
};

constexpr std::array<ModelName, 16> MODEL_NAMES{{
    {eZEB20_LNK4, "ZEB20-LNK4"},
    {eZEB20_HGB, "ZEB20-HGB"},
    {eZEB20_HGW, "ZEB20-HGW"},
    {eZEB20_UQ, "ZEB20-UQ"},
    {eZEB20_XEP, "ZEB20-XEP"},
    {eZEB20_XER, "ZEB20-XER"},
    {eZEB20_BNZ, "ZEB20-BNZ"},
    {eZEB20_BNZT, "ZEB20-BNZT"},
    {eZEB20_WPT75, "ZEB20-WPT75"},
    {eZEB20_LNK2, "ZEB20-LNK2"},
    {eZEB20_KRB, "ZEB20-KRB"},
    {eZEB20_UY, "ZEB20-UY"},
    {eZEB20_KRW, "ZEB20-KRW"},
    {eZEB20_PHGB, "ZEB20-PHGB"},
    {eZEB20_XEGL, "ZEB20-XEGL"},
    {eZEB20_XEF, "ZEB20-XEF"},
}};

uint8_t LowByte(uint16_t value)
{
    return static_cast<uint8_t>(value & 0xFF);
}

// Uses of serial number, date code and firmware revision end at their first zero byte, so the
// record keeps only that part.
std::string CutAtZero(std::string text)
{
    const size_t zero = text.find('\0');
    if (zero != std::string::npos)
    {
        text.resize(zero);
    }
    return text;
}

uint16_t FirstLowByte(const std::vector<uint16_t>& registers)
{
    return registers.empty() ? 0 : LowByte(registers[0]);
}

// The model text: registers holding 0x0000, 0x0020 or 0xFFFF are padding and skipped. It is kept
// whole, a zero low byte included, since the type lookup compares the whole text.
std::string DecodeDescription(const std::vector<uint16_t>& registers)
{
    std::string text;
    for (const uint16_t value : registers)
    {
        if (value != 0x0000 && value != 0x0020 && value != 0xFFFF)
        {
            text += static_cast<char>(LowByte(value));
        }
    }
    return text;
}

std::string DecodeText(const std::vector<uint16_t>& registers)
{
    std::string text;
    for (const uint16_t value : registers)
    {
        text += static_cast<char>(LowByte(value));
    }
    return CutAtZero(std::move(text));
}

void Trace(LPCWSTR text)
{
    GetTraceLog().TraceInfo(TRACE_NAME, text);
}

} // namespace

ModuleTypeT GetModuleTypeFromName(const ModuleInfoT& module)
{
    for (const ModelName& model : MODEL_NAMES)
    {
        if (module.usDevDescription == model.text)
        {
            return model.type;
        }
    }
    return eZEB20_Unknown;
}

CZEB20ModbusBase::CZEB20ModbusBase()
{
    InitializeCriticalSection(&m_Lock);
}

CZEB20ModbusBase::~CZEB20ModbusBase()
{
    DeleteCriticalSection(&m_Lock);
}

bool CZEB20ModbusBase::Open()
{
    return false;
}

bool CZEB20ModbusBase::Close()
{
    return false;
}

bool CZEB20ModbusBase::Reconnect()
{
    return false;
}

ResultT CZEB20ModbusBase::GetModuleData(ModuleInfoT& module, uint16_t usStartAddress)
{
    Trace(FormatTraceText(L"CZEB20ModbusBase::GetModuleData, Startaddress = %u", unsigned{usStartAddress}));
    module.usPosition = usStartAddress / MODULE_WINDOW_SIZE;
    module.usStartAddress = usStartAddress;
    module.usDevDescription.clear();
    module.strSerialNr.clear();
    module.strDataCode.clear();
    module.strFirmRev.clear();
    module.usInputNum = 0;
    module.usOutputNum = 0;

    std::vector<uint16_t> registers;
    ResultT result = ReadInputRegisters(usStartAddress + ID_DESCRIPTION, ID_DESCRIPTION_COUNT, registers);
    Trace(FormatTraceText(L"CZEB20ModbusBase::GetModuleData, Read the Device Description, lState.State = %i",
                          static_cast<int>(result.State)));
    if (result.State != RESULT_OK)
    {
        return result;
    }
    module.usDevDescription = DecodeDescription(registers);
    Trace(FormatTraceText(L"CZEB20ModbusBase::GetModuleData, module->usDevDescription = %hs",
                          module.usDevDescription.c_str()));
    module.eModuleType = GetModuleTypeFromName(module);
    Trace(FormatTraceText(L"CZEB20ModbusBase::GetModuleData, module->eModuleType = %i",
                          static_cast<int>(module.eModuleType)));

    result = ReadInputRegisters(usStartAddress + ID_SERIAL_NUMBER, ID_SERIAL_NUMBER_COUNT, registers);
    Trace(FormatTraceText(L"CZEB20ModbusBase::GetModuleData, Read the Serial Number, lState.State = %i",
                          static_cast<int>(result.State)));
    if (result.State != RESULT_OK)
    {
        return result;
    }
    module.strSerialNr = DecodeText(registers);
    Trace(FormatTraceText(L"CZEB20ModbusBase::GetModuleData, module->strSerialNr = %hs",
                          module.strSerialNr.c_str()));

    result = ReadInputRegisters(usStartAddress + ID_DATE_CODE, ID_DATE_CODE_COUNT, registers);
    Trace(FormatTraceText(L"CZEB20ModbusBase::GetModuleData, Read the Data Code, lState.State = %i",
                          static_cast<int>(result.State)));
    if (result.State != RESULT_OK)
    {
        return result;
    }
    module.strDataCode = DecodeText(registers);
    Trace(FormatTraceText(L"CZEB20ModbusBase::GetModuleData, module->strDataCode = %hs",
                          module.strDataCode.c_str()));

    result = ReadInputRegisters(usStartAddress + ID_FIRMWARE_REVISION, ID_FIRMWARE_REVISION_COUNT, registers);
    Trace(FormatTraceText(L"CZEB20ModbusBase::GetModuleData, Read the Firmware Revision, lState.State = %i",
                          static_cast<int>(result.State)));
    if (result.State != RESULT_OK)
    {
        return result;
    }
    module.strFirmRev = DecodeText(registers);
    Trace(FormatTraceText(L"CZEB20ModbusBase::GetModuleData, module->strFirmRev = %hs",
                          module.strFirmRev.c_str()));

    result = ReadInputRegisters(usStartAddress + ID_INPUT_COUNT, 1, registers);
    Trace(FormatTraceText(L"CZEB20ModbusBase::GetModuleData, Read the number of Inputs, lState.State = %i",
                          static_cast<int>(result.State)));
    if (result.State != RESULT_OK)
    {
        return result;
    }
    module.usInputNum = FirstLowByte(registers);
    Trace(FormatTraceText(L"CZEB20ModbusBase::GetModuleData, module->usInputNum = %u",
                          unsigned{module.usInputNum}));

    result = ReadInputRegisters(usStartAddress + ID_OUTPUT_COUNT, 1, registers);
    Trace(FormatTraceText(L"CZEB20ModbusBase::GetModuleData, Read the number of Outputs, lState.State = %i",
                          static_cast<int>(result.State)));
    if (result.State != RESULT_OK)
    {
        return result;
    }
    module.usOutputNum = FirstLowByte(registers);
    Trace(FormatTraceText(L"CZEB20ModbusBase::GetModuleData, module->usOutputNum = %u",
                          unsigned{module.usOutputNum}));
    return ResultOk();
}

ResultT CZEB20ModbusBase::ReadModuleStateRegisters(std::vector<uint16_t>& values)
{
    return ReadInputRegisters(MODULE_STATE_REGISTER, MODULE_STATE_COUNT, values);
}

ResultT CZEB20ModbusBase::ReadInputRegisters(uint16_t, int16_t, std::vector<uint16_t>&)
{
    return ResultOk();
}

ResultT CZEB20ModbusBase::WriteMultipleRegisters(uint16_t, int16_t, const std::vector<uint16_t>&)
{
    return ResultOk();
}

ResultT CZEB20ModbusBase::WriteSingleRegister(uint16_t, uint16_t)
{
    return ResultOk();
}

uint16_t CZEB20ModbusBase::CalcCrc16(const uint8_t* bytes, uint32_t length)
{
    return rtu::CalcCrc16(std::span<const uint8_t>(bytes, length));
}

void CZEB20ModbusBase::BuildReadInputRegistersFrame(uint16_t usAddress, int16_t sCount,
                                                    uint8_t (&frame)[8]) const
{
    rtu::BuildReadInputRegistersFrame(m_ucSlaveAddress, usAddress, static_cast<uint8_t>(sCount), frame);
}

void CZEB20ModbusBase::BuildWriteSingleRegisterFrame(uint16_t usAddress, uint16_t usValue,
                                                     uint8_t (&frame)[8]) const
{
    rtu::BuildWriteSingleRegisterFrame(m_ucSlaveAddress, usAddress, usValue, frame);
}

uint32_t CZEB20ModbusBase::BuildWriteMultipleRegistersFrame(uint16_t usAddress, int16_t sCount,
                                                            const std::vector<uint16_t>& values,
                                                            std::vector<uint8_t>& frame) const
{
    rtu::BuildWriteMultipleRegistersFrame(
        m_ucSlaveAddress, usAddress, std::span<const uint16_t>(values).first(static_cast<size_t>(sCount)),
        frame);
    return static_cast<uint32_t>(frame.size());
}

std::span<const uint8_t> CZEB20ModbusBase::ReceivedBytes() const
{
    return std::span<const uint8_t>(m_RxBuffer).first(std::min<size_t>(m_ulBytesRead, sizeof m_RxBuffer));
}

bool CZEB20ModbusBase::CheckReplyCrc() const
{
    return rtu::CheckReplyCrc(ReceivedBytes(), m_ulExpectedLength);
}

bool CZEB20ModbusBase::DecodeRegisterReply(std::vector<uint16_t>& values, int16_t sCount) const
{
    return sCount >= 0 && rtu::DecodeRegisterReply(ReceivedBytes(), static_cast<size_t>(sCount), values);
}
