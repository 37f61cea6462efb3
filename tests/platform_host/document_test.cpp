// The document API: what the host program's user edits, seen by the nodes after a load.
#include "host/qel_document.h"
#include "test_nodes.h"

namespace
{
class DocumentTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        WriteFileBytes(Path("d.xml"),
                       R"(<qelConfiguration format="1" identifier="7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8">
  <node id="1" kind="16" userType="3" name="sys">
    <parameter name="baudrate" type="VT_I2" value="7"/>
    <node id="2" kind="20" userType="1" name="dev">
      <node id="3" kind="48" userType="1" name="ch"><packet direction="1"/></node>
    </node>
  </node>
  <node id="4" kind="16" userType="3" name="dev"/>
</qelConfiguration>)");
        m_Document.Open(File());
    }

    std::string File() const { return Path("d.xml").string(); }

    TestSystem* LoadSystem()
    {
        m_Document.Save(File());
        EXPECT_EQ(m_Config.Load(Wide(Path("d.xml")).c_str(), kPluginId), 0);
        return dynamic_cast<TestSystem*>(m_Config.GetChildNode(0));
    }

    QelDocument m_Document;
    TestConfiguration m_Config;
};

TEST_F(DocumentTest, EditsReachTheNodes)
{
    m_Document.SetParameter(1, L"baudrate", L"0x0B", std::nullopt);
    m_Document.SetParameter(1, L"logEnable", L"true", VT_BOOL);
    m_Document.SetActive(2, false);
    m_Document.SetSampleRate(2, 250.0);
    TestSystem* system = LoadSystem();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->baudrate, 11);
    VARIANT flag{};
    flag.vt = VT_BOOL;
    ASSERT_EQ(system->ReadParameter(L"logEnable", flag), 0);
    EXPECT_EQ(flag.boolVal, VARIANT_TRUE);
    auto* device = static_cast<CQelNode*>(system->GetChildNode(0));
    EXPECT_EQ(device->IsValidAndActive(), FALSE);
    EXPECT_EQ(device->GetSampleRate(), 250.0);
    EXPECT_EQ(device->GetChildNode(0)->GetName(), std::wstring(L"ch"));
}

TEST_F(DocumentTest, RefusedEditsChangeNothing)
{
    const std::string before = ReadFileBytes(File());
    EXPECT_THROW(m_Document.SetParameter(1, L"baudrate", L"40000", std::nullopt), QelDocumentError);
    EXPECT_THROW(m_Document.SetParameter(1, L"baudrate", L"1", VT_UI4), QelDocumentError);
    EXPECT_THROW(m_Document.SetParameter(1, L"newOne", L"1", std::nullopt), QelDocumentError);
    EXPECT_THROW(m_Document.SetSensorRange(2, 0.0, 1.0), QelDocumentError);
    EXPECT_THROW(m_Document.SetActive(99, true), QelDocumentError);
    m_Document.Save(File());
    QelDocument reread;
    reread.Open(File());
    EXPECT_EQ(reread.Node(1).fields.parameters.front().integer, 7);
    EXPECT_EQ(reread.Node(2).fields.active, true);
}

TEST_F(DocumentTest, FindsNodesByNameInFileOrder)
{
    EXPECT_EQ(m_Document.FindByName(L"dev"), (std::vector<DWORD>{2, 4}));
    EXPECT_EQ(m_Document.FindByName(L"ch"), (std::vector<DWORD>{3}));
    EXPECT_TRUE(m_Document.FindByName(L"none").empty());
    EXPECT_TRUE(m_Document.Contains(3));
    EXPECT_FALSE(m_Document.Contains(5));
    EXPECT_EQ(m_Document.Node(3).fields.direction, DataDirectionInput);
}

TEST_F(DocumentTest, OpenRefusesABrokenFile)
{
    WriteFileBytes(Path("b.xml"), "<qelConfiguration");
    QelDocument document;
    EXPECT_THROW(document.Open(Path("b.xml").string()), QelDocumentError);
    EXPECT_THROW(document.Open(Path("absent.xml").string()), QelDocumentError);
}

TEST_F(DocumentTest, OpenRefusesAParameterOrPacketThatHoldsElements)
{
    for (const char* element :
         {R"(<parameter name="p" type="VT_I2" value="1">)", R"(<packet direction="1">)"})
    {
        SCOPED_TRACE(element);
        // Deep enough that removing the element recursively would overflow the stack.
        const std::string contents = ElementHoldingNestedElements(element, 200000);
        WriteFileBytes(Path("held.xml"), contents);
        QelDocument document;
        try
        {
            document.Open(Path("held.xml").string());
            document.SetParameter(1, L"q", L"2", VT_I2); // rewrites the node's own elements
            ADD_FAILURE() << "opened";
        }
        catch (const QelDocumentError& error)
        {
            EXPECT_NE(std::string(error.what()).find("holds something inside its"), std::string::npos)
                << error.what();
        }
        TestConfiguration config;
        EXPECT_LT(config.Load(Wide(Path("held.xml")).c_str(), kPluginId), 0);
        EXPECT_EQ(ReadFileBytes(Path("held.xml")), contents);
    }
}

TEST_F(DocumentTest, OpenRefusesNodesNestedTooDeep)
{
    WriteFileBytes(Path("deep.xml"), NestedConfiguration(100000));
    QelDocument document;
    try
    {
        document.Open(Path("deep.xml").string());
        ADD_FAILURE() << "opened";
    }
    catch (const QelDocumentError& error)
    {
        EXPECT_EQ(std::string(error.what()),
                  Path("deep.xml").string() +
                      ": node 9 lies 9 levels deep; nodes nest at most 8 levels deep");
    }
}
} // namespace
