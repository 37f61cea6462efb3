// Trace lines: their form, the trace file setting, and lines from several threads at once.
#include <regex>
#include <thread>
#include <vector>

#include "host/qel_settings.h"
#include "test_nodes.h"

namespace
{
std::vector<std::string> Lines(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

class TraceTest : public TempDirTest
{
protected:
    void TearDown() override
    {
        QelSetTraceFile("");
        TempDirTest::TearDown();
    }
};

TEST_F(TraceTest, OneLinePerCallWithTimeLevelAndSource)
{
    ASSERT_TRUE(QelSetTraceFile(Path("t.log").string()));
    CQelConfiguration::TraceInformation(L"KorvantisZEB", L"NAME: KorvantisZEB INFO: abc");
    CQelConfiguration::TraceWarning(L"Src", L"two\nlines");
    CQelConfiguration::TraceError(L"Src", L"\x00FC");
    const std::vector<std::string> lines = Lines(Path("t.log"));
    ASSERT_EQ(lines.size(), 3u);
    const std::string stamp = R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} )";
    EXPECT_TRUE(
        std::regex_search(lines[0], std::regex(stamp + "INFO KorvantisZEB: NAME: KorvantisZEB INFO: abc$")))
        << lines[0];
    EXPECT_TRUE(std::regex_search(lines[1], std::regex(stamp + "WARNING Src: two lines$"))) << lines[1];
    EXPECT_TRUE(std::regex_search(lines[2], std::regex(stamp + "ERROR Src: \xC3\xBC$"))) << lines[2];
}

TEST_F(TraceTest, WithoutATraceFileLinesAreDropped)
{
    ASSERT_TRUE(QelSetTraceFile(Path("t.log").string()));
    CQelConfiguration::TraceInformation(L"S", L"kept");
    ASSERT_TRUE(QelSetTraceFile(""));
    CQelConfiguration::TraceInformation(L"S", L"dropped");
    EXPECT_EQ(Lines(Path("t.log")).size(), 1u);
    EXPECT_FALSE(QelSetTraceFile(Path("no-such-dir/t.log").string()));
}

TEST_F(TraceTest, ARefusedLoadSaysWhy)
{
    ASSERT_TRUE(QelSetTraceFile(Path("t.log").string()));
    TestConfiguration config;
    const std::filesystem::path missing = Path("missing.xml");
    EXPECT_LT(config.Load(Wide(missing).c_str(), kPluginId), 0);
    WriteFileBytes(Path("foreign.xml"), R"(<qelConfiguration format="1" identifier="OTHER"/>)");
    EXPECT_LT(config.Load(Wide(Path("foreign.xml")).c_str(), kPluginId), 0);
    std::filesystem::create_directory(Path("dir.xml"));
    EXPECT_LT(config.Load(Wide(Path("dir.xml")).c_str(), kPluginId), 0);
    const std::vector<std::string> lines = Lines(Path("t.log"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("ERROR QelHost: Load " + missing.string() + ": cannot read the file"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("belongs to plug-in OTHER, not 7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("ERROR QelHost: Load " + Path("dir.xml").string() +
                            ": is a directory; the configuration is left as it was"),
              std::string::npos)
        << lines[2];
}

TEST_F(TraceTest, ARefusedDeepFileSaysHowDeep)
{
    ASSERT_TRUE(QelSetTraceFile(Path("t.log").string()));
    WriteFileBytes(Path("deep.xml"), NestedConfiguration(12));
    TestConfiguration config;
    EXPECT_LT(config.Load(Wide(Path("deep.xml")).c_str(), kPluginId), 0);
    const std::vector<std::string> lines = Lines(Path("t.log"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ERROR QelHost: Load " + Path("deep.xml").string() +
                            ": node 9 lies 9 levels deep; nodes nest at most 8 levels deep; the "
                            "configuration is left as it was"),
              std::string::npos)
        << lines[0];
}

TEST_F(TraceTest, LinesFromManyThreadsStayWhole)
{
    ASSERT_TRUE(QelSetTraceFile(Path("t.log").string()));
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [t]
            {
                const std::wstring text = L"thread " + std::to_wstring(t) + L" " + std::wstring(100, L'x');
                for (int i = 0; i < kLines; ++i)
                {
                    CQelConfiguration::TraceInformation(L"S", text.c_str());
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    const std::vector<std::string> lines = Lines(Path("t.log"));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    const std::regex whole(R"(^\S+ \S+ INFO S: thread \d x{100}$)");
    for (const std::string& line : lines)
    {
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
    }
}
} // namespace
