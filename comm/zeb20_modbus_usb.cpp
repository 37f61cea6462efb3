#include "comm/zeb20_modbus_usb.h"

#include <algorithm>

#include "comm/rtu_frame.h"
#include "comm/transport_lock.h"
#include "core/trace_log.h"
#include "resources/string_ids.h"
#include "usbbridge/si_usb_xp.h"
#include "usbbridge/usb_device_list.h"

namespace
{

constexpr DWORD REPLY_TIME_LIMIT_MS = 2000;
constexpr WORD LINE_CONTROL = 0x0820;
constexpr int16_t MAX_READ_COUNT = 125;  // a reply of 255 bytes
constexpr int16_t MAX_WRITE_COUNT = 123; // a request of 255 bytes

} // namespace

CZEB20ModbusUsb::~CZEB20ModbusUsb()
{
    Close();
}

bool CZEB20ModbusUsb::ConfigureAndTest(uint32_t deviceIndex, uint32_t baudRate, uint32_t, uint32_t timeoutMs,
                                       uint8_t slaveAddress)
{
    m_Transactions.RunOperation(
        [&]
        {
            m_ulDeviceIndex = deviceIndex;
            m_ulBaudRate = baudRate;
            m_ulTimeout = timeoutMs;
            m_ucSlaveAddress = slaveAddress;
            return true;
        });
    const bool opened = Open();
    if (opened)
    {
        Close();
    }
    return opened;
}

bool CZEB20ModbusUsb::Open()
{
    return m_Transactions.RunOperation([this] { return m_bOpen || OpenDevice(); });
}

bool CZEB20ModbusUsb::Close()
{
    return m_Transactions.RunOperation(
        [this]
        {
            if (!m_bOpen)
            {
                return true;
            }
            m_ulStatus = static_cast<uint32_t>(SI_Close(m_hDevice));
            m_bOpen = false;
            return m_ulStatus == SI_SUCCESS;
        });
}

bool CZEB20ModbusUsb::Reconnect()
{
    const TransportLock lock(m_Lock);
    if (m_bOpen)
    {
        SI_Close(m_hDevice);
        m_bOpen = false;
    }
    return OpenDevice();
}

bool CZEB20ModbusUsb::OpenDevice()
{
    HANDLE handle = nullptr;
    m_ulStatus = static_cast<uint32_t>(SI_Open(m_ulDeviceIndex, &handle));
    if (m_ulStatus != SI_SUCCESS)
    {
        const std::vector<UsbDeviceEntry> devices = GetUsbDeviceList();
        if (m_ulStatus == SI_SYSTEM_ERROR_CODE && m_ulDeviceIndex < devices.size())
        {
            GetTraceLog().TraceError(TRACE_NAME,
                                     FormatTraceText(L"CZEB20ModbusUsb::Open, %hs: in use by another process",
                                                     devices[m_ulDeviceIndex].path.c_str()));
        }
        return false;
    }
    m_hDevice = handle;
    // The bridge keeps the time-outs and baud rate it had when it refuses these; not fatal.
    m_ulStatus = static_cast<uint32_t>(SI_SetTimeouts(m_ulTimeout, m_ulTimeout));
    m_ulStatus = static_cast<uint32_t>(SI_SetBaudRate(m_hDevice, m_ulBaudRate));
    m_ulStatus = static_cast<uint32_t>(SI_SetLineControl(m_hDevice, LINE_CONTROL));
    if (m_ulStatus == SI_SUCCESS)
    {
        m_ulStatus = static_cast<uint32_t>(SI_FlushBuffers(m_hDevice, 1, 1));
    }
    if (m_ulStatus != SI_SUCCESS)
    {
        // Not left open behind a closed link; the stored handle is dead, so transfers fail and reconnect.
        SI_Close(m_hDevice);
        return false;
    }
    m_bOpen = true;
    return true;
}

