// One use of the plug-in in the host's order: InitDriver and SetCallbacks, the caller's exports,
// ExitDriver. The first failure is kept and reported as the one error line.
#pragma once

#include <string>

#include "zeb-host/plugin_library.h"
#include "zeb-host/value_log.h"

class DriverSession
{
public:
    explicit DriverSession(const std::string& pluginPath);
    ~DriverSession() = default;
    DriverSession(const DriverSession&) = delete;
    DriverSession& operator=(const DriverSession&) = delete;

    // InitDriver and SetCallbacks; false when one failed.
    bool Begin();
    // Records a failing export ("NAME failed (0x80004005)" and `detail`); true when `result` is 0.
    bool Check(const char* name, int32_t result, const std::string& detail = {});
    // Records a failure that is no export's.
    void Fail(const std::string& reason);
    // ExitDriver when InitDriver succeeded; prints the first failure on stderr; the exit status.
    int End();

    const DriverExports& Driver() const { return m_Library.Exports(); }
    ValueLog& Log() { return m_Log; }

private:
    ValueLog m_Log; // outlives the library: no callback can come after dlclose
    PluginLibrary m_Library;
    std::string m_Failure;
    bool m_Begun = false;
};
