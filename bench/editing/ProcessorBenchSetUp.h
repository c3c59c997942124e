#pragma once

// Set-up the processor benchmarks share: JUCE started once and a temporary
// home, free notes and a MIDI clip of many notes on the first track.

#include "editing/ScopedNoteLock.h"
#include "harmony/LinkStore.h"
#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "model/Track.h"
#include "processor/TrackSettings.h"
#include "model/Clip.h"
#include "model/ClipNote.h"
#include "model/Note.h"
#include "support/TempHome.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace zibrobench
{
// JUCE running, and HOME and the XDG folders in a temporary folder, so the
// processor reads and writes no user settings.
inline void startInTempHome()
{
    // Kept to the end of the process: JUCE's shutdown from a static destructor
    // runs after the statics it deletes.
    static const auto* juceRunning = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceRunning);
    runTempHome();
}

// numNotes free notes on the first track, groupSize to a half-beat step,
// their pitches drawn from rng; the notes' ids.
inline std::vector<int> addFreeNotes (ProcessorFacets& p, int numNotes, int groupSize, std::mt19937& rng)
{
    std::vector<int> ids;
    for (int k = 0; k < numNotes; ++k)
    {
        Sonvale::Note n;
        n.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
        n.midiNote = 48 + (int) (rng() % 36);
        n.startBeat = 0.5f * (float) (k / groupSize);
        n.lengthBeats = 0.5f;
        n.trackId = p.getTrackSettings().getTracks().empty() ? 0 : p.getTrackSettings().getTracks().front().id;
        ids.push_back (n.id);
        p.getNotesAndLinks().appendStoredNote (n);
    }
    return ids;
}

// A MIDI clip (id 1) of numNotes notes on the first track, groupSize notes
// to a half-beat step; the notes' ids.
inline std::vector<int> addClipOfNotes (ProcessorFacets& p, int numNotes, int groupSize)
{
    std::vector<int> ids;
    {
        auto held = p.getNotesAndLinks().lockNotes();
        auto& track = p.getTrackSettings().getTracksForEdit().front();
        Sonvale::Clip c;
        c.id = 1;
        c.trackId = track.id;
        c.startBeat = 0.0f;
        c.lengthBeats = 0.5f * (float) (numNotes / groupSize + 1);
        for (int k = 0; k < numNotes; ++k)
        {
            Sonvale::ClipNote cn;
            cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
            cn.midiNote = 48 + k % 36;
            cn.startBeat = 0.5f * (float) (k / groupSize);
            cn.lengthBeats = 0.5f;
            ids.push_back (cn.id);
            c.notes.edit().push_back (cn);
        }
        track.clips.push_back (std::move (c));
    }
    p.getNotesAndLinks().markNoteLinkDataChanged (true);
    return ids;
}

// Eight groups of groupSize clip notes spread over the clip, each linked
// among itself at 3/2 (each note to one before it, drawn from rng); the
// links' ids.
inline std::vector<int> linkClipNoteGroups (ProcessorFacets& p, const std::vector<int>& clipNotes, int groupSize, std::mt19937& rng)
{
    std::vector<int> links;
    const auto size = static_cast<std::size_t> (groupSize);
    const auto groups = clipNotes.size() / size;
    for (std::size_t k = 0; k < 8 && groups > 0; ++k)
    {
        const auto g = (k * groups / 8) * size;
        for (std::size_t i = 1; i < size; ++i)
            if (p.getNotesAndLinks().createLinkWithRatio (clipNotes[g + i], clipNotes[g + rng() % i], 3, 2, false, true))
                links.push_back (p.getNotesAndLinks().getLinkStore().links().back().id);
    }
    return links;
}

// Every whole group of groupSize notes linked into a cycle: each note at 3/2
// to one before it (drawn from rng), the last at 5/4 to the second.
inline void linkNoteGroupsInCycles (ProcessorFacets& p, const std::vector<int>& notes, int groupSize, std::mt19937& rng)
{
    for (int g = 0; g + groupSize <= (int) notes.size(); g += groupSize)
    {
        for (int i = 1; i < groupSize; ++i)
            p.getNotesAndLinks().createLinkWithRatio (notes[(size_t) (g + i)], notes[(size_t) (g + (int) (rng() % (unsigned) i))], 3, 2, false, true);
        p.getNotesAndLinks().createLinkWithRatio (notes[(size_t) (g + groupSize - 1)], notes[(size_t) (g + 1)], 5, 4, false, true);
    }
}
} // namespace zibrobench
