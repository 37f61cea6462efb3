// The configuration root: the factory of the systems, USB detection, and the walks that initialise
// and synchronise every system.
#pragma once

#include <vector>

#include "core/result.h"
#include "driver/device_info.h"
#include "host/qel_configuration.h"

// The plug-in identifier every configuration load names.
inline constexpr const wchar_t* PLUGIN_IDENTIFIER = L"7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8";

// User types of the configuration's children, the systems.
enum SystemUserType : WORD
{
    SystemUserTypeDummy = 2, // CZEB20DummySystem
    SystemUserTypeLNK4 = 3,  // CZEB20LNK4
    SystemUserTypeLNK2 = 4,  // CZEB20LNK2
};

class CZEBAcquisition : public CQelConfiguration
{
public:
    CZEBAcquisition();
    ~CZEBAcquisition() override;

    // By system user type alone: 2 placeholder system, 3 CZEB20LNK4, 4 CZEB20LNK2, else null.
    CNode* CreateChildNode(WORD nodeKind, WORD userType) override;

    ResultT Detect();
    // OpenAndConfigure and SetEnableConfigButton(1) of every communication-module system, valid
    // and active or not; the first failure is returned at once, an exception gives (1, 109).
    ResultT InitSystems();
    // ResyncConfiguration of every communication-module system, with the same rules.
    ResultT SyncSystems();
    void ClearDeviceList();

    // Detection steps.
    bool EnumerateUsbDevices();
    ResultT ReadDeviceModules();
    void BuildSystemsFromDevices();
    void SetStatusWithNumber(WORD stringId, int32_t number);

private:
    // Releases the transports of records that no system took over.
    void ReleaseUnclaimedTransports();

    std::vector<DeviceInfoT> m_vDevices;
};

// The one configuration object of the loaded library.
extern CZEBAcquisition g_Acquisition;
