// The request log: one line per request that reached the simulator, in the form
//
//     TRANSPORT slave=S fc=F [addr=A count=N] [values=V,V,...] [fault=KIND] [exception=E] [ignored|refused]
//
// TRANSPORT is rtu or tcp; numbers are decimal. addr and count are there for functions 3, 4, 6
// and 16 (count=1 for function 6), values for the registers of functions 6 and 16. fault names
// the injected fault that applied, exception the code of an exception reply, and ignored marks an
// RTU request for another slave address, which got no reply, and refused a Modbus TCP request whose
// header was wrong (protocol id not 0, or a length field that disagrees with the request), whose
// connection was closed unanswered. Each line is flushed before the
// request's reply is sent, so a master that has its reply finds the line in the file.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

class RequestLog
{
public:
    RequestLog() = default;
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Starts a new log file; without one, Write does nothing.
    bool Open(const std::string& path, std::string& error);
    void Write(const std::string& line);

private:
    std::mutex m_mutex;
    std::FILE* m_file = nullptr;
};
