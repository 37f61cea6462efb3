// The bridge functions over a pseudo-terminal.
#include "usbbridge/si_usb_xp.h"
#include "usbbridge/usb_device_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sys/resource.h>
#include <thread>

#include "tests/support/pty_peer.h"

namespace
{

using Bytes = std::vector<uint8_t>;

TEST(UsbDeviceList, ParsesPathsAndProducts)
{
    struct Case
    {
        const char* text;
        std::vector<std::pair<std::string, std::string>> devices;
    };
    const Case cases[] = {
        {"", {}},
        {"/dev/a", {{"/dev/a", "USB to UART Bridge"}}},
        {"/dev/a=ZEB20 Link;/dev/b", {{"/dev/a", "ZEB20 Link"}, {"/dev/b", "USB to UART Bridge"}}},
        {";;/dev/a;", {{"/dev/a", "USB to UART Bridge"}}},
        {"/dev/a=", {{"/dev/a", ""}}},
        {"/dev/a=x=y", {{"/dev/a", "x=y"}}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::pair<std::string, std::string>> parsed;
        for (const UsbDeviceEntry& entry : ParseUsbDeviceList(c.text))
        {
            parsed.emplace_back(entry.path, entry.product);
        }
        EXPECT_EQ(parsed, c.devices) << c.text;
    }
}

TEST(UsbBridgeEnumeration, CountsAndNamesTheListedDevices)
{
    PtyPeer peer;
    ScopedEnvironment devices{"ZEB20_USB_DEVICES", peer.SlavePath() + "=ZEB20 Link;/nonexistent/tty"};
    DWORD count = 99;
    ASSERT_EQ(SI_GetNumDevices(&count), SI_SUCCESS);
    EXPECT_EQ(count, 2u);

    char product[SI_MAX_DEVICE_STRLENGTH];
    std::memset(product, 'x', sizeof product);
    ASSERT_EQ(SI_GetProductString(0, product, 0), SI_SUCCESS);
    EXPECT_STREQ(product, "ZEB20 Link");
    EXPECT_EQ(SI_GetProductString(1, product, 0), SI_DEVICE_NOT_FOUND);
    EXPECT_EQ(SI_GetProductString(2, product, 0), SI_DEVICE_NOT_FOUND);
}

TEST(UsbBridgeEnumeration, NoSettingMeansNoDevices)
{
    ScopedEnvironment devices{"ZEB20_USB_DEVICES", std::nullopt};
    DWORD count = 99;
    ASSERT_EQ(SI_GetNumDevices(&count), SI_SUCCESS);
    EXPECT_EQ(count, 0u);
}

TEST(UsbBridgeOpen, DeviceThatIsNoTtyIsNotFound)
{
    ScopedEnvironment devices{"ZEB20_USB_DEVICES", "/dev/null"};
    HANDLE handle = nullptr;
    EXPECT_EQ(SI_Open(0, &handle), SI_DEVICE_NOT_FOUND);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(SI_Open(1, &handle), SI_DEVICE_NOT_FOUND);
}

class UsbBridge : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(SI_Open(0, &handle), SI_SUCCESS);
        ASSERT_EQ(SI_SetTimeouts(300, 300), SI_SUCCESS);
    }
    void TearDown() override
    {
        SI_Close(handle);
        SI_SetTimeouts(1000, 1000);
    }

    // Waits (generously) until the pseudo-terminal has passed `count` bytes on.
    DWORD WaitForQueue(DWORD count)
    {
        DWORD waiting = 0;
        DWORD status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (SI_CheckRXQueue(handle, &waiting, &status) == SI_SUCCESS && waiting < count &&
               std::chrono::steady_clock::now() < end)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return waiting;
    }

    PtyPeer peer;
    ScopedEnvironment devices{"ZEB20_USB_DEVICES", peer.SlavePath()};
    HANDLE handle = nullptr;
};

TEST_F(UsbBridge, SecondOpenerIsRefusedUntilTheFirstCloses)
{
    const termios before = peer.Settings();
    HANDLE second = nullptr;
    EXPECT_EQ(SI_Open(0, &second), SI_SYSTEM_ERROR_CODE);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(peer.Settings().c_cflag, before.c_cflag);

    const uint8_t frame[] = {0x10, 0x04};
    DWORD written = 0;
    ASSERT_EQ(SI_Write(handle, frame, 2, &written, nullptr), SI_SUCCESS);
    EXPECT_EQ(peer.ReadAvailable(), (Bytes{0x10, 0x04})); // from the first opener only

    ASSERT_EQ(SI_Close(handle), SI_SUCCESS);
    ASSERT_EQ(SI_Open(0, &handle), SI_SUCCESS);
    ASSERT_EQ(SI_Write(handle, frame, 2, &written, nullptr), SI_SUCCESS);
    EXPECT_EQ(peer.ReadAvailable(), (Bytes{0x10, 0x04}));
}

TEST_F(UsbBridge, ReadDeliversExactlyTheBytesAskedFor)
{
    peer.Write({1, 2, 3, 4, 5, 6});
    uint8_t buffer[8] = {};
    DWORD got = 0;
    ASSERT_EQ(SI_Read(handle, buffer, 4, &got, nullptr), SI_SUCCESS);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(WaitForQueue(2), 2u);
}

