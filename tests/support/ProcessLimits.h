// A running process's "Max address space" soft limit as /proc shows it
// ("unlimited" or bytes). A child's limit shows once its exec has run, so the
// read is tried for up to two seconds; empty when it never shows.
#pragma once

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace zibrotest
{
inline std::string addressSpaceLimitOf (long pid)
{
    const std::string field = "Max address space";
    for (int i = 0; i < 200; ++i)
    {
        std::ifstream limits ("/proc/" + std::to_string (pid) + "/limits");
        for (std::string line; std::getline (limits, line);)
            if (line.rfind (field, 0) == 0)
            {
                std::istringstream fields (line.substr (field.size()));
                std::string soft;
                fields >> soft;
                return soft;
            }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return {};
}
} // namespace zibrotest
