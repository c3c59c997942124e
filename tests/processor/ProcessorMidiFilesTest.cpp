// The processor's Standard MIDI file import and export: a file's channels
// become tracks with their programs, banks and names, tempo and signatures
// reach the maps, an unreadable file changes nothing, undo brings the project
// back, and the export writes plain or MPE files that read back.

#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/FileExchange.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

#include "support/ScopedTempHome.h"
#include "support/SpecialFiles.h"
#include "harmony/LinkStore.h"
#include "model/Note.h"
#include "model/TempoMap.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

// A processor in a temporary home with helpers that put notes and links straight into its stores.
// The member order matters: home is built before the processor and before dir is looked up, and it
// is destroyed after both.
struct MidiFileRig
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned = createProcessor (pluginFlavour);
    ProcessorFacets& p = *owned;
    juce::File dir = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    juce::File file (const char* name) const { return dir.getChildFile (name); }

    // Stores a note under a freshly allocated id and returns a copy, so that a test can link it or
    // look for its id later. trackIndex is a position in the track list, not a track id, and must
    // be below the number of tracks.
    Sonvale::Note add (int midi, float start, float length, int velocity = 100, int trackIndex = 0)
    {
        Sonvale::Note n;
        n.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
        n.midiNote = midi;
        n.startBeat = start;
        n.lengthBeats = length;
        n.velocity = velocity;
        n.trackId = p.getTrackSettings().getTracks()[(size_t) trackIndex].id;
        p.getNotesAndLinks().appendStoredNote (n);
        return n;
    }

    // Tunes the slave note to the master's frequency times slaveHarmonic / masterHarmonic.
    // Harmonics 5 and 4, for example, make a pure major third above the master.
    void link (int slave, int master, int slaveHarmonic, int masterHarmonic)
    {
        // The notes stay locked until the end of the scope, so the id, the new link and the change
        // mark go in as one step.
        const auto held = p.getNotesAndLinks().lockNotes();
        // Starts from a blank link so that the fields not set below have defined values.
        auto l = Sonvale::harmony::blankLink();
        l.id = p.getNotesAndLinks().getLinkStore().allocateLinkId();
        l.slaveNoteId = slave;
        l.masterNoteId = master;
        l.slaveHarmonic = slaveHarmonic;
        l.masterHarmonic = masterHarmonic;
        p.getNotesAndLinks().getLinkStore().appendLink (l);
        p.getNotesAndLinks().markNoteLinkDataChanged (false);
    }
};

// A type-1 file at 96 ticks per quarter from events given per file track.
juce::File writeMidi (const juce::File& target, const std::vector<juce::MidiMessageSequence>& tracks, int ticks = 96)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticks);
    for (const auto& t : tracks)
        midi.addTrack (t);
    // juce::FileOutputStream writes at the end of an existing file, so an old one has to go first.
    target.deleteFile();
    juce::FileOutputStream out (target);
    // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_TRUE (out.openedOk());
    midi.writeTo (out, 1);
    // The stream is closed on return, so the caller gets a path to a completely written file.
    return target;
}

// Sets the time in ticks on a copy of the message. JUCE's message factories leave it at 0, which
// would put every event at the start.
juce::MidiMessage at (juce::MidiMessage m, double tick)
{
    m.setTimeStamp (tick);
    return m;
}

juce::MidiFile readMidi (const juce::File& f)
{
    juce::FileInputStream in (f);
    juce::MidiFile midi;
    // With true, JUCE adds a note-off for a note that lacks one, so a test reading the file this
    // way should count note-ons.
    EXPECT_TRUE (midi.readFrom (in, true));
    return midi;
}

