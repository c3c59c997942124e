#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "processor/TrackParameterMirrors.h"
#include "processor/BlockRenderContext.h"

#include "support/ScopedTempHome.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <thread>

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

struct ParamSpec
{
    const char* id;
    const char* name;
    char kind; // i int, f float, b bool, c choice
    float lo, hi, interval, skew, def;
};

// The published layout, in order.
const ParamSpec globalSpecs[] = {
    { "maxHarmonics", "Max Harmonics", 'i', 1, 128, 1, 1, 27 },
    { "previewBpm", "Preview BPM", 'f', 20, 999, 0.1f, 1, 120 },
    { "syncToHost", "Sync to Host Tempo", 'b', 0, 1, 1, 1, 1 },
    { "useMPE", "MPE Mode", 'b', 0, 1, 1, 1, 1 },
    { "tuningOutputMode", "Tuning Output", 'c', 0, 6, 1, 1, 3 },
    { "pitchBendRange", "Pitch Bend Range", 'i', 1, 96, 1, 1, 48 },
    { "muteMidiOutput", "Mute MIDI Output", 'b', 0, 1, 1, 1, 0 },
    { "useIntervalSnapping", "Interval Snapping", 'b', 0, 1, 1, 1, 1 },
    { "ratioSourceMode", "Ratio Source", 'c', 0, 3, 1, 1, 1 },
    { "lowestTenneyMinSpacingCents", "Lowest Tenney Min Spacing", 'f', 0, 200, 1, 1, 0 },
    { "harmonicGraphTenneyCeiling", "Harmonic Graph Tenney Ceiling", 'f', 2, 14, 0.1f, 1, 9 },
    { "harmonicWindowStart", "Harmonic Window Start", 'i', 1, 4096, 1, 1, 1 },
    { "harmonicWindowDirection", "Harmonic Window Direction", 'c', 0, 2, 1, 1, 0 },
    { "useAutoSubIntervals", "Auto Sub-Intervals", 'b', 0, 1, 1, 1, 1 },
    { "useCustomSubIntervals", "Custom Sub-Intervals", 'b', 0, 1, 1, 1, 0 },
    { "naturalIntervalsOnly", "Natural Intervals Only", 'b', 0, 1, 1, 1, 0 },
    { "useInternalSynth", "Internal Synth", 'b', 0, 1, 1, 1, 1 },
    { "twelvetETOnly", "12-TET Only", 'b', 0, 1, 1, 1, 0 },
    { "edoStepsPerOctave", "EDO Steps / Octave", 'i', 2, 72, 1, 1, 12 },
    { "useOpenGL", "GPU Acceleration", 'b', 0, 1, 1, 1, 1 },
    { "stateDirty", "State Dirty", 'f', 0, 10000, 1, 1, 0 },
    { "masterVolume", "Master Volume", 'f', 0, 1, 0.001f, 1, 1 },
};

const ParamSpec trackSpecs[] = {
    { "vol", "Volume", 'f', 0, 1, 0.001f, 1, 0.5011872f },
    { "atk", "Attack", 'f', 0.001f, 5, 0.001f, 0.4f, 0.01f },
    { "dec", "Decay", 'f', 0.001f, 5, 0.001f, 0.4f, 0.1f },
    { "sus", "Sustain", 'f', 0, 1, 0.001f, 1, 0.7f },
    { "rel", "Release", 'f', 0.001f, 5, 0.001f, 0.4f, 0.3f },
    { "rvb_size", "Reverb Size", 'f', 0, 1, 0.001f, 1, 0.3f },
    { "rvb_mix", "Reverb Mix", 'f', 0, 1, 0.001f, 1, 0 },
    { "dx7_cutoff", "DX7 Filter Cutoff", 'f', 20, 20000, 0.1f, 0.3f, 1000 },
    { "dx7_reso", "DX7 Filter Resonance", 'f', 0, 1, 0.001f, 1, 0 },
    { "dx7_drive", "DX7 Filter Drive", 'f', 0, 1, 0.001f, 1, 0 },
};

