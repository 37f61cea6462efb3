#include "zeb-sim/sim_comm_module.h"

#include <ctime>
#include <optional>
#include <utility>

namespace
{
using namespace std::chrono;

constexpr uint16_t kIpAddress = 50;  // 50..53, most significant octet first
constexpr uint16_t kSubnetMask = 55; // 55..58
constexpr uint16_t kBaudCode = 60;
constexpr uint16_t kParity = 65;
constexpr uint16_t kSlaveId = 68;
constexpr uint16_t kModuleStates = 101; // 101..124, positions 1..24

// Registers 1200..1206: second, minute, hour, day of week (1 = Sunday .. 7), day, month, year - 2000.
constexpr uint16_t kClock = 1200;
constexpr uint16_t kClockLength = 7;
constexpr uint16_t kSecond = kClock + 0;
constexpr uint16_t kMinute = kClock + 1;
constexpr uint16_t kHour = kClock + 2;
constexpr uint16_t kDayOfWeek = kClock + 3;
constexpr uint16_t kDay = kClock + 4;
constexpr uint16_t kMonth = kClock + 5;
constexpr uint16_t kYear = kClock + 6;

// Loopback, so that a configuration made from detected settings reaches the simulator over TCP.
constexpr std::array<uint16_t, 4> kDefaultIpAddress = {127, 0, 0, 1};
constexpr std::array<uint16_t, 4> kDefaultSubnetMask = {255, 0, 0, 0};
constexpr uint16_t kDefaultBaudCode = 7; // 115200 bit/s
constexpr uint16_t kDefaultParity = 2;   // even
constexpr uint16_t kInstalledState = 1;

sys_seconds HostNow()
{
    return floor<seconds>(system_clock::now());
}

void StoreClock(RegisterWindow window, sys_seconds time)
{
    const sys_days date = floor<days>(time);
    const year_month_day ymd{date};
    const hh_mm_ss clock{time - date};
    window[kSecond] = static_cast<uint16_t>(clock.seconds().count());
    window[kMinute] = static_cast<uint16_t>(clock.minutes().count());
    window[kHour] = static_cast<uint16_t>(clock.hours().count());
    window[kDayOfWeek] = static_cast<uint16_t>(weekday{date}.c_encoding() + 1);
    window[kDay] = static_cast<uint16_t>(static_cast<unsigned>(ymd.day()));
    window[kMonth] = static_cast<uint16_t>(static_cast<unsigned>(ymd.month()));
    window[kYear] = static_cast<uint16_t>(static_cast<int>(ymd.year()) - 2000);
}

// The time the clock registers name, or none when they name no valid time. The day of week is
// not part of it: the clock derives it from the date.
std::optional<sys_seconds> ClockFromRegisters(RegisterWindow window)
{
    if (window[kYear] > 99 || window[kHour] > 23 || window[kMinute] > 59 || window[kSecond] > 60)
    {
        return std::nullopt;
    }
    const year_month_day ymd{year{2000 + window[kYear]}, month{window[kMonth]}, day{window[kDay]}};
    if (!ymd.ok())
    {
        return std::nullopt;
    }
    return sys_days{ymd} + hours{window[kHour]} + minutes{window[kMinute]} + seconds{window[kSecond]};
}

seconds LocalTimeOffset()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return seconds{local.tm_gmtoff};
}
} // namespace

SimCommModule::SimCommModule(ModuleIdentity identity, std::array<bool, kModulePositions> installed,
                             uint8_t slaveId)
    : SimModule(0, std::move(identity)), m_installed(installed), m_slaveId(slaveId),
      m_clockOffset(LocalTimeOffset())
{
}

void SimCommModule::Initialise(RegisterWindow window)
{
    SimModule::Initialise(window);
    for (size_t i = 0; i < 4; ++i)
    {
        window[kIpAddress + i] = kDefaultIpAddress[i];
        window[kSubnetMask + i] = kDefaultSubnetMask[i];
    }
    window[kBaudCode] = kDefaultBaudCode;
    window[kParity] = kDefaultParity;
    window[kSlaveId] = m_slaveId;
    for (size_t i = 0; i < kModulePositions; ++i)
    {
        window[kModuleStates + i] = m_installed[i] ? kInstalledState : 0;
    }
    StoreClock(window, HostNow() + m_clockOffset);
}

void SimCommModule::OnRead(RegisterWindow window, uint16_t offset, uint16_t count)
{
    if (m_clockRunning && Touches(offset, count, kClock, kClockLength))
    {
        StoreClock(window, HostNow() + m_clockOffset);
    }
}

void SimCommModule::OnWrite(RegisterWindow window, uint16_t offset, uint16_t count)
{
    if (!Touches(offset, count, kClock, kClockLength))
    {
        return;
    }
    // OnRead has brought the registers not written up to date, so a write of some of the seven
    // sets the clock from those and the written ones.
    const auto time = ClockFromRegisters(window);
    m_clockRunning = time.has_value();
    if (time)
    {
        m_clockOffset = *time - HostNow();
        StoreClock(window, *time);
    }
}

void SimCommModule::OnRawWrite(RegisterWindow, uint16_t offset, uint16_t count)
{
    if (Touches(offset, count, kClock, kClockLength))
    {
        m_clockRunning = false;
    }
}
