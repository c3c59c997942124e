// The chord menu's command rows on a real roll and processor: the track
// rows' labels and targets (by position, also after a removal) and the
// portamento presets, with the undo steps and render snapshot after each.
// The note's commands are in PianoRollNoteCommandsTest.cpp. Run under
// xvfb-run.

#include "ContextCommandsTestRig.h"

#include "processor/TrackInstruments.h"

#include "sampler/registry/SoundfontRegistry.h"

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
