/*
 * Supplies the ordered candidate paths for one library, with a mutex-guarded list that can replace
 * them, and opens a library by its full path.
 */
#include "instances/TrustedLibrary.h"

#include <dlfcn.h>
#include <filesystem>
#include <mutex>

namespace zibro::instances
{
namespace
{
std::mutex pathsLock;
std::vector<std::string>& testPaths()
{
    static std::vector<std::string> paths;
    return paths;
}
} // namespace

std::vector<std::string> mtsLibraryPaths()
{
    const std::lock_guard held (pathsLock);
    if (! testPaths().empty())
        return testPaths();
    return { "/usr/local/lib/libMTS.so", "/usr/lib/libMTS.so" };
}

void setMtsLibraryPathsForTesting (std::vector<std::string> paths)
{
    const std::lock_guard held (pathsLock);
    testPaths() = std::move (paths);
}

void* openLibraryAtAbsolutePath (const std::string& path)
{
    // With an error code, a path that cannot be examined yields false instead of throwing.
    std::error_code ec;
    if (path.empty() || path.front() != '/' || ! std::filesystem::is_regular_file (path, ec))
        return nullptr;
    // RTLD_NOW makes unresolved functions fail the load here rather than at a later call.
    return dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
}
} // namespace zibro::instances
