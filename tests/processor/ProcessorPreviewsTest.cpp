/*
 * Checks how preview requests for notes, frequencies and keys are queued, replaced, stopped and
 * recorded. The fixture owns a processor in a temporary home and connects a logging voice control
 * to its transport. A test triggers previews and then inspects copies of the queues; where a
 * sounding note is needed, the test places it in the lists itself. Whether the transport runs
 * matters throughout: it decides if key previews are recorded, if note previews are skipped and if
 * stopping previews also releases voices.
 */
#include "processor/ProcessorFacets.h"
#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"

#include "support/PreviewQueueCopies.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "model/Note.h"
#include "playback/preview/PreviewQueues.h"
#include "playback/preview/PreviewServices.h"
#include "playback/preview/PreviewTypes.h"
#include "support/HostParameters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Makes no sound: it counts releases and logs retunes so that tests can read them back, and it
// answers true to every retune.
struct VoiceLog : Sonvale::preview::InternalVoiceControl
{
    int releases = 0;
    std::vector<std::pair<int, float>> retunes;
    void releaseAllVoices() noexcept override { ++releases; }
    bool retuneVoice (int id, float hz) noexcept override
    {
        retunes.emplace_back (id, hz);
        return true;
    }
};

struct PreviewFixture : ::testing::Test
{
    // Declared before the processor, so the home exists when the processor is created and is
    // removed after it.
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned = createProcessor (ProcessorFlavour::standaloneProgram());
    ProcessorFacets& p = *owned;
    VoiceLog voices;
    int track = 0;

    void SetUp() override
    {
        p.getTransport().setInternalVoiceControl (&voices);
        ASSERT_FALSE (p.getTrackSettings().getTracks().empty());
        track = p.getTrackSettings().getTracks().front().id;
    }

    // Gives a copy of the queue as it is at the call, so tests call it again after each step.
    std::vector<Sonvale::preview::PendingPreview> pending() { return zibrotest::pendingPreviews (p.getNotePreviews().getQueues()); }

    void setBendRange (int r)
    {
        zibrotest::setRawParameter (p, "pitchBendRange", (float) r);
    }

    void addNote (int id, int key, int trackId)
    {
        Sonvale::Note n;
        n.id = id;
        n.midiNote = key;
        n.trackId = trackId;
        // A value the tests do not pass as a velocity themselves, so a 70 in a request shows that
        // it came from the stored note.
        n.velocity = 70;
        p.getNotesAndLinks().appendStoredNote (n);
    }

    void addLink (int slave, int master, int slaveHarmonic, int masterHarmonic, int octaves = 0)
    {
        zibrotest::addLink (p, slave, master, slaveHarmonic, masterHarmonic, octaves);
    }
};
} // namespace

// 3:2 above key 69 (440 Hz) is 660 Hz. The nearest key is 76 at about 659.26 Hz, some 1.96 cents
// lower. The wheel adds 0.0196 * 8192 / range to its centre of 8192: about 3 for 48 semitones and
// 80 for 2. The slave's own key of 60 plays no part.
TEST_F (PreviewFixture, ASlaveLinkedThreeToTwoPreviewsAt660Hz)
{
    addNote (1, 69, track);
    addNote (2, 60, track);
    addLink (2, 1, 3, 2);
    for (const auto& [range, wheel] : { std::pair { 48, 8195 }, std::pair { 2, 8272 } })
    {
        setBendRange (range);
        // The velocity of -1 selects the note's own.
        p.getNotePreviews().triggerNotePreview (2, -1);
        ASSERT_EQ (pending().size(), 1u); // the same note replaces its queued request
        const auto r = pending().back();
        EXPECT_EQ (r.midiNote, 76);
        EXPECT_EQ (r.pitchWheel, wheel) << "range " << range;
        EXPECT_EQ (r.velocity, 70);
        EXPECT_EQ (r.trackId, track);
    }

    // Octave transpose -2 halves twice before the key is chosen; an unlinked note plays its key.
    addNote (3, 50, track);
    // 660 Hz halved twice is 165 Hz, and the nearest key to that is 52.
    addLink (3, 1, 3, 2, -2);
    p.getNotePreviews().triggerNotePreview (3, 100);
    EXPECT_EQ (pending().back().midiNote, 52);
    p.getNotePreviews().triggerNotePreview (1, 100);
    EXPECT_EQ (pending().back().midiNote, 69);
    EXPECT_EQ (pending().back().pitchWheel, 8192);
    p.getNotePreviews().triggerNotePreview (99, 100); // no such note
    // Notes 2, 3 and 1 have one request each; the unknown id 99 added none.
    EXPECT_EQ (pending().size(), 3u);
}

