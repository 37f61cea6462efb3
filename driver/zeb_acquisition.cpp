#include "driver/zeb_acquisition.h"

#include "resources/string_ids.h"
#include "systems/zeb20_communication_module.h"
#include "systems/zeb20_dummy_system.h"

CZEBAcquisition g_Acquisition;

namespace
{
// Initialisation and synchronisation act on every communication-module system, valid and active
// or not; the placeholder system has no link and is no bus coupler.
template <typename Operation>
ResultT ForEachBusCoupler(CZEBAcquisition& configuration, Operation operation)
{
    try
    {
        for (WORD i = 0; i < configuration.GetChildNodeCount(); ++i)
        {
            auto* system = dynamic_cast<CZEBBusCoupler*>(configuration.GetChildNode(i));
            if (system == nullptr)
            {
                continue;
            }
            const ResultT result = operation(*system);
            if (result.State != RESULT_OK)
            {
                return result;
            }
        }
    }
    catch (...)
    {
        return MakeResult(RESULT_EXCEPTION, IDS_SOFTWARE_EXCEPTION);
    }
    return ResultOk();
}
} // namespace

CZEBAcquisition::CZEBAcquisition() = default;
CZEBAcquisition::~CZEBAcquisition() = default;

CNode* CZEBAcquisition::CreateChildNode(WORD /*nodeKind*/, WORD userType)
{
    switch (userType)
    {
    case SystemUserTypeDummy:
        return new CZEB20DummySystem();
    case SystemUserTypeLNK4:
        return new CZEB20LNK4();
    case SystemUserTypeLNK2:
        return new CZEB20LNK2();
    default:
        return nullptr;
    }
}

ResultT CZEBAcquisition::InitSystems()
{
    return ForEachBusCoupler(*this,
                             [](CZEBBusCoupler& system)
                             {
                                 const ResultT result = system.OpenAndConfigure();
                                 if (result.State == RESULT_OK)
                                 {
                                     system.SetEnableConfigButton(1);
                                 }
                                 return result;
                             });
}

ResultT CZEBAcquisition::SyncSystems()
{
    return ForEachBusCoupler(*this, [](CZEBBusCoupler& system) { return system.ResyncConfiguration(); });
}

void CZEBAcquisition::ClearDeviceList()
{
    m_vDevices.clear();
}
