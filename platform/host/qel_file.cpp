#include "host/qel_file.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;
constexpr char kTemporaryTag[] = ".tmp.";
constexpr size_t kTemporaryUniqueLength = 6; // mkstemp's XXXXXX

std::string Reason(int error)
{
    return std::strerror(error);
}

// The file that `path` stands for: the end of its chain of symbolic links, which need not exist.
bool Resolve(const std::string& path, fs::path& target, std::string& error)
{
    target = path;
    for (int links = 0;; ++links)
    {
        struct stat status
        {
        };
        if (::lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        {
            return true;
        }
        std::error_code failed;
        const fs::path next = fs::read_symlink(target, failed);
        if (failed || links == kMaxLinks)
        {
            error = "cannot follow the symbolic link " + target.string() + ": " +
                    (failed ? failed.message() : Reason(ELOOP));
            return false;
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
}

bool IsLive(pid_t pid)
{
    // EPERM: it lives, under another user.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Removes "<name>.tmp.<pid>.XXXXXX" beside the target when process <pid> no longer lives.
void RemoveStaleTemporaries(const fs::path& target)
{
    const std::string prefix = target.filename().string() + kTemporaryTag;
    if (prefix == kTemporaryTag)
    {
        return;
    }
    std::error_code failed;
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (fs::directory_iterator entry(directory, failed), end; !failed && entry != end;
         entry.increment(failed))
    {
        const std::string name = entry->path().filename().string();
        if (!name.starts_with(prefix))
        {
            continue;
        }
        const char* const begin = name.data() + prefix.size();
        const char* const last = name.data() + name.size();
        pid_t pid = 0;
        const auto [digitsEnd, parsed] = std::from_chars(begin, last, pid);
        const bool ours = parsed == std::errc{} && pid > 0 && digitsEnd != last && *digitsEnd == '.' &&
                          static_cast<size_t>(last - digitsEnd - 1) == kTemporaryUniqueLength;
        std::error_code ignored;
        if (ours && !IsLive(pid) && entry->is_regular_file(ignored) && !entry->is_symlink(ignored))
        {
            fs::remove(entry->path(), ignored);
        }
    }
}

// Refuses what is not a regular file, with the reason the user reads.
bool CheckRegular(const struct stat& status, std::string& error)
{
    if (S_ISDIR(status.st_mode))
    {
        error = "is a directory";
        return false;
    }
    if (!S_ISREG(status.st_mode))
    {
        error = "is not a regular file";
        return false;
    }
    return true;
}

bool WriteAll(int fd, std::string_view bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
        {
            continue;
        }
        if (written <= 0)
        {
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

bool ReadAll(int fd, std::string& bytes)
{
    bytes.clear();
    char buffer[65536];
    for (;;)
    {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got < 0)
        {
            return false;
        }
        if (got == 0)
        {
            return true;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
}
} // namespace

bool QelReadFile(const std::string& path, std::string& bytes, std::string& error)
{
    fs::path target;
    if (!Resolve(path, target, error))
    {
        return false;
    }
    RemoveStaleTemporaries(target);
    struct stat status
    {
    };
    if (::stat(target.c_str(), &status) != 0)
    {
        error = "cannot read the file: " + Reason(errno);
        return false;
    }
    if (!CheckRegular(status, error))
    {
        return false;
    }
    // Non-blocking, should a FIFO have taken the file's place since the check; fstat then refuses it.
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
    {
        error = "cannot read the file: " + Reason(errno);
        return false;
    }
    bool ok = ::fstat(fd, &status) == 0 && CheckRegular(status, error);
    if (ok && !ReadAll(fd, bytes))
    {
        error = "cannot read the file: " + Reason(errno);
        ok = false;
    }
    ::close(fd);
    return ok;
}

bool QelReplaceFile(const std::string& path, std::string_view bytes, std::string& error)
{
    fs::path target;
    if (!Resolve(path, target, error))
    {
        return false;
    }
    RemoveStaleTemporaries(target);
    struct stat existing
    {
    };
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !CheckRegular(existing, error))
    {
        return false;
    }
    // The rename needs only the directory's permission; the file's own decides, as for open.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    {
        error = "the file may not be written: " + Reason(errno) + "; it is left as it was";
        return false;
    }

    std::string temporary = target.string() + kTemporaryTag + std::to_string(::getpid()) + "." +
                            std::string(kTemporaryUniqueLength, 'X');
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
    {
        error = "cannot create a temporary file beside it: " + Reason(errno);
        return false;
    }
    const mode_t mode = exists ? (existing.st_mode & 07777) : 0644;
    bool ok = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const int writeErrno = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok)
    {
        error = "cannot write the temporary file: " + Reason(writeErrno);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0)
    {
        error = "cannot rename the temporary file onto it: " + Reason(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}
