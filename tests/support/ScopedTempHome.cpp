#include "support/ScopedTempHome.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace zibrotest
{
namespace
{
std::filesystem::path makeTempDir (const char* prefix)
{
    auto base = std::filesystem::temp_directory_path();
    std::string pattern = (base / (std::string (prefix) + "XXXXXX")).string();
    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("mkdtemp failed for " + pattern);
    return std::filesystem::path (pattern);
}

const char* const kVariables[] = { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" };
} // namespace

ScopedTempHome::ScopedTempHome()
    : rootDir (makeTempDir ("zibro-test-home-"))
{
    for (auto* name : kVariables)
    {
        const char* value = std::getenv (name);
        saved[name] = value != nullptr ? std::optional<std::string> (value) : std::nullopt;
    }

    std::filesystem::create_directories (configHome());
    std::filesystem::create_directories (dataHome());
    std::filesystem::create_directories (cacheHome());
    std::filesystem::create_directories (stateHome());

    setenv ("HOME", home().c_str(), 1);
    setenv ("XDG_CONFIG_HOME", configHome().c_str(), 1);
    setenv ("XDG_DATA_HOME", dataHome().c_str(), 1);
    setenv ("XDG_CACHE_HOME", cacheHome().c_str(), 1);
    setenv ("XDG_STATE_HOME", stateHome().c_str(), 1);
}

ScopedTempHome::~ScopedTempHome()
{
    for (auto& [name, value] : saved)
    {
        if (value)
            setenv (name.c_str(), value->c_str(), 1);
        else
            unsetenv (name.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all (rootDir, ec);
}

ScopedTempDir::ScopedTempDir()
    : dir (makeTempDir ("zibro-test-dir-"))
{
}

ScopedTempDir::~ScopedTempDir()
{
    std::error_code ec;
    std::filesystem::remove_all (dir, ec);
}
} // namespace zibrotest
