#pragma once

// A temporary HOME and XDG root for one test. While alive, HOME and the four
// XDG base folders point into a fresh directory, so nothing a test does reaches
// the real user folders. Restores the previous environment when destroyed.
// Not thread-safe with respect to other code reading the environment.
//
// Most tests only need the folders to exist: the path type is declared, not
// defined, here, and a test that reads a path includes <filesystem> itself.

#include <bits/fs_fwd.h>
#include <memory>

namespace zibrotest
{
class ScopedTempHome
{
public:
    ScopedTempHome();
    ~ScopedTempHome();

    ScopedTempHome (const ScopedTempHome&) = delete;
    ScopedTempHome& operator= (const ScopedTempHome&) = delete;

    const std::filesystem::path& root() const noexcept;
    std::filesystem::path home() const;
    std::filesystem::path configHome() const;
    std::filesystem::path dataHome() const;
    std::filesystem::path cacheHome() const;
    std::filesystem::path stateHome() const;

private:
    struct Folders;
    std::unique_ptr<Folders> folders;
};

// A fresh temporary directory removed with its contents when destroyed.
class ScopedTempDir
{
public:
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir (const ScopedTempDir&) = delete;
    ScopedTempDir& operator= (const ScopedTempDir&) = delete;
    const std::filesystem::path& path() const noexcept;

private:
    std::unique_ptr<std::filesystem::path> dir;
};
} // namespace zibrotest