TEST_F (PreviewFixture, SixteenOverlappingPreviewsNeverShareAChannelAndStopsGiveChannelsBack)
{
    // Every preview has its own id, so none replaces another and all sixteen need a channel at
    // once.
    for (int i = 0; i < 16; ++i)
        p.getNotePreviews().triggerFrequencyPreview (220.0f * (1.0f + (float) i / 16.0f), 80, track, 100 + i);
    ASSERT_EQ (pending().size(), 16u);
    // Channels 2 to 16 serve fifteen previews. The sixteenth is still queued, but with channel 0.
    EXPECT_EQ (pending()[14].channel, 16);
    EXPECT_EQ (pending()[15].channel, 0); // kept off the MIDI output
    p.getNotePreviews().stopAllPreviews();
    EXPECT_TRUE (pending().empty());
    // Getting 2 again shows that the channels of the stopped previews are free. The call itself
    // takes the channel.
    EXPECT_EQ (p.getNotePreviews().getMemberChannelSource().allocateChannel(), 2);
    EXPECT_GE (voices.releases, 1);
}

TEST_F (PreviewFixture, UnusableFrequenciesQueueNothingAndChordHoverIdsClamp)
{
    // NaN needs a case of its own because it compares false with everything, so a test for values
    // at or below zero would let it through.
    for (float bad : { 0.0f, -5.0f, std::nanf (""), INFINITY })
        p.getNotePreviews().triggerFrequencyPreview (bad, 80, track, 1);
    EXPECT_TRUE (pending().empty());

    p.getNotePreviews().triggerChordHoverFrequencyPreview (440.0f, 80, track, 70);
    p.getNotePreviews().triggerChordHoverFrequencyPreview (440.0f, 80, track, -5);
    ASSERT_EQ (pending().size(), 2u);
    // The id is -10000 minus the index, and the index is limited to 0 to 63: 70 becomes 63 and -5
    // becomes 0.
    EXPECT_EQ (pending()[0].noteId, -10063);
    EXPECT_EQ (pending()[1].noteId, -10000);
    p.getNotePreviews().triggerMidiNotePreview (60, 80, track);
    p.getNotePreviews().stopChordHoverPreviews();
    ASSERT_EQ (pending().size(), 1u);
    // Key previews use the id -1, outside the range of the hover ids, so stopping the hover
    // previews leaves them alone.
    EXPECT_EQ (pending()[0].noteId, -1);
}

TEST_F (PreviewFixture, KeyPreviewsStopTheSoundingKeyButKeepQueuedOnes)
{
    p.getNotePreviews().triggerMidiNotePreview (60, 80, 12345); // unknown track: the selected or first one
    p.getNotePreviews().triggerMidiNotePreview (60, 80, track);
    // Unlike the note previews above, two requests for the same key stay side by side, each on its
    // own channel.
    ASSERT_EQ (pending().size(), 2u);
    EXPECT_NE (pending()[0].channel, pending()[1].channel);
    EXPECT_EQ (pending()[0].trackId, track);

    // What the audio thread would have made of the first one.
    p.getNotePreviews().getQueues().withRequests ([] (auto&, std::vector<Sonvale::preview::PreviewNote>& active) {
        Sonvale::preview::PreviewNote sounding;
        sounding.noteId = -10005;
        sounding.midiNote = 60;
        sounding.channel = 9;
        sounding.isFm = true;
        sounding.fmEngineIndex = 0;
        active.push_back (sounding);
    });
    // The sounding entry is found by its key 60, although its id is not that of a key preview. It
    // leaves the active list and its channel 9 gets a note-off.
    p.getNotePreviews().triggerMidiNotePreview (60, 80, track);
    EXPECT_TRUE (zibrotest::activePreviews (p.getNotePreviews().getQueues()).empty());
    const auto offs = zibrotest::queuedNoteOffs (p.getNotePreviews().getQueues());
    ASSERT_EQ (offs.size(), 1u);
    EXPECT_EQ (offs[0].channel, 9);
    EXPECT_FALSE (p.getTransport().getEngineReleaseQueue().empty()); // the FM voice is released by the audio thread

    // Stopping goes further than triggering again: it also drops the requests for the key that are
    // still queued.
    p.getNotePreviews().stopMidiNotePreview (60);
    EXPECT_TRUE (pending().empty());
}

