// Loading, saving and clearing configurations: ids, order, kept nodes, refused files.
#include <chrono>
#include <vector>

#include "host/qel_document.h"
#include "host/qel_node_data.h"
#include "test_nodes.h"

namespace
{
class ConfigurationTest : public TempDirTest
{
protected:
    std::wstring NewFile(const std::string& name)
    {
        QelDocument::CreateEmpty(Path(name).string(), kPluginId);
        return Wide(Path(name));
    }
};

std::vector<std::wstring> ChildNames(CNode& node)
{
    std::vector<std::wstring> names;
    for (WORD i = 0; i < node.GetChildNodeCount(); ++i)
    {
        names.emplace_back(node.GetChildNode(i)->GetName());
    }
    return names;
}

TEST_F(ConfigurationTest, SaveAndLoadKeepIdsOrderAndNodeFields)
{
    const std::wstring file = NewFile("a.xml");
    TestConfiguration config;
    ASSERT_EQ(config.Load(file.c_str(), kPluginId), 0);
    auto* system = static_cast<CQelNode*>(config.AddSystem(NodeKindSystem, 3));
    ASSERT_NE(system, nullptr);
    system->SetName(L"sys");
    system->SetComment(L"a comment");
    system->SetStatus(2, L"a status");
    system->SetSampleRate(12.5, 3);
    auto* second = static_cast<CQelNode*>(system->AddChildNode(NodeKindDevice, 1));
    auto* first = static_cast<CQelNode*>(system->AddChildNode(NodeKindDevice, 1));
    second->SetName(L"d-second");
    first->SetName(L"d-first");
    for (const wchar_t* name : {L"p0", L"p1", L"p2"})
    {
        second->AddChildNode(NodeKindPacket, 1)->SetName(name);
    }
    EXPECT_EQ(system->GetId(), 1u);
    EXPECT_EQ(second->GetId(), 2u);
    EXPECT_EQ(first->GetId(), 3u);
    ASSERT_EQ(config.Save(file.c_str()), 0);

    TestConfiguration loaded;
    ASSERT_EQ(loaded.Load(file.c_str(), kPluginId), 0);
    ASSERT_EQ(loaded.GetChildNodeCount(), 1);
    auto* sys = dynamic_cast<TestSystem*>(loaded.GetChildNode(0));
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->GetId(), 1u);
    EXPECT_EQ(sys->GetType(), NodeKindSystem);
    EXPECT_EQ(sys->GetUserType(), 3);
    EXPECT_STREQ(sys->GetName(), L"sys");
    EXPECT_STREQ(sys->GetComment(), L"a comment");
    EXPECT_EQ(sys->GetStatusLevel(), 2);
    EXPECT_STREQ(sys->GetStatusText(), L"a status");
    EXPECT_EQ(sys->GetSampleRate(), 12.5);
    EXPECT_EQ(sys->Data().fields.sampleRateFlag, 3);
    EXPECT_EQ(sys->GetParent(), &loaded);
    EXPECT_EQ(ChildNames(*sys), (std::vector<std::wstring>{L"d-second", L"d-first"}));
    CNode* device = sys->GetChildNode(0);
    EXPECT_EQ(device->GetId(), 2u);
    EXPECT_EQ(sys->GetChildNode(1)->GetId(), 3u);
    EXPECT_EQ(ChildNames(*device), (std::vector<std::wstring>{L"p0", L"p1", L"p2"}));
    EXPECT_EQ(device->GetChildNode(2)->GetId(), 6u);
    EXPECT_EQ(device->GetChildNode(3), nullptr);
    EXPECT_TRUE(device->GetChildNode(0)->IsChannel());

    // A node added after the load gets the largest stored id + 1.
    EXPECT_EQ(sys->AddChildNode(NodeKindDevice, 1)->GetId(), 7u);
}

TEST_F(ConfigurationTest, ParametersAreReadAfterBaseDataAndBeforeChildren)
{
    WriteFileBytes(Path("p.xml"),
                   R"(<qelConfiguration format="1" identifier="7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8">
  <node id="40" kind="16" userType="3" name="s">
    <parameter name="baudrate" type="VT_I2" value="9"/>
    <node id="41" kind="20" userType="1"/>
  </node>
</qelConfiguration>)");
    TestConfiguration config;
    ASSERT_EQ(config.Load(Wide(Path("p.xml")).c_str(), kPluginId), 0);
    auto* system = dynamic_cast<TestSystem*>(config.GetChildNode(0));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->baudrate, 9);
    EXPECT_EQ(system->idWhenRead, 40u);
    EXPECT_EQ(system->childrenWhenRead, 0);
    EXPECT_EQ(system->GetChildNodeCount(), 1);
}