TEST_F(UsbBridge, ShortReadFailsAtTheTimeout)
{
    peer.Write({9, 8, 7});
    uint8_t buffer[8] = {};
    DWORD got = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SI_Read(handle, buffer, 5, &got, nullptr), SI_READ_TIMED_OUT);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(got, 3u);
    EXPECT_GE(elapsed, std::chrono::milliseconds(290));
    EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
}

TEST_F(UsbBridge, WriteReachesThePeerAndFlushEmptiesTheReceiveQueue)
{
    DWORD written = 0;
    const uint8_t frame[] = {0x10, 0x04, 0x00, 0x00};
    ASSERT_EQ(SI_Write(handle, frame, sizeof frame, &written, nullptr), SI_SUCCESS);
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(peer.ReadAvailable(), (Bytes{0x10, 0x04, 0x00, 0x00}));

    peer.Write({1, 2, 3, 4});
    DWORD status = 0;
    ASSERT_EQ(WaitForQueue(4), 4u);
    DWORD waiting = 0;
    ASSERT_EQ(SI_CheckRXQueue(handle, &waiting, &status), SI_SUCCESS);
    EXPECT_EQ(status, SI_RX_READY);
    ASSERT_EQ(SI_FlushBuffers(handle, 1, 1), SI_SUCCESS);
    ASSERT_EQ(SI_CheckRXQueue(handle, &waiting, &status), SI_SUCCESS);
    EXPECT_EQ(waiting, 0u);
    EXPECT_EQ(status, SI_RX_EMPTY);
}

// The thread's CPU time.
std::chrono::microseconds ThreadCpuTime()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

TEST_F(UsbBridge, CheckingAnEmptyQueueWaitsInsteadOfSpinning)
{
    // 300 ms of checks in a loop, as a transfer's poll does, while nothing arrives.
    DWORD waiting = 0;
    DWORD status = 0;
    int checks = 0;
    const auto cpuBefore = ThreadCpuTime();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end)
    {
        ASSERT_EQ(SI_CheckRXQueue(handle, &waiting, &status), SI_SUCCESS);
        ASSERT_EQ(waiting, 0u);
        ++checks;
    }
    EXPECT_LT(ThreadCpuTime() - cpuBefore, std::chrono::milliseconds(100));
    EXPECT_LE(checks, 330); // at least about 1 ms each
    // A byte that arrives during the wait ends it: the check reports it.
    std::thread writer(
        [this]
        {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            peer.Write({7});
        });
    for (int i = 0; i < 2000 && waiting == 0; ++i)
    {
        ASSERT_EQ(SI_CheckRXQueue(handle, &waiting, &status), SI_SUCCESS);
    }
    writer.join();
    EXPECT_EQ(waiting, 1u);
    EXPECT_EQ(status, SI_RX_READY);
}

TEST_F(UsbBridge, ClosedHandleIsNeverValidAgain)
{
    ASSERT_EQ(SI_Close(handle), SI_SUCCESS);
    uint8_t buffer[4] = {};
    DWORD count = 0;
    DWORD status = 0;
    EXPECT_EQ(SI_Read(handle, buffer, 1, &count, nullptr), SI_INVALID_HANDLE);
    EXPECT_EQ(SI_Write(handle, buffer, 1, &count, nullptr), SI_INVALID_HANDLE);
    EXPECT_EQ(SI_CheckRXQueue(handle, &count, &status), SI_INVALID_HANDLE);
    EXPECT_EQ(SI_FlushBuffers(handle, 1, 1), SI_INVALID_HANDLE);
    EXPECT_EQ(SI_Close(handle), SI_INVALID_HANDLE);

    HANDLE reopened = nullptr;
    ASSERT_EQ(SI_Open(0, &reopened), SI_SUCCESS);
    EXPECT_NE(reopened, handle);
    EXPECT_EQ(SI_Read(handle, buffer, 1, &count, nullptr), SI_INVALID_HANDLE);
    EXPECT_EQ(SI_Close(reopened), SI_SUCCESS);
}

TEST_F(UsbBridge, BaudRatesAndLineControlWords)
{
    EXPECT_EQ(SI_SetBaudRate(handle, 460800), SI_SUCCESS);
    EXPECT_EQ(SI_SetBaudRate(handle, 9600), SI_SUCCESS);
    EXPECT_EQ(SI_SetBaudRate(handle, 12345), SI_INVALID_BAUDRATE);
    const std::pair<WORD, SI_STATUS> words[] = {
        {0x0820, SI_SUCCESS},           {0x0800, SI_SUCCESS},           {0x0712, SI_SUCCESS},
        {0x0830, SI_INVALID_PARAMETER}, {0x0801, SI_INVALID_PARAMETER}, {0x0920, SI_INVALID_PARAMETER},
        {0x0420, SI_INVALID_PARAMETER},
    };
    for (const auto& [word, expected] : words)
    {
        EXPECT_EQ(SI_SetLineControl(handle, word), expected) << std::hex << word;
    }
}

} // namespace