void expectParam (juce::AudioProcessorParameter* raw, const juce::String& id, const juce::String& name, const ParamSpec& s)
{
    auto* p = dynamic_cast<juce::RangedAudioParameter*> (raw);
    ASSERT_NE (p, nullptr) << id;
    EXPECT_EQ (p->getParameterID(), id);
    EXPECT_EQ (p->getName (100), name) << id;
    EXPECT_EQ (p->getVersionHint(), 1) << id;
    const auto& r = p->getNormalisableRange();
    EXPECT_FLOAT_EQ (r.start, s.lo) << id;
    EXPECT_FLOAT_EQ (r.end, s.hi) << id;
    // A fresh processor holds the defaults (read unsnapped: the volume default is off the grid).
    if (auto* f = dynamic_cast<juce::AudioParameterFloat*> (p))
    {
        EXPECT_FLOAT_EQ (f->get(), s.def) << id;
    }
    else
    {
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), s.def) << id;
    }
    switch (s.kind)
    {
        case 'i': EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (p), nullptr) << id; break;
        case 'b': EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr) << id; break;
        case 'c': EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (p), nullptr) << id; break;
        default:
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr) << id;
            EXPECT_FLOAT_EQ (r.interval, s.interval) << id;
            EXPECT_FLOAT_EQ (r.skew, s.skew) << id;
    }
}

TEST (ProcessorParameters, LayoutMatchesTable)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned; // one track, still 16 sets
    const auto& params = p.getParameters().processor.getParameters();
    ASSERT_EQ (params.size(), 182);

    int i = 0;
    for (const auto& s : globalSpecs)
        expectParam (params[i++], s.id, s.name, s);
    for (int t = 1; t <= 16; ++t)
        for (const auto& s : trackSpecs)
            expectParam (params[i++], "t" + juce::String (t) + "_" + s.id,
                         "Track " + juce::String (t) + " " + s.name, s);

    auto* tuning = dynamic_cast<juce::AudioParameterChoice*> (p.getParameters().getParameter ("tuningOutputMode"));
    ASSERT_NE (tuning, nullptr);
    EXPECT_EQ (tuning->choices,
               juce::StringArray ({ "MPE Bend", "NoteOn.tuning", "NE Event", "All", "None", "NE + MPE", "NoteOn + NE" }));
    auto* ratio = dynamic_cast<juce::AudioParameterChoice*> (p.getParameters().getParameter ("ratioSourceMode"));
    EXPECT_EQ (ratio->choices,
               juce::StringArray ({ "Harmonic Series", "Preset Intervals", "Lowest Tenney", "Harmonic Window" }));
    auto* dir = dynamic_cast<juce::AudioParameterChoice*> (p.getParameters().getParameter ("harmonicWindowDirection"));
    EXPECT_EQ (dir->choices, juce::StringArray ({ "Otonal", "Utonal", "Both" }));

    EXPECT_EQ (ProcessorFacets::trackParamId (15, "dx7_drive"), juce::String ("t16_dx7_drive"));
}

