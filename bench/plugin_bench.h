// Runs the real plug-in, loaded from bin/libzeb20.so as the host loads it, against zeb-sim: detects
// the system over the USB link, moves it to TCP when asked, sets the devices' sample rate, and
// acquires for a while, keeping every delivered value's channel and time stamp.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct PluginRunSettings
{
    std::string usbPath;   // the simulator's RTU link that detection uses
    int tcpPort = 0;       // the simulator's TCP port; 0 keeps the system on USB
    int activeDevices = 1; // the first devices stay active, the others are made inactive
    double rate = 100.0;
    double seconds = 10.0;
    bool acquire = true; // false: initialise only and stay idle for `seconds`
};

struct PluginRun
{
    std::string error;  // empty when every export succeeded
    size_t devices = 0; // device nodes detected
    size_t values = 0;
    // The distinct time stamps (us) of each device's delivered values: one per tick that delivered.
    std::map<uint32_t, std::vector<int64_t>> ticks;
    double seconds = 0.0;    // from the start of the acquisition (or idling) to its stop
    double cpuSeconds = 0.0; // this process's CPU time meanwhile
};

PluginRun RunPlugin(const PluginRunSettings& settings);