// Orders by start beat, then by pitch, so that checks by index do not depend on the order in the
// store. Notes equal in both keep their stored order.
std::vector<Sonvale::Note> sortedNotes (const ProcessorFacets& p)
{
    auto notes = p.getNotesAndLinks().getNotes();
    std::stable_sort (notes.begin(), notes.end(), [] (const auto& a, const auto& b) {
        return a.startBeat != b.startBeat ? a.startBeat < b.startBeat : a.midiNote < b.midiNote;
    });
    return notes;
}
} // namespace

TEST (ProcessorMidiFiles, ChannelsBecomeTracksWithProgramsBanksNamesTempoAndSignatures)
{
    MidiFileRig r;
    r.p.getTrackSettings().initializeTracks (3);
    // This note and the three tracks must be gone after the import, which leaves two tracks and
    // three notes.
    r.add (40, 0.0f, 1.0f);
    // Read before the import, so that the ids of the imported notes can be shown to lie at or
    // above it and not to reuse old ones.
    const int oldNextId = r.p.getNotesAndLinks().getNoteStore().peekNextNoteId();

    juce::MidiMessageSequence conductor;
    // Tempo events hold microseconds per quarter: 60000000 / 500000 is 120 bpm. The 444444 below
    // gives slightly more than 135, which is why that check has a tolerance of 0.001.
    conductor.addEvent (at (juce::MidiMessage::tempoMetaEvent (500000), 0));          // 120 bpm
    conductor.addEvent (at (juce::MidiMessage::tempoMetaEvent (444444), 4 * 96));     // 135 bpm
    conductor.addEvent (at (juce::MidiMessage::timeSignatureMetaEvent (3, 4), 0));
    // Tick 576 at 96 ticks per quarter is beat 6, exactly two bars of 3/4.
    conductor.addEvent (at (juce::MidiMessage::timeSignatureMetaEvent (6, 8), 6 * 96));
    juce::MidiMessageSequence strings;
    strings.addEvent (at (juce::MidiMessage::textMetaEvent (3, "Strings"), 0));
    strings.addEvent (at (juce::MidiMessage::programChange (2, 48), 0));
    strings.addEvent (at (juce::MidiMessage::programChange (2, 12), 1));              // later ones are ignored
    // Controller 0 is the bank select, so channel 2 asks for bank 3 along with program 48.
    strings.addEvent (at (juce::MidiMessage::controllerEvent (2, 0, 3), 0));
    strings.addEvent (at (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 90), 0));
    strings.addEvent (at (juce::MidiMessage::noteOff (2, 60), 96));
    strings.addEvent (at (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 80), 96));  // no note-off: a quarter
    juce::MidiMessageSequence drums;
    drums.addEvent (at (juce::MidiMessage::controllerEvent (10, 0, 5), 0));
    // On at tick 48 and off at tick 72 become a start at beat 0.5 and a length of 0.25.
    drums.addEvent (at (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 127), 48));
    drums.addEvent (at (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 0), 72));    // velocity 0 ends it
    const auto f = writeMidi (r.file ("in.mid"), { conductor, strings, drums });

    ASSERT_TRUE (r.p.getFileExchange().importFromMidiFile (f, "  "));

    const auto& tracks = r.p.getTrackSettings().getTracks();
    // The conductor track holds no notes and yields no track of its own; channels 2 and 10 yield
    // one each.
    ASSERT_EQ (tracks.size(), 2u);
    EXPECT_EQ (r.p.getTrackSettings().getNumTracks(), 2);
    EXPECT_EQ (tracks[0].midiChannel, 2);
    EXPECT_EQ (tracks[0].name, "Strings");
    EXPECT_EQ (tracks[0].soundfontPreset, 48);
    EXPECT_EQ (tracks[0].soundfontBank, 3);
    EXPECT_FALSE (tracks[0].useExternalInstrument);
    EXPECT_EQ (tracks[1].midiChannel, 10);
    EXPECT_EQ (tracks[1].soundfontBank, 128); // channel 10, whatever bank it selected
    EXPECT_FALSE (tracks[1].useExternalInstrument); // notes without a program: the internal synth

    const auto notes = sortedNotes (r.p);
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[0].midiNote, 60);
    EXPECT_FLOAT_EQ (notes[0].lengthBeats, 1.0f);
    EXPECT_EQ (notes[0].velocity, 90);
    EXPECT_EQ (notes[0].trackId, tracks[0].id);
    EXPECT_EQ (notes[1].midiNote, 36);
    EXPECT_FLOAT_EQ (notes[1].startBeat, 0.5f);
    EXPECT_FLOAT_EQ (notes[1].lengthBeats, 0.25f);
    EXPECT_EQ (notes[1].trackId, tracks[1].id);
    EXPECT_EQ (notes[2].midiNote, 64);
    EXPECT_FLOAT_EQ (notes[2].lengthBeats, 1.0f);
    for (const auto& n : notes)
        EXPECT_GE (n.id, oldNextId); // ids go on from the counter
    EXPECT_TRUE (r.p.getNotesAndLinks().getLinks().empty());

    // The change is a step: 120 bpm up to beat 4, 135 from there on.
    const auto tempo = r.p.getTransport().getTempoMap().getPoints();
    // Two tempo events make three points, because the step needs one point that holds 120 up to
    // beat 4 and another that starts 135 there.
    ASSERT_EQ (tempo.size(), 3u);
    EXPECT_NEAR (TempoMap::getTempoAtBeatImpl (tempo, 3.99), 120.0, 1e-9);
    // Four beats at 120 bpm last 2 seconds. A ramp towards 135 would reach beat 4 sooner.
    EXPECT_NEAR (TempoMap::beatToSecondsImpl (tempo, 4.0), 2.0, 1e-9);
    EXPECT_NEAR (tempo[2].beat, 4.0, 1e-9);
    EXPECT_NEAR (tempo[2].bpm, 135.0, 0.001);
    const auto& lanes = r.p.getRecording().getAutomationStore().lanes;
    const auto lane = std::find_if (lanes.begin(), lanes.end(), [] (const auto& l) {
        return l.laneId.sameLaneAs (Transport::tempoLaneId());
    });
    ASSERT_NE (lane, lanes.end());
    ASSERT_EQ (lane->points.size(), 3u);
    // Lane values are tempo scaled to 0..1 as (bpm - 20) / 230: 120 gives 100 / 230 and 135 gives
    // 115 / 230, or 0.5. The lane has to agree with the tempo map point by point.
    EXPECT_NEAR (lane->points[1].value, 100.0f / 230.0f, 1e-5f);
    EXPECT_NEAR (lane->points[2].value, 0.5f, 1e-5f);

    const auto markers = r.p.getTransport().getTimeSignatureMap().getMarkers();
    ASSERT_EQ (markers.size(), 2u);
    EXPECT_EQ (markers[0].numerator, 3);
    EXPECT_EQ (markers[1].numerator, 6);
    EXPECT_EQ (markers[1].denominator, 8);
    EXPECT_NEAR (markers[1].beat, 6.0, 1e-9);
    EXPECT_EQ (r.p.getTransport().getTimeSignatureMap().getSignatureAtBeat (0.0).numerator, 3);
}

