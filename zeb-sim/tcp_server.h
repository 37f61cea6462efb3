// Modbus TCP on an address and port of the caller's choice. Requests are received with libmodbus's
// TCP server side; each connection is served on a thread of its own, and new connections are
// accepted for as long as the simulator runs. Every unit identifier is answered. As a module does,
// the server closes a connection unanswered at a request whose protocol id is not 0 or whose length
// field does not count exactly the unit identifier and the request.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <thread>

#include <modbus/modbus.h>

#include "zeb-sim/link_io.h"
#include "zeb-sim/request_handler.h"

class TcpServer
{
public:
    TcpServer(RequestHandler& handler, const StopSignal& stop);
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // Listens on the IPv4 address and port; port 0 takes a free port. False with a reason.
    bool Listen(const std::string& address, uint16_t port, std::string& error);
    // "ADDRESS:PORT" with the port actually bound.
    std::string Endpoint() const;

    // Accepts and serves on threads of their own until the stop; Join waits for all of them.
    void Start();
    void Join();

private:
    struct Connection
    {
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void Accept();
    void Serve(int fd, std::atomic<bool>& finished);

    RequestHandler& m_handler;
    const StopSignal& m_stop;
    std::string m_address;
    uint16_t m_port = 0;
    modbus_t* m_context = nullptr;
    int m_listener = -1;
    std::thread m_thread;
    std::list<Connection> m_connections; // only the accepting thread touches it
};
