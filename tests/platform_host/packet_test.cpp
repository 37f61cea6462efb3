// Packets: direction, data format, and the sensor range that a user chose.
#include <vector>

#include "host/qel_document.h"
#include "test_nodes.h"

namespace
{
constexpr BYTE kNoValue[] = {0xFF, 0x07};
constexpr ET_SENSOR_MODE kModeA = 0x4010005;
constexpr ET_SENSOR_MODE kModeB = 0x5010005;

class PacketTest : public TempDirTest
{
protected:
    // A configuration file with one system > device > packet; returns the packet.
    CPacket* Build()
    {
        QelDocument::CreateEmpty(Path("c.xml").string(), kPluginId);
        EXPECT_EQ(m_Config.Load(File().c_str(), kPluginId), 0);
        auto* system = static_cast<CQelNode*>(m_Config.AddSystem(NodeKindSystem, 3));
        auto* device = static_cast<CQelNode*>(system->AddChildNode(NodeKindDevice, 1));
        return static_cast<CPacket*>(device->AddChildNode(NodeKindPacket, 1));
    }

    CPacket* Reload(TestConfiguration& config)
    {
        EXPECT_EQ(config.Load(File().c_str(), kPluginId), 0);
        return static_cast<CPacket*>(config.GetChildNode(0)->GetChildNode(0)->GetChildNode(0));
    }

    std::wstring File() const { return Wide(Path("c.xml")); }

    TestConfiguration m_Config;
};

std::vector<BYTE> NoValueOf(const CPacketDataFormat& format)
{
    const BYTE* bytes = format.GetNoValueValue();
    return {bytes, bytes + format.GetNoValueValueSize()};
}

TEST_F(PacketTest, DataFormatAndDirectionSurviveTheFile)
{
    CPacket* packet = Build();
    EXPECT_EQ(packet->GetDataDirection(), 0);
    ASSERT_EQ(packet->SetDataDirection(DataDirectionOutput), 0);
    EXPECT_LT(packet->SetDataDirection(2), 0);
    ASSERT_EQ(packet->GetDataFormatInfo()->SetBinaryRange(-4095, 4095), 0);
    ASSERT_EQ(packet->SetDataFormat(4, kNoValue, 2, kModeA, -10.0, 10.0, L"V"), 0);
    ASSERT_EQ(m_Config.Save(File().c_str()), 0);

    TestConfiguration loaded;
    CPacket* read = Reload(loaded);
    EXPECT_EQ(read->GetDataDirection(), DataDirectionOutput);
    const CPacketDataFormat& format = *read->GetDataFormatInfo();
    EXPECT_EQ(format.GetDataType(), 4u);
    EXPECT_EQ(format.GetBinaryMin(), -4095.0);
    EXPECT_EQ(format.GetBinaryMax(), 4095.0);
    EXPECT_EQ(format.GetPhysicalMin(), -10.0);
    EXPECT_EQ(format.GetPhysicalMax(), 10.0);
    EXPECT_STREQ(format.GetPhysicalUnit(), L"V");
    EXPECT_EQ(format.GetSensorMin(), -10.0);
    EXPECT_EQ(format.GetSensorMax(), 10.0);
    EXPECT_EQ(format.GetSensorMode(), kModeA);
    EXPECT_EQ(NoValueOf(format), (std::vector<BYTE>{0xFF, 0x07}));
}

TEST_F(PacketTest, SetDataFormatKeepsTheSensorRangeThatTheUserChose)
{
    CPacket* packet = Build();
    ASSERT_EQ(packet->SetDataFormat(4, kNoValue, 2, kModeA, -10.0, 10.0, L"V"), 0);
    const DWORD id = packet->GetId();
    ASSERT_EQ(m_Config.Save(File().c_str()), 0);

    // Before the user chooses, a new format moves the sensor range along.
    {
        TestConfiguration loaded;
        CPacket* read = Reload(loaded);
        ASSERT_EQ(read->SetDataFormat(4, nullptr, 0, kModeB, 0.0, 20.0, L"mA"), 0);
        EXPECT_EQ(read->GetDataFormatInfo()->GetSensorMin(), 0.0);
        EXPECT_EQ(read->GetDataFormatInfo()->GetSensorMax(), 20.0);
        EXPECT_EQ(read->GetDataFormatInfo()->GetSensorMode(), kModeB);
        EXPECT_EQ(read->GetDataFormatInfo()->GetNoValueValueSize(), 0u);
    }

    QelDocument document;
    document.Open(Path("c.xml").string());
    document.SetSensorRange(id, -0.1, 0.1);
    document.Save(Path("c.xml").string());

    TestConfiguration loaded;
    CPacket* read = Reload(loaded);
    EXPECT_EQ(read->GetDataFormatInfo()->GetSensorMin(), -0.1);
    ASSERT_EQ(read->SetDataFormat(5, kNoValue, 1, kModeB, -1.0, 1.0, L"mV"), 0);
    const CPacketDataFormat& format = *read->GetDataFormatInfo();
    EXPECT_EQ(format.GetSensorMin(), -0.1);
    EXPECT_EQ(format.GetSensorMax(), 0.1);
    // The sensor mode belongs to the format, not to the user's range.
    EXPECT_EQ(format.GetSensorMode(), kModeB);
    EXPECT_EQ(format.GetPhysicalMin(), -1.0);
    EXPECT_EQ(format.GetPhysicalMax(), 1.0);
    EXPECT_STREQ(format.GetPhysicalUnit(), L"mV");
    EXPECT_EQ(format.GetDataType(), 5u);
    EXPECT_EQ(NoValueOf(format), (std::vector<BYTE>{0xFF}));

    // The choice stays with the file across a save by the plug-in.
    ASSERT_EQ(loaded.Save(File().c_str()), 0);
    TestConfiguration again;
    EXPECT_EQ(Reload(again)->GetDataFormatInfo()->GetSensorMax(), 0.1);
}

TEST(Packet, NoValueBytesWithoutAPointerAreRefused)
{
    TestPacket packet;
    EXPECT_LT(packet.SetDataFormat(4, nullptr, 2, kModeA, 0.0, 1.0, L"V"), 0);
    EXPECT_EQ(packet.GetDataFormatInfo()->GetPhysicalMax(), 0.0);
    EXPECT_EQ(packet.IsChannel(), TRUE);
    EXPECT_EQ(packet.IsQelNode(), TRUE);
}
} // namespace
