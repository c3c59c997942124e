#pragma once

// Counts the files the current thread opens while armed: open, open64,
// openat, openat64, creat, fopen and fopen64 (the calls every file stream,
// juce::File and the C library's streams reach).
//
// Only binaries that link the hooks count (zibro_add_file_open_hooks, see
// support/CMakeLists.txt): the calls are defined in the test binary and
// forward to the C library's. countingWorks() says whether they are in place.
//
//   zibrotest::ScopedFileOpenCounter opens; // arms this thread
//   runEdits();
//   EXPECT_EQ (opens.opens(), 0u) << opens.lastPath();

#include <cstdint>
#include <string>

namespace zibrotest
{
class ScopedFileOpenCounter
{
public:
    ScopedFileOpenCounter() noexcept;
    ~ScopedFileOpenCounter() noexcept;

    ScopedFileOpenCounter (const ScopedFileOpenCounter&) = delete;
    ScopedFileOpenCounter& operator= (const ScopedFileOpenCounter&) = delete;

    std::uint64_t opens() const noexcept;
    // The path of the last open counted on this thread.
    std::string lastPath() const;

    // Opens a file on an armed thread and checks it was seen.
    static bool countingWorks();

private:
    std::uint64_t previous = 0;
    bool wasArmed = false;
};
} // namespace zibrotest
