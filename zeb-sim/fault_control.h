// Fault injection, after libmodbus's test server: rules that make the simulator answer chosen
// requests wrongly. A rule is written
//
//     KIND [PARAMETER] [count=N] [addr=A[-B]] [fc=F]
//
// with the kinds
//     noreply        no reply; the request is not carried out
//     drop           TCP: the connection is closed without a reply; RTU: as noreply
//     exception C    exception reply with code C (1..255); the request is not carried out
//     delay MS       the reply leaves MS milliseconds late; the request is carried out at once
//     badcrc         RTU: the reply's CRC is wrong (both bytes inverted); TCP: no effect
//     partial N      only the first N bytes of the reply (header and CRC included) are sent
//
// A rule applies to the requests that match all its filters: addr=A a request whose registers
// include A, addr=A-B one whose registers overlap A..B (a request for another function than 3, 4,
// 6 or 16 never matches an address), fc=F one of function F. With count=N it applies to the next
// N matching requests and is then gone; without, until the rules are cleared. Of several matching
// rules the one added first applies.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>

enum class FaultKind
{
    NoReply,
    Drop,
    Exception,
    Delay,
    BadCrc,
    Partial,
};

struct Fault
{
    FaultKind kind;
    uint32_t parameter = 0; // exception code, delay in ms or bytes sent
};

const char* FaultKindName(FaultKind kind);

struct FaultRule
{
    Fault fault;
    std::optional<uint32_t> remaining; // none: no limit
    std::optional<uint8_t> function;
    std::optional<uint32_t> firstRegister;
    std::optional<uint32_t> lastRegister;
};

// A rule from its text as above; none with the reason in `error`.
std::optional<FaultRule> ParseFaultRule(const std::string& text, std::string& error);

// The rules in force; shared by every link of a system.
class FaultControl
{
public:
    void Add(const FaultRule& rule);
    void Clear();
    // The fault for a request of `function` on `count` registers from `address` (count 0: the
    // request names no registers), using the applying rule up by one request.
    std::optional<Fault> Take(uint8_t function, uint16_t address, uint16_t count);

private:
    std::mutex m_mutex;
    std::list<FaultRule> m_rules;
};
