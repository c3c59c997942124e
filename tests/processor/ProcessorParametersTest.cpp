/*
 * Compares the parameters a host sees with a written table: order, ids, names, ranges, defaults
 * and parameter kinds. One table lists the global parameters and a second lists the fields
 * repeated for each of 16 track sets; a shared helper checks one live parameter against one row.
 * Saved projects and host automation refer to these parameters, so a changed row here means a
 * changed contract with them. A last test sends a value the way a host does and follows it into
 * the track record.
 */
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"

#include "support/ScopedTempHome.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

// One expected parameter. For choices the range runs over the entry indexes, so the seven tuning
// outputs span 0 to 6. Interval and skew are compared for float rows only; in the other rows they
// are placeholders.
struct ParamSpec
{
    const char* id;
    const char* name;
    char kind; // i int, f float, b bool, c choice
    // The default is written in real units, not in the 0 to 1 form that hosts use.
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

// Ids and names here are only the tail: for track 3 the first row becomes "t3_vol" and "Track 3
// Volume". A skew below 1 gives the low end more of the control's travel, which suits times and
// frequencies. The volume default is 10^(-6/20), a gain of -6 dB, and falls between the steps
// 0.501 and 0.502.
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

// Id and name come in separately because track rows need a prefix that the table does not hold. A
// failed ASSERT leaves only this helper, so the caller goes on with the next parameter.
void expectParam (juce::AudioProcessorParameter* raw, const juce::String& id, const juce::String& name, const ParamSpec& s)
{
    auto* p = dynamic_cast<juce::RangedAudioParameter*> (raw);
    ASSERT_NE (p, nullptr) << id;
    EXPECT_EQ (p->getParameterID(), id);
    // The argument is a maximum length, large enough that no name in the tables is shortened.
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
        // The stored default is normalised and is converted back before comparing: for 27 within 1
        // to 128 it is 26/127, which returns as 27. Snapping does no harm here, as these kinds
        // take whole steps only.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), s.def) << id;
    }
    // The range alone cannot tell the kinds apart, since a bool and a float may both run from 0 to
    // 1, so the concrete JUCE class is checked as well.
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
    // The flat list in host order is reached through the processor behind the parameter state.
    const auto& params = p.getParameters().processor.getParameters();
    // 22 global parameters plus 16 sets of 10 make 182. This has to be an ASSERT, because the
    // loops below index the list without checking its size.
    ASSERT_EQ (params.size(), 182);

    // One index runs on through both tables, so a parameter that is inserted, dropped or moved
    // shows up as a mismatch from that position on.
    int i = 0;
    for (const auto& s : globalSpecs)
        expectParam (params[i++], s.id, s.name, s);
    for (int t = 1; t <= 16; ++t)
        for (const auto& s : trackSpecs)
            expectParam (params[i++], "t" + juce::String (t) + "_" + s.id,
                         "Track " + juce::String (t) + " " + s.name, s);

    // The helper compares only the index range of a choice. The labels and their order are checked
    // here, because the stored value is an index and reordering them would change its meaning.
    auto* tuning = dynamic_cast<juce::AudioParameterChoice*> (p.getParameters().getParameter ("tuningOutputMode"));
    ASSERT_NE (tuning, nullptr);
    EXPECT_EQ (tuning->choices,
               juce::StringArray ({ "MPE Bend", "NoteOn.tuning", "NE Event", "All", "None", "NE + MPE", "NoteOn + NE" }));
    auto* ratio = dynamic_cast<juce::AudioParameterChoice*> (p.getParameters().getParameter ("ratioSourceMode"));
    EXPECT_EQ (ratio->choices,
               juce::StringArray ({ "Harmonic Series", "Preset Intervals", "Lowest Tenney", "Harmonic Window" }));
    auto* dir = dynamic_cast<juce::AudioParameterChoice*> (p.getParameters().getParameter ("harmonicWindowDirection"));
    EXPECT_EQ (dir->choices, juce::StringArray ({ "Otonal", "Utonal", "Both" }));

    // The helper takes a track index counted from 0, while the id counts from 1: index 15 gives
    // "t16".
    EXPECT_EQ (ProcessorFacets::trackParamId (15, "dx7_drive"), juce::String ("t16_dx7_drive"));
}

TEST (ProcessorParameters, HostParameterChangeReachesListener)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    auto* vol = p.getParameters().getParameter ("t3_vol");
    // Hosts send normalised values, so 0.75 is converted first. The call comes from the test's own
    // thread, and the record is expected to follow at once, with no dispatch loop run in between.
    vol->setValueNotifyingHost (vol->convertTo0to1 (0.75f));
    EXPECT_NEAR (p.getTrackSettings().getTracks()[2].volume, 0.75f, 1e-4f);
}
} // namespace
