#pragma once

// The product version, set once in the build (the project's VERSION) and read
// by everything that shows or writes it.

namespace ZibroShell
{
#ifdef ZIBRO_PRODUCT_VERSION
inline constexpr const char* productVersion = ZIBRO_PRODUCT_VERSION;
#else
#error "ZIBRO_PRODUCT_VERSION comes from the zibro_version target"
#endif
inline constexpr const char* productName = "Zibro";
} // namespace ZibroShell
