// The configuration file on disk: symbolic links, paths that are no regular file, a file the user may
// not write, and the temporary files of saves killed mid-way.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <set>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/qel_document.h"
#include "test_nodes.h"

namespace
{
namespace fs = std::filesystem;

constexpr wchar_t kSaved[] = L"saved by the test";

class FileTest : public TempDirTest
{
protected:
    // A configuration loaded from a fresh file "base.xml", with a status to recognise its saves by.
    void LoadBase()
    {
        QelDocument::CreateEmpty(Path("base.xml").string(), kPluginId);
        ASSERT_EQ(m_Config.Load(Wide(Path("base.xml")).c_str(), kPluginId), 0);
        m_Config.SetStatus(1, kSaved);
    }

    // Every name in the directory (recursively), relative to it.
    std::set<std::string> Entries() const
    {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_Dir))
        {
            names.insert(entry.path().lexically_relative(m_Dir).string());
        }
        return names;
    }

    TestConfiguration m_Config;
};

std::wstring StatusIn(const fs::path& file)
{
    QelDocument document;
    document.Open(file.string());
    return document.Tree().fields.statusText;
}

// ---- Symbolic links ------------------------------------------------------------------------------

struct Link
{
    const char* path;
    const char* target; // a leading '/' stands for the test's directory
};

struct LinkCase
{
    const char* name;
    std::vector<Link> links;
    const char* saveTo;
    const char* written; // the regular file the save must write
    bool targetExists;
};

void PrintTo(const LinkCase& c, std::ostream* out)
{
    *out << c.name;
}

class SaveThroughLinkTest : public FileTest, public ::testing::WithParamInterface<LinkCase>
{
};

TEST_P(SaveThroughLinkTest, WritesTheTargetAndKeepsTheLink)
{
    const LinkCase& c = GetParam();
    LoadBase();
    fs::create_directories(Path("a"));
    fs::create_directories(Path("b"));
    if (c.targetExists)
    {
        QelDocument::CreateEmpty(Path(c.written).string(), kPluginId);
    }
    for (const Link& link : c.links)
    {
        const std::string target = link.target[0] == '/' ? (m_Dir.string() + link.target) : link.target;
        fs::create_symlink(target, Path(link.path));
    }
    std::set<std::string> expected = Entries();
    expected.insert(c.written);

    ASSERT_EQ(m_Config.Save(Wide(Path(c.saveTo)).c_str()), 0);
    for (const Link& link : c.links)
    {
        EXPECT_TRUE(fs::is_symlink(Path(link.path))) << link.path;
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Path(c.written))));
    EXPECT_EQ(StatusIn(Path(c.written)), kSaved);
    EXPECT_EQ(Entries(), expected);
    // A load through the link reads what the save wrote.
    TestConfiguration loaded;
    ASSERT_EQ(loaded.Load(Wide(Path(c.saveTo)).c_str(), kPluginId), 0);
    EXPECT_STREQ(loaded.GetStatusText(), kSaved);
}

const LinkCase kLinkCases[] = {
    {"ToAFile", {{"l.xml", "c.xml"}}, "l.xml", "c.xml", true},
    {"Dangling", {{"l.xml", "new.xml"}}, "l.xml", "new.xml", false},
    // A relative target counts from the link's directory, not from the working directory.
    {"RelativeIntoAnotherDirectory", {{"a/l.xml", "../b/c.xml"}}, "a/l.xml", "b/c.xml", true},
    {"ChainEndingDangling", {{"l.xml", "a/m.xml"}, {"a/m.xml", "/b/new.xml"}}, "l.xml", "b/new.xml", false},
};

