// Parameters: every VARIANT type through the file, and the conversions on reading.
#include <cmath>
#include <cstring>
#include <limits>

#include "host/qel_document.h"
#include "test_nodes.h"

namespace
{
VARIANT Typed(VARTYPE type)
{
    VARIANT value{};
    value.vt = type;
    return value;
}

template <typename Member, typename Value>
VARIANT Make(VARTYPE type, Member VARIANT::*member, Value content)
{
    VARIANT value = Typed(type);
    value.*member = static_cast<Member>(content);
    return value;
}

// Same type and the same bits in the type's member (texts by content).
bool SameValue(const VARIANT& a, const VARIANT& b)
{
    if (a.vt != b.vt)
    {
        return false;
    }
    switch (a.vt)
    {
    case VT_I1:
    case VT_UI1:
        return a.bVal == b.bVal;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return a.uiVal == b.uiVal;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
        return a.ulVal == b.ulVal;
    case VT_R8:
        return std::memcmp(&a.dblVal, &b.dblVal, sizeof(double)) == 0;
    case VT_BSTR:
        return std::wcscmp(a.bstrVal, b.bstrVal) == 0;
    default:
        return false;
    }
}

class ParameterTest : public TempDirTest
{
protected:
    // A system under a loaded configuration, so that it can be saved.
    CQelNode* NewSystem()
    {
        QelDocument::CreateEmpty(Path("p.xml").string(), kPluginId);
        EXPECT_EQ(m_Config.Load(Wide(Path("p.xml")).c_str(), kPluginId), 0);
        return static_cast<CQelNode*>(m_Config.AddSystem(NodeKindSystem, 3));
    }

    CQelNode* SaveAndReload()
    {
        EXPECT_EQ(m_Config.Save(Wide(Path("p.xml")).c_str()), 0);
        EXPECT_EQ(m_Reloaded.Load(Wide(Path("p.xml")).c_str(), kPluginId), 0);
        return static_cast<CQelNode*>(m_Reloaded.GetChildNode(0));
    }

