/*
 * Gives each test its own processor and puts notes, links and clips into its model without going
 * through the editing calls under test. The helpers hand back ids, and the lookups and links take
 * those ids, whether the note is stored on a track or sits in a clip.
 */
#pragma once

// A processor with its 16 plug-in tracks and small helpers to place notes,
// links and clips for the editing tests. Message thread (the test thread).

#include "editing/ScopedNoteLock.h"
#include "processor/SonvaleProcessor.h"
#include "processor/NotesAndLinks.h"
#include "processor/TrackSettings.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace editingtest
{
// Equal-tempered frequency in hertz with key 69 at 440; twelve keys double it, so 81 gives 880.
// Fractional keys work too, for notes with a cents offset.
inline float et (float key) { return 440.0f * std::pow (2.0f, (key - 69.0f) / 12.0f); }

class EditingFixture : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse, so home exists before the
    // processor is created and outlasts it. The reference p needs owner to be set first.
    zibrotest::ScopedTempHome home;
    std::unique_ptr<SonvaleProcessor> owner =
        std::make_unique<SonvaleProcessor> (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    SonvaleProcessor& p = *owner;

    void setParam (const char* id, float value)
    {
        // Takes the value in the parameter's own units and converts it, since the JUCE setter
        // expects 0 to 1. On an unknown id the assertion leaves this helper, but the calling test
        // runs on.
        auto* param = p.getParameters().getParameter (id);
        ASSERT_NE (param, nullptr) << id;
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    int note (int midi, float start, float length = 1.0f, int track = 0)
    {
        return zibrotest::addStoredNote (p, midi, start, length, track).id;
    }

    int link (int slave, int master, int slaveHarmonic, int masterHarmonic, int octave = 0)
    {
        return zibrotest::addLink (p, slave, master, slaveHarmonic, masterHarmonic, octave);
    }

    // A MIDI clip on the track, with one clip note per key (at beats 0, 1, ...).
    Sonvale::Clip& clip (int trackIndex, int clipId, float start, float length, int loopCount, float loopLength,
                         std::vector<int> keys, std::vector<int>* ids = nullptr)
    {
        auto held = p.getNotesAndLinks().lockNotes();
        auto& track = p.getTrackSettings().getTracksForEdit()[(size_t) trackIndex];
        Sonvale::Clip c;
        c.id = clipId;
        c.trackId = track.id;
        c.kind = Sonvale::Clip::kindMidi;
        c.startBeat = start;
        c.lengthBeats = length;
        c.loopCount = loopCount;
        c.loopLengthBeats = loopLength;
        float at = 0.0f;
        for (const int k : keys)
        {
            Sonvale::ClipNote cn;
            // Clip notes draw ids from the note store's counter, which lets a link name either
            // kind of note by id alone.
            cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
            cn.midiNote = k;
            cn.startBeat = at;
            cn.lengthBeats = 0.5f;
            at += 1.0f;
            c.notes.edit().push_back (cn);
            if (ids != nullptr)
                ids->push_back (cn.id);
        }
        track.clips.push_back (c);
        p.getNotesAndLinks().markNoteLinkDataChanged (true);
        // The reference points into the track's clip list, so don't keep it across calls that add
        // or remove clips there.
        return track.clips.back();
    }

    const Sonvale::Note* stored (int id) { return p.getNotesAndLinks().findNoteById (id); }

    // Direction matters: a link with the two ends swapped does not match, and null means none was
    // found.
    const Sonvale::HarmonicLink* linkBetween (int slave, int master)
    {
        for (const auto& l : p.getNotesAndLinks().getLinkStore().links())
            if (l.slaveNoteId == slave && l.masterNoteId == master)
                return &l;
        return nullptr;
    }
};
} // namespace editingtest
