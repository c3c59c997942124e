#pragma once

// Opens a shared library only from an absolute path naming an existing file,
// so the dynamic loader never searches for it. Null otherwise or when the
// library does not load. Message thread.

#include <string>

namespace zibro::instances
{
void* openLibraryAtAbsolutePath (const std::string& path);
} // namespace zibro::instances
