// The one error type of zeb-host: its message becomes the line "zeb-host: <message>".
#pragma once

#include <stdexcept>

class HostError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A command line that zeb-host does not understand (exit status 2).
class UsageError : public HostError
{
public:
    using HostError::HostError;
};
