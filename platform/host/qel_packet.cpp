#include "host/qel_packet.h"

#include "host/qel_node_data.h"

// ---- CPacketDataFormat ---------------------------------------------------------------------------

CPacketDataFormat::CPacketDataFormat() : m_pData(std::make_unique<QelDataFormatData>()) {}
CPacketDataFormat::~CPacketDataFormat() = default;

QelResult CPacketDataFormat::SetBinaryRange(double minimum, double maximum)
{
    Data().binaryMin = minimum;
    Data().binaryMax = maximum;
    return 0;
}

ET_DATA_TYPE CPacketDataFormat::GetDataType() const
{
    return Data().dataType;
}
double CPacketDataFormat::GetBinaryMin() const
{
    return Data().binaryMin;
}
double CPacketDataFormat::GetBinaryMax() const
{
    return Data().binaryMax;
}
double CPacketDataFormat::GetPhysicalMin() const
{
    return Data().physicalMin;
}
double CPacketDataFormat::GetPhysicalMax() const
{
    return Data().physicalMax;
}
LPCWSTR CPacketDataFormat::GetPhysicalUnit() const
{
    return Data().physicalUnit.c_str();
}
double CPacketDataFormat::GetSensorMin() const
{
    return Data().sensorMin;
}
double CPacketDataFormat::GetSensorMax() const
{
    return Data().sensorMax;
}
ET_SENSOR_MODE CPacketDataFormat::GetSensorMode() const
{
    return Data().sensorMode;
}
const BYTE* CPacketDataFormat::GetNoValueValue() const
{
    return Data().noValue.data();
}
DWORD CPacketDataFormat::GetNoValueValueSize() const
{
    return static_cast<DWORD>(Data().noValue.size());
}

// ---- CPacket -------------------------------------------------------------------------------------

BOOL CPacket::IsChannel()
{
    return TRUE;
}

QelResult CPacket::SetDataDirection(int direction)
{
    if (direction != DataDirectionInput && direction != DataDirectionOutput)
    {
        return E_FAIL;
    }
    Data().fields.isPacket = true;
    Data().fields.direction = direction;
    return 0;
}

int CPacket::GetDataDirection() const
{
    return Data().fields.direction;
}

QelResult CPacket::SetDataFormat(ET_DATA_TYPE dataType, const BYTE* noValue, DWORD noValueSize,
                                 ET_SENSOR_MODE sensorMode, double minimum, double maximum, LPCWSTR unit)
{
    if (noValue == nullptr && noValueSize != 0)
    {
        return E_FAIL;
    }
    QelDataFormatData& format = Data().format.Data();
    Data().fields.isPacket = true;
    format.dataType = dataType;
    format.noValue.clear();
    if (noValueSize != 0)
    {
        format.noValue.assign(noValue, noValue + noValueSize);
    }
    format.physicalMin = minimum;
    format.physicalMax = maximum;
    format.physicalUnit = unit != nullptr ? unit : L"";
    format.sensorMode = sensorMode;
    if (!format.userSensorRange)
    {
        format.sensorMin = minimum;
        format.sensorMax = maximum;
    }
    return 0;
}

CPacketDataFormat* CPacket::GetDataFormatInfo()
{
    Data().fields.isPacket = true;
    return &Data().format;
}
