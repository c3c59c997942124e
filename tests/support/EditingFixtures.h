#pragma once

// Fixture helpers the editing tests share, on whatever holds the notes and
// links area and the clip editing area: the notes model rig of the editing
// tests, or a processor for the tests that undo. A base fixture gives `p`
// and tracks(), tracksForEdit(), ccAutomation (trackId) and undoDepth().
// A test that uses the helpers on `p` includes the areas' headers.
// Message thread (the test thread).

#include "support/NoteBuilders.h"
#include "support/ProjectInvariants.h"

#include "editing/ScopedNoteLock.h"
#include "log/DebugLog.h"
#include "model/MidiCCAutomation.h"
#include "editing/NoteStore.h"
#include "userdata/ZibroPaths.h"
#include "model/Clip.h"
#include "model/ClipNote.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

class NotesAndLinks;

namespace editingtest
{
inline float et (float key) { return 440.0f * std::pow (2.0f, (key - 69.0f) / 12.0f); }

// A MIDI clip on the track, with one clip note per key (at beats 0, 1, ...).
Sonvale::Clip& addMidiClip (NotesAndLinks& notes, Sonvale::Track& track, int clipId, float start, float length,
                            int loopCount, float loopLength, std::vector<int> keys, std::vector<int>* ids);

// The helpers the editing fixtures share, on the fixture's `p` (whatever
// holds the notes and links area).
template <typename Fixture>
class NoteHelpers : public ::testing::Test
{
protected:
    auto& holder() { return static_cast<Fixture&> (*this).p; }

    int note (int midi, float start, float length = 1.0f, int track = 0)
    {
        return zibrotest::addStoredNote (holder(), midi, start, length, track).id;
    }

    int link (int slave, int master, int slaveHarmonic, int masterHarmonic, int octave = 0)
    {
        return zibrotest::addLink (holder(), slave, master, slaveHarmonic, masterHarmonic, octave);
    }

    const Sonvale::Note* stored (int id) { return holder().getNotesAndLinks().findNoteById (id); }

    const Sonvale::HarmonicLink* linkBetween (int slave, int master)
    {
        return zibrotest::linkBetween (holder().getNotesAndLinks(), slave, master);
    }
};

// Clips with notes given as spans on track 0, lookups by clip id and the
// project invariants, for the clip split, trim and merge tests.
template <typename Base>
class ClipEditsOn : public Base
{
protected:
    using Base::p;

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
        this->tracksForEdit()[0].clips.push_back (c);
        p.getNotesAndLinks().markNoteLinkDataChanged (true);
        return clipId;
    }

    Sonvale::Clip* clipById (int id)
    {
        for (auto& t : this->tracksForEdit())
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

    void expectSound() { EXPECT_PROJECT_SOUND (p.getNotesAndLinks().getNotes(), this->tracks(), p.getNotesAndLinks().getLinks()); }
};

using Spans = std::vector<std::pair<float, float>>;

// The track's stored notes, in store order.
template <typename Holder>
std::vector<const Sonvale::Note*> storedOnTrack (const Holder& p, int trackId)
{
    std::vector<const Sonvale::Note*> out;
    for (const auto& n : p.getNotesAndLinks().getNoteStore().notes())
        if (n.trackId == trackId)
            out.push_back (&n);
    return out;
}

// Wrapping and cutting a track's stored notes: the debug log of the
// fixture's own home, clip lookups and the track's controller lanes.
template <typename Base>
class ClipWrappingOn : public Base
{
protected:
    using Base::p;

    void SetUp() override
    {
        // The log of this fixture's own home from here on.
        debuglog::resetProcessStateForTesting();
        (void) ZibroPaths::getDebugLogFile().deleteFile();
    }

    juce::String log() const { return debuglog::writtenTextForTesting(); }
    std::size_t undoSteps() const { return this->undoDepth(); }

    const Sonvale::Clip* clipWithId (int id) const
    {
        for (const auto& t : this->tracks())
            for (const auto& c : t.clips)
                if (c.id == id)
                    return &c;
        return nullptr;
    }

    std::size_t clipCount() const
    {
        std::size_t n = 0;
        for (const auto& t : this->tracks())
            n += t.clips.size();
        return n;
    }

    void expectSound() { EXPECT_PROJECT_SOUND (p.getNotesAndLinks().getNotes(), this->tracks(), p.getNotesAndLinks().getLinks()); }

    MidiCC::Lane& lane (int trackId, int cc)
    {
        auto& lanes = this->ccAutomation (trackId);
        const juce::SpinLock::ScopedLockType held (lanes.lock);
        return lanes.getOrCreateLane (cc);
    }

    std::vector<MidiCC::AutomationPoint> points (int trackId, int cc)
    {
        auto& lanes = this->ccAutomation (trackId);
        const juce::SpinLock::ScopedLockType held (lanes.lock);
        for (const auto& l : lanes.lanes)
            if (l.cc == cc)
                return l.points;
        return {};
    }
};
} // namespace editingtest
