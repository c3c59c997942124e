#pragma once

// Clips with notes given as spans on track 0, lookups by clip id and the
// project invariants, for the clip split, trim and merge tests, on the notes
// model rig.

#include "NotesFixture.h"

namespace editingtest
{
using ClipEdits = ClipEditsOn<NotesFixture>;
} // namespace editingtest
