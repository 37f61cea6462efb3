// The simulator's system description file, read with an INI library: the lines a user writes
// (indented, with comments, CRLF), command-line order against flags, and one error line naming
// the bad line for each kind of mistake.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/sim/sim_master.h"

extern char** environ;

namespace
{
using Registers = std::vector<uint16_t>;

struct Finished
{
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs zeb-sim with `arguments` to its end (killed after 10 s), its output in `directory`.
Finished RunToEnd(std::vector<std::string> arguments, const std::string& directory)
{
    arguments.insert(arguments.begin(), ZEB_BIN_DIR "/zeb-sim");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
    {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const std::string out = directory + "/run.out";
    const std::string err = directory + "/run.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Finished finished;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    finished.out = ReadAll(out);
    finished.err = ReadAll(err);
    return finished;
}

TEST(SimDescriptionFileTest, IndentedLinesCommentsAndLineEndsAsUsersWriteThem)
{
    SimProcess sim;
    const std::string path = sim.Directory() + "/system.ini";
    const std::string longest = "# " + std::string(197, '-') + "\r\n"; // 199 characters and CRLF
    std::ofstream(path) << "\xEF\xBB\xBF# written on another system\r\n" + longest +
                               "[comm]\r\n"
                               "  model = ZEB20-LNK2   ; the link\r\n"
                               "\tserial = LNK2-0009\r\n"
                               "[ slot 2 ]\n"
                               "model = ZEB20-UY\n"
                               "[registers]\n"
                               "  4100 = 7 ; seven\n"
                               "  4101 = 0x10,-1\n";
    // In command-line order: the file replaces the flag's module in position 2, the flag's
    // register value replaces the file's.
    sim.Start({"--slot", "2=ZEB20-HGB", "--system", path, "--reg", "4101=9", "--tcp", "0"});
    const auto master = ConnectMaster(sim, "tcp");
    ASSERT_TRUE(master);
    EXPECT_EQ(ReadInputs(master, 0, 11), (Registers{'Z', 'E', 'B', '2', '0', '-', 'L', 'N', 'K', '2', 0x20}));
    EXPECT_EQ(ReadInputs(master, 20, 10), (Registers{'L', 'N', 'K', '2', '-', '0', '0', '0', '9', 0}));
    EXPECT_EQ(ReadInputs(master, 4040, 2), (Registers{0, 8}));
    EXPECT_EQ(ReadInputs(master, 4100, 3), (Registers{7, 9, 65535}));
    EXPECT_EQ(sim.Stop(), 0);
}

struct BadFile
{
    const char* text;
    const char* error; // after "zeb-sim: PATH"
};

TEST(SimDescriptionFileTest, ABadLineStopsTheStartWithItsNumber)
{
    const std::string longLine = "serial = " + std::string(191, 'x'); // 200 characters
    const BadFile cases[] = {
        {"[comm]\nmodel = ZEB20-LNK2\nserial\n", ":3: expected KEY = VALUE or [SECTION]"},
        {"[comm\nmodel = ZEB20-LNK2\n", ":1: expected KEY = VALUE or [SECTION]"},
        {"[comm\n[slot 1]\nmodel = ZEB20-HGB\n", ":1: expected KEY = VALUE or [SECTION]"},
        {"[comm]\nmodel\ncolour = red\n", ":2: expected KEY = VALUE or [SECTION]"},
        {"# two\n[slot 2]\nmodel = ZEB20-HGB\n\ninputs = 0x10000\n", ":5: inputs must be a number 0..65535"},
        {"[comm]\nmodel = ZEB20-LNK4\nfirmware = 1.2.3.4\n",
         ":3: firmware \"1.2.3.4\" is longer than 5 characters"},
        {"[comm]\nmodel = ZEB20-LNK4\ncolour = red\n",
         ":3: unknown module key \"colour\" (model, serial, date, firmware, inputs, outputs, pad)"},
        {"[comm]\nmodel = ZEB20-LNK4\n[slot 25]\nmodel = ZEB20-HGB\n",
         ":3: module position \"25\" is not 1..24"},
        {"[gadget]\nmodel = X\n", ":1: unknown section [gadget] ([comm], [slot N], [registers])"},
        {"\xEF\xBB\xBF[slot 1]\nserial = HGB-1\n[registers]\n100 = 1\n", ":1: a module needs a model text"},
        {"[comm]\nmodel = ZEB20-LNK4\n[slot 3]\nserial = X\n", ":3: a module needs a model text"},
        // Sections without keys: an unknown one, a module without a model before another section or the end.
        {"[gadget]\n[comm]\nmodel = ZEB20-LNK4\n",
         ":1: unknown section [gadget] ([comm], [slot N], [registers])"},
        {"[comm]\nmodel = ZEB20-LNK4\n[slot 3]\n; later\n[slot 4]\nmodel = ZEB20-UY\n",
         ":3: a module needs a model text"},
        {"[registers]\n[comm]\n\n", ":2: a module needs a model text"},
        {"model = ZEB20-LNK4\n", ":1: a key before the first section"},
        {"[registers]\n0 = 1\n49999 = 1,2\n",
         ":3: expected ADDRESS=VALUE[,VALUE...] within registers 0..49999, not \"49999 = 1,2\""},
        {nullptr, ":2: the line is longer than 199 characters"}, // [comm] and longLine
    };
    SimProcess sim;
    const std::string path = sim.Directory() + "/system.ini";
    for (const BadFile& c : cases)
    {
        SCOPED_TRACE(c.error);
        std::ofstream(path) << (c.text != nullptr ? c.text : "[comm]\n" + longLine + "\n");
        const Finished finished = RunToEnd({"--system", path, "--tcp", "0"}, sim.Directory());
        EXPECT_EQ(finished.status, 2);
        EXPECT_EQ(finished.err, "zeb-sim: " + path + c.error + " (see zeb-sim --help)\n");
        EXPECT_EQ(finished.out, "");
    }
    const Finished missing = RunToEnd({"--system", path + ".gone", "--tcp", "0"}, sim.Directory());
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "zeb-sim: cannot read description " + path + ".gone (see zeb-sim --help)\n");
    const Finished directory = RunToEnd({"--system", sim.Directory(), "--tcp", "0"}, sim.Directory());
    EXPECT_EQ(directory.status, 2);
    EXPECT_EQ(directory.err,
              "zeb-sim: cannot read description " + sim.Directory() + " (see zeb-sim --help)\n");
}

TEST(SimDescriptionFileTest, HelpDescribesTheOptionsAndTheFile)
{
    SimProcess sim;
    const Finished help = RunToEnd({"--help"}, sim.Directory());
    EXPECT_EQ(help.status, 0);
    for (const char* text : {"--system FILE", "--slot N=MODEL[,KEY=VALUE...]", "--rtu-link,--link PATH",
                             "--fault RULE", "Description file:", "[registers]", "Fault rules:"})
    {
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    }
    const Finished wrong = RunToEnd({"--tcp", "0", "--colour", "red"}, sim.Directory());
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err.rfind("zeb-sim: ", 0), 0u) << wrong.err; // one line, with where the help is
    EXPECT_EQ(wrong.err.find('\n'), wrong.err.size() - 1) << wrong.err;
    EXPECT_NE(wrong.err.find("--colour"), std::string::npos) << wrong.err;
    EXPECT_NE(wrong.err.find("(see zeb-sim --help)"), std::string::npos) << wrong.err;
}
} // namespace
