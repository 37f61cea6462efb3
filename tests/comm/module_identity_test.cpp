// The identity block read of the transport base and the module types by model text.
#include "comm/zeb20_modbus_base.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/trace_log.h"
#include "host/qel_settings.h"
#include "tests/support/scratch_directory.h"

namespace
{

struct Read
{
    uint16_t address;
    int16_t count;
    bool operator==(const Read&) const = default;
};

// Serves function 4 from a register map; a read at failAddress fails like a serial-link failure.
class IdentityTransport : public CZEB20ModbusBase
{
public:
    ResultT ReadInputRegisters(uint16_t address, int16_t count, std::vector<uint16_t>& values) override
    {
        reads.push_back({address, count});
        if (failAddress == address)
        {
            return MakeResult(RESULT_MODBUS_ERROR, 0);
        }
        values.clear();
        for (int16_t i = 0; i < count; ++i)
        {
            values.push_back(registers[static_cast<uint16_t>(address + i)]);
        }
        return ResultOk();
    }

    // One register per character, low byte, from `address` on.
    void Put(uint16_t address, const std::string& text)
    {
        for (const char c : text)
        {
            registers[address++] = static_cast<uint8_t>(c);
        }
    }

    std::map<uint16_t, uint16_t> registers;
    std::vector<Read> reads;
    std::optional<uint16_t> failAddress;
};

TEST(GetModuleData, ReadsTheWholeIdentityBlock)
{
    IdentityTransport transport;
    const uint16_t s = 48000;
    transport.Put(s, "ZEB20-LNK4");
    transport.registers[s + 10] = 0x0020;
    transport.registers[s + 11] = 0x0000;
    transport.Put(s + 20, "SN12345678");
    transport.Put(s + 30, "2419A");
    transport.Put(s + 35, "V1.07");
    transport.registers[s + 40] = 0x1208; // the high byte is ignored
    transport.registers[s + 41] = 0xFF04;

    ModuleInfoT module;
    module.eConnectionKind = CONNECTION_KIND_USB;
    module.usSystemNumber = 3;
    ASSERT_EQ(transport.GetModuleData(module, s), ResultOk());

    EXPECT_EQ(module.usPosition, 24);
    EXPECT_EQ(module.usStartAddress, s);
    EXPECT_EQ(module.usDevDescription, "ZEB20-LNK4");
    EXPECT_EQ(module.eModuleType, eZEB20_LNK4);
    EXPECT_EQ(module.strSerialNr, "SN12345678");
    EXPECT_EQ(module.strDataCode, "2419A");
    EXPECT_EQ(module.strFirmRev, "V1.07");
    EXPECT_EQ(module.usInputNum, 8);
    EXPECT_EQ(module.usOutputNum, 4);
    EXPECT_EQ(module.eConnectionKind, CONNECTION_KIND_USB);
    EXPECT_EQ(module.usSystemNumber, 3);
    const std::vector<Read> expected{{48000, 15}, {48020, 10}, {48030, 5},
                                     {48035, 5},  {48040, 1},  {48041, 1}};
    EXPECT_EQ(transport.reads, expected);
}

TEST(GetModuleData, DescriptionSkipsPaddingRegistersOnly)
{
    IdentityTransport transport;
    // "ZE B" with a 0x0020 and a 0xFFFF register inside, then 0x4120: a blank that counts.
    const uint16_t description[15] = {'Z', 'E',    0x0020, 'B',    0xFFFF, 0x4120, '2',   0x0000,
                                      '0', 0x0000, 0x0020, 0xFFFF, 0x0000, 0x0000, 0x0000};
    for (uint16_t i = 0; i < 15; ++i)
    {
        transport.registers[i] = description[i];
    }
    ModuleInfoT module;
    ASSERT_EQ(transport.GetModuleData(module, 0), ResultOk());
    EXPECT_EQ(module.usDevDescription, "ZEB 20");
    EXPECT_EQ(module.eModuleType, eZEB20_Unknown);
    EXPECT_EQ(module.usPosition, 0);
}

TEST(GetModuleData, FifteenBlankRegistersGiveAnEmptyDescription)
{
    IdentityTransport transport;
    for (uint16_t i = 0; i < 15; ++i)
    {
        transport.registers[2001 + i] = 0xFFFF;
    }
    ModuleInfoT module;
    module.eModuleType = eZEB20_BNZ;
    ASSERT_EQ(transport.GetModuleData(module, 2001), ResultOk());
    EXPECT_EQ(module.usDevDescription, "");
    EXPECT_EQ(module.eModuleType, eZEB20_Unknown);
    EXPECT_EQ(module.usPosition, 1);
}

TEST(GetModuleData, OnlyTheModelTextKeepsItsZeroBytes)
{
    IdentityTransport transport;
    // A register 0x4100 (low byte 0) after each text's first characters.
    for (const uint16_t start : {0, 20, 30, 35})
    {
        transport.Put(start, start == 0 ? "ZEB20-UY" : "AB");
        const uint16_t zero = start == 0 ? 8 : 2;
        transport.registers[static_cast<uint16_t>(start + zero)] = 0x4100;
        transport.Put(static_cast<uint16_t>(start + zero + 1), "C");
    }
    ModuleInfoT module;
    ASSERT_EQ(transport.GetModuleData(module, 0), ResultOk());
    EXPECT_EQ(module.usDevDescription, std::string("ZEB20-UY\0C", 10));
    EXPECT_EQ(module.eModuleType, eZEB20_Unknown);
    EXPECT_EQ(module.strSerialNr, "AB");
    EXPECT_EQ(module.strDataCode, "AB");
    EXPECT_EQ(module.strFirmRev, "AB");
}

TEST(GetModuleData, FailedSerialNumberReadKeepsTheDescription)
{
    IdentityTransport transport;
    transport.Put(2000, "ZEB20-BNZ");
    transport.Put(2020, "SN");
    transport.failAddress = 2020;
    ModuleInfoT module;
    module.strSerialNr = "old";
    module.strFirmRev = "old";
    module.usInputNum = 9;

    EXPECT_EQ(transport.GetModuleData(module, 2000), MakeResult(RESULT_MODBUS_ERROR, 0));
    EXPECT_EQ(module.usDevDescription, "ZEB20-BNZ");
    EXPECT_EQ(module.eModuleType, eZEB20_BNZ);
    EXPECT_EQ(module.strSerialNr, "");
    EXPECT_EQ(module.strDataCode, "");
    EXPECT_EQ(module.strFirmRev, "");
    EXPECT_EQ(module.usInputNum, 0);
    EXPECT_EQ(module.usOutputNum, 0);
    EXPECT_EQ(transport.reads.size(), 2u);
}

TEST(GetModuleData, FailedDescriptionReadLeavesTheTypeAlone)
{
    IdentityTransport transport;
    transport.failAddress = 0;
    ModuleInfoT module;
    module.eModuleType = eZEB20_XEF;
    EXPECT_EQ(transport.GetModuleData(module, 0), MakeResult(RESULT_MODBUS_ERROR, 0));
    EXPECT_EQ(module.eModuleType, eZEB20_XEF);
    EXPECT_EQ(module.usDevDescription, "");
    EXPECT_EQ(transport.reads.size(), 1u);
}

// The texts of the plug-in's information lines in the host trace file, from `skip` lines on.
std::vector<std::string> TracedTexts(const std::string& path, size_t skip)
{
    const std::string marker = "NAME: KorvantisZEB INFO: ";
    std::ifstream file(path);
    std::vector<std::string> texts;
    for (std::string line; std::getline(file, line);)
    {
        const size_t at = line.find(marker);
        if (at != std::string::npos)
        {
            texts.push_back(line.substr(at + marker.size()));
        }
    }
    texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(std::min(skip, texts.size())));
    return texts;
}