INSTANTIATE_TEST_SUITE_P(Links, SaveThroughLinkTest, ::testing::ValuesIn(kLinkCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(FileTest, ALinkLoopIsRefused)
{
    LoadBase();
    fs::create_symlink("y.xml", Path("x.xml"));
    fs::create_symlink("x.xml", Path("y.xml"));
    const std::set<std::string> before = Entries();
    EXPECT_LT(m_Config.Save(Wide(Path("x.xml")).c_str()), 0);
    EXPECT_EQ(Entries(), before);
}

// ---- Paths that are no regular file --------------------------------------------------------------

struct NotAFileCase
{
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;
};

void PrintTo(const NotAFileCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotAFileTest : public FileTest, public ::testing::WithParamInterface<NotAFileCase>
{
};

// Refused before anything is parsed or written; a FIFO is never opened (that would wait for a writer).
TEST_P(NotAFileTest, LoadOpenAndSaveRefuseIt)
{
    LoadBase();
    const fs::path path = Path("c.xml");
    GetParam().make(path);
    const std::set<std::string> before = Entries();
    const fs::file_type type = fs::status(path).type();

    EXPECT_LT(m_Config.Load(Wide(path).c_str(), kPluginId), 0);
    EXPECT_STREQ(m_Config.GetStatusText(), kSaved);
    EXPECT_LT(m_Config.Save(Wide(path).c_str()), 0);
    const std::string reason = std::string(": ") + GetParam().reason;
    QelDocument document;
    try
    {
        document.Open(path.string());
        ADD_FAILURE() << "opened";
    }
    catch (const QelDocumentError& error)
    {
        EXPECT_TRUE(std::string(error.what()).ends_with(reason)) << error.what();
    }
    document.Open(Path("base.xml").string());
    try
    {
        document.Save(path.string());
        ADD_FAILURE() << "saved";
    }
    catch (const QelDocumentError& error)
    {
        EXPECT_TRUE(std::string(error.what()).ends_with(reason)) << error.what();
    }
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(fs::status(path).type(), type);
}

const NotAFileCase kNotAFileCases[] = {
    {"Directory", [](const fs::path& path) { fs::create_directory(path); }, "is a directory"},
    {"LinkToADirectory",
     [](const fs::path& path)
     {
         fs::create_directory(path.parent_path() / "d");
         fs::create_directory_symlink("d", path);
     },
     "is a directory"},
    {"Fifo", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
     "is not a regular file"},
};

INSTANTIATE_TEST_SUITE_P(Paths, NotAFileTest, ::testing::ValuesIn(kNotAFileCases),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- A file the user may not write ---------------------------------------------------------------

// Exit codes of the child that saves as an unprivileged user.
enum ChildExit
{
    kChildOk = 0,
    kChildLoadFailed = 2,
    kChildSaved = 3,
    kChildDocumentSaved = 4,
    kChildCannotDropPrivileges = 77,
    kChildCannotReachTheFolder = 78,
};

// Runs as "nobody" when started as root: root may write a read-only file, a user may not.
int SaveAsUnprivilegedUser(const fs::path& file)
{
    if (::geteuid() == 0)
    {
        const passwd* nobody = ::getpwnam("nobody");
        const uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
        const gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
        {
            return kChildCannotDropPrivileges;
        }
    }
    // A temporary folder inside one that only root may enter (TMPDIR=/root/tmp) hides the file.
    if (::access(file.c_str(), R_OK) != 0)
    {
        return kChildCannotReachTheFolder;
    }
    TestConfiguration config;
    if (config.Load(file.wstring().c_str(), kPluginId) != 0)
    {
        return kChildLoadFailed;
    }
    config.SetStatus(1, kSaved);
    if (config.Save(file.wstring().c_str()) >= 0)
    {
        return kChildSaved;
    }
    QelDocument document;
    document.Open(file.string());
    try
    {
        document.Save(file.string());
        return kChildDocumentSaved;
    }
    catch (const QelDocumentError& error)
    {
        return std::string(error.what()).find("may not be written: Permission denied") != std::string::npos
                   ? kChildOk
                   : kChildDocumentSaved;
    }
}

TEST_F(FileTest, AFileTheUserMayNotWriteIsRefusedAndLeftAsItIs)
{
    const fs::path file = Path("ro.xml");
    QelDocument::CreateEmpty(file.string(), kPluginId);
    // The directory lets anyone rename onto the file: only the file's own permission may refuse.
    fs::permissions(m_Dir, fs::perms::all);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string bytes = ReadFileBytes(file);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::_exit(SaveAsUnprivilegedUser(file));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kChildCannotDropPrivileges)
    {
        GTEST_SKIP() << "cannot run as an unprivileged user";
    }
    if (WEXITSTATUS(status) == kChildCannotReachTheFolder)
    {
        GTEST_SKIP() << "an unprivileged user cannot reach " << m_Dir
                     << " (set TMPDIR to a folder anyone may enter)";
    }
    EXPECT_EQ(WEXITSTATUS(status), kChildOk);
    EXPECT_EQ(ReadFileBytes(file), bytes);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(Entries(), std::set<std::string>{"ro.xml"});
}

// ---- Temporary files of saves killed mid-way ------------------------------------------------------

constexpr auto kPatience = std::chrono::seconds(30);

class KilledSaveTest : public FileTest
{
protected:
    // "c.xml" with a tree large enough that a save takes a while.
    void SetUp() override
    {
        FileTest::SetUp();
        QelDocument::CreateEmpty(File().string(), kPluginId);
        TestConfiguration config;
        ASSERT_EQ(config.Load(File().wstring().c_str(), kPluginId), 0);
        for (int i = 0; i < 2000; ++i)
        {
            auto* system = static_cast<CQelNode*>(config.AddSystem(NodeKindSystem, 3));
            system->SetComment(std::wstring(100, L'c').c_str());
            system->AddChildNode(NodeKindDevice, 1)->SetName(L"device");
        }
        ASSERT_EQ(config.Save(File().wstring().c_str()), 0);
    }

    fs::path File() const { return Path("c.xml"); }

    // A child process that loads the file and saves it, `saves` times or (0) until it is killed; it
    // exits with the number of saves that failed.
    pid_t StartSaving(int saves) const
    {
        const pid_t child = ::fork();
        if (child == 0)
        {
            TestConfiguration config;
            int failed = config.Load(File().wstring().c_str(), kPluginId) == 0 ? 0 : 1;
            for (int i = 0; saves == 0 || i < saves; ++i)
            {
                failed += config.Save(File().wstring().c_str()) < 0 ? 1 : 0;
            }
            ::_exit(std::min(failed, 100));
        }
        return child;
    }

    // Kills saving children until one leaves a file beside "c.xml"; false if none ever does.
    bool LeaveATemporaryFile()
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline)
        {
            const pid_t child = StartSaving(0);
            if (child < 0)
            {
                return false;
            }
            while (Entries().size() < 2 && std::chrono::steady_clock::now() < deadline)
            {
            }
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            if (Entries().size() > 1)
            {
                return true;
            }
        }
        return false;
    }
};

TEST_F(KilledSaveTest, TheNextLoadOrSaveRemovesItsTemporaryFile)
{
    TestConfiguration config;
    ASSERT_EQ(config.Load(File().wstring().c_str(), kPluginId), 0);
    QelDocument document;
    document.Open(File().string());
    const std::function<void()> nextUses[] = {
        [&] { EXPECT_EQ(TestConfiguration().Load(File().wstring().c_str(), kPluginId), 0); },
        [&] { QelDocument().Open(File().string()); },
        [&] { EXPECT_EQ(config.Save(File().wstring().c_str()), 0); },
        [&] { document.Save(File().string()); },
    };
    for (size_t use = 0; use < std::size(nextUses); ++use)
    {
        ASSERT_TRUE(LeaveATemporaryFile());
        nextUses[use]();
        EXPECT_EQ(Entries(), std::set<std::string>{"c.xml"}) << "use " << use;
    }
}

// Loads and saves in this process while another one saves the same file: the cleaning never takes
// the temporary file of a save still under way.
TEST_F(KilledSaveTest, ALiveSaveKeepsItsTemporaryFile)
{
    const pid_t child = StartSaving(100);
    ASSERT_GT(child, 0);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    int status = 0;
    pid_t ended = 0;
    for (int round = 0; ended == 0 && std::chrono::steady_clock::now() < deadline; ++round)
    {
        TestConfiguration config;
        EXPECT_EQ(config.Load(File().wstring().c_str(), kPluginId), 0);
        if (round % 8 == 0)
        {
            EXPECT_EQ(config.Save(File().wstring().c_str()), 0);
        }
        ended = ::waitpid(child, &status, WNOHANG);
    }
    if (ended == 0)
    {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the saving process did not finish";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "saves of the other process failed";
    EXPECT_EQ(Entries(), std::set<std::string>{"c.xml"});
}
} // namespace
