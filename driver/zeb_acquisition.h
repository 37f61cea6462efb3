// The configuration root: the factory of the systems, USB detection, and the walks that initialise
// and synchronise every system.
#pragma once

#include <vector>

#include "driver/device_info.h"
#include "driver/result.h"
#include "host/qel_configuration.h"

class CZEBAcquisition : public CQelConfiguration
{
public:
    CZEBAcquisition();
    ~CZEBAcquisition() override;

    // By system user type alone: 2 placeholder system, 3 CZEB20LNK4, 4 CZEB20LNK2, else null.
    CNode* CreateChildNode(WORD nodeKind, WORD userType) override;

    ResultT Detect();
    ResultT InitSystems();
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
