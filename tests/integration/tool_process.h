// Runs bin/zeb-host or bin/zeb-sim as a child process for a test, as a user runs them from a shell:
// stdout and stderr go to files of a private directory, signals can be sent while it runs.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

#include "tests/support/scratch_directory.h"

class ToolProcess
{
public:
    // Starts bin/PROGRAM with `arguments` in this process's environment.
    ToolProcess(const std::string& program, const std::vector<std::string>& arguments);
    // Kills a process that still runs, and removes the private directory.
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    void Signal(int number) const;
    // Waits up to `timeout` for the end; the exit status (128 + the signal's number when a signal
    // ended it), or -1 when it still runs.
    int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    std::string Out() const;
    std::string Err() const;

private:
    ScratchDirectory m_directory{"zeb-tool"};
    pid_t m_pid = -1;
    int m_status = -1;
};

struct ToolOutcome
{
    int status;
    std::string out;
    std::string err;
};

// Runs bin/PROGRAM to its end (at most 60 s).
ToolOutcome RunTool(const std::string& program, const std::vector<std::string>& arguments);
// The bytes of a file; empty when it cannot be read.
std::string FileText(const std::string& path);
std::vector<std::string> Lines(const std::string& text);
