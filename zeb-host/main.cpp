// zeb-host: the host stand-in (see --help).
#include <iostream>

#include "zeb-host/command_line.h"
#include "zeb-host/commands.h"

int main(int argc, char** argv)
{
    CommandLine line;
    if (const std::optional<int> done = ParseCommandLine(argc, argv, line))
    {
        return *done;
    }
    try
    {
        return RunCommand(line);
    }
    catch (const std::exception& error)
    {
        std::cerr << "zeb-host: " << error.what() << '\n';
        return 1;
    }
}
