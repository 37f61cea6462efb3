// The one error type of zeb-host: its message becomes the line "zeb-host: <message>".
#pragma once

#include <stdexcept>

class HostError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
