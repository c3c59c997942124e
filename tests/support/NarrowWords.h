#pragma once

#include "model/WideWords.h"

namespace zibrotest
{
// Turns the 32-byte word passes off while it lives, so a test runs the
// narrower paths a processor without them takes.
struct NarrowWords
{
#if defined(__x86_64__)
    bool& wide = Sonvale::wideWords();
    const bool was = wide;
    NarrowWords() noexcept { wide = false; }
    ~NarrowWords() { wide = was; }
#endif
    NarrowWords (const NarrowWords&) = delete;
    NarrowWords& operator= (const NarrowWords&) = delete;
};
} // namespace zibrotest
