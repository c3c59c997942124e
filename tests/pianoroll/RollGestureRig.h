#pragma once

// What the selection, hit-test, projection and drag tests share: a roll on a
// real processor (RollRig) with looping MIDI clips, mouse events at roll
// pixels, the held mouse button and keys, and the undo history's length.

#include "pianoroll/PianoRollComponent.h"
#include "processor/NotesAndLinks.h"
#include "processor/TrackSettings.h"

#include "PianoRollRig.h"
#include "RollStoreCalls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <vector>

namespace rolltest
{
// A drag event at roll pixels (the left button down).
juce::MouseEvent dragAt (PianoRollComponent& roll, float x, float y);

// A mouse event at roll pixels with these modifier and button flags.
juce::MouseEvent eventAt (PianoRollComponent& roll, juce::Point<int> at, int flags, int clicks = 1);

// Sets the modifier keys the hit tests read for the scope of the object.
struct HeldKeys
{
    juce::ModifierKeys before = juce::ModifierKeys::currentModifiers;
    explicit HeldKeys (int flags) { juce::ModifierKeys::currentModifiers = juce::ModifierKeys (flags); }
    ~HeldKeys() { juce::ModifierKeys::currentModifiers = before; }
};

// These in RollGestureRig.cpp, so that the roll tests need not see the
// undo area, the preview queues or the clip fixtures, nor compile the
// helpers again.

// A MIDI clip on the track at `index` playing `passes` passes of `passLength`
// beats: one clip note per key at beats 0, 1, ... of the pass.
int addLoopingClip (ProcessorFacets& p, int index, int clipId, float start, float passLength, int passes,
                    std::vector<int> keys, std::vector<int>* ids = nullptr);

// The timeline note of clip note `clipNoteId` in pass `repeat` of `clipId`.
std::optional<Sonvale::Note> instance (ProcessorFacets& p, int clipId, int clipNoteId, int repeat);

const Sonvale::Clip* clipOf (ProcessorFacets& p, int trackIndex, int clipId);

// The centre pixel of a timeline note as the roll draws it (no bend, no cents).
juce::Point<int> centreOf (const PianoRollComponent& roll, const Sonvale::Note& n);
} // namespace rolltest