TEST(GetModuleData, TracesEveryStep)
{
    const ScratchDirectory files("identity-trace");
    const std::string path = files.File("trace.log");
    ASSERT_TRUE(QelSetTraceFile(path));
    GetTraceLog().SetSourceName(TRACE_NAME);

    IdentityTransport transport;
    transport.Put(2000, "ZEB20-HGB");
    transport.Put(2020, "SN7");
    transport.Put(2030, "2419A");
    transport.Put(2035, "V1.07");
    transport.registers[2040] = 8;
    ModuleInfoT module;
    ASSERT_EQ(transport.GetModuleData(module, 2000), ResultOk());
    const std::string p = "CZEB20ModbusBase::GetModuleData, ";
    EXPECT_EQ(TracedTexts(path, 0), (std::vector<std::string>{
                                        p + "Startaddress = 2000",
                                        p + "Read the Device Description, lState.State = 0",
                                        p + "module->usDevDescription = ZEB20-HGB",
                                        p + "module->eModuleType = 2",
                                        p + "Read the Serial Number, lState.State = 0",
                                        p + "module->strSerialNr = SN7",
                                        p + "Read the Data Code, lState.State = 0",
                                        p + "module->strDataCode = 2419A",
                                        p + "Read the Firmware Revision, lState.State = 0",
                                        p + "module->strFirmRev = V1.07",
                                        p + "Read the number of Inputs, lState.State = 0",
                                        p + "module->usInputNum = 8",
                                        p + "Read the number of Outputs, lState.State = 0",
                                        p + "module->usOutputNum = 0",
                                    }));

    transport.failAddress = 2020;
    EXPECT_EQ(transport.GetModuleData(module, 2000), MakeResult(RESULT_MODBUS_ERROR, 0));
    EXPECT_EQ(TracedTexts(path, 14), (std::vector<std::string>{
                                         p + "Startaddress = 2000",
                                         p + "Read the Device Description, lState.State = 0",
                                         p + "module->usDevDescription = ZEB20-HGB",
                                         p + "module->eModuleType = 2",
                                         p + "Read the Serial Number, lState.State = 7",
                                     }));
    QelSetTraceFile("");
}

