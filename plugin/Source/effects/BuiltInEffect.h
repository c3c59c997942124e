#pragma once

// Built-in chain entries are effects of the effect library: one base class
// for the library's own effects, the utility effects and test doubles.

#include "effects/library/AirwinConsolidatedBase.h"

namespace zibro::fx
{
using BuiltInEffect = AirwinConsolidatedBase;
} // namespace zibro::fx
