#include "modules/shared/zeb20_dummy_device.h"

#include "core/shared_functions.h"
#include "resources/string_ids.h"

// Stops the tick before this class goes, so that a running tick never calls the base's pure
// Acquire.
CZEB20DummyDevice::~CZEB20DummyDevice()
{
    StopTimer();
}

QelResult CZEB20DummyDevice::ReadParameterList(CQelXmlElement* element)
{
    const QelResult result = CKorvantisDevice::ReadParameterList(element);
    return result < 0 ? result : 0;
}

ResultT CZEB20DummyDevice::InitFromInfo(const ModuleInfoT& info, CZEB20ModbusBase* link)
{
    const std::wstring comment = LoadResourceString(IDS_DEVICE_NOT_SUPPORTED);
    SetName(WidenString(info.usDevDescription).c_str());
    SetComment(comment.c_str());
    ApplyModuleInfo(info, link);
    return ResultOk();
}