TEST (ProcessorMidiFiles, AFailedReadChangesNothingAndTakesNoUndoStep)
{
    MidiFileRig r;
    r.p.getTrackSettings().initializeTracks (2);
    const auto kept = r.add (62, 1.0f, 2.0f);
    // Taken after the setup, so that a step added by any of the failing imports would show.
    const auto undoDepth = r.p.getUndoSteps().getUndoHistoriesForEdit().undoStack().size();

    const auto garbage = r.file ("garbage.mid");
    ASSERT_TRUE (garbage.replaceWithText ("MThd but not really a MIDI file"));
    const auto empty = r.file ("empty.mid");
    ASSERT_TRUE (empty.create());
    // Four ways to fail: a header tag followed by plain text, no bytes at all, no file, and a
    // folder. They share one rig, so a change made by an earlier failure would also be seen in the
    // later rounds.
    for (const auto& f : { garbage, empty, r.file ("missing.mid"), r.dir })
    {
        EXPECT_FALSE (r.p.getFileExchange().importFromMidiFile (f, {})) << f.getFullPathName();
        ASSERT_EQ (r.p.getNotesAndLinks().getNotes().size(), 1u);
        EXPECT_EQ (r.p.getNotesAndLinks().getNotes()[0].id, kept.id);
        EXPECT_EQ (r.p.getTrackSettings().getTracks().size(), 2u);
        EXPECT_EQ (r.p.getUndoSteps().getUndoHistoriesForEdit().undoStack().size(), undoDepth);
    }
}