TEST (ProcessorParameters, ChangeEdges)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    const auto& tracks = p.getTrackSettings().getTracks();

    struct Case
    {
        const char* id;
        float value;
        int track;
        float Sonvale::Track::*field;
        float expected;
    } cases[] = {
        { "t3_vol", 1.7f, 2, &Sonvale::Track::volume, 1.0f },
        { "t3_vol", -0.2f, 2, &Sonvale::Track::volume, 0.0f },
        { "t2_atk", 12.0f, 1, &Sonvale::Track::adsrAttack, 12.0f },
        { "t2_rel", -3.0f, 1, &Sonvale::Track::adsrRelease, -3.0f },
        { "t4_rvb_size", 2.0f, 3, &Sonvale::Track::reverbSize, 1.0f },
        { "t4_rvb_mix", -1.0f, 3, &Sonvale::Track::reverbMix, 0.0f },
        { "t1_dx7_cutoff", 5.0f, 0, &Sonvale::Track::dx7FilterCutoff, 20.0f },
        { "t1_dx7_cutoff", 30000.0f, 0, &Sonvale::Track::dx7FilterCutoff, 20000.0f },
        { "t16_dx7_reso", 1.5f, 15, &Sonvale::Track::dx7FilterResonance, 1.0f },
        { "t16_dx7_drive", 0.25f, 15, &Sonvale::Track::dx7FilterDrive, 0.25f },
    };
    for (const auto& c : cases)
    {
        p.parameterChanged (c.id, c.value);
        EXPECT_FLOAT_EQ (tracks[(size_t) c.track].*c.field, c.expected) << c.id << " " << c.value;
    }
    EXPECT_FLOAT_EQ (p.getTrackParameterMirrors().getTrackParameterMirror (2).volume.load(), 0.0f);
    EXPECT_NE (p.getTrackParameterMirrors().getTrackParameterMirror (1).pending.load() & TrackParameterMirror::envelopeChanged, 0u);

    struct HarmonicCase
    {
        float value;
        int expected;
    } harmonics[] = { { 200.4f, 128 }, { 0.2f, 1 }, { 26.5f, 27 }, { 64.0f, 64 } };
    for (const auto& h : harmonics)
    {
        p.parameterChanged ("maxHarmonics", h.value);
        EXPECT_EQ (p.getHarmonicLimit(), h.expected) << h.value;
    }

    p.parameterChanged ("masterVolume", 1.5f);
    EXPECT_FLOAT_EQ (p.getRenderContext().getMasterVolumeTarget(), 1.0f);
    p.parameterChanged ("masterVolume", -1.0f);
    EXPECT_FLOAT_EQ (p.getRenderContext().getMasterVolumeTarget(), 0.0f);

    // Ids that address no track, or no field, change nothing.
    const auto before = tracks;
    for (const char* id : { "t0_vol", "t17_vol", "t_vol", "tx_vol", "t1_nope", "t-1_vol", "t99999999999_vol", "tempo" })
        p.parameterChanged (id, 0.123f);
    for (size_t i = 0; i < tracks.size(); ++i)
        EXPECT_FLOAT_EQ (tracks[i].volume, before[i].volume);

    // While the processor writes its own values, changes do not come back.
    p.setSuppressParameterCallbacks (true);
    p.parameterChanged ("t5_vol", 0.9f);
    p.parameterChanged ("masterVolume", 0.5f);
    p.setSuppressParameterCallbacks (false);
    EXPECT_FLOAT_EQ (tracks[4].volume, before[4].volume);
    EXPECT_FLOAT_EQ (p.getRenderContext().getMasterVolumeTarget(), 0.0f);

    // Pauses nest: the outer one still holds once the inner one ends.
    {
        const ProcessorFacets::ParameterCallbackPause outer (p);
        {
            const ProcessorFacets::ParameterCallbackPause inner (p);
        }
        p.parameterChanged ("masterVolume", 0.5f);
        EXPECT_FLOAT_EQ (p.getRenderContext().getMasterVolumeTarget(), 0.0f);
    }
    p.parameterChanged ("masterVolume", 0.5f);
    EXPECT_FLOAT_EQ (p.getRenderContext().getMasterVolumeTarget(), 0.5f);
}

TEST (ProcessorParameters, SetsBeyondTheTrackCountAreIgnored)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    p.getTrackSettings().initializeTracks (4);
    p.parameterChanged ("t5_vol", 0.9f);
    EXPECT_FLOAT_EQ (p.getTrackParameterMirrors().getTrackParameterMirror (4).volume.load(), Sonvale::Track::defaultVolume);

    auto ownedStandalone = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& standalone = *ownedStandalone;
    standalone.parameterChanged ("t2_vol", 0.9f);
    EXPECT_EQ (standalone.getTrackSettings().getTracks().size(), 1u);
    EXPECT_FLOAT_EQ (standalone.getTrackParameterMirrors().getTrackParameterMirror (1).volume.load(), Sonvale::Track::defaultVolume);
}

TEST (ProcessorParameters, HostAutomationThreadReachesRecordsThroughMessageThread)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    std::thread host ([&p] { p.parameterChanged ("t2_vol", 0.25f); });
    host.join();
    // The audio-thread view is immediate, the record follows on the message thread.
    EXPECT_FLOAT_EQ (p.getTrackParameterMirrors().getTrackParameterMirror (1).volume.load(), 0.25f);
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTracks()[1].volume, Sonvale::Track::defaultVolume);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTracks()[1].volume, 0.25f);
}

TEST (ProcessorParameters, HostParameterChangeReachesListener)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    auto* vol = p.getParameters().getParameter ("t3_vol");
    vol->setValueNotifyingHost (vol->convertTo0to1 (0.75f));
    EXPECT_NEAR (p.getTrackSettings().getTracks()[2].volume, 0.75f, 1e-4f);
}
} // namespace
