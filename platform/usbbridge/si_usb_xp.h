// The USB-to-UART bridge library's functions, over tty devices. The devices are the entries of the
// environment variable ZEB20_USB_DEVICES (see usb_device_list.h); a device index is an entry's
// position in it. Every function returns a status: SI_SUCCESS, or one of the failure codes.
// Thread-safe: handles live in a locked table, and a closed handle is never valid again.
#pragma once

#include "win32/win32.h"

using SI_STATUS = int;

constexpr SI_STATUS SI_SUCCESS = 0x00;
constexpr SI_STATUS SI_INVALID_HANDLE = 0x01;
constexpr SI_STATUS SI_READ_ERROR = 0x02;
constexpr SI_STATUS SI_RX_QUEUE_NOT_READY = 0x03;
constexpr SI_STATUS SI_WRITE_ERROR = 0x04;
constexpr SI_STATUS SI_RESET_ERROR = 0x05;
constexpr SI_STATUS SI_INVALID_PARAMETER = 0x06;
constexpr SI_STATUS SI_INVALID_REQUEST_LENGTH = 0x07;
constexpr SI_STATUS SI_DEVICE_IO_FAILED = 0x08;
constexpr SI_STATUS SI_INVALID_BAUDRATE = 0x09;
constexpr SI_STATUS SI_FUNCTION_NOT_SUPPORTED = 0x0A;
constexpr SI_STATUS SI_GLOBAL_DATA_ERROR = 0x0B;
constexpr SI_STATUS SI_SYSTEM_ERROR_CODE = 0x0C;
constexpr SI_STATUS SI_READ_TIMED_OUT = 0x0D;
constexpr SI_STATUS SI_WRITE_TIMED_OUT = 0x0E;
constexpr SI_STATUS SI_IO_PENDING = 0x0F;
constexpr SI_STATUS SI_DEVICE_NOT_FOUND = 0xFF;

// Size of the buffer SI_GetProductString fills, terminator included.
constexpr DWORD SI_MAX_DEVICE_STRLENGTH = 256;

// Queue status of SI_CheckRXQueue.
constexpr DWORD SI_RX_EMPTY = 0x00;
constexpr DWORD SI_RX_READY = 0x02;

// Line-control word of SI_SetLineControl: bits 15..8 data bits (5..8), bits 7..4 parity (0 none,
// 1 odd, 2 even), bits 3..0 stop bits (0 one, 2 two). Other values (mark and space parity, one and
// a half stop bits) give SI_INVALID_PARAMETER.

struct OVERLAPPED;

// The number of devices in the list.
SI_STATUS SI_GetNumDevices(DWORD* numDevices);
// The device's product string (as listed, or the default "USB to UART Bridge"), NUL-terminated
// into a buffer of SI_MAX_DEVICE_STRLENGTH bytes; `flags` selects no other text. Fails with
// SI_DEVICE_NOT_FOUND for an index outside the list or a device whose path does not exist.
SI_STATUS SI_GetProductString(DWORD deviceNum, void* deviceString, DWORD flags);

// Opens the device in raw mode, claimed for this process until SI_Close; `handle` is written only
// on success. A path that does not open as a tty gives SI_DEVICE_NOT_FOUND, a device that another
// process has open SI_SYSTEM_ERROR_CODE (and the device is left as it is).
SI_STATUS SI_Open(DWORD deviceNum, HANDLE* handle);
SI_STATUS SI_Close(HANDLE handle);
// Delivers exactly bytesToRead bytes, or fails with SI_READ_TIMED_OUT at the read time-out (the
// bytes received until then are counted in bytesReturned). `overlapped` must be null.
SI_STATUS SI_Read(HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesReturned,
                  OVERLAPPED* overlapped);
SI_STATUS SI_Write(HANDLE handle, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
                   OVERLAPPED* overlapped);
// Non-zero flags discard what waits to be sent or received.
SI_STATUS SI_FlushBuffers(HANDLE handle, BYTE flushTransmit, BYTE flushReceive);
// Time-outs in ms of every handle's reads and writes (INFINITE: none); 1000 ms each until set.
SI_STATUS SI_SetTimeouts(DWORD readTimeout, DWORD writeTimeout);
// The bytes waiting to be read; with none waiting it takes up to 1 ms, as a query of a real bridge
// does, and returns as soon as a byte arrives.
SI_STATUS SI_CheckRXQueue(HANDLE handle, DWORD* numBytesInQueue, DWORD* queueStatus);
SI_STATUS SI_SetBaudRate(HANDLE handle, DWORD baudRate);
SI_STATUS SI_SetLineControl(HANDLE handle, WORD lineControl);
