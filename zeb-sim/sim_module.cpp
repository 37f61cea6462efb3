#include "zeb-sim/sim_module.h"

#include <utility>

namespace
{
constexpr uint16_t kModelRegister = 0;
constexpr uint16_t kSerialNumberRegister = 20;
constexpr uint16_t kDateCodeRegister = 30;
constexpr uint16_t kFirmwareRevisionRegister = 35;
constexpr uint16_t kInputCountRegister = 40;
constexpr uint16_t kOutputCountRegister = 41;

void WriteText(RegisterWindow window, uint16_t first, size_t length, const std::string& text, uint16_t pad)
{
    for (size_t i = 0; i < length; ++i)
    {
        window[first + i] = i < text.size() ? static_cast<unsigned char>(text[i]) : pad;
    }
}
} // namespace

SimModule::SimModule(unsigned position, ModuleIdentity identity)
    : m_position(position), m_identity(std::move(identity))
{
}

void SimModule::Initialise(RegisterWindow window)
{
    WriteText(window, kModelRegister, kModelLength, m_identity.model, m_identity.descriptionPad);
    WriteText(window, kSerialNumberRegister, kSerialNumberLength, m_identity.serialNumber, 0);
    WriteText(window, kDateCodeRegister, kDateCodeLength, m_identity.dateCode, 0);
    WriteText(window, kFirmwareRevisionRegister, kFirmwareRevisionLength, m_identity.firmwareRevision, 0);
    window[kInputCountRegister] = m_identity.inputs;
    window[kOutputCountRegister] = m_identity.outputs;
}

void SimModule::OnRead(RegisterWindow, uint16_t, uint16_t) {}

void SimModule::OnWrite(RegisterWindow, uint16_t, uint16_t) {}

void SimModule::OnRawWrite(RegisterWindow, uint16_t, uint16_t) {}