TEST (ProcessorMidiFiles, UndoBringsTheProjectBackAndAFileWithoutNotesKeepsTheTracks)
{
    MidiFileRig r;
    r.p.getTrackSettings().initializeTracks (3);
    r.p.getTrackSettings().setTrackName (r.p.getTrackSettings().getTracks()[2].id, "Keep me");
    const auto a = r.add (60, 0.0f, 1.0f);
    // Placed on the third track, so undo has to restore the named track, its note and the link
    // between two tracks together.
    const auto b = r.add (64, 0.0f, 1.0f, 100, 2);
    r.link (b.id, a.id, 5, 4);

    juce::MidiMessageSequence one;
    one.addEvent (at (juce::MidiMessage::noteOn (5, 70, (juce::uint8) 100), 0));
    one.addEvent (at (juce::MidiMessage::noteOff (5, 70), 96));
    ASSERT_TRUE (r.p.getFileExchange().importFromMidiFile (writeMidi (r.file ("one.mid"), { one }), {}));
    ASSERT_EQ (r.p.getTrackSettings().getTracks().size(), 1u);
    ASSERT_EQ (r.p.getNotesAndLinks().getNotes().size(), 1u);
    EXPECT_EQ (r.p.getUndoSteps().getUndoHistoriesForEdit().undoStack().back().label, "Import MIDI");
    // The report names the file and what the format leaves out.
    const auto& report = r.p.getFileExchange().getLastMidiImportReport();
    EXPECT_TRUE (report.startsWith ("MIDI import: one.mid\ntracks: 1 imported\nnotes: 1\n")) << report;
    EXPECT_TRUE (report.contains ("dropped: pitch bends")) << report;

    // A single undo must bring back tracks, notes and links, as the whole import is one step.
    r.p.getUndoSteps().undo();
    ASSERT_EQ (r.p.getTrackSettings().getTracks().size(), 3u);
    EXPECT_EQ (r.p.getTrackSettings().getTracks()[2].name, "Keep me");
    ASSERT_EQ (r.p.getNotesAndLinks().getNotes().size(), 2u);
    ASSERT_EQ (r.p.getNotesAndLinks().getLinks().size(), 1u);
    // The old note id is back as well. With new ids the restored link would point at notes that do
    // not exist.
    EXPECT_EQ (r.p.getNotesAndLinks().getLinks()[0].slaveNoteId, b.id);

    // Tempo only: notes and links go, the tracks stay.
    juce::MidiMessageSequence conductor;
    // 60000000 / 400000 is 150 bpm.
    conductor.addEvent (at (juce::MidiMessage::tempoMetaEvent (400000), 0));
    ASSERT_TRUE (r.p.getFileExchange().importFromMidiFile (writeMidi (r.file ("tempo.mid"), { conductor }), {}));
    EXPECT_TRUE (r.p.getNotesAndLinks().getNotes().empty());
    EXPECT_TRUE (r.p.getNotesAndLinks().getLinks().empty());
    // With no notes in the file there are no channels to build tracks from, so the list is left as
    // it was.
    EXPECT_EQ (r.p.getTrackSettings().getTracks().size(), 3u);
    EXPECT_NEAR (r.p.getTransport().getTempoMap().getPoints().front().bpm, 150.0, 1e-6);
}

