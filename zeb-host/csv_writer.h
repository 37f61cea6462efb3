// The CSV of a run, written while values arrive: the threads that deliver hand it lines, and a
// thread of its own writes them out, so that memory holds at most about a second of values.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class CsvWriter
{
public:
    // Opens `path` ("-": standard output), writes the header line and flushes it. Null with the
    // reason in `error` when the file cannot be written.
    static std::unique_ptr<CsvWriter> Open(const std::string& path, std::string& error);
    ~CsvWriter();
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    // Queues one line (with its line break); it reaches the file within a second.
    void Add(std::string_view line);
    // Writes what is queued, flushes and closes the file; later lines are dropped. False with the
    // reason in `error` when a write failed.
    bool Finish(std::string& error);

private:
    CsvWriter(FILE* file, std::string path);
    void Write();
    // Writes `text` to the file (unlocked; only one thread writes at a time); false after a failure.
    bool Put(const std::string& text);

    FILE* m_File;
    const std::string m_Path;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::string m_Pending;
    bool m_Finishing = false;
    bool m_Failed = false;
    int m_Errno = 0;
    std::thread m_Thread;
};
