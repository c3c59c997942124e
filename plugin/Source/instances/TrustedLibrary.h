#pragma once

// Opens a shared library only from an absolute path naming an existing file,
// so the dynamic loader never searches for it. Null otherwise or when the
// library does not load. Message thread.

#include <string>
#include <vector>

namespace zibro::instances
{
void* openLibraryAtAbsolutePath (const std::string& path);

// Where the MTS-ESP library is looked for: /usr/local/lib/libMTS.so, then
// /usr/lib/libMTS.so. A test may name its own stand-in for the master and
// client made after the call (empty: the installed paths again); message thread.
std::vector<std::string> mtsLibraryPaths();
void setMtsLibraryPathsForTesting (std::vector<std::string> paths);
} // namespace zibro::instances
