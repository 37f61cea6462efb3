// Test support: the host library's trace lines, read back from a trace file of the test's own.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "host/qel_settings.h"
#include "tests/support/scratch_directory.h"

class TraceFile
{
public:
    TraceFile() : m_Path(m_Files.File("trace.log")) { QelSetTraceFile(m_Path); }
    ~TraceFile() { QelSetTraceFile(""); }

    // Every line without its time stamp: "<LEVEL> <source>: <text>".
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_Path);
        for (std::string line; std::getline(in, line);)
        {
            // "<date> <time> " precede the level.
            const size_t date = line.find(' ');
            const size_t time = date == std::string::npos ? date : line.find(' ', date + 1);
            lines.push_back(time == std::string::npos ? line : line.substr(time + 1));
        }
        return lines;
    }

private:
    ScratchDirectory m_Files{"driver-trace"};
    std::string m_Path;
};
