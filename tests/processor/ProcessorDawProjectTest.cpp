// The processor's DAWproject exchange: the whole project through an
// archive: export, import with one undo step and its report, and a failed
// import that changes nothing.

#include "processor/ProcessorFacets.h"
#include "processor/FileExchange.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"

#include "support/ScopedTempHome.h"
#include "support/UndoDepth.h"
#include "model/Clip.h"
#include "model/ClipNote.h"
#include "model/Note.h"
#include "model/TempoMap.h"
#include "model/Track.h"

#include <gtest/gtest.h>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");
} // namespace

TEST (ProcessorDawProject, ExportImportRoundTripWithUndoAndReport)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    const auto dir = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto file = dir.getChildFile ("song.dawproject");
    p.getTransport().setPreviewBpm (133.0);
    p.getTransport().setBaseTimeSignature (5, 8);
    p.getTrackSettings().getTracksForEdit()[0].name = "Lead";
    for (int i = 0; i < 3; ++i)
    {
        Sonvale::Note n;
        n.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
        n.midiNote = 60 + i;
        n.startBeat = (float) i;
        n.lengthBeats = 0.5f;
        // Pitches 60, 61 and 62 start on beats 0, 1 and 2, and the last alone is 20 cents sharp.
        // After the import, index 2 must hold both 62 and 20 cents, which checks the note order
        // and the detuning together.
        n.centsOffset = i == 2 ? 20.0f : 0.0f;
        n.trackId = p.getTrackSettings().getTracks()[0].id;
        p.getNotesAndLinks().appendStoredNote (n);
    }
    ASSERT_TRUE (p.getFileExchange().exportToDawProjectFile (file));

    // Both baselines are read after the setup and the export, so any undo steps those made are
    // already counted and later differences come from the imports alone.
    const auto trackCount = p.getTrackSettings().getTracks().size();
    const auto undoDepth = zibrotest::undoDepth (p);
    EXPECT_FALSE (p.getFileExchange().importFromDawProjectFile (dir.getChildFile ("missing.dawproject")));
    EXPECT_EQ (undoDepth, zibrotest::undoDepth (p));
    EXPECT_EQ (3u, p.getNotesAndLinks().getNotes().size());
    // The report is still empty because no import has succeeded on this processor yet.
    EXPECT_TRUE (p.getFileExchange().getLastDawProjectImportReport().isEmpty());

    // The tempo is moved off the exported 133 so that reading 133 again can only come from the
    // file. Nothing changes the meter or the track name in between, so their checks show that the
    // import keeps them.
    p.getTransport().setPreviewBpm (90.0);
    ASSERT_TRUE (p.getFileExchange().importFromDawProjectFile (file));
    EXPECT_EQ (undoDepth + 1, zibrotest::undoDepth (p));
    EXPECT_NEAR (133.0, p.getTransport().getPreviewBpm(), 1e-3);
    EXPECT_EQ (5, p.getTransport().getBeatsPerBar());
    EXPECT_EQ (8, p.getTransport().getBeatDenominator());
    EXPECT_EQ (trackCount, p.getTrackSettings().getTracks().size());
    EXPECT_EQ ("Lead", p.getTrackSettings().getTracks()[0].name);
    EXPECT_TRUE (p.getNotesAndLinks().getNotes().empty()); // the notes come back as one clip per track
    ASSERT_EQ (1u, p.getTrackSettings().getTracks()[0].clips.size());
    const auto& clipNotes = p.getTrackSettings().getTracks()[0].clips[0].notes;
    ASSERT_EQ (3u, clipNotes.size());
    EXPECT_EQ (62, clipNotes[2].midiNote);
    EXPECT_NEAR (20.0f, clipNotes[2].centsOffset, 0.01f);
    EXPECT_TRUE (p.getFileExchange().getLastDawProjectImportReport().startsWith ("DAWproject import: song.dawproject\n"));
    EXPECT_TRUE (p.getFileExchange().getLastDawProjectImportReport().contains ("notes: 3 in clips\n"));
}

TEST (ProcessorDawProject, ClipsAndTheTempoMapTravelAsTheyAre)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("clips.dawproject");
    p.getTransport().setPreviewBpm (100.0);
    // The point at beat 4 repeats the 100 bpm of beat 0. An exchange that merged equal neighbours
    // would bring back two points instead of three and fail the size check.
    const TempoMap::Points tempo { { 0.0, 100.0 }, { 4.0, 100.0 }, { 12.0, 150.0 } };
    // The accessor gives a const view of the transport's own map, so the cast lets the test set
    // its points in place. The sync has to succeed before the project is exported.
    const_cast<TempoMap&> (p.getTransport().getTempoMap()).setPoints (tempo);
    ASSERT_TRUE (p.getTransport().syncTempoMapToAutomationTempo (false));

    const int trackId = p.getTrackSettings().getTracks()[0].id;
    Sonvale::Note free;
    free.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
    free.midiNote = 60;
    free.startBeat = 1.0f;
    free.lengthBeats = 0.5f;
    free.trackId = trackId;
    p.getNotesAndLinks().appendStoredNote (free);
    Sonvale::Clip clip;
    clip.id = 7;
    clip.trackId = trackId;
    clip.name = "Riff";
    clip.startBeat = 8.0f;
    clip.lengthBeats = 6.0f;
    // Three passes of 2 beats fill the clip's 6 beats. Written out, the note at 0.5 would become
    // three, at 0.5, 2.5 and 4.5, which is why a single note is expected after the import.
    clip.loopCount = 3;
    clip.loopLengthBeats = 2.0f;
    Sonvale::ClipNote inClip;
    inClip.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
    inClip.midiNote = 67;
    // Counted from the clip's start: with the clip at beat 8 this is beat 8.5 of the song, and the
    // import must give back 0.5.
    inClip.startBeat = 0.5f;
    inClip.lengthBeats = 1.0f;
    clip.notes = { inClip };
    p.getTrackSettings().getTracksForEdit()[0].clips.push_back (clip);
    ASSERT_TRUE (p.getFileExchange().exportToDawProjectFile (file));

    p.getTransport().setPreviewBpm (80.0);
    ASSERT_TRUE (p.getFileExchange().importFromDawProjectFile (file));
    // Compared without a tolerance: each beat and bpm must come back as the same number. The size
    // assertion keeps the index within both lists.
    const auto back = p.getTransport().getTempoMap().getPoints();
    ASSERT_EQ (tempo.size(), back.size());
    for (std::size_t i = 0; i < tempo.size(); ++i)
    {
        EXPECT_EQ (tempo[i].beat, back[i].beat) << i;
        EXPECT_EQ (tempo[i].bpm, back[i].bpm) << i;
    }
    // The free note's clip, then the clip itself with its loop; its passes are not unfolded.
    const auto& clips = p.getTrackSettings().getTracks()[0].clips;
    ASSERT_EQ (2u, clips.size());
    ASSERT_EQ (1u, clips[0].notes.size());
    EXPECT_EQ (60, clips[0].notes[0].midiNote);
    EXPECT_EQ ("Riff", clips[1].name);
    EXPECT_EQ (8.0f, clips[1].startBeat);
    EXPECT_EQ (6.0f, clips[1].lengthBeats);
    EXPECT_EQ (3, clips[1].loopCount);
    EXPECT_EQ (2.0f, clips[1].loopLengthBeats);
    ASSERT_EQ (1u, clips[1].notes.size());
    EXPECT_EQ (0.5f, clips[1].notes[0].startBeat);
}
