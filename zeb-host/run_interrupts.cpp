#include "zeb-host/run_interrupts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

RunInterrupts::RunInterrupts(std::function<void()> onFirst) : m_OnFirst(std::move(onFirst))
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, &m_Previous);
    m_SignalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (m_SignalFd < 0 || pipe2(m_Stop, O_CLOEXEC) != 0)
    {
        const int error = errno;
        if (m_SignalFd >= 0)
        {
            close(m_SignalFd);
        }
        pthread_sigmask(SIG_SETMASK, &m_Previous, nullptr);
        throw std::system_error(error, std::generic_category(), "cannot take SIGINT and SIGTERM");
    }
    m_Thread = std::thread([this] { Watch(); });
}

RunInterrupts::~RunInterrupts()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(m_Stop[1], &byte, 1);
    m_Thread.join();
    close(m_Stop[0]);
    close(m_Stop[1]);
    close(m_SignalFd);
    pthread_sigmask(SIG_SETMASK, &m_Previous, nullptr);
}

void RunInterrupts::Watch()
{
    for (;;)
    {
        pollfd fds[2] = {{m_SignalFd, POLLIN, 0}, {m_Stop[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0)
        {
            return;
        }
        signalfd_siginfo info{};
        if (read(m_SignalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        {
            continue;
        }
        const int number = static_cast<int>(info.ssi_signo);
        int none = 0;
        if (m_Signal.compare_exchange_strong(none, number))
        {
            std::fprintf(stderr, "zeb-host: %s: ending the run (again to end at once)\n", strsignal(number));
            m_OnFirst();
            continue;
        }
        std::fprintf(stderr, "zeb-host: %s again: ending at once\n", strsignal(number));
        _exit(128 + number);
    }
}
