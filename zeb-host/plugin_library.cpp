#include "zeb-host/plugin_library.h"

#include <filesystem>

#include <dlfcn.h>

#include "zeb-host/host_error.h"

namespace
{
template <typename Function>
void Resolve(void* handle, const std::string& path, const char* name, Function& function)
{
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr)
    {
        throw HostError(path + " lacks the export " + name);
    }
    function = reinterpret_cast<Function>(symbol);
}
} // namespace

PluginLibrary::PluginLibrary(const std::string& path)
{
    m_Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_Handle == nullptr)
    {
        throw HostError(std::string("cannot load the plug-in: ") + dlerror());
    }
    try
    {
        Resolve(m_Handle, path, "InitDriver", m_Exports.InitDriver);
        Resolve(m_Handle, path, "ExitDriver", m_Exports.ExitDriver);
        Resolve(m_Handle, path, "SetCallbacks", m_Exports.SetCallbacks);
        Resolve(m_Handle, path, "DetectHardware", m_Exports.DetectHardware);
        Resolve(m_Handle, path, "InitHardware", m_Exports.InitHardware);
        Resolve(m_Handle, path, "ResetHardware", m_Exports.ResetHardware);
        Resolve(m_Handle, path, "SyncHardware", m_Exports.SyncHardware);
        Resolve(m_Handle, path, "PrepareAcquisition", m_Exports.PrepareAcquisition);
        Resolve(m_Handle, path, "StartAcquisition", m_Exports.StartAcquisition);
        Resolve(m_Handle, path, "StopAcquisition", m_Exports.StopAcquisition);
        Resolve(m_Handle, path, "FinishAcquisition", m_Exports.FinishAcquisition);
        Resolve(m_Handle, path, "GetPacketValue", m_Exports.GetPacketValue);
        Resolve(m_Handle, path, "SetPacketValue", m_Exports.SetPacketValue);
        Resolve(m_Handle, path, "ExecuteCommand", m_Exports.ExecuteCommand);
    }
    catch (...)
    {
        dlclose(m_Handle);
        throw;
    }
}

PluginLibrary::~PluginLibrary()
{
    dlclose(m_Handle);
}

std::string PluginLibrary::DefaultPath()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path("libzeb20.so") : program.parent_path() / "libzeb20.so").string();
}