TEST_F (PreviewFixture, RecordingKeyPreviewsNeedsARunningTransport)
{
    // Switching recording on is not enough: a key pressed and released while the transport stands
    // still leaves no note.
    p.getNotePreviews().setRecordMidiInput (true);
    p.getNotePreviews().triggerMidiNotePreview (64, 100, track);
    p.getNotePreviews().stopMidiNotePreview (64);
    NotePreviews::RecordedNote note;
    EXPECT_FALSE (p.getNotePreviews().takeRecordedNote (note));

    p.getTransport().startPreviewTransport (false);
    // The playhead is set by hand, so the press falls on beat 1.0 and the release on 1.5, which
    // gives a length of 0.5.
    p.getTransport().setPreviewPlayheadBeat (1.0);
    p.getNotePreviews().triggerMidiNotePreview (64, 100, track);
    p.getTransport().setPreviewPlayheadBeat (1.5);
    p.getNotePreviews().stopMidiNotePreview (64);
    ASSERT_TRUE (p.getNotePreviews().takeRecordedNote (note));
    EXPECT_EQ (note.midiNote, 64);
    EXPECT_FLOAT_EQ (note.startBeat, 1.0f);
    EXPECT_FLOAT_EQ (note.lengthBeats, 0.5f);

    p.getNotePreviews().triggerMidiNotePreview (65, 100, track);
    // Pressed at 1.5 and released 0.0005 beats later, which is too short to be kept as a note.
    p.getTransport().setPreviewPlayheadBeat (1.5005);
    p.getNotePreviews().stopMidiNotePreview (65);
    EXPECT_FALSE (p.getNotePreviews().takeRecordedNote (note));

    // The ring holds 255 notes; the next is dropped.
    for (int i = 0; i < 300; ++i)
        p.getNotePreviews().pushRecordedNote ({ 60, 0.0f, 1.0f, 100, track });
    int count = 0;
    while (p.getNotePreviews().takeRecordedNote (note))
        ++count;
    EXPECT_EQ (count, 255);
}

TEST_F (PreviewFixture, StopAllWhileTheTransportPlaysLeavesTransportVoices)
{
    p.getTransport().startPreviewTransport (false);
    // Read after the start, so that a release made by starting would not be counted.
    const int before = voices.releases;
    p.getNotePreviews().triggerMidiNotePreview (60, 80, track);
    p.getNotePreviews().stopAllPreviews();
    // The queued preview goes, but no voices are released, since that would also cut off the notes
    // the transport is playing. The release comes when the transport stops.
    EXPECT_EQ (voices.releases, before);
    EXPECT_TRUE (pending().empty());
    p.getTransport().stopPreviewTransport (false);
    EXPECT_EQ (voices.releases, before + 1);
}

TEST_F (PreviewFixture, NotePreviewsOfATrackPlayingInTheTransportAreSkipped)
{
    addNote (4, 62, track);
    p.getTransport().startPreviewTransport (false);
    // Stands for a note the transport is sounding on this track. Neither the id 4 nor the key 62
    // of the previewed note occurs in it, so the track is what makes the two clash.
    p.getNotePreviews().getQueues().withTransportNotes ([this] (Sonvale::preview::PreviewQueues::TransportLists& lists) {
        lists.sounding.push_back ({ 9, 50, 2, 4.0f, track, false, -1, -1, -1, 0.0, true });
    });
    p.getNotePreviews().triggerNotePreview (4, 90);
    EXPECT_TRUE (pending().empty());
    p.getTransport().stopPreviewTransport (false);
    // The same call as before now queues its request, so the running transport was the reason for
    // the skip.
    p.getNotePreviews().triggerNotePreview (4, 90);
    EXPECT_EQ (pending().size(), 1u);
}

TEST_F (PreviewFixture, PitchUpdatesAndGhostNotes)
{
    addNote (5, 69, track);
    // Reaches the voice control directly, without a queued request. Note 5 has no link, so key 69
    // gives 440 Hz.
    p.getNotePreviews().updatePreviewPitch (5);
    ASSERT_EQ (voices.retunes.size(), 1u);
    EXPECT_NEAR (voices.retunes[0].second, 440.0f, 1e-3f);
    p.getNotePreviews().updatePreviewPitch (77);
    EXPECT_EQ (voices.retunes.size(), 1u);

    p.getNotePreviews().setGhostNotes ({ { 445.0f, 2.0f, 1.0f, 100, track } });
    // Taking the flag also resets it. Without this, the check after clearGhostNotes could pass on
    // the change made by setGhostNotes.
    EXPECT_TRUE (p.getNotePreviews().getQueues().takeGhostNotesChanged());
    EXPECT_EQ (p.getNotePreviews().getGhostNotes().size(), 1u);
    p.getNotePreviews().clearGhostNotes();
    EXPECT_TRUE (p.getNotePreviews().getQueues().ghostNotesChanged());
    EXPECT_TRUE (p.getNotePreviews().getGhostNotes().empty());
}