    TestConfiguration m_Config;
    TestConfiguration m_Reloaded;
};

TEST_F(ParameterTest, EveryTypeKeepsTypeAndValueThroughTheFile)
{
    wchar_t tricky[] = L" a \"<&>'\n\t\x00FC\x20AC\U0001D11E ";
    wchar_t empty[] = L"";
    const VARIANT values[] = {
        Make(VT_I1, &VARIANT::cVal, -128),
        Make(VT_UI1, &VARIANT::bVal, 255),
        Make(VT_I2, &VARIANT::iVal, -32768),
        Make(VT_UI2, &VARIANT::uiVal, 65535),
        Make(VT_I4, &VARIANT::lVal, std::numeric_limits<int32_t>::min()),
        Make(VT_UI4, &VARIANT::ulVal, 4294967295u),
        Make(VT_R4, &VARIANT::fltVal, 0.1F),
        Make(VT_R4, &VARIANT::fltVal, -3.4028235e38F),
        Make(VT_R8, &VARIANT::dblVal, 0.1),
        Make(VT_R8, &VARIANT::dblVal, -1.2345678901234567e-300),
        Make(VT_BOOL, &VARIANT::boolVal, VARIANT_TRUE),
        Make(VT_BOOL, &VARIANT::boolVal, VARIANT_FALSE),
        Make(VT_BSTR, &VARIANT::bstrVal, tricky),
        Make(VT_BSTR, &VARIANT::bstrVal, empty),
    };
    CQelNode* system = NewSystem();
    for (size_t i = 0; i < std::size(values); ++i)
    {
        ASSERT_EQ(system->WriteParameter((L"p" + std::to_wstring(i)).c_str(), values[i]), 0) << i;
    }
    CQelNode* reloaded = SaveAndReload();
    ASSERT_NE(reloaded, nullptr);
    for (size_t i = 0; i < std::size(values); ++i)
    {
        VARIANT read = Typed(values[i].vt);
        ASSERT_EQ(reloaded->ReadParameter((L"p" + std::to_wstring(i)).c_str(), read), 0) << i;
        EXPECT_TRUE(SameValue(read, values[i])) << i;
    }
}

struct ConversionCase
{
    const char* name;
    VARIANT stored;
    VARTYPE wanted;
    bool converts;
    VARIANT expected; // when it converts
};

class ConversionTest : public ::testing::TestWithParam<ConversionCase>
{
};

TEST_P(ConversionTest, ReadsAsTheWantedTypeOrLeavesTheVariant)
{
    const ConversionCase& c = GetParam();
    TestSystem node;
    ASSERT_EQ(node.WriteParameter(L"v", c.stored), 0);
    VARIANT read = Typed(c.wanted);
    read.dblVal = 1234.5; // sentinel for "untouched"
    const QelResult result = node.ReadParameter(L"v", read);
    if (c.converts)
    {
        EXPECT_GE(result, 0);
        EXPECT_TRUE(SameValue(read, c.expected));
    }
    else
    {
        EXPECT_LT(result, 0);
        EXPECT_EQ(read.vt, c.wanted);
        EXPECT_EQ(read.dblVal, 1234.5);
    }
}

wchar_t g_Five[] = L"5";

const ConversionCase kConversions[] = {
    {"I4ToI1", Make(VT_I4, &VARIANT::lVal, 100), VT_I1, true, Make(VT_I1, &VARIANT::cVal, 100)},
    {"UI1TooLargeForI1", Make(VT_UI1, &VARIANT::bVal, 200), VT_I1, false, {}},
    {"NegativeToUnsigned", Make(VT_I4, &VARIANT::lVal, -1), VT_UI4, false, {}},
    {"UI4ToR8", Make(VT_UI4, &VARIANT::ulVal, 4000000000u), VT_R8, true, Make(VT_R8, &VARIANT::dblVal, 4e9)},
    {"IntegralRealToI2", Make(VT_R8, &VARIANT::dblVal, -3.0), VT_I2, true, Make(VT_I2, &VARIANT::iVal, -3)},
    {"FractionalRealToI2", Make(VT_R8, &VARIANT::dblVal, 3.5), VT_I2, false, {}},
    {"RealTooLargeForR4", Make(VT_R8, &VARIANT::dblVal, 1e40), VT_R4, false, {}},
    {"R4ToR8", Make(VT_R4, &VARIANT::fltVal, 0.5F), VT_R8, true, Make(VT_R8, &VARIANT::dblVal, 0.5)},
    {"MinusOneToBool", Make(VT_I2, &VARIANT::iVal, -1), VT_BOOL, true, Make(VT_BOOL, &VARIANT::boolVal, -1)},
    {"OneToBool", Make(VT_I2, &VARIANT::iVal, 1), VT_BOOL, true, Make(VT_BOOL, &VARIANT::boolVal, 0)},
    {"NonZeroBoolIsStoredTrue", Make(VT_BOOL, &VARIANT::boolVal, 1), VT_BOOL, true,
     Make(VT_BOOL, &VARIANT::boolVal, VARIANT_TRUE)},
    {"TrueToI4", Make(VT_BOOL, &VARIANT::boolVal, VARIANT_TRUE), VT_I4, true,
     Make(VT_I4, &VARIANT::lVal, -1)},
    {"TrueToUI1", Make(VT_BOOL, &VARIANT::boolVal, VARIANT_TRUE), VT_UI1, false, {}},
    {"TextToNumber", Make(VT_BSTR, &VARIANT::bstrVal, g_Five), VT_I4, false, {}},
    {"NumberToText", Make(VT_I4, &VARIANT::lVal, 5), VT_BSTR, false, {}},
    {"ToEmpty", Make(VT_I4, &VARIANT::lVal, 5), VT_EMPTY, false, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, ConversionTest, ::testing::ValuesIn(kConversions),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Parameter, MissingOrUntypedIsRefused)
{
    TestSystem node;
    VARIANT read = Typed(VT_I4);
    read.lVal = 77;
    EXPECT_LT(node.ReadParameter(L"absent", read), 0);
    EXPECT_EQ(read.lVal, 77);
    EXPECT_LT(node.WriteParameter(L"empty", Typed(VT_EMPTY)), 0);
    EXPECT_LT(node.ReadParameter(L"empty", read), 0);
    EXPECT_LT(node.WriteParameter(L"", Make(VT_I4, &VARIANT::lVal, 1)), 0);
}

TEST(Parameter, TextsAreCopiedOnWriteAndOnRead)
{
    TestSystem node;
    wchar_t source[] = L"abc";
    ASSERT_EQ(node.WriteParameter(L"t", Make(VT_BSTR, &VARIANT::bstrVal, source)), 0);
    source[0] = L'x';
    VARIANT read = Typed(VT_BSTR);
    ASSERT_EQ(node.ReadParameter(L"t", read), 0);
    EXPECT_STREQ(read.bstrVal, L"abc");
    read.bstrVal[0] = L'y';
    VARIANT again = Typed(VT_BSTR);
    ASSERT_EQ(node.ReadParameter(L"t", again), 0);
    EXPECT_STREQ(again.bstrVal, L"abc");
    // A later write replaces type and value.
    ASSERT_EQ(node.WriteParameter(L"t", Make(VT_UI2, &VARIANT::uiVal, 9)), 0);
    VARIANT number = Typed(VT_UI2);
    ASSERT_EQ(node.ReadParameter(L"t", number), 0);
    EXPECT_EQ(number.uiVal, 9);
}
} // namespace
