// Screenshots of whole paints for a person to look at: notes in every colour
// and label mode with bends, fades, loops, badges and a selection; singing
// and sample notes with phonemes and vocal blobs; the grid in twelve-tone
// mode, in 19 equal steps and over mixed metres with swing; links as lines
// and trees, ghost notes and the root-path zones (the tools' and dialogs'
// shots are in PianoRollToolShotsTest.cpp). They land in
// $ZIBRO_PIANOROLL_SHOTS (default: pianoroll-shots in the working folder).
// Each picture is checked to show its notes over the grid.

#include "PianoRollRig.h"
#include "RollFacetCalls.h"

#include "model/Track.h"
#include "processor/TrackSettings.h"
#include "processor/UserSettings.h"
#include "preferences/UserPreferences.h"

#include "harmony/RootPathTunePreviewZone.h"
#include "support/HostParameters.h"
#include "vocal/VocalSegments.h"

namespace
{
using rolltest::RollRig;
using rolltest::shoot;

// Hands out a reference to the stored note without a null check, so the id must exist. The callers
// here hold lockNotes() for as long as they edit.
Sonvale::Note& edit (RollRig& r, int id) { return *r.notes().findNoteForEdit (id); }

// A chord with its links, a bent note, faded notes, a loop source and repeat, a root and bounced note.
void addShowcase (RollRig& r)
{
    const int root = zibrotest::addStoredNote (*r.p, 60, 0.5f, 3.0f).id;
    // The ratios and the midi numbers are read by the same index: 64 is linked as 5/4 of the root,
    // 67 as 3/2, 70 as 7/4. Keep both lists in step when adding a note.
    const std::pair<int, int> ratios[] = { { 5, 4 }, { 3, 2 }, { 7, 4 }, { 2, 1 }, { 11, 8 }, { 13, 8 }, { 9, 8 } };
    int midi[] = { 64, 67, 70, 72, 65, 68, 62 };
    // The starts are a quarter beat apart, from 0.5 to 2.0, so the chord is drawn as a staircase
    // and the left ends of its notes do not line up.
    for (int i = 0; i < 7; ++i)
    {
        const int id = zibrotest::addStoredNote (*r.p, midi[i], 0.5f + 0.25f * (float) i, 3.0f).id;
        zibrotest::addLink (*r.p, id, root, ratios[i].first, ratios[i].second);
    }
    const int bent = zibrotest::addStoredNote (*r.p, 66, 5.0f, 3.0f).id;
    {
        // The braces end the lock before more notes are added below.
        auto held = r.notes().lockNotes();
        auto& n = edit (r, bent);
        // The points are added in rising order of their first value, 0, 0.4 and 1, and bend to
        // both sides of the note's own pitch: up by 1.5, then down to -1.
        n.pitchBendPoints.push_back ({ 0.0f, 0.0f });
        n.pitchBendPoints.push_back ({ 0.4f, 1.5f, 0.0f, 0.5f });
        n.pitchBendPoints.push_back ({ 1.0f, -1.0f });
    }
    const int faded = zibrotest::addStoredNote (*r.p, 63, 5.0f, 2.5f).id;
    const int loopSource = zibrotest::addStoredNote (*r.p, 58, 8.5f, 1.5f).id;
    const int loopRepeat = zibrotest::addStoredNote (*r.p, 58, 10.0f, 1.5f).id;
    const int badged = zibrotest::addStoredNote (*r.p, 69, 8.5f, 3.0f).id;
    const int quiet = zibrotest::addStoredNote (*r.p, 56, 5.0f, 2.0f).id;
    const int muted = zibrotest::addStoredNote (*r.p, 55, 8.5f, 2.0f).id;
    // All notes exist by now, so the remaining edits share one lock, held to the end of the
    // function. Each edit looks its note up again by id.
    auto held = r.notes().lockNotes();
    edit (r, faded).fadeInBeats = 0.6f;
    edit (r, faded).fadeOutBeats = 0.9f;
    // The shared loopId ties the two notes together. The iteration set below on the second one
    // tells the repeat from its source.
    edit (r, loopSource).loopId = 1;
    edit (r, loopRepeat).loopId = 1;
    edit (r, loopRepeat).loopIteration = 1;
    edit (r, badged).isRoot = true;
    edit (r, badged).bounced = true;
    edit (r, quiet).velocity = 10;
    edit (r, muted).muted = true;
    edit (r, root).isRoot = true;
    r.roll->selectedNoteIds.insert (faded);
}

TEST (PianoRollShots, NotesInEveryColourAndLabelMode)
{
    RollRig r;
    addShowcase (r);
    r.roll->pixelsPerBeat = 90.0f;
    r.roll->noteHeight = 22.0f;
    // The zoom fields are set directly, so the size has to be brought up to date by hand, before
    // the rows are measured for the picture.
    r.roll->updateSize();
    r.roll->showLinks = false;
    // 22 rows of 22 px reach from note 74 down to 53, which takes in the showcase from 72 to 55.
    // At 90 px a beat, 1100 px are about 12.2 beats, and the last note ends at 11.5.
    const juce::Rectangle<int> area (0, r.roll->midiNoteToY (74), 1100, 22 * 22);
    // Six pictures, not all eighteen pairs: the label mode is the remainder by 3, so modes 0, 1
    // and 2 each come up twice under different colours.
    for (int colourMode = 0; colourMode <= 5; ++colourMode)
    {
        r.roll->noteColorMode = colourMode;
        r.roll->noteLabelMode = colourMode % 3;
        shoot (r, "notes-colour" + juce::String (colourMode) + "-label" + juce::String (colourMode % 3), area);
    }
}

TEST (PianoRollShots, SingingAndSampleNotes)
{
    RollRig r (2);
    // Track 0 becomes the singing track and takes the four sung notes. The sample notes go to
    // track 1.
    r.p->getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::DiffSinger;
    // Without this only the notes of the selected track would be editable, and the scene uses both
    // tracks.
    r.roll->multiTrackMode = true;
    r.roll->pixelsPerBeat = 120.0f;
    r.roll->noteHeight = 26.0f;
    r.roll->updateSize();
    const char* lyrics[] = { "", "hel", "lo", "world" };
    // Read by the same index as the lyrics. Phonemes are separated by blanks, so "l o SP" is three
    // of them.
    const char* phonemes[] = { "l a", "h e l", "l o SP", "w o r l d" };
    std::vector<int> sung;
    // Starts are 1.5 beats apart and lengths 1.4, which leaves a gap of 0.1 beat: the first note
    // ends at 1.65 and the next begins at 1.75.
    for (int i = 0; i < 4; ++i)
        sung.push_back (zibrotest::addStoredNote (*r.p, 64 + i, 0.25f + 1.5f * (float) i, 1.4f, 0).id);
    const int sample = zibrotest::addStoredNote (*r.p, 57, 0.25f, 4.0f, 1).id;
    const int plainSample = zibrotest::addStoredNote (*r.p, 55, 4.5f, 1.5f, 1).id;
    const int lyricOnly = zibrotest::addStoredNote (*r.p, 53, 0.25f, 2.0f, 1).id;
    {
        auto held = r.notes().lockNotes();
        for (int i = 0; i < 4; ++i)
        {
            edit (r, sung[(size_t) i]).editDetails().lyrics = lyrics[i];
            edit (r, sung[(size_t) i]).editDetails().phonemes = phonemes[i];
        }
        // One share for each of the three phonemes in "l o SP", adding up to 1. The other sung
        // notes get no durations, so both situations are in the picture.
        edit (r, sung[2]).editDetails().phonemeDurations = { 0.15f, 0.6f, 0.25f };
        edit (r, sample).editDetails().samplePath = "/samples/vox take 3.wav";
        edit (r, plainSample).editDetails().samplePath = "/samples/kick.wav";
        // A note with lyrics but no sample path, on the track that is not set up for singing.
        edit (r, lyricOnly).editDetails().lyrics = "oh";
    }
    // Sets by hand what a hovering mouse would leave behind, so that the hovered boundary of the
    // second sung note is drawn.
    r.roll->hoveredPhonemeNoteId = sung[1];
    r.roll->hoveredPhonemeBoundaryIndex = 1;
    // One blob for each of the kinds 0, 1 and 2, with times in seconds. The first two are 0.2 s
    // apart and the last two touch at 1.5 s, so the picture has both a gap and a shared edge.
    std::vector<VocalSegmenter::NoteBlob> blobs (3);
    blobs[0].kind = 1;
    blobs[0].startSec = 0.1;
    blobs[0].endSec = 0.6;
    blobs[1].kind = 2;
    blobs[1].startSec = 0.8;
    blobs[1].endSec = 1.5;
    blobs[2].kind = 0;
    blobs[2].startSec = 1.5;
    blobs[2].endSec = 2.0;
    rolltest::setVocalBlobs (*r.p, sample, blobs);
    r.roll->selectedNoteIds.insert (sample);
    // 20 rows of 26 px go from note 70 down to 51, and 800 px at 120 px a beat are about 6.7
    // beats. The notes lie between 53 and 67 and end by beat 6.15.
    shoot (r, "vocal-and-sample-notes", { 0, r.roll->midiNoteToY (70), 800, 20 * 26 });
}

TEST (PianoRollShots, GridsInTwelveToneNineteenStepsAndMixedMetres)
{
    {
        // Each grid gets a rig of its own, so that the step count, metres and swing of one picture
        // do not carry over into the next.
        RollRig r;
        r.roll->pixelsPerBeat = 64.0f;
        r.roll->setSnapDivision (4);
        zibrotest::addStoredNote (*r.p, 60, 1.0f, 2.0f);
        shoot (r, "grid-12tet", { 0, r.roll->midiNoteToY (72), 900, 500 });
    }
    {
        RollRig r;
        zibrotest::setRawParameter (*r.p, "edoStepsPerOctave", 19.0f);
        r.roll->pixelsPerBeat = 64.0f;
        zibrotest::addStoredNote (*r.p, 69, 1.0f, 2.0f);
        shoot (r, "grid-19edo", { 0, r.roll->midiNoteToY (80), 900, 500 });
    }
    {
        RollRig r;
        auto& map = rolltest::transportOf (*r.p).getTimeSignatureMapForEdit();
        map.reset (4, 4);
        // The markers fall on bar lines: two bars of 4/4 end at beat 8, and two bars of 3/4 add 6
        // beats and end at 14. The 1200 px at 48 px a beat show 25 beats, so about three bars of
        // 7/8 follow.
        map.addOrUpdateMarker (8.0, 3, 4);
        map.addOrUpdateMarker (14.0, 7, 8);
        r.roll->pixelsPerBeat = 48.0f;
        r.roll->setGridSwingSettings (true, 0.5f, 2);
        zibrotest::addStoredNote (*r.p, 60, 8.0f, 3.0f);
        shoot (r, "grid-mixed-metres-swung", { 0, r.roll->midiNoteToY (72), 1200, 400 });
    }
}

// Replaces JUCE's global modifier state while it is in scope. The destructor puts the old keys
// back on each way out of the block, so a held shift cannot leak into later pictures or tests.
struct ScopedModifiers
{
    // Initialised before the constructor body runs, so it holds the keys from before the
    // replacement.
    juce::ModifierKeys saved = juce::ModifierKeys::currentModifiers;
    explicit ScopedModifiers (int flags) { juce::ModifierKeys::currentModifiers = juce::ModifierKeys (flags); }
    ~ScopedModifiers() { juce::ModifierKeys::currentModifiers = saved; }
};

// A root with a chord above it, a chain leaving the fifth, and a second
// cluster of three close slaves far to the right (a trunk in tree mode).
int addLinkScene (RollRig& r)
{
    const int root = zibrotest::addStoredNote (*r.p, 60, 0.5f, 1.5f).id;
    const int third = zibrotest::addStoredNote (*r.p, 64, 3.0f, 1.5f).id;
    const int fifth = zibrotest::addStoredNote (*r.p, 67, 3.0f, 1.5f).id;
    const int seventh = zibrotest::addStoredNote (*r.p, 70, 3.0f, 1.5f).id;
    // The id of this link is the one kept and returned, so that the caller can select it.
    const int third5 = zibrotest::addLink (*r.p, third, root, 5, 4);
    zibrotest::addLink (*r.p, fifth, root, 3, 2);
    zibrotest::addLink (*r.p, seventh, root, 7, 4);
    // Linked to the fifth and not to the root, which makes a chain of two links: 3/2 of 3/2 is
    // 9/4, the ninth at 74.
    const int ninth = zibrotest::addStoredNote (*r.p, 74, 5.5f, 1.5f).id;
    zibrotest::addLink (*r.p, ninth, fifth, 3, 2);
    // Ends at beat 2, while its three slaves start together at beat 8 on neighbouring rows 66 to
    // 68. The links run side by side over a long way, which is what brings out the trunk.
    const int far = zibrotest::addStoredNote (*r.p, 55, 1.0f, 1.0f).id;
    const int midi[] = { 66, 67, 68 };
    const std::pair<int, int> ratios[] = { { 11, 8 }, { 3, 2 }, { 13, 8 } };
    for (int i = 0; i < 3; ++i)
        zibrotest::addLink (*r.p, zibrotest::addStoredNote (*r.p, midi[i], 8.0f, 1.5f).id, far, ratios[i].first,
                            ratios[i].second);
    return third5;
}

TEST (PianoRollShots, LinksSimpleAsTreesAndSelectedWithTheVirtualRoot)
{
    RollRig r;
    const int selected = addLinkScene (r);
    r.roll->pixelsPerBeat = 80.0f;
    r.roll->noteHeight = 20.0f;
    r.roll->updateSize();
    // 42 rows down from note 78 end at 37, one row short of C2 (36). That is why the last picture
    // takes 46 rows, down to 33.
    const juce::Rectangle<int> area (0, r.roll->midiNoteToY (78), 900, 20 * 42);
    auto& prefs = r.p->getUserSettings().getUserPreferences();
    {
        // Lives for the first two pictures only. The selected link is then drawn with the earlier
        // modifier keys, but with advanced link mode still on.
        ScopedModifiers shift (juce::ModifierKeys::shiftModifier); // labels shown
        prefs.setAdvancedLinkMode (false);
        shoot (r, "links-simple", area);
        prefs.setAdvancedLinkMode (true);
        shoot (r, "links-trees-with-trunk", area);
    }
    // The selected link is 5/4 over note 60. Harmonics 5 and 4 have their common fundamental two
    // octaves below the 4, at 60 - 24 = 36.
    r.roll->selectedLinkId = selected;
    shoot (r, "links-selected-virtual-root", area.withHeight (20 * 46)); // down to the root, C2
    EXPECT_EQ (r.roll->virtualRootHitAreas.count (selected), 1u);
}

TEST (PianoRollShots, GhostNotesWithTheGlowingPlayhead)
{
    RollRig r (3);
    // Track 0 is the one being edited, so the notes added below on tracks 1 and 2 are drawn as
    // ghosts.
    r.roll->setLocalSelectedTrack (0);
    addLinkScene (r);
    for (int i = 0; i < 8; ++i)
    {
        // The two ghost tracks cycle through 62, 64, 66, 68 and 57, 60, 63, a quarter beat out of
        // step with each other. Some of them overlap rows of the link scene.
        zibrotest::addStoredNote (*r.p, 62 + (i % 4) * 2, 0.5f + (float) i, 1.0f, 1);
        zibrotest::addStoredNote (*r.p, 57 + (i % 3) * 3, 0.25f + (float) i, 0.75f, 2);
    }
    r.roll->pixelsPerBeat = 80.0f;
    r.roll->noteHeight = 20.0f;
    r.roll->updateSize();
    rolltest::transportOf (*r.p).setPreviewStartBeat (1.0);
    r.roll->setDisplayedPlayhead (4.25, true, true, -1.0f);
    shoot (r, "ghosts-and-playhead", { 0, r.roll->midiNoteToY (78), 900, 20 * 28 });
}

TEST (PianoRollShots, RootPathZonesAndThePitchStripInTwelveToneAnd31Steps)
{
    for (const float steps : { 12.0f, 31.0f })
    {
        RollRig r;
        zibrotest::setRawParameter (*r.p, "edoStepsPerOctave", steps);
        r.roll->pixelsPerBeat = 64.0f;
        r.roll->noteHeight = 20.0f;
        r.roll->updateSize();
        std::vector<PianoRollComponent::RootPathPreviewZone> zones (4);
        const int roots[] = { 48, 53, 55, 43 };
        for (int i = 0; i < 4; ++i)
        {
            auto& z = zones[(size_t) i];
            // Four zones of 3 beats, each starting where the one before ends: 0 to 3, 3 to 6, 6 to
            // 9, 9 to 12. The 820 px at 64 px a beat show 12.8 beats and so the whole row of
            // zones.
            z.startBeat = 3.0f * (float) i;
            z.endBeat = 3.0f * (float) (i + 1);
            z.rootMidiNote = roots[i];
            // True for the second and fourth zone. The other fields vary by index as well, so no
            // two zones look the same: kinds 0 to 3, strengths 0, 0.3, 0.6 and 0.9.
            z.rootIsGenerated = i % 2 == 1;
            z.rootKind = i;
            z.rootNoteId = i == 0 ? 3 : -1;
            z.boundaryStrength = 0.3 * (double) i;
            // Three notes 12, 16 and 20 semitones above the zone's root. They start half a beat
            // into the zone and last 2 beats, so they end before the next one begins.
            for (int k = 0; k < 3; ++k)
                z.noteIds.push_back (zibrotest::addStoredNote (*r.p, roots[i] + 12 + 4 * k, z.startBeat + 0.5f, 2.0f).id);
        }
        r.roll->setRootPathPreviewZones (zones);
        // The 36 rows go from note 76 down to 41, past the lowest root, 43. The step count is in
        // the name, which keeps the second picture from replacing the first.
        shoot (r, "zones-and-strip-" + juce::String ((int) steps) + (steps == 12.0f ? "tet" : "edo"),
               { 0, r.roll->midiNoteToY (76), 820, 20 * 36 });
    }
}
} // namespace
