// A track's instrument choice: synth-type switches and the engines they make
// and silence, the external flag, legacy tuning, the default instrument, the
// preview preparation and the display-name rules.

#include "processor/NotePreviews.h"
#include "processor/ProjectSession.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/TunedOutput.h"
#include "processor/ProcessorFacets.h"
#include "processor/UserSettings.h"
#include "BlockRig.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "synth/va/VAVoiceManager.h"

#include <gtest/gtest.h>

namespace
{
using Sonvale::SynthType;

// Holds a standalone processor on which no audio has been started, so engine changes take effect
// within the call; the test with a running rig covers the deferred case. id() and track() look up
// the first track anew on each call, so they stay valid if the track list is reallocated.
struct InstrumentFixture : ::testing::Test
{
    // Declared first so that it is in place before the processor is created and goes away only
    // after the processor is destroyed.
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned = createProcessor (ProcessorFlavour::standaloneProgram());
    ProcessorFacets& p = *owned;
    int id() const { return p.getTrackSettings().getTracks().front().id; }
    const Sonvale::Track& track() const { return p.getTrackSettings().getTracks().front(); }
};

TEST_F (InstrumentFixture, SwitchingAwayFromFmSilencesAndKeepsTheEngine)
{
    // Choosing FM is what makes the engine. The peek calls only look: they return null as long as
    // no engine exists.
    p.getTrackInstruments().setTrackSynthType (id(), SynthType::FM);
    auto* fm = p.getTrackInstruments().peekTrackFmVoiceManager (0);
    ASSERT_NE (fm, nullptr);
    EXPECT_TRUE (fm->isInitialised());
    fm->noteOn (60, 100);
    fm->noteOn (64, 100);
    // Without a sounding voice here, the silence checks after the switch would pass for nothing.
    ASSERT_TRUE (fm->getVoice (0).active);

    const int before = p.getTrackInstruments().getInstrumentChangeCounter();
    p.getTrackInstruments().setTrackSynthType (id(), SynthType::SoundFont);
    EXPECT_EQ (p.getTrackInstruments().getInstrumentChangeCounter(), before + 1);
    EXPECT_EQ (p.getTrackInstruments().getTrackSynthType (id()), SynthType::SoundFont);
    // Two notes were started, so checking voice 0 alone could miss the second one.
    for (int v = 0; v < Dx7VoiceManager::kNumVoices; ++v)
        EXPECT_FALSE (fm->getVoice (v).active) << v;
    std::vector<float> out (256, 0.0f);
    // Rendering a block also rules out a release tail: the output has to be exactly zero, not just
    // quiet.
    fm->processBlock (out.data(), (int) out.size(), false);
    for (float s : out)
        ASSERT_EQ (s, 0.0f);

    p.getTrackInstruments().setTrackSynthType (id(), SynthType::FM);
    // The pointer from before must still be the track's engine. The test also used it while
    // SoundFont was selected, which is valid only because switching away does not destroy the
    // engine.
    EXPECT_EQ (p.getTrackInstruments().peekTrackFmVoiceManager (0), fm) << "switching back reuses the engine";
}

TEST_F (InstrumentFixture, SwitchingAwayFromVaResetsVoicesAndHeldNotes)
{
    p.getTrackInstruments().setTrackSynthType (id(), SynthType::VirtualAnalog);
    auto* va = p.getTrackInstruments().peekTrackVaVoiceManager (0);
    ASSERT_NE (va, nullptr);
    EXPECT_TRUE (va->prepared);
    // In mono mode the second key takes over while the first is still down, so there is a list of
    // held keys to clear as well as a voice.
    va->voiceMode = VAVoiceMode::Mono;
    va->noteOnInternal (60, 100, 261.6);
    va->noteOnInternal (62, 100, 293.7);
    ASSERT_GT (va->getActiveVoiceCount(), 0);
    ASSERT_GT (va->heldCount, 0);

    p.getTrackInstruments().setTrackSynthType (id(), SynthType::HostedVST3);
    EXPECT_EQ (va->getActiveVoiceCount(), 0);
    // The held keys must go too: a key left in the list could sound again in mono mode when a
    // later note is released.
    EXPECT_EQ (va->heldCount, 0);
    EXPECT_EQ (p.getTrackInstruments().peekTrackVaVoiceManager (0), va);
}

// With audio running, the message thread must not change voices the audio thread may be rendering.
// The switch therefore leaves only a request, and the next block carries it out.
TEST (InstrumentWhileAudioRuns, StopIsAppliedByTheNextBlock)
{
    blocktest::Rig rig (blocktest::pluginFlavour);
    auto& p = *rig.p;
    const int id = p.getTrackSettings().getTracks().front().id;
    p.getTrackInstruments().setTrackSynthType (id, Sonvale::SynthType::FM);
    auto* fm = p.getTrackInstruments().peekTrackFmVoiceManager (0);
    ASSERT_NE (fm, nullptr);
    // The engine made on demand takes over the rig's rate of 48000 Hz, so it was prepared for the
    // running audio.
    EXPECT_EQ (fm->getSampleRate(), 48000.0);
    fm->noteOn (60, 100);
    p.getTrackInstruments().setTrackSynthType (id, Sonvale::SynthType::SoundFont);
    EXPECT_TRUE (fm->getVoice (0).active) << "the engine is left to the audio thread";
    // The track already uses SoundFont at this point, yet the block still has to reach the FM
    // engine to stop its voice.
    rig.run (512);
    EXPECT_FALSE (fm->getVoice (0).active);
}

TEST_F (InstrumentFixture, SameTypeStillClearsExternalAndMarksDirty)
{
    p.getTrackInstruments().setTrackExternalInstrument (id(), true);
    EXPECT_TRUE (track().useExternalInstrument);
    // Cleared after the external flag was set, so that a modified project below can only come from
    // the synth-type call.
    p.getProjectSession().clearProjectModified();
    // Passing the current type must not return early: the call also means the internal instrument
    // is wanted, so the external flag has to go.
    p.getTrackInstruments().setTrackSynthType (id(), track().synthType);
    EXPECT_FALSE (track().useExternalInstrument);
    EXPECT_TRUE (p.getProjectSession().isProjectModified());

    // An unknown id changes nothing; the getter answers for the first track.
    const int counter = p.getTrackInstruments().getInstrumentChangeCounter();
    // The setter does not fall back to the first track as the getter does. If it did, the counter
    // would move and an FM engine would appear.
    p.getTrackInstruments().setTrackSynthType (9999, SynthType::FM);
    EXPECT_EQ (p.getTrackInstruments().getInstrumentChangeCounter(), counter);
    EXPECT_EQ (p.getTrackInstruments().getTrackSynthType (9999), track().synthType);
    EXPECT_EQ (p.getTrackInstruments().peekTrackFmVoiceManager (0), nullptr);
}

TEST_F (InstrumentFixture, EmptyFontNameStoresWithoutLoading)
{
    // The choice counts as an instrument change even though nothing is loaded, so the counter goes
    // up by one. The bank is not part of this call and has its own setter.
    const int before = p.getTrackInstruments().getInstrumentChangeCounter();
    p.getTrackInstruments().setTrackInstrument (id(), "", 3);
    EXPECT_EQ (track().soundfontName, "");
    EXPECT_EQ (track().soundfontPreset, 3);
    EXPECT_FALSE (track().useExternalInstrument);
    EXPECT_EQ (p.getTrackInstruments().getInstrumentChangeCounter(), before + 1);
    p.getTrackInstruments().setTrackSoundfontBank (id(), 8);
    EXPECT_EQ (track().soundfontBank, 8);
}

TEST_F (InstrumentFixture, LegacyTuningClampsInstances)
{
    // The count is held to 1 to 8: 12 becomes 8, 0 and -3 become 1, and 5 is kept.
    const struct { int asked, stored; } cases[] = { { 12, 8 }, { 0, 1 }, { -3, 1 }, { 5, 5 } };
    for (const auto& c : cases)
    {
        p.getTrackInstruments().setTrackLegacyTuning (id(), true, c.asked);
        EXPECT_TRUE (track().vst3LegacyTuning);
        EXPECT_EQ (track().vst3LegacyInstanceCount, c.stored) << c.asked;
    }
    p.getTrackInstruments().setTrackLegacyTuning (id(), false, 3);
    EXPECT_FALSE (track().vst3LegacyTuning);
}

TEST_F (InstrumentFixture, DefaultInstrumentAppliedToAllTracks)
{
    p.getTrackSettings().addTrack (false);
    ASSERT_EQ (p.getTrackSettings().getTracks().size(), 2u);
    auto& prefs = p.getUserSettings().getUserPreferences();
    // This is a copy, not a reference, so it still holds the old values after the tracks are
    // changed.
    const auto before = p.getTrackSettings().getTracks();

    // A default that is not marked as set must leave the tracks alone; its field values are not to
    // be taken as a choice.
    prefs.setDefaultInstrument ({}); // not set
    p.getTrackInstruments().applyDefaultInstrumentToAllTracks();
    for (size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_EQ (p.getTrackSettings().getTracks()[i].useExternalInstrument, before[i].useExternalInstrument);
        EXPECT_EQ (p.getTrackSettings().getTracks()[i].synthType, before[i].synthType);
    }

    UserPreferences::DefaultInstrument external;
    external.isSet = true;
    external.useExternal = true;
    // Given on purpose although the default is external: the loop below checks that this type is
    // not written to the tracks.
    external.synthType = 4;
    prefs.setDefaultInstrument (external);
    p.getTrackInstruments().applyDefaultInstrumentToAllTracks();
    for (size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_TRUE (p.getTrackSettings().getTracks()[i].useExternalInstrument);
        EXPECT_EQ (p.getTrackSettings().getTracks()[i].synthType, before[i].synthType) << "only the external flag changes";
    }

    // An internal default writes its fields to the tracks, font name and preset included, even
    // though the type is FM. Type 1 arrives as SynthType::FM, so the stored numbers must keep
    // matching the enum.
    UserPreferences::DefaultInstrument fm;
    fm.isSet = true;
    fm.useExternal = false;
    fm.soundfontName = "Piano";
    fm.presetIndex = 2;
    fm.synthType = 1;
    fm.dx7PatchIndex = 7;
    prefs.setDefaultInstrument (fm);
    const int counter = p.getTrackInstruments().getInstrumentChangeCounter();
    p.getTrackInstruments().applyDefaultInstrumentToAllTracks();
    for (const auto& t : p.getTrackSettings().getTracks())
    {
        EXPECT_FALSE (t.useExternalInstrument);
        EXPECT_EQ (t.soundfontName, "Piano");
        EXPECT_EQ (t.soundfontPreset, 2);
        EXPECT_EQ (t.synthType, SynthType::FM);
        EXPECT_EQ (t.dx7PatchIndex, 7);
    }
    // Unlike setTrackSynthType, this only stores the choice: the counter stays put and no engine
    // is made.
    EXPECT_EQ (p.getTrackInstruments().getInstrumentChangeCounter(), counter);
    EXPECT_EQ (p.getTrackInstruments().peekTrackFmVoiceManager (0), nullptr) << "no engine is made";
}

TEST_F (InstrumentFixture, PreviewPreparesOnlyWithTheInternalSynth)
{
    // The type is written straight into the track, past setTrackSynthType, so no engine exists yet
    // and the preview is the only thing that can make one.
    auto& t = p.getTrackSettings().getTracksForEdit().front();
    t.synthType = SynthType::FM;
    t.useExternalInstrument = false;
    // With the internal synth off, its engine is not needed, and the preview must not make one.
    // The same call with the synth on does.
    p.getTunedOutput().setUseInternalSynth (false);
    p.getNotePreviews().triggerMidiNotePreview (60, 100, id());
    EXPECT_EQ (p.getTrackInstruments().peekTrackFmVoiceManager (0), nullptr);

    p.getTunedOutput().setUseInternalSynth (true);
    p.getNotePreviews().triggerMidiNotePreview (60, 100, id());
    EXPECT_NE (p.getTrackInstruments().peekTrackFmVoiceManager (0), nullptr);
}

TEST_F (InstrumentFixture, DisplayNames)
{
    // The FM case for patch 0 takes its name from the DX7 patch list, which has to be filled
    // first.
    p.getTrackInstruments().initDx7IfNeeded();
    auto& t = p.getTrackSettings().getTracksForEdit().front();
    // A case changes only the fields it is about; the loop supplies the neutral starting state.
    struct Case
    {
        const char* label;
        std::function<void (Sonvale::Track&)> setUp;
        juce::String expected;
    };
    // The rules have an order. The external flag hides the FM type set beside it, and a hosted
    // track is missing only if it has a plug-in id, otherwise it shows none. FM indices 5000 and
    // -1 both fall back to the generic name, so the index is checked at both ends.
    const Case cases[] = {
        { "external wins over the type", [] (Sonvale::Track& x) { x.useExternalInstrument = true; x.midiChannel = 3; x.synthType = SynthType::FM; }, "External (Ch 3)" },
        { "FM preset name", [] (Sonvale::Track& x) { x.synthType = SynthType::FM; x.dx7PatchIndex = 0; }, "INIT VOICE" },
        { "FM index outside the list", [] (Sonvale::Track& x) { x.synthType = SynthType::FM; x.dx7PatchIndex = 5000; }, "FM Synth" },
        { "FM negative index", [] (Sonvale::Track& x) { x.synthType = SynthType::FM; x.dx7PatchIndex = -1; }, "FM Synth" },
        { "DiffSinger voice", [] (Sonvale::Track& x) { x.synthType = SynthType::DiffSinger; x.diffSingerVoice = "Alto"; }, "DiffSinger: Alto" },
        { "DiffSinger none", [] (Sonvale::Track& x) { x.synthType = SynthType::DiffSinger; }, "DiffSinger (no voice)" },
        { "UTAU bank", [] (Sonvale::Track& x) { x.synthType = SynthType::Utau; x.utauVoicebankName = "Teto"; }, "UTAU: Teto" },
        { "UTAU none", [] (Sonvale::Track& x) { x.synthType = SynthType::Utau; }, "UTAU" },
        { "VA", [] (Sonvale::Track& x) { x.synthType = SynthType::VirtualAnalog; }, TrackInstruments::vaSynthDisplayName },
        { "hosted none", [] (Sonvale::Track& x) { x.synthType = SynthType::HostedVST3; }, "VST3 (none)" },
        { "hosted missing", [] (Sonvale::Track& x) { x.synthType = SynthType::HostedVST3; x.vst3PluginId = "VST3-Gone-1"; x.vst3PluginName = "Gone"; }, "Missing: Gone" },
        { "hosted missing, no name", [] (Sonvale::Track& x) { x.synthType = SynthType::HostedVST3; x.vst3PluginId = "VST3-Gone-1"; }, "Missing: VST3" },
        { "font not loaded, no preset names", [] (Sonvale::Track& x) { x.soundfontName = "Strings.sf2"; x.soundfontBank = 0; }, "Strings.sf2" },
        { "node graph keeps the font fields", [] (Sonvale::Track& x) { x.synthType = SynthType::NodeGraph; x.soundfontName = "Organ"; }, "Organ" },
        { "nothing chosen or loaded", [] (Sonvale::Track&) {}, "No Soundfont" },
    };
    for (const auto& c : cases)
    {
        // The whole track is replaced so that no name or id from the previous case leaks into the
        // next. The id is carried over because the display name is looked up by it.
        t = Sonvale::Track (t.id);
        t.useExternalInstrument = false;
        t.synthType = SynthType::SoundFont;
        c.setUp (t);
        EXPECT_EQ (p.getTrackInstruments().getTrackInstrumentDisplayName (t.id), c.expected) << c.label;
    }
    // An unknown id is reported as invalid here, whereas getTrackSynthType answers for the first
    // track.
    EXPECT_EQ (p.getTrackInstruments().getTrackInstrumentDisplayName (9999), "Invalid");
}
} // namespace