TEST_F(ConfigurationTest, NodeWithoutObjectIsKeptInItsPlace)
{
    WriteFileBytes(Path("k.xml"),
                   R"(<qelConfiguration format="1" identifier="7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8">
  <node id="1" kind="16" userType="3" name="first"/>
  <node id="2" kind="16" userType="9" name="unknown" comment="kept">
    <parameter name="x" type="VT_BSTR" value="a&lt;b"/>
    <node id="50" kind="20" userType="1" name="inner" active="false"/>
  </node>
  <node id="3" kind="16" userType="3" name="last"/>
</qelConfiguration>)");
    const std::wstring file = Wide(Path("k.xml"));
    TestConfiguration config;
    ASSERT_EQ(config.Load(file.c_str(), kPluginId), 0);
    EXPECT_EQ(ChildNames(config), (std::vector<std::wstring>{L"first", L"last"}));
    EXPECT_EQ(config.AddSystem(NodeKindSystem, 3)->GetId(), 51u);
    ASSERT_EQ(config.Save(file.c_str()), 0);

    QelDocument document;
    document.Open(Path("k.xml").string());
    const QelDocumentNode tree = document.Tree();
    ASSERT_EQ(tree.children.size(), 4u);
    std::vector<DWORD> ids;
    for (const QelDocumentNode& child : tree.children)
    {
        ids.push_back(child.fields.id);
    }
    EXPECT_EQ(ids, (std::vector<DWORD>{1, 2, 3, 51}));
    const QelDocumentNode& kept = tree.children[1];
    EXPECT_EQ(kept.fields.userType, 9);
    EXPECT_EQ(kept.fields.comment, L"kept");
    ASSERT_EQ(kept.fields.parameters.size(), 1u);
    EXPECT_EQ(kept.fields.parameters.front().text, L"a<b");
    ASSERT_EQ(kept.children.size(), 1u);
    EXPECT_EQ(kept.children[0].fields.id, 50u);
    EXPECT_FALSE(kept.children[0].fields.active);
}

struct RefusedCase
{
    const char* name;
    const char* contents; // null: no file
};

class RefusedFileTest : public ConfigurationTest, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedFileTest, LeavesTreeAndFileAsTheyWere)
{
    const std::wstring good = NewFile("good.xml");
    TestConfiguration config;
    ASSERT_EQ(config.Load(good.c_str(), kPluginId), 0);
    CNode* system = config.AddSystem(NodeKindSystem, 3);

    const std::filesystem::path bad = Path("bad.xml");
    if (GetParam().contents != nullptr)
    {
        WriteFileBytes(bad, GetParam().contents);
    }
    EXPECT_LT(config.Load(Wide(bad).c_str(), kPluginId), 0);
    EXPECT_EQ(config.GetChildNodeCount(), 1);
    EXPECT_EQ(config.GetChildNode(0), system);
    if (GetParam().contents != nullptr)
    {
        EXPECT_EQ(ReadFileBytes(bad), GetParam().contents);
    }
    else
    {
        EXPECT_FALSE(std::filesystem::exists(bad));
    }
}

constexpr RefusedCase kRefused[] = {
    {"Missing", nullptr},
    {"NotXml", "this is no XML"},
    {"Unterminated",
     R"(<qelConfiguration format="1" identifier="7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8"><node)"},
    {"Foreign", R"(<qelConfiguration format="1" identifier="OTHER-PLUGIN"/>)"},
    {"NoIdentifier", R"(<qelConfiguration format="1"/>)"},
    {"WrongRoot", R"(<configuration format="1" identifier="7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8"/>)"},
    {"UnknownFormat", R"(<qelConfiguration format="2" identifier="7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8"/>)"},
    {"DuplicateId", R"(<qelConfiguration format="1" identifier="7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8">
       <node id="4" kind="16" userType="3"><node id="4" kind="20" userType="1"/></node></qelConfiguration>)"},
    {"IdZero", R"(<qelConfiguration format="1" identifier="7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8">
       <node id="0" kind="16" userType="3"/></qelConfiguration>)"},
    {"KindTooLarge", R"(<qelConfiguration format="1" identifier="7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8">
       <node id="1" kind="65536" userType="3"/></qelConfiguration>)"},
    {"BadParameterValue", R"(<qelConfiguration format="1" identifier="7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8">
       <node id="1" kind="16" userType="3"><parameter name="p" type="VT_UI1" value="256"/></node></qelConfiguration>)"},
    {"UnknownParameterType",
     R"(<qelConfiguration format="1" identifier="7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8">
       <node id="1" kind="16" userType="3"><parameter name="p" type="VT_DATE" value="1"/></node></qelConfiguration>)"},
    {"BadNoValue", R"(<qelConfiguration format="1" identifier="7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8">
       <node id="1" kind="48" userType="1"><packet noValue="F"/></node></qelConfiguration>)"},
    {"UnknownElement", R"(<qelConfiguration format="1" identifier="7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8">
       <node id="1" kind="16" userType="3"><extra/></node></qelConfiguration>)"},
};

