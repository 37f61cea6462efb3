// A serial port claimed for this process alone while the RTU master has it open, so that two
// processes on one port never take each other's replies: an exclusive advisory lock on a
// descriptor of its own, taken before libmodbus touches the port, and the terminal's exclusive
// mode while it is open. Root passes the exclusive mode, not the lock.
#pragma once

#include <string>

class MbusPortClaim
{
public:
    MbusPortClaim() = default;
    ~MbusPortClaim() { release(); }
    MbusPortClaim(const MbusPortClaim&) = delete;
    MbusPortClaim& operator=(const MbusPortClaim&) = delete;

    // MBUS_SUCCESS when the port at `path` is claimed; MBUS_PORT_IN_USE when another process has
    // it; MBUS_OPEN_ERROR when it does not open. The port's settings are not changed.
    int claim(const std::string& path);
    // Puts the claimed terminal in exclusive mode: no other process but root opens it any more.
    void makeExclusive();
    // Ends the exclusive mode and the lock; nothing when nothing is claimed.
    void release();

private:
    int m_fd = -1;
};
