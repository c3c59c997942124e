// The chord menu's command rows on a real roll and processor: the track
// rows' labels and targets (by position, also after a removal) and the
// portamento presets, with the undo steps and render snapshot after each.
// The note's commands are in PianoRollNoteCommandsTest.cpp. Run under
// xvfb-run.

#include "ContextCommandsTestRig.h"

#include "processor/NotesAndLinks.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "support/MessagePump.h"
#include "support/NoteBuilders.h"

using namespace contextcmdtest;

// --- track rows ---

TEST (PianoRollContextCommands, TrackRowsNameWhatSoundsOnTheTrackAtTheirPosition)
{
    RollRig r (5);
    // An SFZ library in the rig's home whose second member is the track's preset.
    const auto library = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                             .getChildFile (".zoda/Soundfonts/Orchestra");
    ASSERT_TRUE (library.createDirectory());
    for (const char* member : { "Brass.sfz", "Strings.sfz" })
        library.getChildFile (member).replaceWithText ("<region> sample=missing.wav\n");
    r.p->getTrackInstruments().getSoundfontRegistry().loadAllSoundfonts (false, true);
    auto& roll = *r.roll;
    using Kind = Sonvale::SynthType;
    struct Case
    {
        const char* what;
        int index;
        Kind kind;
        bool external;
        juce::String name; // the font, voice, voicebank or plug-in name
        int preset;
        juce::String label;
    };
    const Case cases[] = {
        { "a sound font's preset name", 2, Kind::SoundFont, false, "Orchestra", 1, "3. Strings" },
        { "a preset without a name", 0, Kind::SoundFont, false, "Nowhere", 0, "1. Soundfont" },
        { "an external instrument, whatever the synth", 1, Kind::FM, true, {}, 0, "2. External MIDI" },
        { "a node graph", 4, Kind::NodeGraph, false, {}, 0, "5. Track 5" },
        { "the FM patch at the index", 3, Kind::FM, false, {}, 0, "4. INIT VOICE" },
        { "an FM index past the patches", 3, Kind::FM, false, {}, 999, "4. DX7" },
        { "a DiffSinger voice", 1, Kind::DiffSinger, false, "Aria", 0, "2. Aria" },
        { "no DiffSinger voice", 1, Kind::DiffSinger, false, {}, 0, "2. DiffSinger" },
        { "a voicebank", 1, Kind::Utau, false, "Teto", 0, "2. Teto" },
        { "no voicebank", 1, Kind::Utau, false, {}, 0, "2. UTAU" },
        { "a plug-in", 0, Kind::HostedVST3, false, "Surge", 0, "1. Surge" },
        { "no plug-in name", 0, Kind::HostedVST3, false, {}, 0, "1. VST3" },
        { "the analogue synth", 0, Kind::VirtualAnalog, false, "ignored", 0, "1. VA Synth" },
    };
    for (const auto& c : cases)
    {
        auto& t = trackAt (r, c.index);
        t.synthType = c.kind;
        t.useExternalInstrument = c.external;
        t.soundfontName = c.name;
        t.soundfontPreset = c.preset;
        t.dx7PatchIndex = c.preset;
        t.diffSingerVoice = t.utauVoicebankName = t.vst3PluginName = c.name;
        EXPECT_EQ (roll.trackMenuLabel (c.index), c.label) << c.what;
    }
}

TEST (PianoRollContextCommands, AfterATrackRemovalRowsStillNameAndMoveToTheTrackAtTheirPosition)
{
    MenuRig r (3);
    r.allSwitches (false);
    for (int i = 0; i < 3; ++i)
    {
        trackAt (r, i).useExternalInstrument = false;
        trackAt (r, i).synthType = Sonvale::SynthType::DiffSinger;
        trackAt (r, i).diffSingerVoice = "Voice " + juce::String (i);
    }
    r.p->getTrackSettings().removeTrack (1); // ids 0 and 2 remain
    const auto a = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    const auto b = zibrotest::addStoredNote (*r.p, 64, 0.0f);
    r.roll->selectedNoteIds = { a.id, b.id };
    r.open (60, 0.0f, a.id);
    r.hoverRoot (r.rootRow ("Move to Track"));
    ASSERT_NE (r.roll->contextCommandDropdown, nullptr);
    auto& rows = *r.roll->contextCommandDropdown;
    ASSERT_EQ (rows.items.size(), 2u);
    EXPECT_EQ (rows.items[0].label, "1. Voice 0");
    EXPECT_EQ (rows.items[1].label, "2. Voice 2") << "the second row is the track with id 2";

    const auto steps = undoCount (*r.p);
    r.later (400);
    rows.mouseUp (popupEvent (rows, rows.rowBounds (1).getCentre()));
    EXPECT_EQ (stored (r, a.id).trackId, 2);
    EXPECT_EQ (stored (r, b.id).trackId, 2);
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    EXPECT_EQ (r.roll->lastClipRepeatPreparation, "Move to Track");
    zibrotest::pumpPending();
    EXPECT_FALSE (r.roll->hasOpenContextDropdowns());

    r.p->getUndoSteps().undo();
    EXPECT_EQ (stored (r, a.id).trackId, 0);

    r.roll->runContextCommand (91003, a.id, true); // a row past the tracks: nothing
    EXPECT_EQ (stored (r, a.id).trackId, 0);
}
