#pragma once

// The program's version, one compiled-in text: crash reports carry it and the
// update check compares against it.

namespace zibro
{
inline constexpr const char* versionString = "0.5.2";
} // namespace zibro
