// One opened bridge device: a tty in raw mode, claimed for this process alone (an exclusive
// advisory lock, and the terminal's exclusive mode) until it is closed. The methods return SI_
// statuses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <termios.h>

#include "usbbridge/si_usb_xp.h"

class UsbBridgeDevice
{
public:
    // SI_SUCCESS with `device` set; SI_SYSTEM_ERROR_CODE when another process has the device
    // open (nothing of it is changed then); SI_DEVICE_NOT_FOUND when `path` does not open as a tty
    // or refuses raw mode.
    static SI_STATUS Open(const std::string& path, std::unique_ptr<UsbBridgeDevice>& device);
    ~UsbBridgeDevice();
    UsbBridgeDevice(const UsbBridgeDevice&) = delete;
    UsbBridgeDevice& operator=(const UsbBridgeDevice&) = delete;

    // Exactly `count` bytes, or SI_READ_TIMED_OUT after timeoutMs (INFINITE: no limit).
    SI_STATUS Read(uint8_t* buffer, DWORD count, DWORD& bytesRead, DWORD timeoutMs);
    SI_STATUS Write(const uint8_t* buffer, DWORD count, DWORD& bytesWritten, DWORD timeoutMs);
    // The bytes waiting to be read; when none are, waits up to 1 ms for the first to arrive.
    SI_STATUS BytesWaiting(DWORD& count);
    SI_STATUS Flush(bool transmit, bool receive);
    SI_STATUS SetBaudRate(DWORD baudRate);
    SI_STATUS SetLineControl(WORD lineControl);

private:
    UsbBridgeDevice(int fd, bool pseudoTerminal) : m_fd(fd), m_pseudoTerminal(pseudoTerminal) {}

    // Applies line settings. A pseudo-terminal has no line: it may refuse speeds and parity,
    // which then count as set.
    SI_STATUS ApplyLineSettings(const termios& settings);

    // Waits until the descriptor is ready for `events` or the deadline passes; false on time-out.
    bool WaitReady(short events, DWORD timeoutMs, int64_t startMs);

    const int m_fd;
    const bool m_pseudoTerminal;
};
