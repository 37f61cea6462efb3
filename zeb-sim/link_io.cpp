#include "zeb-sim/link_io.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
constexpr int kSendTimeoutMs = 1000;
}

StopSignal::StopSignal()
{
    if (pipe2(m_pipe, O_CLOEXEC) != 0)
    {
        throw std::system_error(errno, std::generic_category(), "stop pipe");
    }
}

StopSignal::~StopSignal()
{
    close(m_pipe[0]);
    close(m_pipe[1]);
}

void StopSignal::Raise()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(m_pipe[1], &byte, 1);
}

StopSignal::Wake StopSignal::WaitReadable(int fd) const
{
    for (;;)
    {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_pipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return Wake::Stopped;
        }
        if (fds[1].revents != 0)
        {
            return Wake::Stopped;
        }
        if ((fds[0].revents & POLLIN) != 0)
        {
            return Wake::Readable;
        }
        return Wake::HungUp;
    }
}

bool StopSignal::Sleep(uint32_t milliseconds) const
{
    pollfd fds = {m_pipe[0], POLLIN, 0};
    int rc = 0;
    while ((rc = poll(&fds, 1, static_cast<int>(milliseconds))) < 0 && errno == EINTR)
    {
    }
    return rc == 0;
}

bool SendReply(int fd, std::vector<uint8_t> frame, const std::optional<Fault>& fault, const StopSignal& stop)
{
    if (fault && fault->kind == FaultKind::Delay && !stop.Sleep(fault->parameter))
    {
        return false;
    }
    if (fault && fault->kind == FaultKind::Partial && fault->parameter < frame.size())
    {
        frame.resize(fault->parameter);
    }
    // A reply to a peer that has hung up is lost, as on a real line. On a pseudo-terminal it would
    // otherwise wait in the queue for the next master that opens the slave side.
    pollfd peer = {fd, POLLOUT, 0};
    if (poll(&peer, 1, 0) > 0 && (peer.revents & POLLHUP) != 0)
    {
        return true;
    }
    size_t sent = 0;
    while (sent < frame.size())
    {
        const ssize_t n = write(fd, frame.data() + sent, frame.size() - sent);
        if (n > 0)
        {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
        {
            return false;
        }
        pollfd fds = {fd, POLLOUT, 0};
        if (poll(&fds, 1, kSendTimeoutMs) == 0)
        {
            return true;
        }
    }
    return true;
}
