// zeb-host against the fake plug-in: the host's call order, exit status and error line, show, set,
// the CSV of a run with values set during it, and commands.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/qel_document.h"
#include "test_nodes.h"

extern char** environ;

namespace
{
struct Outcome
{
    int status = -1;
    std::string out;
    std::string err;
};

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

class ZebHostTest : public TempDirTest
{
protected:
    std::string Config() const { return Path("config.xml").string(); }

    // Runs zeb-host with the fake plug-in and `arguments`; `fail` names an export to fail.
    Outcome Host(std::vector<std::string> arguments, const std::string& fail = {},
                 const std::vector<std::string>& extraEnvironment = {})
    {
        arguments.insert(arguments.begin(), {std::string(ZEB_BIN_DIR) + "/zeb-host", "--plugin",
                                             std::string(ZEB_BIN_DIR) + "/libfake_zeb20.so"});
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            if (std::strncmp(*entry, "FAKE_PLUGIN_", 12) != 0 &&
                std::strncmp(*entry, "QEL_TRACE_FILE=", 15) != 0)
            {
                environment.emplace_back(*entry);
            }
        }
        environment.push_back("FAKE_PLUGIN_LOG=" + Path("calls.log").string());
        if (!fail.empty())
        {
            environment.push_back("FAKE_PLUGIN_FAIL=" + fail);
        }
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::filesystem::remove(Path("calls.log"));

        std::vector<char*> argv;
        for (std::string& argument : arguments)
        {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment)
        {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = Path("stdout").string();
        const std::string err = Path("stderr").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        Outcome outcome;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
        {
            int status = 0;
            waitpid(pid, &status, 0);
            outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        outcome.out = ReadFileBytes(out);
        outcome.err = ReadFileBytes(err);
        return outcome;
    }

    std::vector<std::string> Calls() const { return SplitLines(ReadFileBytes(Path("calls.log"))); }

    void Detect()
    {
        const Outcome outcome = Host({"detect", Config()});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
    }
};

TEST_F(ZebHostTest, DetectCreatesTheConfigurationAndCallsInTheHostsOrder)
{
    const Outcome outcome = Host({"detect", Config()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"InitDriver libqelhost.so", "SetCallbacks",
                                                 "DetectHardware " + Config(), "ExitDriver"}));
    QelDocument document;
    document.Open(Config());
    EXPECT_EQ(document.Identifier(), kPluginId);
    EXPECT_EQ(document.FindByName(L"ch-b"), (std::vector<DWORD>{4}));

