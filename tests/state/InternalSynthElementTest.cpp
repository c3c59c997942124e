// The MTS-ESP switches in the InternalSynth element: written with the live
// values into the element kept from the last restore (every other setting in
// it untouched), read back into the session, and a fresh element carrying the
// parameter settings when no document supplied one.

#include "FakeSession.h"

#include "state/StateSerializer.h"

#include <gtest/gtest.h>

using namespace zibrotest;

namespace
{
std::unique_ptr<juce::XmlElement> parseDocument (const juce::String& children)
{
    return juce::parseXML ("<SonvaleState stateVersion=\"1\">" + children + "</SonvaleState>");
}

const juce::XmlElement* internalSynthOf (const juce::XmlElement& doc) { return doc.getChildByName ("InternalSynth"); }
} // namespace

TEST (StateInternalSynth, SwitchesRoundTripInEveryContext)
{
    for (const auto context : { StateSaveContext::Project, StateSaveContext::Duplicate, StateSaveContext::Preset,
                                StateSaveContext::Unspecified })
        for (const auto& [use, publish] : { std::pair { true, false }, std::pair { false, true }, std::pair { true, true },
                                            std::pair { false, false } })
        {
            FakeSession a;
            a.mtsSwitches = { use, publish };
            juce::MemoryBlock block;
            StateSerializer::serialize (a, block, context, false);

            FakeSession b;
            b.mtsSwitches = { ! use, ! publish };
            ASSERT_EQ (StateSerializer::deserialize (b, block.getData(), (int) block.getSize(), context),
                       StateSerializer::LoadOutcome::restored);
            EXPECT_EQ (b.mtsRestores, 1);
            EXPECT_EQ (b.mtsSwitches.useMtsEsp, use);
            EXPECT_EQ (b.mtsSwitches.publishMtsEspMaster, publish);
            EXPECT_EQ (b.unlockedCalls, 0);
        }
}

TEST (StateInternalSynth, KeptSettingsStayAndLiveSwitchesReplaceTheSavedOnes)
{
    FakeSession s;
    const auto doc = parseDocument ("<InternalSynth enabled=\"1\" pitchBendRange=\"12\" useMTSESP=\"1\" "
                                    "publishMTSESPMaster=\"0\" metronomeVolume=\"0.25\"/>");
    ASSERT_EQ (StateSerializer::restoreDocument (s, *doc, StateSaveContext::Project), StateSerializer::LoadOutcome::restored);
    EXPECT_TRUE (s.mtsSwitches.useMtsEsp);
    EXPECT_FALSE (s.mtsSwitches.publishMtsEspMaster);

    s.mtsSwitches = { false, true };
    const auto saved = StateSerializer::createDocument (s, StateSaveContext::Project, false);
    const auto* e = internalSynthOf (*saved);
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (e->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<InternalSynth enabled=\"1\" pitchBendRange=\"12\" useMTSESP=\"0\" publishMTSESPMaster=\"1\" "
               "metronomeVolume=\"0.25\"/>");

    // An element without the switches reads them as off.
    FakeSession t;
    t.mtsSwitches = { true, true };
    ASSERT_EQ (StateSerializer::restoreDocument (t, *parseDocument ("<InternalSynth enabled=\"1\"/>"), StateSaveContext::Project),
               StateSerializer::LoadOutcome::restored);
    EXPECT_FALSE (t.mtsSwitches.useMtsEsp);
    EXPECT_FALSE (t.mtsSwitches.publishMtsEspMaster);

    // A document without the element leaves the switches alone.
    FakeSession u;
    u.mtsSwitches = { true, true };
    ASSERT_EQ (StateSerializer::restoreDocument (u, *parseDocument ("<MidiCC bpmCC=\"-1\"/>"), StateSaveContext::Project),
               StateSerializer::LoadOutcome::restored);
    EXPECT_EQ (u.mtsRestores, 0);
    EXPECT_TRUE (u.mtsSwitches.useMtsEsp);
}

TEST (StateInternalSynth, FreshElementCarriesTheParameterSettings)
{
    FakeSession s;
    s.parameterTree = juce::parseXML ("<Parameters><PARAM id=\"useInternalSynth\" value=\"1.0\"/>"
                                      "<PARAM id=\"pitchBendRange\" value=\"24.0\"/>"
                                      "<PARAM id=\"useAutoSubIntervals\" value=\"0.0\"/>"
                                      "<PARAM id=\"volume\" value=\"0.5\"/></Parameters>");
    s.mtsSwitches = { true, false };
    const auto saved = StateSerializer::createDocument (s, StateSaveContext::Project, false);
    const auto* e = internalSynthOf (*saved);
    ASSERT_NE (e, nullptr);
    // Settings whose parameter this session lacks are left to their readers' defaults.
    EXPECT_EQ (e->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<InternalSynth enabled=\"1\" pitchBendRange=\"24\" useAutoSubIntervals=\"0\" useMTSESP=\"1\" "
               "publishMTSESPMaster=\"0\"/>");
}
