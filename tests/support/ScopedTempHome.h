#pragma once

// A temporary HOME and XDG root for one test. While alive, HOME and the four
// XDG base folders point into a fresh directory, so nothing a test does reaches
// the real user folders. Restores the previous environment when destroyed.
// Not thread-safe with respect to other code reading the environment.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zibrotest
{
class ScopedTempHome
{
public:
    ScopedTempHome();
    ~ScopedTempHome();

    ScopedTempHome (const ScopedTempHome&) = delete;
    ScopedTempHome& operator= (const ScopedTempHome&) = delete;

    const std::filesystem::path& root() const noexcept { return rootDir; }
    std::filesystem::path home() const { return rootDir / "home"; }
    std::filesystem::path configHome() const { return rootDir / "home" / ".config"; }
    std::filesystem::path dataHome() const { return rootDir / "home" / ".local" / "share"; }
    std::filesystem::path cacheHome() const { return rootDir / "home" / ".cache"; }
    std::filesystem::path stateHome() const { return rootDir / "home" / ".local" / "state"; }

private:
    std::filesystem::path rootDir;
    std::map<std::string, std::optional<std::string>> saved;
};

// A fresh temporary directory removed with its contents when destroyed.
class ScopedTempDir
{
public:
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir (const ScopedTempDir&) = delete;
    ScopedTempDir& operator= (const ScopedTempDir&) = delete;
    const std::filesystem::path& path() const noexcept { return dir; }

private:
    std::filesystem::path dir;
};
} // namespace zibrotest