INSTANTIATE_TEST_SUITE_P(Files, RefusedFileTest, ::testing::ValuesIn(kRefused),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ConfigurationTest, ExceptionOfTheFactoryFailsTheLoadWithAnEmptyTree)
{
    WriteFileBytes(Path("x.xml"),
                   R"(<qelConfiguration format="1" identifier="7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8">
  <node id="1" kind="16" userType="3"/><node id="2" kind="16" userType="66"/>
</qelConfiguration>)");
    TestConfiguration config;
    g_LiveNodes = 0;
    EXPECT_LT(config.Load(Wide(Path("x.xml")).c_str(), kPluginId), 0);
    EXPECT_EQ(config.GetChildNodeCount(), 0);
    EXPECT_EQ(g_LiveNodes, 0);
}

TEST_F(ConfigurationTest, ClearDestroysEveryNode)
{
    const std::wstring file = NewFile("c.xml");
    TestConfiguration config;
    ASSERT_EQ(config.Load(file.c_str(), kPluginId), 0);
    g_LiveNodes = 0;
    auto* system = static_cast<CQelNode*>(config.AddSystem(NodeKindSystem, 3));
    system->AddChildNode(NodeKindDevice, 1)->SetName(L"d");
    static_cast<CQelNode*>(system->GetChildNode(0))->AddChildNode(NodeKindPacket, 1);
    ASSERT_EQ(g_LiveNodes, 3);
    config.Clear();
    EXPECT_EQ(g_LiveNodes, 0);
    EXPECT_EQ(config.GetChildNodeCount(), 0);
}

TEST_F(ConfigurationTest, NullFromTheFactoryAddsNothing)
{
    TestConfiguration config;
    EXPECT_EQ(config.AddSystem(NodeKindSystem, 5), nullptr);
    auto* system = static_cast<CQelNode*>(config.AddSystem(NodeKindSystem, 3));
    EXPECT_EQ(system->AddChildNode(NodeKindDevice, 2), nullptr);
    EXPECT_EQ(config.GetChildNodeCount(), 1);
    EXPECT_EQ(system->GetChildNodeCount(), 0);
    EXPECT_EQ(system->GetId(), 1u);
}

TEST_F(ConfigurationTest, SaveKeepsTheIdentifierAndLeavesNoTemporaryFile)
{
    const std::wstring file = NewFile("s.xml");
    TestConfiguration config;
    ASSERT_EQ(config.Load(file.c_str(), kPluginId), 0);
    config.SetStatus(1, L"No hardware detected on USB port:1");
    ASSERT_EQ(config.Save(file.c_str()), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_Dir), {}), 1);

    QelDocument document;
    document.Open(Path("s.xml").string());
    EXPECT_EQ(document.Identifier(), kPluginId);
    EXPECT_EQ(document.Tree().fields.statusText, L"No hardware detected on USB port:1");
    TestConfiguration loaded;
    EXPECT_LT(loaded.Load(file.c_str(), L"ANOTHER-PLUGIN"), 0);
}

TEST_F(ConfigurationTest, SaveFailsWithoutALoadOrWithoutADirectory)
{
    TestConfiguration config;
    EXPECT_LT(config.Save(Wide(Path("never.xml")).c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("never.xml")));
    ASSERT_EQ(config.Load(NewFile("n.xml").c_str(), kPluginId), 0);
    EXPECT_LT(config.Save(Wide(Path("missing-dir/n.xml")).c_str()), 0);
}

TEST_F(ConfigurationTest, LaterStatusReplacesTheEarlierOne)
{
    const std::wstring file = NewFile("st.xml");
    TestConfiguration config;
    ASSERT_EQ(config.Load(file.c_str(), kPluginId), 0);
    CNode* system = config.AddSystem(NodeKindSystem, 3);
    EXPECT_EQ(system->GetStatusLevel(), 0);
    system->SetStatus(1, L"first");
    system->SetStatus(3, L"second");
    ASSERT_EQ(config.Save(file.c_str()), 0);
    TestConfiguration loaded;
    ASSERT_EQ(loaded.Load(file.c_str(), kPluginId), 0);
    EXPECT_EQ(loaded.GetChildNode(0)->GetStatusLevel(), 3);
    EXPECT_STREQ(loaded.GetChildNode(0)->GetStatusText(), L"second");
}

