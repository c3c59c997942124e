#pragma once

// What the per-chord overlay tests share.

#include "RollGestureRig.h"

#include "pianoroll/PerChordTransform.h"
#include "transforms/PerChordDescriptors.h"

namespace perchordtest
{
using rolltest::RollRig;

inline std::set<int> chordAt (RollRig& r, float start, int root = 60)
{
    return { zibrotest::addStoredNote (*r.p, root, start).id, zibrotest::addStoredNote (*r.p, root + 4, start).id };
}
} // namespace perchordtest
