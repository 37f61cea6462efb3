// zeb-host: the host stand-in (see --help).
#include <iostream>

#include "zeb-host/command_line.h"
#include "zeb-host/commands.h"
#include "zeb-host/host_error.h"

int main(int argc, char** argv)
{
    try
    {
        const CommandLine line = ParseCommandLine({argv + 1, argv + argc});
        if (line.help)
        {
            std::cout << kUsage;
            return 0;
        }
        return RunCommand(line);
    }
    catch (const UsageError& error)
    {
        std::cerr << "zeb-host: " << error.what() << "\nTry 'zeb-host --help'.\n";
        return 2;
    }
    catch (const std::exception& error)
    {
        std::cerr << "zeb-host: " << error.what() << '\n';
        return 1;
    }
}