TEST_F(ConfigurationTest, ValidAndActiveIsExactlyZeroOrOne)
{
    WriteFileBytes(Path("va.xml"),
                   R"(<qelConfiguration format="1" identifier="7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8">
  <node id="1" kind="16" userType="3"/>
  <node id="2" kind="16" userType="3" active="false"/>
  <node id="3" kind="16" userType="3" valid="false"/>
  <node id="4" kind="16" userType="3" active="false" valid="false"/>
  <node id="5" kind="16" userType="3" active="true" valid="true"/>
</qelConfiguration>)");
    TestConfiguration config;
    ASSERT_EQ(config.Load(Wide(Path("va.xml")).c_str(), kPluginId), 0);
    const BOOL expected[][3] = {{1, 1, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {1, 1, 1}};
    ASSERT_EQ(config.GetChildNodeCount(), 5);
    for (WORD i = 0; i < 5; ++i)
    {
        const CNode* node = config.GetChildNode(i);
        EXPECT_EQ(node->IsActive(), expected[i][0]) << i;
        EXPECT_EQ(node->IsValid(), expected[i][1]) << i;
        EXPECT_EQ(node->IsValidAndActive(), expected[i][2]) << i;
    }
}

TEST(HostLibrary, ExitLibraryNeedsAStartAndTimeStampsAreMicroseconds)
{
    EXPECT_EQ(CQelNode::ExitLibrary(), static_cast<QelResult>(0x8000FFFFu));
    EXPECT_EQ(CQelNode::InitLibrary(L"libqelhost.so"), 0);
    EXPECT_EQ(CQelNode::ExitLibrary(), 0);
    EXPECT_EQ(CQelNode::ExitLibrary(), static_cast<QelResult>(0x8000FFFFu));

    int64_t stamp = 0;
    CQelNode::GetTimeStamp(&stamp);
    const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    EXPECT_LE(stamp, now);
    EXPECT_GT(stamp, now - 5'000'000);
}
} // namespace

TEST_F(ConfigurationTest, NestingBeyondTheTreeIsRefusedWithoutRecursion)
{
    const std::wstring good = NewFile("good.xml");
    TestConfiguration config;
    ASSERT_EQ(config.Load(good.c_str(), kPluginId), 0);
    CNode* system = config.AddSystem(NodeKindSystem, 3);
    // Deep enough to overflow any stack that a walk of the file would recurse on.
    const std::string deep = NestedConfiguration(200000);
    WriteFileBytes(Path("deep.xml"), deep);
    EXPECT_LT(config.Load(Wide(Path("deep.xml")).c_str(), kPluginId), 0);
    EXPECT_EQ(config.GetChildNodeCount(), 1);
    EXPECT_EQ(config.GetChildNode(0), system);
    EXPECT_EQ(ReadFileBytes(Path("deep.xml")), deep);
}

TEST_F(ConfigurationTest, TheDeepestTreeLoadsSavesAndGrowsNoDeeper)
{
    WriteFileBytes(Path("max.xml"), NestedConfiguration(kQelMaxNodeDepth));
    const std::wstring file = Wide(Path("max.xml"));
    TestConfiguration config;
    ASSERT_EQ(config.Load(file.c_str(), kPluginId), 0);
    CNode* node = &config;
    for (unsigned depth = 1; depth <= kQelMaxNodeDepth; ++depth)
    {
        ASSERT_EQ(node->GetChildNodeCount(), 1) << depth;
        node = node->GetChildNode(0);
        EXPECT_EQ(node->GetId(), depth);
    }
    auto* deepest = static_cast<CQelNode*>(node);
    EXPECT_EQ(deepest->AddChildNode(NodeKindPacket, 2), nullptr);
    EXPECT_EQ(deepest->GetChildNodeCount(), 0);
    ASSERT_NE(static_cast<CQelNode*>(deepest->GetParent())->AddChildNode(NodeKindPacket, 2), nullptr);
    ASSERT_EQ(config.Save(file.c_str()), 0);
    TestConfiguration loaded;
    EXPECT_EQ(loaded.Load(file.c_str(), kPluginId), 0);

    WriteFileBytes(Path("over.xml"), NestedConfiguration(kQelMaxNodeDepth + 1));
    EXPECT_LT(loaded.Load(Wide(Path("over.xml")).c_str(), kPluginId), 0);
    EXPECT_EQ(loaded.GetChildNodeCount(), 1);
}
