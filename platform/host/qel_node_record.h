// What a configuration file keeps of one node, as plain records: shared by the node classes, the
// file schema and the document API.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "host/qel_types.h"

// How deep nodes nest below the configuration (its systems are at depth 1): deeper than any tree of
// systems, devices, sub-modules and packets, and a bound for every walk of the tree. A file with
// deeper nodes is refused, and AddChildNode adds none deeper.
inline constexpr unsigned kQelMaxNodeDepth = 8;

// One named parameter with its VARIANT type; the member the type selects holds the value.
struct QelParameter
{
    std::wstring name;
    VARTYPE type = VT_EMPTY;
    int64_t integer = 0; // VT_I1 .. VT_UI4; VT_BOOL as VARIANT_TRUE or VARIANT_FALSE
    double real = 0.0;   // VT_R4 (a float's value), VT_R8
    std::wstring text;   // VT_BSTR
    // Not stored: the copy that the last VT_BSTR read of this parameter handed out.
    std::wstring readCopy;
};

// The data format of a packet (see CPacketDataFormat).
struct QelDataFormatData
{
    ET_DATA_TYPE dataType = 0;
    double binaryMin = 0.0;
    double binaryMax = 0.0;
    double physicalMin = 0.0;
    double physicalMax = 0.0;
    std::wstring physicalUnit;
    double sensorMin = 0.0;
    double sensorMax = 0.0;
    ET_SENSOR_MODE sensorMode = 0;
    // The user chose the sensor range; SetDataFormat then keeps it.
    bool userSensorRange = false;
    std::vector<BYTE> noValue;
};

// Every stored field of a node except its data format. The configuration root uses id 0 and only
// name and status.
struct QelNodeFields
{
    DWORD id = 0;
    WORD kind = 0;
    WORD userType = 0;
    std::wstring name;
    std::wstring comment;
    WORD statusLevel = 0; // 0: no status
    std::wstring statusText;
    bool active = true;
    bool valid = true;
    bool hasSampleRate = false;
    double sampleRate = 0.0;
    int sampleRateFlag = 0;
    // A list, so that a parameter (and the text a read handed out) never moves when others are added.
    std::list<QelParameter> parameters;
    bool isPacket = false; // the node has packet data: a direction and a data format
    int direction = 0;     // 0 until set; DataDirectionInput or DataDirectionOutput
};
