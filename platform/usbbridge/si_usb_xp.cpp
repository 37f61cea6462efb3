#include "usbbridge/si_usb_xp.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <sys/stat.h>

#include "usbbridge/usb_bridge_device.h"
#include "usbbridge/usb_device_list.h"

namespace
{

// Open devices by handle value. Values count up and are never reused, so a closed handle stays
// invalid; an operation keeps its device alive while it runs even if another thread closes it.
class HandleTable
{
public:
    HANDLE Add(std::shared_ptr<UsbBridgeDevice> device)
    {
        const std::lock_guard lock(m_mutex);
        const uintptr_t value = m_nextValue++;
        m_devices.emplace(value, std::move(device));
        return reinterpret_cast<HANDLE>(value);
    }

    std::shared_ptr<UsbBridgeDevice> Find(HANDLE handle)
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_devices.find(reinterpret_cast<uintptr_t>(handle));
        return found == m_devices.end() ? nullptr : found->second;
    }

    bool Remove(HANDLE handle)
    {
        const std::lock_guard lock(m_mutex);
        return m_devices.erase(reinterpret_cast<uintptr_t>(handle)) == 1;
    }

private:
    std::mutex m_mutex;
    std::map<uintptr_t, std::shared_ptr<UsbBridgeDevice>> m_devices;
    uintptr_t m_nextValue = 1;
};

// Never destroyed: transports held by other static objects close their handles while the library
// unloads, in whatever order its static objects go. It lives in static storage rather than on the
// heap, so that nothing of it is left behind once the library is gone and every handle is closed.
HandleTable& Handles()
{
    alignas(HandleTable) static unsigned char storage[sizeof(HandleTable)];
    static HandleTable* const table = new (storage) HandleTable();
    return *table;
}

constexpr DWORD DEFAULT_TIMEOUT_MS = 1000;
std::atomic<DWORD> g_readTimeoutMs{DEFAULT_TIMEOUT_MS};
std::atomic<DWORD> g_writeTimeoutMs{DEFAULT_TIMEOUT_MS};

bool FindEntry(DWORD deviceNum, UsbDeviceEntry& entry)
{
    const std::vector<UsbDeviceEntry> devices = GetUsbDeviceList();
    if (deviceNum >= devices.size())
    {
        return false;
    }
    entry = devices[deviceNum];
    return true;
}

} // namespace

SI_STATUS SI_GetNumDevices(DWORD* numDevices)
{
    if (numDevices == nullptr)
    {
        return SI_INVALID_PARAMETER;
    }
    *numDevices = static_cast<DWORD>(GetUsbDeviceList().size());
    return SI_SUCCESS;
}

SI_STATUS SI_GetProductString(DWORD deviceNum, void* deviceString, DWORD)
{
    if (deviceString == nullptr)
    {
        return SI_INVALID_PARAMETER;
    }
    UsbDeviceEntry entry;
    struct stat status
    {
    };
    if (!FindEntry(deviceNum, entry) || ::stat(entry.path.c_str(), &status) != 0)
    {
        return SI_DEVICE_NOT_FOUND;
    }
    const size_t length = std::min<size_t>(entry.product.size(), SI_MAX_DEVICE_STRLENGTH - 1);
    std::memcpy(deviceString, entry.product.data(), length);
    static_cast<char*>(deviceString)[length] = '\0';
    return SI_SUCCESS;
}

SI_STATUS SI_Open(DWORD deviceNum, HANDLE* handle)
{
    if (handle == nullptr)
    {
        return SI_INVALID_PARAMETER;
    }
    UsbDeviceEntry entry;
    if (!FindEntry(deviceNum, entry))
    {
        return SI_DEVICE_NOT_FOUND;
    }
    std::unique_ptr<UsbBridgeDevice> device;
    if (const SI_STATUS status = UsbBridgeDevice::Open(entry.path, device); status != SI_SUCCESS)
    {
        return status;
    }
    *handle = Handles().Add(std::move(device));
    return SI_SUCCESS;
}

SI_STATUS SI_Close(HANDLE handle)
{
    return Handles().Remove(handle) ? SI_SUCCESS : SI_INVALID_HANDLE;
}

SI_STATUS SI_Read(HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesReturned,
                  OVERLAPPED* overlapped)
{
    if (buffer == nullptr || bytesReturned == nullptr || overlapped != nullptr)
    {
        return SI_INVALID_PARAMETER;
    }
    *bytesReturned = 0;
    if (bytesToRead == 0)
    {
        return SI_INVALID_REQUEST_LENGTH;
    }
    const std::shared_ptr<UsbBridgeDevice> device = Handles().Find(handle);
    if (device == nullptr)
    {
        return SI_INVALID_HANDLE;
    }
    return device->Read(static_cast<uint8_t*>(buffer), bytesToRead, *bytesReturned, g_readTimeoutMs.load());
}

SI_STATUS SI_Write(HANDLE handle, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
                   OVERLAPPED* overlapped)
{
    if (buffer == nullptr || bytesWritten == nullptr || overlapped != nullptr)
    {
        return SI_INVALID_PARAMETER;
    }
    *bytesWritten = 0;
    if (bytesToWrite == 0)
    {
        return SI_INVALID_REQUEST_LENGTH;
    }
    const std::shared_ptr<UsbBridgeDevice> device = Handles().Find(handle);
    if (device == nullptr)
    {
        return SI_INVALID_HANDLE;
    }
    return device->Write(static_cast<const uint8_t*>(buffer), bytesToWrite, *bytesWritten,
                         g_writeTimeoutMs.load());
}

SI_STATUS SI_FlushBuffers(HANDLE handle, BYTE flushTransmit, BYTE flushReceive)
{
    const std::shared_ptr<UsbBridgeDevice> device = Handles().Find(handle);
    return device == nullptr ? SI_INVALID_HANDLE : device->Flush(flushTransmit != 0, flushReceive != 0);
}

SI_STATUS SI_SetTimeouts(DWORD readTimeout, DWORD writeTimeout)
{
    g_readTimeoutMs.store(readTimeout);
    g_writeTimeoutMs.store(writeTimeout);
    return SI_SUCCESS;
}

SI_STATUS SI_CheckRXQueue(HANDLE handle, DWORD* numBytesInQueue, DWORD* queueStatus)
{
    if (numBytesInQueue == nullptr || queueStatus == nullptr)
    {
        return SI_INVALID_PARAMETER;
    }
    const std::shared_ptr<UsbBridgeDevice> device = Handles().Find(handle);
    if (device == nullptr)
    {
        return SI_INVALID_HANDLE;
    }
    const SI_STATUS status = device->BytesWaiting(*numBytesInQueue);
    *queueStatus = status == SI_SUCCESS && *numBytesInQueue > 0 ? SI_RX_READY : SI_RX_EMPTY;
    return status;
}

SI_STATUS SI_SetBaudRate(HANDLE handle, DWORD baudRate)
{
    const std::shared_ptr<UsbBridgeDevice> device = Handles().Find(handle);
    return device == nullptr ? SI_INVALID_HANDLE : device->SetBaudRate(baudRate);
}

SI_STATUS SI_SetLineControl(HANDLE handle, WORD lineControl)
{
    const std::shared_ptr<UsbBridgeDevice> device = Handles().Find(handle);
    return device == nullptr ? SI_INVALID_HANDLE : device->SetLineControl(lineControl);
}
