// Packets (channels) and their data format.
#pragma once

#include <memory>

#include "host/qel_node.h"

struct QelDataFormatData;

// How the host turns a packet's raw value into a physical one: the binary range maps onto the
// physical range; the sensor range is the measuring range the user chose (or, until the user chose
// one, the last physical range set); no-value bytes mark a missing value.
class CPacketDataFormat
{
public:
    CPacketDataFormat();
    ~CPacketDataFormat();
    CPacketDataFormat(const CPacketDataFormat&) = delete;
    CPacketDataFormat& operator=(const CPacketDataFormat&) = delete;

    QelResult SetBinaryRange(double minimum, double maximum);

    ET_DATA_TYPE GetDataType() const;
    double GetBinaryMin() const;
    double GetBinaryMax() const;
    double GetPhysicalMin() const;
    double GetPhysicalMax() const;
    LPCWSTR GetPhysicalUnit() const;
    double GetSensorMin() const;
    double GetSensorMax() const;
    ET_SENSOR_MODE GetSensorMode() const;
    const BYTE* GetNoValueValue() const;
    DWORD GetNoValueValueSize() const;

    // The host library's state of this format (not for the plug-in).
    QelDataFormatData& Data() const { return *m_pData; }

private:
    std::unique_ptr<QelDataFormatData> m_pData;
};

class CPacket : public CQelNode
{
public:
    BOOL IsChannel() override;

    QelResult SetDataDirection(int direction); // DataDirectionInput or DataDirectionOutput
    int GetDataDirection() const;
    // Sets data type, no-value bytes, the sensor mode and the physical range with its unit; also the
    // sensor range, unless the configuration holds a sensor range that the user chose.
    QelResult SetDataFormat(ET_DATA_TYPE dataType, const BYTE* noValue, DWORD noValueSize,
                            ET_SENSOR_MODE sensorMode, double minimum, double maximum, LPCWSTR unit);
    CPacketDataFormat* GetDataFormatInfo();
};

class CQelPacket : public CPacket
{
};
