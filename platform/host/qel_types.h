// Basic types of the host node library: results, VARIANT parameters, node kinds and data-format codes.
#pragma once

#include <cstdint>

#include "win32/win32.h"

// Every "long" result of the host library is 32 bits; negative means failure.
using QelResult = int32_t;

// ---- VARIANT parameters --------------------------------------------------------------------------
using BSTR = wchar_t*;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// The ten parameter types of the host, with their Windows codes.
enum VARENUM : VARTYPE
{
    VT_EMPTY = 0,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
};

// A written VT_BSTR points at a zero-terminated text that the caller keeps; a read one points at
// storage of the node that stays valid until the parameter is read or written again, so callers
// copy it at once.
struct VARIANT
{
    VARTYPE vt;
    union
    {
        int8_t cVal;
        uint8_t bVal;
        int16_t iVal;
        uint16_t uiVal;
        int32_t lVal;
        uint32_t ulVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
    };
};

// ---- Node kinds, given when a node is added ------------------------------------------------------
enum NodeKind : uint16_t
{
    NodeKindSystem = 16,
    NodeKindDevice = 20,
    NodeKindSubModule = 33,
    NodeKindPacket = 48,
};

// Data direction of a packet.
constexpr int DataDirectionInput = 1;
constexpr int DataDirectionOutput = 3;

// Data type and sensor mode codes of a packet's data format; their meaning is the host's.
using ET_DATA_TYPE = uint32_t;
using ET_SENSOR_MODE = uint32_t;
