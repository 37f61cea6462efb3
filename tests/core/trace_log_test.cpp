// The trace log's rules and the formatting of trace texts.
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/trace_log.h"
#include "tests/core/trace_file.h"

namespace
{
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(TraceLog, SilentUntilTheSourceNameIsSet)
{
    TraceFile file;
    CTraceLog log;
    log.TraceInfo(TRACE_NAME, L"early");
    EXPECT_THAT(file.Lines(), IsEmpty());
}

TEST(TraceLog, OneLinePerLevelAndNothingForOtherLevels)
{
    TraceFile file;
    CTraceLog log;
    log.SetSourceName(TRACE_NAME);
    log.TraceInfo(TRACE_NAME, L"abc");
    log.Trace(TRACE_LEVEL_WARNING, TRACE_NAME, L"careful");
    log.TraceError(L"Other", L"failed");
    log.Trace(3, TRACE_NAME, L"level 3");
    log.Trace(-1, TRACE_NAME, L"level -1");
    EXPECT_THAT(file.Lines(), ElementsAre("INFO KorvantisZEB: NAME: KorvantisZEB INFO: abc",
                                          "WARNING KorvantisZEB: NAME: KorvantisZEB WARNING: careful",
                                          "ERROR KorvantisZEB: NAME: Other ERROR: failed"));
}

TEST(TraceLog, LinesAndSourceNamesAreCut)
{
    TraceFile file;
    CTraceLog log;
    log.SetSourceName(std::wstring(300, L's').c_str());
    log.TraceInfo(TRACE_NAME, std::wstring(300, L'x').c_str());
    const std::string prefix = "NAME: KorvantisZEB INFO: ";
    const std::string expected =
        "INFO " + std::string(255, 's') + ": " + prefix + std::string(255 - prefix.size(), 'x');
    EXPECT_THAT(file.Lines(), ElementsAre(expected));
}

TEST(TraceLog, TheOneLogIsEnabledByItsSourceName)
{
    TraceFile file;
    EXPECT_EQ(&GetTraceLog(), &GetTraceLog());
    GetTraceLog().SetSourceName(TRACE_NAME);
    GetTraceLog().TraceInfo(TRACE_NAME, L"abc");
    EXPECT_THAT(file.Lines(), ElementsAre("INFO KorvantisZEB: NAME: KorvantisZEB INFO: abc"));
}

TEST(FormatTraceText, TranslatesTheWindowsSpecifiers)
{
    EXPECT_STREQ(FormatTraceText(L"%s::Init, lState.State = %i", L"CZEB20LNK4", -5),
                 L"CZEB20LNK4::Init, lState.State = -5");
    EXPECT_STREQ(FormatTraceText(L"lDevStr = %hs|%S", "ZEB20-LNK4", "USB"), L"lDevStr = ZEB20-LNK4|USB");
    EXPECT_STREQ(FormatTraceText(L"%ls %c%hc%C", L"wide", L'x', 'y', 'z'), L"wide xyz");
    EXPECT_STREQ(FormatTraceText(L"Version %02u.%02u.%02u Build %u", 1u, 1u, 2u, 1u),
                 L"Version 01.01.02 Build 1");
    EXPECT_STREQ(FormatTraceText(L"[%-6s][%6hs][%.2s]", L"ab", "cd", L"efgh"), L"[ab    ][    cd][ef]");
    EXPECT_STREQ(FormatTraceText(L"100%% %x %lld %.1f", 255u, -1LL, 2.5), L"100% ff -1 2.5");
}

TEST(FormatTraceText, CutsALongTextAt255Characters)
{
    const std::wstring text(300, L'y');
    const std::wstring formatted = FormatTraceText(L"a%s", text.c_str());
    EXPECT_EQ(formatted, L"a" + std::wstring(254, L'y'));
    EXPECT_EQ(FormatTraceText(L"%hs", std::string(1000, 'n').c_str()), std::wstring(255, L'n'));
    EXPECT_STREQ(FormatTraceText(L"id = %hs;", "AB\xE9"
                                               "CD"),
                 L"id = ");
}

TEST(FormatTraceText, EachThreadHasItsOwnBuffer)
{
    const wchar_t* mine = FormatTraceText(L"main");
    const wchar_t* other = nullptr;
    std::thread([&other] { other = FormatTraceText(L"other"); }).join();
    EXPECT_NE(mine, other);
    EXPECT_STREQ(mine, L"main");
}
} // namespace