TEST (ProcessorMidiFiles, PlainExportReadsBackThroughTheImport)
{
    MidiFileRig r;
    r.add (60, 0.0f, 1.0f, 100);
    r.add (67, 1.5f, 0.5f, 64);
    // All starts and lengths here are whole ticks at 480 per quarter, such as 2.25 beats as 1080
    // ticks, so nothing is lost to rounding on the way out and back.
    r.add (72, 3.0f, 2.25f, 127);
    r.p.getTransport().addOrUpdateTimeSignatureMarker (8.0, 7, 8);
    const auto f = r.file ("out.mid");
    // Anything left of this text in front of the header would make the file unreadable below.
    ASSERT_TRUE (f.replaceWithText ("an older, longer file that the export replaces entirely"));
    ASSERT_TRUE (r.p.getFileExchange().exportToMidiFile (f));

    const auto midi = readMidi (f);
    ASSERT_EQ (midi.getNumTracks(), 1);
    EXPECT_EQ (midi.getTimeFormat(), 480);
    int noteOns = 0, pitchWheels = 0, controllers = 0;
    for (const auto* e : *midi.getTrack (0))
    {
        noteOns += e->message.isNoteOn() ? 1 : 0;
        pitchWheels += e->message.isPitchWheel() ? 1 : 0;
        controllers += e->message.isController() ? 1 : 0;
        if (e->message.isNoteOnOrOff())
        {
            EXPECT_EQ (e->message.getChannel(), 1);
        }
    }
    EXPECT_EQ (noteOns, 3);
    // Untuned notes need neither bends nor the controllers that set up MPE, so a plain export has
    // none.
    EXPECT_EQ (pitchWheels + controllers, 0);

    // A second processor with its own project, so whatever it holds afterwards came from the file
    // or from its defaults. f is a full path and still points into the first rig's home.
    MidiFileRig back;
    ASSERT_TRUE (back.p.getFileExchange().importFromMidiFile (f, {}));
    const auto expected = sortedNotes (r.p), got = sortedNotes (back.p);
    ASSERT_EQ (got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ (got[i].midiNote, expected[i].midiNote);
        EXPECT_FLOAT_EQ (got[i].startBeat, expected[i].startBeat);
        EXPECT_FLOAT_EQ (got[i].lengthBeats, expected[i].lengthBeats);
        EXPECT_EQ (got[i].velocity, expected[i].velocity);
    }
    EXPECT_NEAR (back.p.getTransport().getTempoMap().getPoints().front().bpm, 120.0, 1e-6);
    const auto markers = back.p.getTransport().getTimeSignatureMap().getMarkers();
    // The marker at the start comes first and the one added at beat 8 second.
    ASSERT_EQ (markers.size(), 2u);
    EXPECT_EQ (markers[1].numerator, 7);
    EXPECT_EQ (markers[1].denominator, 8);
    EXPECT_NEAR (markers[1].beat, 8.0, 1e-9);
}

