#pragma once

// What the transform tests share.

#include "RollEditRig.h"
#include "RollFacetCalls.h"
#include "RollGestureRig.h"

#include "pianoroll/NoteTransformSteps.h"
#include "vocal/MultiLangPhonemizer.h"


#include <map>

namespace transformstest
{
using rolltest::RollRig;
using rolltest::selectAnUnpreparableRepeat;
using rolltest::undoCount;

struct Placed
{
    int midi;
    float start, length;
};

inline std::vector<int> place (RollRig& r, const std::vector<Placed>& notes)
{
    std::vector<int> ids;
    for (const auto& n : notes)
        ids.push_back (zibrotest::addStoredNote (*r.p, n.midi, n.start, n.length).id);
    return ids;
}

// Runs the transform on `selected` as one undo step that undoes back to the serialized state; the notes after it.
inline std::map<int, Sonvale::Note> transformOnce (RollRig& r, int id, const std::set<int>& selected)
{
    r.roll->selectedNoteIds = selected;
    const auto before = rolltest::hostStateText (*r.p);
    const auto steps = undoCount (*r.p);
    const auto generation = r.notes().getNoteLinkGeneration();
    r.roll->applyTransform (id);
    // Written under the note lock, then marked: the render copies see the change.
    EXPECT_GT (r.notes().getNoteLinkGeneration(), generation);
    std::map<int, Sonvale::Note> after;
    for (const auto& n : r.notes().getNotes())
        after[n.id] = n;
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    rolltest::undo (*r.p);
    const auto undone = rolltest::hostStateText (*r.p);
    EXPECT_EQ (undone, before) << rolltest::firstDifference (before, undone);
    return after;
}

struct CountingPhonemizer final : MultiLangPhonemizer
{
    juce::String phonemize (const juce::String& lyric, const juce::String&, const juce::String&) const override
    {
        return lyric == "a" ? "a a a" : lyric == "b" ? "b" : "";
    }
};

} // namespace transformstest
