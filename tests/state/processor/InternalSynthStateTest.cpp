// The instrument, tuning, output, metronome and master settings of a saved
// session restored into a second processor and saved again from it.

#include "processor/ProcessorFacets.h"
#include "processor/HarmonyTools.h"
#include "processor/Transport.h"
#include "processor/TunedOutput.h"
#include "processor/BlockRenderContext.h"
#include "harmony/IntervalSettings.h"

#include "state/StatePacking.h"
#include "support/ScopedTempHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

std::unique_ptr<juce::XmlElement> unpacked (const juce::MemoryBlock& block)
{
    juce::String error;
    return zibro::state::unpackXml (block.getData(), block.getSize(), error);
}

// A switch is stored as a float of 0 or 1, so 0.5 parts the two. The id must name an existing
// parameter, as the lookup gives null for others.
bool parameterOn (ProcessorFacets& p, const char* id)
{
    return p.getParameters().getRawParameterValue (id)->load() > 0.5f;
}
} // namespace

// Goes through three saves: a's document with its InternalSynth element edited is loaded into b,
// b's own save is compared with those edits, and that save, stripped of some attributes, is loaded
// into b again.
TEST (InternalSynthState, SettingsTravelIntoASecondProcessorAndBack)
{
    zibrotest::ScopedTempHome home;
    auto ownedA = createProcessor (plugin());
    auto& a = *ownedA;
    juce::MemoryBlock state;
    a.getStateInformation (state);
    auto doc = unpacked (state);
    ASSERT_NE (doc, nullptr);
    auto* synth = doc->getChildByName ("InternalSynth");
    ASSERT_NE (synth, nullptr);
    // The element's useMPE and the setting in use are read separately: the edit below inverts the
    // latter, and the former is what b's save is expected to write.
    const bool savedUseMpe = synth->getBoolAttribute ("useMPE");
    const bool treeUseMpe = a.getTunedOutput().getUseMPE();

    // Every setting away from its default; the element's values overrule the
    // parameter tree that comes first, except useMPE, which the tree keeps.
    const std::pair<const char*, const char*> edits[] = {
        { "enabled", "1" }, { "muteMidi", "1" }, { "useMPE", treeUseMpe ? "0" : "1" }, { "pitchBendRange", "12" },
        { "showOnlyActiveChannels", "1" }, { "useIntervalSnapping", "1" }, { "ratioSourceMode", "3" },
        { "lowestTenneyMinSpacingCents", "7" }, { "harmonicWindowStart", "16" }, { "harmonicWindowDirection", "2" },
        { "harmonicWindowUtonal", "1" }, { "useAutoSubIntervals", "0" }, { "naturalIntervalsOnly", "1" },
        { "useCustomSubIntervals", "1" }, { "defaultSoundfont", "Strings.sf2" }, { "effectTier", "2" },
        { "masterVolume", "0.5" }, { "metronomeEnabled", "1" }, { "metronomeVolume", "0.25" }, { "metronomeCountIn", "2" },
    };
    // setAttribute replaces a value already there, so only this element changes and the parameter
    // tree beside it keeps a's values.
    for (const auto& [name, value] : edits)
        synth->setAttribute (name, value);
    juce::MemoryBlock edited;
    zibro::state::packXml (*doc, edited);

    auto ownedB = createProcessor (plugin());
    auto& b = *ownedB;
    b.setStateInformation (edited.getData(), (int) edited.getSize());

    EXPECT_TRUE (parameterOn (b, "useInternalSynth"));
    EXPECT_TRUE (parameterOn (b, "muteMidiOutput"));
    // The element asked for the opposite, so this value has come from the parameter tree.
    EXPECT_EQ (b.getTunedOutput().getUseMPE(), treeUseMpe);
    EXPECT_EQ (b.getTunedOutput().getPitchBendRange(), 12);
    const auto& intervals = b.getHarmonyTools().getIntervalSettings();
    EXPECT_EQ (intervals.getRatioSourceMode(), 3);
    EXPECT_FLOAT_EQ (intervals.getLowestTenneyMinSpacingCents(), 7.0f);
    EXPECT_EQ (intervals.getHarmonicWindowStart(), 16);
    // The edits ask for direction 2 and the utonal switch together; the two disagree, and the
    // direction is the one kept.
    EXPECT_EQ (intervals.getHarmonicWindowDirection(), 2); // the utonal switch is overruled
    EXPECT_FALSE (intervals.getUseAutoSubIntervals());
    EXPECT_TRUE (intervals.getNaturalIntervalsOnly());
    EXPECT_TRUE (intervals.getUseCustomSubIntervals());
    EXPECT_FLOAT_EQ (b.getRenderContext().getMasterVolumeTarget(), 0.5f);
    EXPECT_TRUE (b.getTransport().getMetronomeSettings().enabled.load());
    EXPECT_EQ (b.getTransport().getMetronomeSettings().countInBars.load(), 2);
    EXPECT_FLOAT_EQ (b.getTransport().getMetronome().volume.load(), 0.25f);

    // Saved again, the second processor writes the same settings, the ones it
    // only holds for the document among them; useMPE is derived again.
    juce::MemoryBlock again;
    b.getStateInformation (again);
    const auto second = unpacked (again);
    ASSERT_NE (second, nullptr);
    const auto* back = second->getChildByName ("InternalSynth");
    ASSERT_NE (back, nullptr);
    for (const auto& [name, value] : edits)
    {
        // Made a juce::String because == between two char pointers compares addresses. The last
        // branch reads switches as numbers as well: "1" counts as 1.0, just as "0.25" counts as
        // 0.25.
        const juce::String n (name);
        if (n == "useMPE")
            EXPECT_EQ (back->getBoolAttribute (n), savedUseMpe);
        else if (n == "harmonicWindowUtonal")
            EXPECT_FALSE (back->getBoolAttribute (n)); // only direction 1 is utonal
        else if (n == "defaultSoundfont")
            EXPECT_EQ (back->getStringAttribute (n), value);
        else
            EXPECT_DOUBLE_EQ (back->getDoubleAttribute (n), juce::String (value).getDoubleValue()) << name;
    }

    // A full restore of an element without the conditional values leaves them as they are.
    auto bare = unpacked (again);
    // The same block was unpacked and this element found in it above, so neither pointer is tested
    // again here.
    auto* bareSynth = bare->getChildByName ("InternalSynth");
    // b still holds the values of its first load, so a missing attribute that reset the metronome
    // or the soundfont would show below as something other than 0.25, 2 or Strings.sf2.
    for (const auto* name : { "masterVolume", "metronomeEnabled", "metronomeVolume", "metronomeCountIn", "defaultSoundfont" })
        bareSynth->removeAttribute (name);
    // A tier above the top one, to see it limited: 9 goes in and the third save has 3.
    bareSynth->setAttribute ("effectTier", 9);
    juce::MemoryBlock bareBlock;
    zibro::state::packXml (*bare, bareBlock);
    b.setStateInformation (bareBlock.getData(), (int) bareBlock.getSize());
    EXPECT_FLOAT_EQ (b.getTransport().getMetronome().volume.load(), 0.25f);
    EXPECT_EQ (b.getTransport().getMetronomeSettings().countInBars.load(), 2);
    juce::MemoryBlock third;
    // The soundfont and the tier are checked through one more save, as the test reads them from
    // the document and not from a getter.
    b.getStateInformation (third);
    const auto thirdDoc = unpacked (third);
    const auto* thirdSynth = thirdDoc->getChildByName ("InternalSynth");
    EXPECT_EQ (thirdSynth->getStringAttribute ("defaultSoundfont"), "Strings.sf2");
    EXPECT_EQ (thirdSynth->getIntAttribute ("effectTier"), 3);
}
