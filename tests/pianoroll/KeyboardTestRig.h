#pragma once

// What the keyboard tests share: a roll whose keys are bound through the
// shortcut map, and the presses.

#include "RollFacetCalls.h"
#include "RollGestureRig.h"


#include "processor/ProgramServices.h"
#include "settings/ShortcutManager.h"


namespace keyboardtest
{
using rolltest::RollRig;
using rolltest::undoCount;

constexpr int shift = juce::ModifierKeys::shiftModifier;

struct KeyRig : RollRig
{
    explicit KeyRig (int tracks = 1) : RollRig (tracks) { roll->setLocalSelectedTrack (0); }

    // Binds the action to a key (a letter or a key code) for this processor.
    void bind (const char* actionId, int keyCode, int mods = 0)
    {
        ShortcutManager::Binding b;
        b.customKey = { keyCode, mods, 0 };
        p->getProgramServices().getShortcutManager().setBinding (actionId, b);
    }
    bool press (int keyCode, int mods = 0)
    {
        return roll->keyPressed (juce::KeyPress (keyCode, juce::ModifierKeys (mods), 0));
    }
    int add (int midi, float start, float length = 1.0f, int trackId = 0)
    {
        return notes().addNoteWithParams (midi, start, length, 100, trackId);
    }
    Sonvale::Note stored (int id) { return *notes().copyStoredNote (id); }
    void edit (int id, const std::function<void (Sonvale::Note&)>& change)
    {
        const auto held = notes().lockNotes();
        change (*notes().findNoteForEdit (id));
    }
    bool called (const juce::String& call) const
    {
        return std::find (roll->calls.begin(), roll->calls.end(), call) != roll->calls.end();
    }
};

inline Sonvale::PitchBendPoint point (float pos, float semi)
{
    Sonvale::PitchBendPoint p;
    p.pos = pos;
    p.semi = semi;
    return p;
}
} // namespace keyboardtest
