// Modbus RTU on a pseudo-terminal that the simulator creates: a master opens the slave side (its
// path, or a symbolic link to it) as it would a serial port or the USB bridge's tty. Requests
// are received with libmodbus's RTU server side; the replies are framed here so that faults can
// change them.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include <modbus/modbus.h>

#include "zeb-sim/link_io.h"
#include "zeb-sim/request_handler.h"

class RtuServer
{
public:
    RtuServer(RequestHandler& handler, const StopSignal& stop, uint8_t slave);
    ~RtuServer();
    RtuServer(const RtuServer&) = delete;
    RtuServer& operator=(const RtuServer&) = delete;

    // Creates the pseudo-terminal and, when `linkPath` is not empty, a symbolic link to its slave
    // side, replacing a stale symbolic link of that name (one whose target has gone). False with a
    // reason, also when `linkPath` is a symbolic link that leads somewhere, so a running
    // simulator's. The destructor removes the link while it is still the one made here.
    bool Open(const std::string& linkPath, std::string& error);
    const std::string& SlavePath() const { return m_slavePath; }
    const std::string& LinkPath() const { return m_linkPath; }

    // Serves on a thread of its own until the stop; Join waits for it.
    void Start();
    void Join();

private:
    void Serve();
    void NewContext();

    RequestHandler& m_handler;
    const StopSignal& m_stop;
    uint8_t m_slave;
    int m_master = -1;
    std::string m_slavePath;
    std::string m_linkPath;
    modbus_t* m_context = nullptr;
    std::thread m_thread;
};
