#include "zeb-sim/fault_control.h"

#include <string_view>

#include "zeb-sim/sim_text.h"

namespace
{
constexpr uint32_t kMaxDelayMs = 3600000;

struct KindEntry
{
    std::string_view name;
    FaultKind kind;
    bool hasParameter;
};

constexpr KindEntry kKinds[] = {
    {"noreply", FaultKind::NoReply, false},    {"drop", FaultKind::Drop, false},
    {"exception", FaultKind::Exception, true}, {"delay", FaultKind::Delay, true},
    {"badcrc", FaultKind::BadCrc, false},      {"partial", FaultKind::Partial, true},
};

bool ParseFilter(std::string_view word, FaultRule& rule, std::string& error)
{
    const auto equals = word.find('=');
    const std::string_view key = word.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view{} : word.substr(equals + 1);
    uint32_t number = 0;
    if (key == "count" && ParseUnsigned(value, UINT32_MAX, number) && number > 0)
    {
        rule.remaining = number;
        return true;
    }
    if (key == "fc" && ParseUnsigned(value, 255, number))
    {
        rule.function = static_cast<uint8_t>(number);
        return true;
    }
    if (key == "addr")
    {
        const auto dash = value.find('-');
        uint32_t last = 0;
        if (ParseUnsigned(value.substr(0, dash), 65535, number) &&
            ParseUnsigned(dash == std::string_view::npos ? value : value.substr(dash + 1), 65535, last) &&
            number <= last)
        {
            rule.firstRegister = number;
            rule.lastRegister = last;
            return true;
        }
    }
    error = "bad fault filter \"" + std::string(word) + "\" (count=N, fc=F or addr=A[-B])";
    return false;
}

bool Matches(const FaultRule& rule, uint8_t function, uint16_t address, uint16_t count)
{
    if (rule.function && *rule.function != function)
    {
        return false;
    }
    if (rule.firstRegister)
    {
        return count > 0 && address <= *rule.lastRegister && *rule.firstRegister < uint32_t{address} + count;
    }
    return true;
}
} // namespace

const char* FaultKindName(FaultKind kind)
{
    for (const auto& entry : kKinds)
    {
        if (entry.kind == kind)
        {
            return entry.name.data();
        }
    }
    return "?";
}

std::optional<FaultRule> ParseFaultRule(const std::string& text, std::string& error)
{
    const auto words = SplitWords(text);
    if (words.empty())
    {
        error = "empty fault rule";
        return std::nullopt;
    }
    const KindEntry* kind = nullptr;
    for (const auto& entry : kKinds)
    {
        if (entry.name == words[0])
        {
            kind = &entry;
        }
    }
    if (kind == nullptr)
    {
        error = "unknown fault \"" + std::string(words[0]) +
                "\" (noreply, drop, exception, delay, badcrc, partial)";
        return std::nullopt;
    }
    FaultRule rule{{kind->kind, 0}, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    size_t next = 1;
    if (kind->hasParameter)
    {
        const bool exception = kind->kind == FaultKind::Exception;
        const uint32_t max = exception ? 255 : kind->kind == FaultKind::Delay ? kMaxDelayMs : 65535;
        const uint32_t min = exception ? 1 : 0;
        if (words.size() < 2 || !ParseUnsigned(words[1], max, rule.fault.parameter) ||
            rule.fault.parameter < min)
        {
            error = "fault \"" + std::string(words[0]) + "\" needs a number " + std::to_string(min) + ".." +
                    std::to_string(max);
            return std::nullopt;
        }
        next = 2;
    }
    for (; next < words.size(); ++next)
    {
        if (!ParseFilter(words[next], rule, error))
        {
            return std::nullopt;
        }
    }
    return rule;
}

void FaultControl::Add(const FaultRule& rule)
{
    std::lock_guard lock(m_mutex);
    m_rules.push_back(rule);
}

void FaultControl::Clear()
{
    std::lock_guard lock(m_mutex);
    m_rules.clear();
}

std::optional<Fault> FaultControl::Take(uint8_t function, uint16_t address, uint16_t count)
{
    std::lock_guard lock(m_mutex);
    for (auto rule = m_rules.begin(); rule != m_rules.end(); ++rule)
    {
        if (Matches(*rule, function, address, count))
        {
            const Fault fault = rule->fault;
            if (rule->remaining && --*rule->remaining == 0)
            {
                m_rules.erase(rule);
            }
            return fault;
        }
    }
    return std::nullopt;
}
