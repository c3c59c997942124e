#pragma once

// Clips with notes given as spans on track 0, lookups by clip id and the
// project invariants, for the clip split, trim and merge tests.

#include "processor/NotesAndLinks.h"
#include "processor/TrackSettings.h"
#include "EditingFixture.h"

#include "support/ProjectInvariants.h"

#include <cmath>
#include <utility>
#include <vector>

namespace editingtest
{
class ClipEdits : public EditingFixture
{
protected:
    // A clip on track 0 with notes given as (start, length) and keys 60, 61, ...
    int clipWith (int clipId, int kind, float start, float length, std::vector<std::pair<float, float>> spans,
                  std::vector<int>* ids = nullptr, int loopCount = 1, float loopLength = 0.0f)
    {
        auto held = p.getNotesAndLinks().lockNotes();
        Sonvale::Clip c;
        c.id = clipId;
        c.trackId = 0;
        c.kind = kind;
        c.name = "clip " + juce::String (clipId);
        c.startBeat = start;
        c.lengthBeats = length;
        c.loopCount = loopCount;
        c.loopLengthBeats = loopLength;
        int key = 60;
        for (const auto& [s, l] : spans)
        {
            Sonvale::ClipNote n;
            n.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
            n.midiNote = key++;
            n.startBeat = s;
            n.lengthBeats = l;
            c.notes.edit().push_back (n);
            if (ids != nullptr)
                ids->push_back (n.id);
        }
        p.getTrackSettings().getTracksForEdit()[0].clips.push_back (c);
        p.getNotesAndLinks().markNoteLinkDataChanged (true);
        return clipId;
    }

    Sonvale::Clip* clipById (int id)
    {
        for (auto& t : p.getTrackSettings().getTracksForEdit())
            for (auto& c : t.clips)
                if (c.id == id)
                    return &c;
        return nullptr;
    }

    static std::vector<std::pair<float, float>> spansOf (const Sonvale::Clip& c)
    {
        std::vector<std::pair<float, float>> out;
        for (const auto& n : c.notes)
            out.emplace_back (n.startBeat, n.lengthBeats);
        return out;
    }

    const Sonvale::ClipNote* clipNoteAt (const Sonvale::Clip& c, float start)
    {
        for (const auto& n : c.notes)
            if (std::abs (n.startBeat - start) < 1e-4f)
                return &n;
        return nullptr;
    }

    void expectSound() { EXPECT_PROJECT_SOUND (p.getNotesAndLinks().getNotes(), p.getTrackSettings().getTracks(), p.getNotesAndLinks().getLinks()); }
};

using Spans = std::vector<std::pair<float, float>>;
} // namespace editingtest
