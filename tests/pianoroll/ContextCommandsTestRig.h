#pragma once

// What the command-row tests share: a chord menu on a roll, its rows, and the
// render snapshot read back.

#include "ChordMenuRig.h"
#include "RollEditRig.h"
#include "RollFacetCalls.h"
#include "RollRenderCalls.h"



namespace contextcmdtest
{
using rolltest::MenuRig;
using rolltest::popupEvent;
using rolltest::RollRig;
using rolltest::undoCount;

inline Sonvale::Track& trackAt (RollRig& r, int index) { return r.p->getTrackSettings().getTracksForEdit()[(size_t) index]; }

template <typename Write>
void edit (RollRig& r, int id, Write&& write)
{
    {
        const auto held = r.notes().lockNotes();
        write (*r.notes().findNoteForEdit (id));
    }
    r.notes().markNoteLinkDataChanged (true);
}

inline Sonvale::Note stored (RollRig& r, int id) { return *r.notes().copyStoredNote (id); }

// The note as the published render snapshot plays it (the record alone when it carries nothing more).
inline std::optional<Sonvale::Note> played (RollRig& r, int id)
{
    EXPECT_TRUE (rolltest::refreshRenderSnapshot (*r.p));
    return rolltest::renderedWholeNote (*r.p, id);
}

inline Sonvale::Note sampleNote (RollRig& r, int midi, float start)
{
    const auto n = zibrotest::addStoredNote (*r.p, midi, start, 1.0f);
    edit (r, n.id, [] (Sonvale::Note& s) {
        s.editDetails().samplePath = "/tmp/voice.wav";
        s.editDetails().sampleOffsetSec = 0.25;
        s.editDetails().samplePlaybackRate = 1.5f;
        s.editDetails().sampleReferencePitch = 57;
        s.editDetails().sampleMode = 1;
        s.bounced = true;
        s.vocalMode = true;
        s.pitchBendPoints = { { 0.0f, 0.0f }, { 1.0f, 2.0f } };
    });
    return stored (r, n.id);
}

inline bool logged (const RollRig& r, const juce::String& start)
{
    return std::any_of (r.log.begin(), r.log.end(), [&] (const juce::String& l) { return l.startsWith (start); });
}
} // namespace contextcmdtest
