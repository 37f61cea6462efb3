#include "systems/zeb20_dummy_system.h"

#include "core/host_parameters.h"
#include "core/shared_functions.h"
#include "resources/string_ids.h"

CZEB20DummySystem::~CZEB20DummySystem() = default;

QelResult CZEB20DummySystem::ReadParameterList(CQelXmlElement* element)
{
    const QelResult result = CQelNode::ReadParameterList(element);
    if (result < 0)
    {
        return result;
    }
    ReadHostParameter(*this, L"systemNumber", systemNumber);
    return 0;
}

bool CZEB20DummySystem::InitFromInfo(const ModuleInfoT& info)
{
    const std::wstring comment = LoadResourceString(IDS_SYSTEM_NOT_SUPPORTED);
    SetName(WidenString(info.usDevDescription).c_str());
    SetComment(comment.c_str());
    SetSystemNumber(info.usSystemNumber);
    return CopyInfoStrings(info);
}

bool CZEB20DummySystem::CopyInfoStrings(const ModuleInfoT& info)
{
    SetDevice(WidenString(info.usDevDescription).c_str());
    SetFirmwareRev(WidenString(info.strFirmRev).c_str());
    SetDateCode(WidenString(info.strDataCode).c_str());
    SetSerialNumber(WidenString(info.strSerialNr).c_str());
    return true;
}

void CZEB20DummySystem::SetDevice(LPCWSTR text)
{
    SetTextParameter(*this, L"device", device, text);
}

void CZEB20DummySystem::SetSerialNumber(LPCWSTR text)
{
    SetTextParameter(*this, L"serialNumber", serialNumber, text);
}

void CZEB20DummySystem::SetDateCode(LPCWSTR text)
{
    SetTextParameter(*this, L"dateCode", dateCode, text);
}

void CZEB20DummySystem::SetFirmwareRev(LPCWSTR text)
{
    SetTextParameter(*this, L"firmwareRev", firmwareRev, text);
}

void CZEB20DummySystem::SetSystemNumber(WORD number)
{
    systemNumber = number;
    WriteHostParameter(*this, L"systemNumber", systemNumber);
}
