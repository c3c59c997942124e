#pragma once

// What the drag-modifier tests share: drag events, stored notes and a sample
// file on disk.

#include "RollGestureRig.h"
#include "RollSampleFiles.h"



namespace dragmodtest
{
using rolltest::dragAt;

// The press of a gesture that edits: its undo step, then the modifier.
template <typename M, typename... Args>
M& press (PianoRollComponent& roll, Args&&... args)
{
    roll.saveGestureUndoState();
    auto modifier = std::make_unique<M> (roll, std::forward<Args> (args)...);
    auto& m = *modifier;
    roll.installDragModifier (std::move (modifier));
    return m;
}

inline Sonvale::Note stored (rolltest::RollRig& r, int id) { return *r.notes().findNoteById (id); }

template <typename Write>
void edit (rolltest::RollRig& r, int id, Write&& write)
{
    const auto held = r.notes().lockNotes();
    write (*r.notes().findNoteForEdit (id));
}

// A mono WAV of `seconds` in the rig's temporary home (HOME while a rig lives).
inline juce::File writeWav (double seconds)
{
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("slide", ".wav");
    rolltest::writeWav (file, { std::vector<float> ((size_t) (int) (seconds * 44100.0), 0.0f) }, 44100.0, 16);
    return file;
}
} // namespace dragmodtest
