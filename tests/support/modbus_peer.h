// A misbehaving Modbus slave for tests: it answers every request of function 4 (register value =
// its data address), 6 and 16 (the echo), on a TCP listener on 127.0.0.1 or on the master side of
// a pseudo-terminal (RTU), from a thread of its own. A test may spoil chosen replies and make the
// peer send its replies one byte at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_peer.h"

class ModbusPeer
{
public:
    enum class Link
    {
        Tcp,
        Rtu,
    };

    // Called with the good reply of the number-th request (from 0) and the request itself, both
    // without CRC: TCP from the MBAP header on, RTU from the slave address on. Whatever it leaves
    // is sent; on RTU with the CRC of the changed bytes, so that only the fields it changed differ.
    using Spoiler = std::function<void(std::vector<uint8_t>& reply, const std::vector<uint8_t>& request,
                                       unsigned number)>;

    explicit ModbusPeer(Link link);
    ~ModbusPeer();
    ModbusPeer(const ModbusPeer&) = delete;
    ModbusPeer& operator=(const ModbusPeer&) = delete;

    // TCP: the port; RTU: the pseudo-terminal's slave path.
    uint16_t Port() const { return m_port; }
    const std::string& SlavePath() const { return m_slavePath; }

    void SetSpoiler(Spoiler spoiler);
    // With a gap above 0 each reply byte leaves `gapMs` after the one before.
    void SetByteGapMs(int gapMs) { m_byteGapMs = gapMs; }
    // The requests received so far, complete ones only.
    unsigned Requests() const { return m_requests; }

private:
    void Serve();
    void ServeBytes(int fd, std::vector<uint8_t>& pending);
    void Answer(int fd, const std::vector<uint8_t>& request);
    void Send(int fd, const std::vector<uint8_t>& bytes);

    const Link m_link;
    int m_listener = -1;
    std::optional<PtyPeer> m_pty;
    uint16_t m_port = 0;
    std::string m_slavePath;
    std::mutex m_mutex;
    Spoiler m_spoiler;
    std::atomic<int> m_byteGapMs{0};
    std::atomic<unsigned> m_requests{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
