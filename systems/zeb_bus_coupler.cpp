#include "systems/zeb_bus_coupler.h"

#include <cwchar>

#include "core/host_parameters.h"
#include "core/shared_functions.h"
#include "modules/shared/korvantis_device.h"
#include "resources/string_ids.h"
#include "systems/module_table.h"

CZEBBusCoupler::CZEBBusCoupler() = default;
CZEBBusCoupler::~CZEBBusCoupler() = default;

CNode* CZEBBusCoupler::CreateChildNode(WORD /*nodeKind*/, WORD userType)
{
    return CreateModuleDevice(userType);
}

QelResult CZEBBusCoupler::ReadParameterList(CQelXmlElement* element)
{
    const QelResult result = CQelNode::ReadParameterList(element);
    if (result < 0)
    {
        return result;
    }
    ReadHostParameter(*this, L"serialNumber", serialNumber);
    ReadHostParameter(*this, L"systemNumber", systemNumber);
    return 0;
}

DWORD CZEBBusCoupler::SetEnableConfigButton(BYTE /*flag*/)
{
    return 0;
}
std::wstring CZEBBusCoupler::GetRtcClockText()
{
    return {};
}
bool CZEBBusCoupler::OpenConnection()
{
    return false;
}
bool CZEBBusCoupler::CloseConnection()
{
    return false;
}
ResultT CZEBBusCoupler::OpenAndConfigure()
{
    return ResultOk();
}
ResultT CZEBBusCoupler::SyncClock()
{
    return ResultOk();
}
ResultT CZEBBusCoupler::ResyncConfiguration()
{
    return ResultOk();
}

HRESULT CZEBBusCoupler::StartModules()
{
    const WORD count = GetChildNodeCount();
    for (WORD i = 0; i < count; ++i)
    {
        if (auto* module = dynamic_cast<CKorvantisDevice*>(GetChildNode(i)))
        {
            module->StartModuleAcquisition();
        }
    }
    return S_OK;
}

HRESULT CZEBBusCoupler::StopModules()
{
    const WORD count = GetChildNodeCount();
    for (WORD i = 0; i < count; ++i)
    {
        if (auto* module = dynamic_cast<CKorvantisDevice*>(GetChildNode(i)))
        {
            module->StopModuleAcquisition();
        }
    }
    return S_OK;
}

void CZEBBusCoupler::RequestModuleStops()
{
    const WORD count = GetChildNodeCount();
    for (WORD i = 0; i < count; ++i)
    {
        if (auto* module = dynamic_cast<CKorvantisDevice*>(GetChildNode(i)))
        {
            module->RequestAcquisitionStop();
        }
    }
}

void CZEBBusCoupler::SetDevice(LPCWSTR text)
{
    SetTextParameter(*this, L"device", device, text);
}

void CZEBBusCoupler::SetSerialNumber(LPCWSTR text)
{
    SetTextParameter(*this, L"serialNumber", serialNumber, text);
}

void CZEBBusCoupler::SetDateCode(LPCWSTR text)
{
    SetTextParameter(*this, L"dateCode", dateCode, text);
}

void CZEBBusCoupler::SetFirmwareRev(LPCWSTR text)
{
    SetTextParameter(*this, L"firmwareRev", firmwareRev, text);
}

QelResult CZEBBusCoupler::SetSystemNumber(WORD number)
{
    systemNumber = number;
    return WriteHostParameter(*this, L"systemNumber", systemNumber);
}

ResultT CZEBBusCoupler::SetSystemInfo(const ModuleInfoT& info)
{
    m_usBaseAddress = info.usStartAddress;
    SetDevice(WidenString(info.usDevDescription).c_str());
    SetFirmwareRev(WidenString(info.strFirmRev).c_str());
    SetDateCode(WidenString(info.strDataCode).c_str());
    // The hardware's texts may carry zero bytes after the serial number: compared up to the first.
    const std::wstring detected = WidenString(info.strSerialNr);
    if (!serialNumber.empty() && std::wcscmp(serialNumber.c_str(), detected.c_str()) != 0)
    {
        return MakeResult(RESULT_IDENTITY_MISMATCH, IDS_INVALID_SERIAL_NUMBER);
    }
    SetSerialNumber(detected.c_str());
    return ResultOk();
}