ResultT CZEB20ModbusUsb::Transfer(const uint8_t* frame, uint32_t length)
{
    // A reply that came too late for its own request, or bytes beyond a reply, would otherwise be
    // taken as the start of this request's reply. Its status is not tested: on a dead handle the
    // write fails and reconnects.
    SI_FlushBuffers(m_hDevice, 0, 1);
    DWORD written = 0;
    const SI_STATUS writeStatus = SI_Write(m_hDevice, frame, length, &written, nullptr);
    m_ulStatus = static_cast<uint32_t>(writeStatus);
    if (writeStatus != SI_SUCCESS)
    {
        Reconnect();
        return MakeResult(RESULT_USB_ERROR, IDS_USB_INTERFACE_ERROR, static_cast<uint32_t>(writeStatus));
    }

    // Yields between the queue checks so that the reply is taken as soon as it is complete.
    const DWORD start = GetTickCount();
    DWORD waiting = 0;
    DWORD elapsed = 0;
    do
    {
        DWORD queueStatus = 0;
        waiting = 0;
        SI_CheckRXQueue(m_hDevice, &waiting, &queueStatus);
        Sleep(0);
        elapsed = GetTickCount() - start;
    } while (waiting < m_ulExpectedLength && elapsed < REPLY_TIME_LIMIT_MS);

    if (elapsed >= REPLY_TIME_LIMIT_MS)
    {
        const DWORD discard = std::min<DWORD>(waiting, sizeof m_RxBuffer);
        m_ulBytesRead = 0;
        if (discard > 0)
        {
            DWORD bytesRead = 0;
            SI_Read(m_hDevice, m_RxBuffer, discard, &bytesRead, nullptr);
            m_ulBytesRead = bytesRead;
        }
        Reconnect();
        return MakeResult(RESULT_USB_ERROR, IDS_USB_TIMEOUT);
    }

    DWORD bytesRead = 0;
    const SI_STATUS readStatus = SI_Read(m_hDevice, m_RxBuffer, m_ulExpectedLength, &bytesRead, nullptr);
    m_ulBytesRead = bytesRead;
    m_ulStatus = static_cast<uint32_t>(readStatus);
    if (readStatus != SI_SUCCESS)
    {
        Reconnect();
        return MakeResult(RESULT_USB_ERROR, IDS_USB_INTERFACE_ERROR, static_cast<uint32_t>(readStatus));
    }
    return ResultOk();
}

bool CZEB20ModbusUsb::AnswersRequest(std::span<const uint8_t> frame) const
{
    return rtu::ReplyAnswersRequest(frame, ReceivedBytes());
}

ResultT CZEB20ModbusUsb::FailCrc()
{
    SI_FlushBuffers(m_hDevice, 1, 1);
    Reconnect();
    return MakeResult(RESULT_USB_ERROR, IDS_CRC_ERROR);
}

ResultT CZEB20ModbusUsb::ReadInputRegisters(uint16_t usAddress, int16_t sCount, std::vector<uint16_t>& values)
{
    return m_Transactions.Run(
        [&]
        {
            if (m_hDevice == nullptr || sCount < 1 || sCount > MAX_READ_COUNT)
            {
                return MakeResult(RESULT_NO_TRANSPORT, IDS_MODBUS_INIT_ERROR);
            }
            m_ulExpectedLength = static_cast<uint32_t>(rtu::ReadReplyLength(static_cast<size_t>(sCount)));
            values.clear();
            uint8_t frame[rtu::SHORT_FRAME_LENGTH];
            BuildReadInputRegistersFrame(usAddress, sCount, frame);
            const ResultT result = Transfer(frame, sizeof frame);
            if (result.State != RESULT_OK)
            {
                return result;
            }
            return AnswersRequest(frame) && DecodeRegisterReply(values, sCount) ? ResultOk() : FailCrc();
        });
}

ResultT CZEB20ModbusUsb::WriteMultipleRegisters(uint16_t usAddress, int16_t sCount,
                                                const std::vector<uint16_t>& values)
{
    return m_Transactions.Run(
        [&]
        {
            if (m_hDevice == nullptr)
            {
                return MakeResult(RESULT_NO_TRANSPORT, IDS_MODBUS_INIT_ERROR);
            }
            if (sCount < 1 || sCount > MAX_WRITE_COUNT || values.size() < static_cast<size_t>(sCount))
            {
                return MakeResult(RESULT_NO_TRANSPORT, IDS_VALUE_OUT_OF_RANGE);
            }
            m_ulExpectedLength = rtu::WRITE_REPLY_LENGTH;
            std::vector<uint8_t> frame;
            const uint32_t length = BuildWriteMultipleRegistersFrame(usAddress, sCount, values, frame);
            const ResultT result = Transfer(frame.data(), length);
            if (result.State != RESULT_OK)
            {
                return result;
            }
            return AnswersRequest(frame) && CheckReplyCrc() ? ResultOk() : FailCrc();
        });
}

ResultT CZEB20ModbusUsb::WriteSingleRegister(uint16_t usAddress, uint16_t usValue)
{
    return m_Transactions.Run(
        [&]
        {
            if (m_hDevice == nullptr)
            {
                return MakeResult(RESULT_NO_TRANSPORT, IDS_MODBUS_INIT_ERROR);
            }
            m_ulExpectedLength = rtu::WRITE_REPLY_LENGTH;
            uint8_t frame[rtu::SHORT_FRAME_LENGTH];
            BuildWriteSingleRegisterFrame(usAddress, usValue, frame);
            const ResultT result = Transfer(frame, sizeof frame);
            if (result.State != RESULT_OK)
            {
                return result;
            }
            return AnswersRequest(frame) && CheckReplyCrc() ? ResultOk() : FailCrc();
        });
}
