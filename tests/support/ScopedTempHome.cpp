/*
 * Creates uniquely named temporary folders and deletes them when their owner is destroyed. One of
 * the two owners also points the home and XDG variables into its folder: it saves the old values,
 * creates the folders, then switches the environment, and its destructor puts the values back
 * before deleting. The environment belongs to the whole process, so nested instances must end in
 * reverse order to restore it correctly.
 */
#include "support/ScopedTempHome.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace zibrotest
{
namespace
{
// Inside the process's own temporary folder where it has one (every test
// binary does): a child test process that is killed on purpose runs no
// destructor, and its folders then go with its parent's.
std::filesystem::path makeTempDir (const char* prefix)
{
    // With an error code, a root that cannot be examined counts as no directory and the system's
    // temporary folder is used, instead of an exception.
    std::error_code ec;
    const char* processRoot = std::getenv ("ZIBRO_TEST_PROCESS_ROOT");
    auto base = processRoot != nullptr && *processRoot != '\0' && std::filesystem::is_directory (processRoot, ec)
                    ? std::filesystem::path (processRoot)
                    : std::filesystem::temp_directory_path();
    // mkdtemp needs the six trailing X characters and replaces them in place, so afterwards the
    // string holds the real folder name.
    std::string pattern = (base / (std::string (prefix) + "XXXXXX")).string();
    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("mkdtemp failed for " + pattern);
    return std::filesystem::path (pattern);
}

// Saving and restoring both run from this list. A variable the constructor sets must also stand
// here, or its changed value outlives the object.
const char* const kVariables[] = { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" };
} // namespace

// An empty optional marks a variable that was not set, which the destructor unsets again; a
// variable set to an empty string gets that string back.
struct ScopedTempHome::Folders
{
    std::filesystem::path rootDir;
    std::map<std::string, std::optional<std::string>> saved;
};

const std::filesystem::path& ScopedTempHome::root() const noexcept { return folders->rootDir; }
std::filesystem::path ScopedTempHome::home() const { return folders->rootDir / "home"; }
std::filesystem::path ScopedTempHome::configHome() const { return folders->rootDir / "home" / ".config"; }
std::filesystem::path ScopedTempHome::dataHome() const { return folders->rootDir / "home" / ".local" / "share"; }
std::filesystem::path ScopedTempHome::cacheHome() const { return folders->rootDir / "home" / ".cache"; }
std::filesystem::path ScopedTempHome::stateHome() const { return folders->rootDir / "home" / ".local" / "state"; }

ScopedTempHome::ScopedTempHome()
    : folders (std::make_unique<Folders> (Folders { makeTempDir ("zibro-test-home-"), {} }))
{
    auto& saved = folders->saved;
    for (auto* name : kVariables)
    {
        const char* value = std::getenv (name);
        // Copied into a string, because the pointer from getenv may not survive the setenv calls
        // below.
        saved[name] = value != nullptr ? std::optional<std::string> (value) : std::nullopt;
    }

    // All folders exist before any variable points at them; if creating one throws, the
    // environment is still unchanged.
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
    for (auto& [name, value] : folders->saved)
    {
        if (value)
            setenv (name.c_str(), value->c_str(), 1);
        else
            unsetenv (name.c_str());
    }
    std::error_code ec;
    // The error code keeps a failed removal from throwing out of the destructor; what could not be
    // deleted stays behind.
    std::filesystem::remove_all (folders->rootDir, ec);
}

// Leaves the environment alone, so several can live side by side in any order.
ScopedTempDir::ScopedTempDir()
    : dir (std::make_unique<std::filesystem::path> (makeTempDir ("zibro-test-dir-")))
{
}

const std::filesystem::path& ScopedTempDir::path() const noexcept { return *dir; }

ScopedTempDir::~ScopedTempDir()
{
    std::error_code ec;
    std::filesystem::remove_all (*dir, ec);
}
} // namespace zibrotest
