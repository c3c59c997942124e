#include "instances/TrustedLibrary.h"

#include <dlfcn.h>
#include <filesystem>

namespace zibro::instances
{
void* openLibraryAtAbsolutePath (const std::string& path)
{
    std::error_code ec;
    if (path.empty() || path.front() != '/' || ! std::filesystem::is_regular_file (path, ec))
        return nullptr;
    return dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
}
} // namespace zibro::instances