    const Outcome shown = Host({"show", Config()});
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(
        shown.out.find("configuration 7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8\n[1] sys  kind 16, user type 1, "
                       "active, valid\n"),
        std::string::npos)
        << shown.out;
    EXPECT_NE(
        shown.out.find(
            "        [4] ch-b  kind 48, user type 1, active, valid\n            packet: output, data "
            "type 4, binary 0..0, physical -10..10 V, sensor -10..10, sensor mode 0x0, no value FF07\n"),
        std::string::npos)
        << shown.out;
    EXPECT_TRUE(Calls().empty()); // show does not load the plug-in
}

TEST_F(ZebHostTest, ShowJsonKeepsTheTreeAndEveryCharacterOfItsTexts)
{
    Detect();
    const std::string note = "say \"hi\" \\ \t tab\nnew line \x01 \xC2\xB5s"; // quotes, controls, UTF-8
    ASSERT_EQ(Host({"set", Config(), "ch-a", "note:BSTR=" + note}).status, 0);
    const Outcome shown = Host({"show", Config(), "--json"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(Calls().empty());

    const nlohmann::json tree = nlohmann::json::parse(shown.out);
    EXPECT_EQ(tree["identifier"], "7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8");
    const nlohmann::json& system = tree["children"].at(0);
    EXPECT_EQ(system["name"], "sys");
    EXPECT_EQ(system["kind"], 16);
    EXPECT_TRUE(system["packet"].is_null());
    EXPECT_TRUE(system["sampleRate"].is_null());
    const nlohmann::json& device = system["children"].at(0);
    EXPECT_EQ(device["name"], "dev");
    EXPECT_EQ(device["sampleRate"], 200);
    const nlohmann::json& channel = device["children"].at(0);
    EXPECT_EQ(channel["parameters"],
              nlohmann::json::array({{{"name", "note"}, {"type", "VT_BSTR"}, {"value", note}}}));
    const nlohmann::json& output = device["children"].at(1)["packet"];
    EXPECT_EQ(output, nlohmann::json::parse(R"({"direction": 3, "dataType": 4, "binaryMin": 0, "binaryMax": 0,
        "physicalMin": -10, "physicalMax": 10, "unit": "V", "sensorMin": -10, "sensorMax": 10,
        "sensorMode": 0, "userSensorRange": false, "noValue": "FF07"})"));
    EXPECT_EQ(device["children"].at(1)["children"], nlohmann::json::array());
}

TEST_F(ZebHostTest, RunWritesEveryValueAndSetsValuesDuringTheRun)
{
    Detect();
    const std::string csv = Path("values.csv").string();
    const Outcome outcome = Host({"run", Config(), "--ticks", "20", "--csv", csv, "--set", "4=3412@0.03"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(Calls(), (std::vector<std::string>{"InitDriver libqelhost.so", "SetCallbacks",
                                                 "SyncHardware " + Config(), "PrepareAcquisition",
                                                 "StartAcquisition", "SetPacketValue 4 3412",
                                                 "StopAcquisition", "FinishAcquisition", "ExitDriver"}));

    const std::vector<std::string> rows = SplitLines(ReadFileBytes(csv));
    ASSERT_GT(rows.size(), 1u);
    EXPECT_EQ(rows[0], "time_stamp_us,channel_id,channel_name,size,value_hex");
    std::map<std::string, std::vector<std::string>> values; // per "id,name"
    for (size_t i = 1; i < rows.size(); ++i)
    {
        std::istringstream fields(rows[i]);
        std::string stamp, id, name, size, hex;
        std::getline(fields, stamp, ',');
        std::getline(fields, id, ',');
        std::getline(fields, name, ',');
        std::getline(fields, size, ',');
        std::getline(fields, hex, ',');
        EXPECT_EQ(size, "2") << rows[i];
        EXPECT_GT(std::stoll(stamp), 1'600'000'000'000'000) << rows[i];
        values[id + "," + name].push_back(hex);
    }
    ASSERT_EQ(values.size(), 2u);
    const std::vector<std::string>& counts = values["3,ch-a"];
    const std::vector<std::string>& outputs = values["4,ch-b"];
    ASSERT_GE(counts.size(), 20u);
    ASSERT_GE(outputs.size(), 20u);
    EXPECT_EQ(counts[0], "0100");
    EXPECT_EQ(counts[1], "0200");
    EXPECT_EQ(outputs.front(), "0000");
    EXPECT_EQ(outputs.back(), "3412");
    EXPECT_NE(outcome.out.find("channel 3 ch-a: " + std::to_string(counts.size()) +
                               " values, first 0100, last " + counts.back() + "\nchannel 4 ch-b: " +
                               std::to_string(outputs.size()) + " values, first 0000, last 3412\n"),
              std::string::npos)
        << outcome.out;
}

// With --ticks, a run in which nothing is delivered ends after its first-value time (2 s, or 3
// periods of the slowest device) and says so; it is no failure.
TEST_F(ZebHostTest, RunWithTicksEndsWhenNothingIsDelivered)
{
    Detect();
    ASSERT_EQ(Host({"set", Config(), "ch-a", "--active=0"}).status, 0);
    ASSERT_EQ(Host({"set", Config(), "ch-b", "--active=0"}).status, 0);
    const struct
    {
        const char* sampleRate;
        const char* note;
        double atLeastSeconds;
    } cases[] = {
        {"200", "no value was delivered within 2 s; the run ended there\n", 1.9},
        {"1", "no value was delivered within 3 s; the run ended there\n", 2.9},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sampleRate);
        ASSERT_EQ(Host({"set", Config(), "dev", std::string("--sample-rate=") + c.sampleRate}).status, 0);
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = Host({"run", Config(), "--ticks", "5"});
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        // The CSV on stdout, the note with the summary on stderr.
        EXPECT_EQ(outcome.err, c.note);
        EXPECT_EQ(outcome.out, "time_stamp_us,channel_id,channel_name,size,value_hex\n");
        EXPECT_GE(elapsed.count(), c.atLeastSeconds);
        EXPECT_LT(elapsed.count(), 30.0);
        EXPECT_EQ(Calls().back(), "ExitDriver");
    }
}

struct FailureCase
{
    const char* name;
    std::vector<std::string> arguments; // after the configuration
    const char* failing;
    std::vector<std::string> calls; // without the arguments of the configuration exports
    const char* detail = "";        // after the error line's "failed (0x80004005)"
};

class FailureTest : public ZebHostTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(FailureTest, OneErrorLineAndTheRestOfTheOrder)
{
    Detect();
    std::vector<std::string> arguments = GetParam().arguments;
    arguments.insert(arguments.begin() + 1, Config());
    const Outcome outcome = Host(arguments, GetParam().failing);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, std::string("zeb-host: ") + GetParam().failing + " failed (0x80004005)" +
                               GetParam().detail + "\n");
    std::vector<std::string> calls;
    for (const std::string& call : Calls())
    {
        calls.push_back(call.substr(0, call.find(' ')));
    }
    EXPECT_EQ(calls, GetParam().calls);
}

const FailureCase kFailures[] = {
    {"Init",
     {"init"},
     "InitHardware",
     {"InitDriver", "SetCallbacks", "InitHardware", "ExitDriver"},
     "; the plug-in gave no reason"},
    {"Sync",
     {"command", "sys", "0"},
     "SyncHardware",
     {"InitDriver", "SetCallbacks", "SyncHardware", "ExitDriver"},
     "; the plug-in gave no reason"},
    {"InitDriver", {"sync"}, "InitDriver", {"InitDriver"}},
    {"ExitDriver", {"reset"}, "ExitDriver", {"InitDriver", "SetCallbacks", "ResetHardware", "ExitDriver"}},
    {"Start",
     {"run", "--seconds", "0.05", "--csv", "/dev/null"},
     "StartAcquisition",
     {"InitDriver", "SetCallbacks", "SyncHardware", "PrepareAcquisition", "StartAcquisition",
      "StopAcquisition", "FinishAcquisition", "ExitDriver"}},
    {"Prepare",
     {"run", "--seconds", "0.05", "--csv", "/dev/null"},
     "PrepareAcquisition",
     {"InitDriver", "SetCallbacks", "SyncHardware", "PrepareAcquisition", "FinishAcquisition", "ExitDriver"},
     "; the plug-in gave no reason"},
    {"SetPacketValue",
     {"run", "--seconds", "0.05", "--set", "3=0000@0", "--csv", "/dev/null"},
     "SetPacketValue",
     {"InitDriver", "SetCallbacks", "SyncHardware", "PrepareAcquisition", "StartAcquisition",
      "SetPacketValue", "StopAcquisition", "FinishAcquisition", "ExitDriver"}},
};

INSTANTIATE_TEST_SUITE_P(Exports, FailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ZebHostTest, SetEditsTheConfigurationAsAUserWould)
{
    Detect();
    const Outcome outcome = Host(
        {"set", Config(), "ch-b", "--active=0", "--sensor-range=-5:5", "gain:R8=1.5", "--sample-rate=50"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    QelDocument document;
    document.Open(Config());
    const QelDocumentNode node = document.Node(4);
    EXPECT_FALSE(node.fields.active);
    EXPECT_EQ(node.format.sensorMin, -5.0);
    EXPECT_EQ(node.format.sensorMax, 5.0);
    EXPECT_TRUE(node.format.userSensorRange);
    EXPECT_EQ(node.fields.sampleRate, 50.0);
    ASSERT_EQ(node.fields.parameters.size(), 1u);
    EXPECT_EQ(node.fields.parameters.front().type, VT_R8);
    EXPECT_EQ(node.fields.parameters.front().real, 1.5);

    const std::string before = ReadFileBytes(Config());
    const Outcome wrong = Host({"set", Config(), "4", "--active=1", "gain=abc"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "zeb-host: parameter gain of node 4: abc is no VT_R8\n");
    EXPECT_EQ(ReadFileBytes(Config()), before);
    EXPECT_EQ(Host({"set", Config(), "nobody", "--active=1"}).err, "zeb-host: no node named 'nobody'\n");
}

TEST_F(ZebHostTest, CommandPrintsTheClockTextOrTheResultByte)
{
    Detect();
    const Outcome clock = Host({"command", Config(), "sys", "0"});
    ASSERT_EQ(clock.status, 0) << clock.err;
    EXPECT_EQ(clock.out, "01/02/2024 03:04:05\n");
    EXPECT_EQ(Calls().at(3), "ExecuteCommand 1 0");
    const Outcome module = Host({"command", Config(), "2", "3"});
    EXPECT_EQ(module.out, "0\n");
    // A failed command prints no answer: its buffer may hold nothing the plug-in wrote.
    const std::pair<const char*, const char*> failing[] = {{"sys", "0"}, {"2", "7"}};
    for (const auto& [node, command] : failing)
    {
        const Outcome failed = Host({"command", Config(), node, command}, "ExecuteCommand");
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(failed.err, "zeb-host: ExecuteCommand failed (0x80004005)\n");
    }
}

TEST_F(ZebHostTest, FailedConfigurationExportSaysWhereTheReasonIs)
{
    Detect();
    const Outcome traced = Host({"--trace", Path("t.log").string(), "sync", Config()}, "SyncHardware");
    EXPECT_EQ(traced.err, "zeb-host: SyncHardware failed (0x80004005); the plug-in gave no reason; the full "
                          "trace is in the trace file " +
                              Path("t.log").string() + "\n");
    const Outcome fromEnvironment =
        Host({"reset", Config()}, "ResetHardware", {"QEL_TRACE_FILE=" + Path("e.log").string()});
    EXPECT_EQ(fromEnvironment.err,
              "zeb-host: ResetHardware failed (0x80004005); the plug-in gave no reason; the "
              "full trace is in the trace file " +
                  Path("e.log").string() + "\n");
    const Outcome verbose = Host({"-v", "init", Config()}, "InitHardware");
    EXPECT_NE(
        verbose.err.find(" INFO Fake: NAME: Fake INFO: started\nzeb-host: InitHardware failed (0x80004005); "
                         "the plug-in gave no reason\n"),
        std::string::npos)
        << verbose.err;
}

TEST_F(ZebHostTest, TracesGoToTheTraceFileOfTheOptionOrTheEnvironment)
{
    Detect();
    ASSERT_EQ(Host({"--trace", Path("option.log").string(), "reset", Config()}).status, 0);
    EXPECT_NE(ReadFileBytes(Path("option.log")).find(" INFO Fake: NAME: Fake INFO: started\n"),
              std::string::npos);
    ASSERT_EQ(Host({"reset", Config()}, {}, {"QEL_TRACE_FILE=" + Path("env.log").string()}).status, 0);
    EXPECT_NE(ReadFileBytes(Path("env.log")).find(" INFO Fake: NAME: Fake INFO: started\n"),
              std::string::npos);
    const Outcome verbose = Host({"-v", "reset", Config()});
    EXPECT_NE(verbose.err.find(" INFO Fake: NAME: Fake INFO: started\n"), std::string::npos);
}

TEST_F(ZebHostTest, WrongCommandLinesAreUsageErrors)
{
    const std::vector<std::string> wrong[] = {
        {"run", Config(), "--seconds", "1", "--ticks", "2"},
        {"run", Config(), "--seconds", "1", "--set", "4=123@0"},
        {"run", Config(), "--seconds", "1", "--set", "4=1234@2"},
        {"show", Config(), "extra"},
        {"frobnicate", Config()},
        {"init"},
        {"detect", Config(), "--json"},
        {"set", Config(), "ch-a"},
        {"set", Config(), "ch-a", "gain"},
        {"set", Config(), "dev", "--sample-rate=nan"},
        {"set", Config(), "dev", "--sample-rate=inf"},
        {"set", Config(), "ch-a", "--sensor-range=-inf:5"},
        {"command", Config(), "sys", "zero"},
        {"--bogus", "init", Config()},
        {},
    };
    for (const std::vector<std::string>& arguments : wrong)
    {
        const Outcome outcome = Host(arguments);
        const std::string what = arguments.empty() ? "(none)" : arguments[0];
        EXPECT_EQ(outcome.status, 2) << what << " " << outcome.err;
        EXPECT_TRUE(Calls().empty());
        // One line, naming the program and where its help is.
        EXPECT_EQ(outcome.err.rfind("zeb-host: ", 0), 0u) << outcome.err;
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
        EXPECT_NE(outcome.err.find(" --help)"), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(Host({"set", Config(), "ch-a"}).err,
              "zeb-host: set needs CONFIG NODE SETTING... (see zeb-host set --help)\n");
    EXPECT_EQ(Host({"set", Config(), "dev", "--sample-rate=nan"}).err,
              "zeb-host: --sample-rate: 'nan' is not a finite number (see zeb-host set --help)\n");
    EXPECT_EQ(Host({"frobnicate", Config()}).err,
              "zeb-host: unknown command 'frobnicate' (see zeb-host --help)\n");
}

TEST_F(ZebHostTest, HelpForTheProgramAndEachCommand)
{
    const Outcome program = Host({"--help"});
    EXPECT_EQ(program.status, 0);
    for (const char* text :
         {"Usage: zeb-host [OPTIONS] [COMMAND]", "--plugin PATH", "--version", "--trace FILE", "  detect  ",
          "  run  ", "  command  ", "--sensor-range=MIN:MAX", "Exit status: 0"})
    {
        EXPECT_NE(program.out.find(text), std::string::npos) << text << "\n" << program.out;
    }
    const Outcome run = Host({"run", "--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* text : {"Usage: zeb-host run [OPTIONS] CONFIG", "--seconds S", "--ticks N", "--csv FILE",
                             "--set CHANNEL=HEX@SECONDS", "--plugin PATH"})
    {
        EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    }
    // Which node each command takes.
    const Outcome command = Host({"command", "--help"});
    EXPECT_EQ(command.status, 0);
    for (const char* text :
         {"CMD 0 sets the clock of the\nsystem NODE", "register 119 of the module NODE", "its register 99"})
    {
        EXPECT_NE(command.out.find(text), std::string::npos) << text << "\n" << command.out;
    }
    EXPECT_TRUE(Calls().empty());
}
} // namespace