TEST(ReadModuleStateRegisters, ReadsRegisters101To124OfWindowZero)
{
    IdentityTransport transport;
    transport.registers[101] = 7;
    transport.registers[124] = 9;
    std::vector<uint16_t> states;
    ASSERT_EQ(transport.ReadModuleStateRegisters(states), ResultOk());
    EXPECT_EQ(transport.reads, (std::vector<Read>{{101, 24}}));
    ASSERT_EQ(states.size(), 24u);
    EXPECT_EQ(states.front(), 7);
    EXPECT_EQ(states.back(), 9);
}

TEST(GetModuleTypeFromName, EveryModelTextAndNearMisses)
{
    const std::pair<const char*, uint32_t> cases[] = {
        {"ZEB20-LNK4", 1},  {"ZEB20-HGB", 2},  {"ZEB20-HGW", 3},   {"ZEB20-UQ", 4},    {"ZEB20-XEP", 5},
        {"ZEB20-XER", 6},   {"ZEB20-BNZ", 7},  {"ZEB20-BNZT", 8},  {"ZEB20-WPT75", 9}, {"ZEB20-LNK2", 10},
        {"ZEB20-KRB", 11},  {"ZEB20-UY", 12},  {"ZEB20-KRW", 13},  {"ZEB20-PHGB", 14}, {"ZEB20-XEGL", 15},
        {"ZEB20-XEF", 16},  {"zeb20-lnk4", 0}, {"ZEB20-LNK4X", 0}, {"ZEB20-LNK", 0},   {" ZEB20-UQ", 0},
        {"ZEB20-BNZT ", 0}, {"", 0},
    };
    for (const auto& [text, type] : cases)
    {
        ModuleInfoT module;
        module.usDevDescription = text;
        EXPECT_EQ(GetModuleTypeFromName(module), type) << text;
    }
}

} // namespace