TEST (ProcessorMidiFiles, TunedNotesExportAsMpeWithTheirBends)
{
    MidiFileRig r;
    const auto root = r.add (60, 0.0f, 4.0f);
    const auto third = r.add (64, 0.0f, 4.0f);
    r.link (third.id, root.id, 5, 4); // 13.69 cents below the equal third
    const auto f = r.file ("mpe.mid");
    ASSERT_TRUE (r.p.getFileExchange().exportToMidiFile (f));

    const auto midi = readMidi (f);
    // Keeps the last bend seen on each channel.
    std::map<int, int> wheelOfChannel;
    std::set<int> noteChannels;
    for (const auto* e : *midi.getTrack (0))
    {
        if (e->message.isPitchWheel())
            wheelOfChannel[e->message.getChannel()] = e->message.getPitchWheelValue();
        if (e->message.isNoteOn())
            noteChannels.insert (e->message.getChannel());
    }
    // Channel 1 is the master channel of the lower MPE zone, so the two notes get member channels
    // 2 and 3, one each, and can bend independently.
    EXPECT_EQ (noteChannels, (std::set<int> { 2, 3 }));
    // 8192 is the centre of the 14-bit wheel: the root is not bent.
    EXPECT_EQ (wheelOfChannel[2], 8192);
    // A pure third is 386.314 cents, 13.686 below 400. That is -0.13686 semitones, and with 4096
    // wheel steps per semitone (a range of two semitones) the bend is about -560.6, giving 7631.
    EXPECT_EQ (wheelOfChannel[3], (int) std::lround (-13.686 / 100.0 * 0.5 * 8192 + 8192));

    // An unwritable target (its folder is a file) fails and leaves nothing behind.
    const auto notAFolder = r.file ("plain-file");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    const auto blocked = notAFolder.getChildFile ("x.mid");
    EXPECT_FALSE (r.p.getFileExchange().exportToMidiFile (blocked));
    EXPECT_FALSE (blocked.exists());
}

// The import parks the audio thread while it swaps tracks and notes; blocks
// running on their own thread meanwhile play silence or the old project.
TEST (ProcessorMidiFilesConcurrency, ImportWhileBlocksRun)
{
    MidiFileRig r;
    // Preparation is finished before the audio thread starts, as processBlock needs it.
    r.p.prepareToPlay (48000.0, 256);
    juce::MidiMessageSequence seq;
    for (int ch = 1; ch <= 4; ++ch)
        for (int k = 0; k < 8; ++k)
        {
            // Four channels with eight notes each make the 32 notes and four tracks expected at
            // the end.
            seq.addEvent (at (juce::MidiMessage::noteOn (ch, 48 + ch + k, (juce::uint8) 100), k * 96.0));
            seq.addEvent (at (juce::MidiMessage::noteOff (ch, 48 + ch + k), k * 96.0 + 90));
        }
    const auto f = writeMidi (r.file ("busy.mid"), { seq });

    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        // The buffers belong to the audio thread alone; only the processor and the stop flag are
        // shared.
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            buffer.clear();
            midi.clear();
            r.p.processBlock (buffer, midi);
        }
    });
    int imported = 0;
    // Successes are counted and checked after the join. An ASSERT in this loop could return while
    // the thread is still running, and destroying a joinable std::thread ends the program.
    for (int i = 0; i < 5; ++i)
        imported += r.p.getFileExchange().importFromMidiFile (f, {}) ? 1 : 0;
    stop.store (true);
    audio.join();
    // Resources are released only after the join, when no block can still be using them.
    r.p.releaseResources();
    EXPECT_EQ (imported, 5);
    EXPECT_EQ (r.p.getTrackSettings().getTracks().size(), 4u);
    // Still 32 after five imports, not 160: each import replaces the notes of the one before.
    EXPECT_EQ (r.p.getNotesAndLinks().getNotes().size(), 32u);
}

namespace
{
// A FIFO with no writer blocked the import in its open for good.
TEST (ProcessorMidiFiles, APathThatIsNoFileIsRefusedAtOnce)
{
    MidiFileRig r;
    zibrotest::SpecialFiles special;
    // The link is tried as well as the FIFO itself, so a check that looks only at the path's own
    // type would not pass.
    for (const auto& file : { special.fifo, special.fifoLink })
    {
        SCOPED_TRACE (file.getFullPathName());
        const auto read = zibrotest::returnsBeforeAWriterCame (special.fifo, [&r, file] {
            return r.p.getFileExchange().importFromMidiFile (file, {});
        });
        // The optional must hold false. An empty one does not compare equal, so a missing result
        // cannot pass for a refusal.
        EXPECT_EQ (read, std::optional<bool> (false));
    }
}
} // namespace
