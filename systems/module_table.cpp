#include "systems/module_table.h"

#include "comm/zeb20_modbus_base.h"
#include "modules/analog_input/zeb20_ai_modules.h"
#include "modules/analog_output/zeb20_analog_output.h"
#include "modules/digital/zeb20_bnz.h"
#include "modules/shared/zeb20_dummy_device.h"

namespace
{
template <typename Device>
CKorvantisDevice* Create()
{
    return new Device();
}

struct ModuleRow
{
    uint32_t eModuleType;
    uint16_t userType;             // 0: discovery adds nothing for the type
    CKorvantisDevice* (*create)(); // null: no device class
};

// Module type → module user type → device class. A module class that is not there yet is stood in
// for by the placeholder device under its own user type, so configurations keep their user types.
constexpr ModuleRow kModules[] = {
    {eZEB20_Unknown, USER_TYPE_DUMMY_DEVICE, Create<CZEB20DummyDevice>},
    {eZEB20_LNK4, 0, nullptr},
    {eZEB20_LNK2, 0, nullptr},
    {eZEB20_XEP, 3, Create<CZEB20XEP>},
    {eZEB20_UQ, 4, Create<CZEB20U0>},
    {eZEB20_HGB, 5, Create<CZEB20HGB>},
    {eZEB20_BNZ, 6, Create<CZEB20BNZ>},
    {eZEB20_HGW, 8, Create<CZEB20HGW>},
    {eZEB20_XER, 9, Create<CZEB20XER>},
    {eZEB20_WPT75, 10, Create<CZEB20WPT75>},
    {eZEB20_XEGL, 11, Create<CZEB20XEGL>},
    {eZEB20_XEF, 12, Create<CZEB20XEF>},
    {eZEB20_PHGB, 13, Create<CZEB20PHGB>},
    {eZEB20_KRW, 14, Create<CZEB20KRW>},
    {eZEB20_UY, 15, Create<CZEB20UY>},
    {eZEB20_KRB, 16, Create<CZEB20KRB>},
    {eZEB20_BNZT, 17, Create<CZEB20BNZT>},
};
} // namespace

uint16_t ModuleUserTypeFromType(uint32_t eModuleType)
{
    for (const ModuleRow& row : kModules)
    {
        if (row.eModuleType == eModuleType)
        {
            return row.userType;
        }
    }
    return USER_TYPE_DUMMY_DEVICE;
}

CKorvantisDevice* CreateModuleDevice(uint16_t userType)
{
    for (const ModuleRow& row : kModules)
    {
        if (row.userType == userType && row.create != nullptr)
        {
            return row.create();
        }
    }
    return nullptr;
}
