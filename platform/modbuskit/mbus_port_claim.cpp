#include "modbuskit/mbus_port_claim.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "modbuskit/mbus_result.h"

int MbusPortClaim::claim(const std::string& path)
{
    release();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        // A terminal in exclusive mode refuses every other opener but root.
        return errno == EBUSY ? MBUS_PORT_IN_USE : MBUS_OPEN_ERROR;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int result = errno == EWOULDBLOCK ? MBUS_PORT_IN_USE : MBUS_OPEN_ERROR;
        ::close(fd);
        return result;
    }
    m_fd = fd;
    return MBUS_SUCCESS;
}

void MbusPortClaim::makeExclusive()
{
    if (m_fd >= 0)
    {
        ::ioctl(m_fd, TIOCEXCL);
    }
}

void MbusPortClaim::release()
{
    if (m_fd >= 0)
    {
        // The exclusive mode belongs to the terminal, not to the descriptor: it would outlast the
        // close.
        ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
        m_fd = -1;
    }
}
