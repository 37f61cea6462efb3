// A directory of a test's own for the files it writes: created empty under the temporary folder
// ($TMPDIR, else /tmp) with a name no other process or test shares, and removed with everything in
// it when the object goes, whether the test passed or failed.
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <stdlib.h>

class ScratchDirectory
{
public:
    // `prefix` names the directory's owner, for whoever finds one left by a killed test.
    explicit ScratchDirectory(const std::string& prefix = "zeb-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
        {
            throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
        }
        m_path = pattern;
    }
    ~ScratchDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& Path() const { return m_path; }
    // The path of `name` in the directory; the file itself is the caller's to create.
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};
