// Test helpers: the far end of a pseudo-terminal, and an environment variable set for one scope.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The master side of a pseudo-terminal in raw mode; the code under test opens SlavePath().
class PtyPeer
{
public:
    PtyPeer()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        {
            throw std::runtime_error("no pseudo-terminal");
        }
        m_slavePath = ptsname(m_master);
        // Holding the slave open keeps the terminal alive (no hang-up) while the code under test
        // closes and reopens it.
        m_slave = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios settings{};
        if (m_slave < 0 || tcgetattr(m_slave, &settings) != 0)
        {
            throw std::runtime_error("pseudo-terminal does not open");
        }
        cfmakeraw(&settings);
        tcsetattr(m_slave, TCSANOW, &settings);
    }
    ~PtyPeer()
    {
        ::close(m_slave);
        ::close(m_master);
    }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& SlavePath() const { return m_slavePath; }
    int MasterFd() const { return m_master; }

    // The terminal's settings, which the code under test changes through its own descriptor.
    termios Settings() const
    {
        termios settings{};
        tcgetattr(m_slave, &settings);
        return settings;
    }
    void SetSpeed(speed_t speed)
    {
        termios settings = Settings();
        cfsetispeed(&settings, speed);
        cfsetospeed(&settings, speed);
        tcsetattr(m_slave, TCSANOW, &settings);
    }

    void Write(const std::vector<uint8_t>& bytes)
    {
        size_t at = 0;
        while (at < bytes.size())
        {
            const ssize_t put = ::write(m_master, bytes.data() + at, bytes.size() - at);
            if (put > 0)
            {
                at += static_cast<size_t>(put);
            }
            else
            {
                pollfd entry{m_master, POLLOUT, 0};
                ::poll(&entry, 1, 100);
            }
        }
    }

    // Everything that arrives until nothing more comes for `quietMs`.
    std::vector<uint8_t> ReadAvailable(int quietMs = 100)
    {
        std::vector<uint8_t> bytes;
        for (;;)
        {
            pollfd entry{m_master, POLLIN, 0};
            if (::poll(&entry, 1, quietMs) <= 0)
            {
                return bytes;
            }
            uint8_t buffer[512];
            const ssize_t got = ::read(m_master, buffer, sizeof buffer);
            if (got <= 0)
            {
                return bytes;
            }
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

// Sets (or with nullopt removes) an environment variable and restores it at the end of the scope.
class ScopedEnvironment
{
public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value) : m_name(std::move(name))
    {
        if (const char* old = std::getenv(m_name.c_str()))
        {
            m_old = old;
        }
        Apply(value);
    }
    ~ScopedEnvironment() { Apply(m_old); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void Apply(const std::optional<std::string>& value)
    {
        if (value)
        {
            setenv(m_name.c_str(), value->c_str(), 1);
        }
        else
        {
            unsetenv(m_name.c_str());
        }
    }

    std::string m_name;
    std::optional<std::string> m_old;
};
