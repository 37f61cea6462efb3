#include "usbbridge/usb_bridge_device.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace
{

// How long a receive-queue check waits for a byte when none is waiting.
constexpr int EMPTY_QUEUE_WAIT_MS = 1;

struct BaudRate
{
    DWORD bitsPerSecond;
    speed_t speed;
};

constexpr std::array<BaudRate, 16> BAUD_RATES{{
    {300, B300},
    {600, B600},
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {500000, B500000},
    {576000, B576000},
    {921600, B921600},
    {1000000, B1000000},
}};

// Unix98 pseudo-terminal slaves have the major device numbers 136..143.
bool IsPseudoTerminal(int fd)
{
    struct stat status
    {
    };
    return fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && major(status.st_rdev) >= 136 &&
           major(status.st_rdev) <= 143;
}

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

SI_STATUS UsbBridgeDevice::Open(const std::string& path, std::unique_ptr<UsbBridgeDevice>& device)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        // A terminal in exclusive mode refuses every other opener but root.
        return errno == EBUSY ? SI_SYSTEM_ERROR_CODE : SI_DEVICE_NOT_FOUND;
    }
    // Two processes on one device would take each other's replies. The lock is what a process
    // running as root meets, since root passes the exclusive mode; both go with the descriptor.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const SI_STATUS status = errno == EWOULDBLOCK ? SI_SYSTEM_ERROR_CODE : SI_DEVICE_NOT_FOUND;
        ::close(fd);
        return status;
    }
    termios settings{};
    if (tcgetattr(fd, &settings) != 0)
    {
        ::close(fd);
        return SI_DEVICE_NOT_FOUND;
    }
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &settings) != 0)
    {
        ::close(fd);
        return SI_DEVICE_NOT_FOUND;
    }
    ::ioctl(fd, TIOCEXCL);
    device.reset(new UsbBridgeDevice(fd, IsPseudoTerminal(fd)));
    return SI_SUCCESS;
}

UsbBridgeDevice::~UsbBridgeDevice()
{
    // The exclusive mode belongs to the terminal, not to the descriptor: it would outlast the close.
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
}

bool UsbBridgeDevice::WaitReady(short events, DWORD timeoutMs, int64_t startMs)
{
    for (;;)
    {
        int wait = -1;
        if (timeoutMs != INFINITE)
        {
            const int64_t left = startMs + timeoutMs - NowMs();
            if (left <= 0)
            {
                return false;
            }
            wait = static_cast<int>(left);
        }
        pollfd entry{m_fd, events, 0};
        const int ready = ::poll(&entry, 1, wait);
        if (ready > 0)
        {
            // Hang-up and errors count as ready: the following read or write reports them.
            return true;
        }
        if (ready < 0 && errno != EINTR)
        {
            return true;
        }
    }
}

SI_STATUS UsbBridgeDevice::Read(uint8_t* buffer, DWORD count, DWORD& bytesRead, DWORD timeoutMs)
{
    const int64_t start = NowMs();
    bytesRead = 0;
    while (bytesRead < count)
    {
        if (!WaitReady(POLLIN, timeoutMs, start))
        {
            return SI_READ_TIMED_OUT;
        }
        const ssize_t got = ::read(m_fd, buffer + bytesRead, count - bytesRead);
        if (got > 0)
        {
            bytesRead += static_cast<DWORD>(got);
        }
        else if (got == 0 || (errno != EAGAIN && errno != EINTR))
        {
            return SI_READ_ERROR;
        }
    }
    return SI_SUCCESS;
}

SI_STATUS UsbBridgeDevice::Write(const uint8_t* buffer, DWORD count, DWORD& bytesWritten, DWORD timeoutMs)
{
    const int64_t start = NowMs();
    bytesWritten = 0;
    while (bytesWritten < count)
    {
        if (!WaitReady(POLLOUT, timeoutMs, start))
        {
            return SI_WRITE_TIMED_OUT;
        }
        const ssize_t put = ::write(m_fd, buffer + bytesWritten, count - bytesWritten);
        if (put > 0)
        {
            bytesWritten += static_cast<DWORD>(put);
        }
        else if (put == 0 || (errno != EAGAIN && errno != EINTR))
        {
            return SI_WRITE_ERROR;
        }
    }
    return SI_SUCCESS;
}

SI_STATUS UsbBridgeDevice::BytesWaiting(DWORD& count)
{
    int waiting = 0;
    if (::ioctl(m_fd, FIONREAD, &waiting) != 0)
    {
        return SI_DEVICE_IO_FAILED;
    }
    if (waiting == 0)
    {
        // A queue check on a real bridge is a USB round trip of about a millisecond; waiting that
        // long for a first byte keeps a caller that polls in a loop from spinning, and a byte that
        // arrives meanwhile ends the wait at once.
        pollfd entry{m_fd, POLLIN, 0};
        if (::poll(&entry, 1, EMPTY_QUEUE_WAIT_MS) > 0 && ::ioctl(m_fd, FIONREAD, &waiting) != 0)
        {
            return SI_DEVICE_IO_FAILED;
        }
    }
    count = static_cast<DWORD>(waiting);
    return SI_SUCCESS;
}

SI_STATUS UsbBridgeDevice::Flush(bool transmit, bool receive)
{
    if (!transmit && !receive)
    {
        return SI_SUCCESS;
    }
    const int queues = transmit && receive ? TCIOFLUSH : transmit ? TCOFLUSH : TCIFLUSH;
    return tcflush(m_fd, queues) == 0 ? SI_SUCCESS : SI_DEVICE_IO_FAILED;
}

SI_STATUS UsbBridgeDevice::SetBaudRate(DWORD baudRate)
{
    for (const BaudRate& rate : BAUD_RATES)
    {
        if (rate.bitsPerSecond == baudRate)
        {
            termios settings{};
            if (tcgetattr(m_fd, &settings) != 0 || cfsetispeed(&settings, rate.speed) != 0 ||
                cfsetospeed(&settings, rate.speed) != 0)
            {
                return SI_DEVICE_IO_FAILED;
            }
            return ApplyLineSettings(settings);
        }
    }
    return SI_INVALID_BAUDRATE;
}

SI_STATUS UsbBridgeDevice::SetLineControl(WORD lineControl)
{
    const unsigned dataBits = lineControl >> 8;
    const unsigned parity = (lineControl >> 4) & 0x0F;
    const unsigned stopBits = lineControl & 0x0F;
    static constexpr tcflag_t CHARACTER_SIZES[] = {CS5, CS6, CS7, CS8};
    if (dataBits < 5 || dataBits > 8 || parity > 2 || (stopBits != 0 && stopBits != 2))
    {
        return SI_INVALID_PARAMETER;
    }
    termios settings{};
    if (tcgetattr(m_fd, &settings) != 0)
    {
        return SI_DEVICE_IO_FAILED;
    }
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    settings.c_cflag |= CHARACTER_SIZES[dataBits - 5];
    if (parity != 0)
    {
        settings.c_cflag |= PARENB | (parity == 1 ? PARODD : 0);
    }
    if (stopBits == 2)
    {
        settings.c_cflag |= CSTOPB;
    }
    return ApplyLineSettings(settings);
}

SI_STATUS UsbBridgeDevice::ApplyLineSettings(const termios& settings)
{
    return tcsetattr(m_fd, TCSANOW, &settings) == 0 || m_pseudoTerminal ? SI_SUCCESS : SI_DEVICE_IO_FAILED;
}
