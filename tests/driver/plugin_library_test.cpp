// The plug-in as the host loads it: its dynamic symbol table and the exports' own results.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/driver_api.h"
#include "host/qel_document.h"
#include "tests/core/trace_file.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/sim_process.h"

namespace
{
constexpr std::array<const char*, 14> kExports = {
    "InitDriver",        "ExitDriver",     "SetCallbacks",       "DetectHardware",   "InitHardware",
    "ResetHardware",     "SyncHardware",   "PrepareAcquisition", "StartAcquisition", "StopAcquisition",
    "FinishAcquisition", "GetPacketValue", "SetPacketValue",     "ExecuteCommand",
};
constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);

class Plugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pLibrary = dlopen(ZEB_BIN_DIR "/libzeb20.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_pLibrary, nullptr) << dlerror();
    }
    void TearDown() override
    {
        if (m_pLibrary != nullptr)
        {
            dlclose(m_pLibrary);
        }
    }
    template <typename Function>
    Function Get(const char* name)
    {
        return reinterpret_cast<Function>(dlsym(m_pLibrary, name));
    }

    void* m_pLibrary = nullptr;
};

TEST(PluginSymbols, OnlyTheFourteenDriverFunctionsAreExported)
{
    const std::string command = "nm -D --defined-only " ZEB_BIN_DIR "/libzeb20.so";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr)
    {
        std::string text(line);
        text.erase(text.find_last_not_of("\n") + 1);
        names.push_back(text.substr(text.rfind(' ') + 1));
    }
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_THAT(names, ::testing::UnorderedElementsAreArray(kExports));
}

TEST_F(Plugin, ExportsResolveAndInternalsStayHidden)
{
    for (const char* name : kExports)
    {
        EXPECT_NE(dlsym(m_pLibrary, name), nullptr) << name;
    }
    EXPECT_EQ(dlsym(m_pLibrary, "FindStringResource"), nullptr);
    EXPECT_EQ(dlsym(m_pLibrary, "g_Acquisition"), nullptr);
}

TEST_F(Plugin, StartUpTracesTheVersionAndExitReturnsTheHostResult)
{
    TraceFile trace;
    auto init = Get<InitDriverFn>("InitDriver");
    auto exit = Get<ExitDriverFn>("ExitDriver");
    ASSERT_EQ(init(0, L"host", 0), 0);
    EXPECT_THAT(trace.Lines(),
                ::testing::Contains("INFO KorvantisZEB: NAME: KorvantisZEB INFO: Version 01.01.02 Build 1"));
    EXPECT_EQ(exit(0), 0);
    // The host library's own result for an exit without a start, passed through.
    EXPECT_EQ(exit(0), static_cast<int32_t>(0x8000FFFFu));
}

TEST_F(Plugin, ResultsOfTheExportsWithoutHardware)
{
    ASSERT_EQ(Get<InitDriverFn>("InitDriver")(0, L"host", 0), 0);
    EXPECT_EQ(Get<SetCallbacksFn>("SetCallbacks")(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Get<GetPacketValueFn>("GetPacketValue")(1, 2, 3, 4), kFail);
    for (const char* name :
         {"PrepareAcquisition", "StartAcquisition", "StopAcquisition", "FinishAcquisition"})
    {
        EXPECT_EQ(Get<AcquisitionExportFn>(name)(0), 0) << name;
    }
    const BYTE value[2] = {1, 2};
    EXPECT_EQ(Get<SetPacketValueFn>("SetPacketValue")(1, 0, 0, 2, value), kFail);
    BYTE buffer[100] = {};
    EXPECT_EQ(Get<ExecuteCommandFn>("ExecuteCommand")(1, 0, 0, buffer), kFail);

    const ScratchDirectory files("driver-plugin");
    const std::string path = files.File("config.xml");
    const std::wstring widePath(path.begin(), path.end());
    for (const char* name : {"DetectHardware", "InitHardware", "ResetHardware", "SyncHardware"})
    {
        EXPECT_EQ(Get<ConfigurationExportFn>(name)(widePath.c_str(), 0), kFail) << name << ": no file";
    }
    QelDocument::CreateEmpty(path, L"7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8");
    for (const char* name : {"InitHardware", "ResetHardware", "SyncHardware"})
    {
        EXPECT_EQ(Get<ConfigurationExportFn>(name)(widePath.c_str(), 0), 0) << name;
    }
    EXPECT_EQ(Get<ExitDriverFn>("ExitDriver")(0), 0);
}

TEST_F(Plugin, UnloadsAfterTheHostThreadUsedALink)
{
    // Detection opens, reads and closes a USB link on this thread, so the thread took the link's lock.
    SimProcess sim({"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-HGB", "--rtu"});
    setenv("ZEB20_USB_DEVICES", sim.RtuPath().c_str(), 1);
    const ScratchDirectory files("driver-unload");
    const std::string path = files.File("config.xml");
    const std::wstring widePath(path.begin(), path.end());
    QelDocument::CreateEmpty(path, L"7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8");
    ASSERT_EQ(Get<InitDriverFn>("InitDriver")(0, L"host", 0), 0);
    EXPECT_EQ(Get<ConfigurationExportFn>("DetectHardware")(widePath.c_str(), 0), 0);
    EXPECT_EQ(Get<ExitDriverFn>("ExitDriver")(0), 0);
    unsetenv("ZEB20_USB_DEVICES");
    EXPECT_GE(sim.LogLines().size(), 1u);

    ASSERT_EQ(dlclose(m_pLibrary), 0);
    m_pLibrary = nullptr;
    // A host that loads the plug-in again must get a fresh one, not the old one's state.
    void* stillLoaded = dlopen(ZEB_BIN_DIR "/libzeb20.so", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(stillLoaded, nullptr);
    if (stillLoaded != nullptr)
    {
        dlclose(stillLoaded);
    }
}
} // namespace
