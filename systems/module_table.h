// The one table from module type to module user type to device class, used by module discovery
// and by the module factory.
#pragma once

#include <cstdint>

class CKorvantisDevice;

// Module user type of the placeholder device.
constexpr uint16_t USER_TYPE_DUMMY_DEVICE = 7;

// The module user type discovery adds for a module type: 0 for a communication module (nothing is
// added), USER_TYPE_DUMMY_DEVICE for a type without a class.
uint16_t ModuleUserTypeFromType(uint32_t eModuleType);

// A new device object for a module user type, or null for a type without one.
CKorvantisDevice* CreateModuleDevice(uint16_t userType);
