// One use of the plug-in in the host's order: InitDriver and SetCallbacks, the caller's exports,
// ExitDriver. The first failure is kept and reported, with the reason the plug-in gave for it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "zeb-host/plugin_library.h"
#include "zeb-host/value_log.h"

class DriverSession
{
public:
    // Loads the plug-in; from now on the trace lines that carry a reason (warnings, errors and the
    // status texts of nodes) are kept for the export that traced them.
    explicit DriverSession(const std::string& pluginPath);
    ~DriverSession() = default;
    DriverSession(const DriverSession&) = delete;
    DriverSession& operator=(const DriverSession&) = delete;

    // InitDriver and SetCallbacks; false when one failed.
    bool Begin();
    // Records a failing export: "NAME failed (0x80004005)", `detail`, then the reason lines traced
    // since the last check, or `whenNoReason` when there are none. True when `result` is 0.
    bool Check(const char* name, int32_t result, const std::string& detail = {},
               const std::string& whenNoReason = {});
    // The reason lines of the export checked last, also when it succeeded.
    const std::vector<std::string>& LastReasons() const { return m_LastReasons; }
    // Records a failure that is no export's.
    void Fail(const std::string& reason);
    // ExitDriver when InitDriver succeeded; prints the first failure on stderr; the exit status.
    int End();

    const DriverExports& Driver() const { return m_Library.Exports(); }
    ValueLog& Log() { return m_Log; }

private:
    // The trace lines that carry a reason, from its construction to its destruction.
    class ReasonTrace
    {
    public:
        ReasonTrace();
        ~ReasonTrace();
        ReasonTrace(const ReasonTrace&) = delete;
        ReasonTrace& operator=(const ReasonTrace&) = delete;

        // The lines since the last call, "LEVEL SOURCE: TEXT" each.
        std::vector<std::string> Take();

    private:
        std::mutex m_Mutex;
        std::vector<std::string> m_Lines;
    };

    ValueLog m_Log;        // outlives the library: no callback can come after dlclose
    ReasonTrace m_Reasons; // catches the library's first lines too
    PluginLibrary m_Library;
    std::vector<std::string> m_LastReasons;
    std::string m_Failure;
    bool m_Begun = false;
};
