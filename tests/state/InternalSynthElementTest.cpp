// The InternalSynth element. A session without the settings: the MTS-ESP
// switches written with the live values into the element kept from the last
// restore (every other setting in it untouched), read back into the session,
// and a fresh element carrying the parameter settings when no document
// supplied one. A session with them: defaults, clamps, the attributes that
// overrule others, and the derived MPE switch.

#include "FakeSession.h"

#include "state/SettingsElements.h"
#include "state/StateSerializer.h"

#include <gtest/gtest.h>

using namespace zibrotest;
using namespace zibro::state;

namespace
{
// Malformed children make the parser return null, and the callers dereference the result
// unchecked, so the text must be well formed.
std::unique_ptr<juce::XmlElement> parseDocument (const juce::String& children)
{
    return juce::parseXML ("<SonvaleState stateVersion=\"1\">" + children + "</SonvaleState>");
}

// The pointer belongs to the document and is valid only while that lives; it is null when the
// element is absent.
const juce::XmlElement* internalSynthOf (const juce::XmlElement& doc) { return doc.getChildByName ("InternalSynth"); }
} // namespace

// Four contexts times four switch pairs give 16 round trips through the packed block, so no save
// context may drop or swap a switch.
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
            // The target starts with the opposite of both values, so a switch that is not restored
            // shows up as a mismatch.
            b.mtsSwitches = { ! use, ! publish };
            ASSERT_EQ (StateSerializer::deserialize (b, block.getData(), (int) block.getSize(), context),
                       StateSerializer::LoadOutcome::restored);
            EXPECT_EQ (b.mtsRestores, 1);
            EXPECT_EQ (b.mtsSwitches.useMtsEsp, use);
            EXPECT_EQ (b.mtsSwitches.publishMtsEspMaster, publish);
            // The restore must have held the state lock at each checked callback.
            EXPECT_EQ (b.unlockedCalls, 0);
        }
}

// The plain FakeSession has no members for settings such as pitchBendRange, so these can only
// survive a save through the kept element. The switches are live in the session, and the saved
// text must follow them.
TEST (StateInternalSynth, KeptSettingsStayAndLiveSwitchesReplaceTheSavedOnes)
{
    FakeSession s;
    const auto doc = parseDocument ("<InternalSynth enabled=\"1\" pitchBendRange=\"12\" useMTSESP=\"1\" "
                                    "publishMTSESPMaster=\"0\" metronomeVolume=\"0.25\"/>");
    ASSERT_EQ (StateSerializer::restoreDocument (s, *doc, StateSaveContext::Project), StateSerializer::LoadOutcome::restored);
    EXPECT_TRUE (s.mtsSwitches.useMtsEsp);
    EXPECT_FALSE (s.mtsSwitches.publishMtsEspMaster);

    // Both switches now differ from the document (1 and 0 there, 0 and 1 here), so copying the
    // kept element unchanged would fail the text comparison.
    s.mtsSwitches = { false, true };
    const auto saved = StateSerializer::createDocument (s, StateSaveContext::Project, false);
    const auto* e = internalSynthOf (*saved);
    ASSERT_NE (e, nullptr);
    // Comparing the whole text also pins the attribute order: the new switch values stay in their
    // old places, in front of metronomeVolume.
    EXPECT_EQ (e->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<InternalSynth enabled=\"1\" pitchBendRange=\"12\" useMTSESP=\"0\" publishMTSESPMaster=\"1\" "
               "metronomeVolume=\"0.25\"/>");

    // An element without the switches reads them as off.
    FakeSession t;
    // Both start on, so the off values below can only come from reading the element.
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
    // Zero restores shows that the callback was not called at all; the switch value alone could
    // not tell this from a call with the same values.
    EXPECT_EQ (u.mtsRestores, 0);
    EXPECT_TRUE (u.mtsSwitches.useMtsEsp);
}

// Nothing is restored into this session before the save, so there is no kept element and the
// writer has to build one from the parameter tree.
TEST (StateInternalSynth, FreshElementCarriesTheParameterSettings)
{
    FakeSession s;
    // The names and formats differ between the two sides: the parameter useInternalSynth becomes
    // the attribute enabled, and 24.0 is written as "24". The volume parameter has no counterpart
    // in the expected element.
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

namespace
{
// A session that holds every setting of the element.
struct SynthSession : FakeSession
{
    // What the writer is given, and where the reader finds values that the document lacks.
    InternalSynthSettings current;
    // Stays empty until a restore delivers the settings, so a test can tell that the call came.
    std::optional<InternalSynthRestore> restored;

    // Returning true says that the session holds the settings and that out is filled.
    bool internalSynth (InternalSynthSettings& out) override { out = current; return true; }
    // Only records the result. The current settings stay as they were, so a test sees exactly what
    // the reader delivered.
    void applyInternalSynth (const InternalSynthRestore& s) override { restored = s; }
};

InternalSynthRestore restoreOf (const juce::String& children)
{
    SynthSession s;
    s.current.lowestTenneyMinSpacingCents = 12.5f;
    s.current.harmonicWindowStart = 9;
    s.current.harmonicWindowDirection = 2;
    s.current.harmonicWindowUtonal = true;
    const auto doc = parseDocument (children);
    EXPECT_EQ (StateSerializer::restoreDocument (s, *doc, StateSaveContext::Project), StateSerializer::LoadOutcome::restored);
    EXPECT_TRUE (s.restored.has_value());
    return s.restored.value_or (InternalSynthRestore {});
}
} // namespace

// An empty optional in the result means that the document does not decide the setting. The cases
// therefore check whether a field is set as well as its value.
TEST (StateInternalSynth, ClampsDefaultsAndPrecedence)
{
    // Absent values: the document's defaults, or the session's current ones where the document has none.
    const auto empty = restoreOf ("<InternalSynth/>");
    EXPECT_FALSE (empty.enabled);
    EXPECT_EQ (empty.useMPE, std::optional<bool> (true));
    EXPECT_EQ (empty.pitchBendRange, 48);
    EXPECT_EQ (empty.useIntervalSnapping, std::optional<bool> (true));
    // With neither attribute present only the snapping switch is set; the ratio source stays empty
    // so that the two do not compete.
    EXPECT_FALSE (empty.ratioSourceMode.has_value());
    // This spacing and the window start of 9 are the values restoreOf put into the session, not
    // fixed defaults.
    EXPECT_FLOAT_EQ (empty.lowestTenneyMinSpacingCents, 12.5f);
    EXPECT_EQ (empty.harmonicWindowStart, 9);
    // The session's direction of 2 is not copied into the result; the utonal switch is delivered
    // instead.
    EXPECT_FALSE (empty.harmonicWindowDirection.has_value());
    EXPECT_EQ (empty.harmonicWindowUtonal, std::optional<bool> (true));
    EXPECT_TRUE (empty.useAutoSubIntervals);
    EXPECT_FALSE (empty.defaultSoundfont.has_value());
    EXPECT_EQ (empty.effectTier, 0);
    // Absent volume and metronome attributes give empty fields, unlike effectTier, which falls
    // back to 0.
    EXPECT_FALSE (empty.masterVolume.has_value());
    EXPECT_FALSE (empty.metronomeEnabled.has_value());
    EXPECT_FALSE (empty.metronomeVolume.has_value());
    EXPECT_FALSE (empty.metronomeCountIn.has_value());

    struct Case
    {
        const char* attributes;
        int effectTier;
        std::optional<float> metronomeVolume;
        std::optional<int> metronomeCountIn;
    };
    // The first two rows go past the limits: tiers end at 0 and 3, volumes at 0 and 1, count-ins
    // at 0 and 4, so 7, 1.5 and 9 become 3, 1.0 and 4. The third row lies inside and passes
    // unchanged. In the last row the attributes are present but unusable: "x" and the empty text
    // read as 0, and 1e999, too large for a float, gives 0.6 instead of being clamped to 1.0.
    const Case clamps[] = {
        { "effectTier=\"7\" metronomeVolume=\"1.5\" metronomeCountIn=\"9\"", 3, 1.0f, 4 },
        { "effectTier=\"-2\" metronomeVolume=\"-0.5\" metronomeCountIn=\"-1\"", 0, 0.0f, 0 },
        { "effectTier=\"2\" metronomeVolume=\"0.25\" metronomeCountIn=\"2\"", 2, 0.25f, 2 },
        { "effectTier=\"x\" metronomeVolume=\"1e999\" metronomeCountIn=\"\"", 0, 0.6f, 0 },
    };
    for (const auto& c : clamps)
    {
        // Names the row in a failure, including failures raised inside restoreOf.
        SCOPED_TRACE (c.attributes);
        const auto r = restoreOf (juce::String ("<InternalSynth ") + c.attributes + "/>");
        EXPECT_EQ (r.effectTier, c.effectTier);
        EXPECT_EQ (r.metronomeVolume, c.metronomeVolume);
        EXPECT_EQ (r.metronomeCountIn, c.metronomeCountIn);
    }

    // The ratio source overrules the snapping switch, the window direction the utonal switch.
    const auto both = restoreOf ("<InternalSynth useIntervalSnapping=\"0\" ratioSourceMode=\"2\" "
                                 "harmonicWindowUtonal=\"0\" harmonicWindowDirection=\"1\"/>");
    // The switch is in the document with the value 0, yet it is dropped because ratioSourceMode is
    // there too. The utonal switch gives way to the direction in the same way.
    EXPECT_FALSE (both.useIntervalSnapping.has_value());
    EXPECT_EQ (both.ratioSourceMode, std::optional<int> (2));
    EXPECT_FALSE (both.harmonicWindowUtonal.has_value());
    EXPECT_EQ (both.harmonicWindowDirection, std::optional<int> (1));
    // Without the overruling attributes the same two switches count again.
    const auto older = restoreOf ("<InternalSynth useIntervalSnapping=\"0\" harmonicWindowUtonal=\"0\"/>");
    EXPECT_EQ (older.useIntervalSnapping, std::optional<bool> (false));
    EXPECT_EQ (older.harmonicWindowUtonal, std::optional<bool> (false));

    // useMPE is left to a parameter tree restored earlier in the document, only when that tree had a child.
    const auto afterTree = restoreOf ("<APVTS><Parameters/></APVTS><InternalSynth useMPE=\"0\"/>");
    EXPECT_FALSE (afterTree.useMPE.has_value());
    const auto emptyTree = restoreOf ("<APVTS/><InternalSynth useMPE=\"0\"/>");
    EXPECT_EQ (emptyTree.useMPE, std::optional<bool> (false));
    // The same elements in the other order: when InternalSynth is read no tree has been restored
    // yet, so its own 0 is delivered.
    const auto treeAfter = restoreOf ("<InternalSynth useMPE=\"0\"/><APVTS><Parameters/></APVTS>");
    EXPECT_EQ (treeAfter.useMPE, std::optional<bool> (false));

    // An empty SoundFont name leaves the current one; a name replaces it.
    EXPECT_FALSE (restoreOf ("<InternalSynth defaultSoundfont=\"\"/>").defaultSoundfont.has_value());
    EXPECT_EQ (restoreOf ("<InternalSynth defaultSoundfont=\"Piano.sf2\"/>").defaultSoundfont,
               std::optional<juce::String> ("Piano.sf2"));
}

// One track in an MPE mode is enough to switch MPE on. In the rows below modes 0, 3 and 5 do so,
// while 1, 2, 4 and 6 do not, and -1 stands for the global mode.
TEST (StateInternalSynth, UseMpeFollowsTheTrackModes)
{
    struct Case
    {
        bool zoda;
        std::vector<int> trackModes;
        int global;
        bool expected;
    };
    // The out-of-range rows pick a global mode that would give the opposite answer. -7 with global
    // 4 is true only if it is clamped to 0 and not taken as "follow", and 9 with global 0 is false
    // only if it is clamped to 6. In the last row each track would ask for MPE by itself, so the
    // host flag alone makes it false.
    const Case cases[] = {
        { false, {}, 0, false },         // no track
        { false, { 1, 2, 4, 6 }, 0, false },
        { false, { 1, 3 }, 1, true },
        { false, { 1, 5 }, 1, true },
        { false, { 1, -1 }, 0, true },   // follows the global mode
        { false, { -1 }, 4, false },
        { false, { -7 }, 4, true },      // clamped to 0
        { false, { 9 }, 0, false },      // clamped to 6
        { true, { 0, 3, -1 }, 0, false }, // a ZODA host never takes MPE
    };
    for (const auto& c : cases)
    {
        std::vector<Sonvale::Track> tracks;
        for (const int mode : c.trackModes)
        {
            // Ids count up from 1, as the size is taken before the track is added.
            tracks.emplace_back ((int) tracks.size() + 1);
            tracks.back().tuningOutputMode = mode;
        }
        EXPECT_EQ (deriveUseMPE (c.zoda, tracks, c.global), c.expected) << testing::PrintToString (c.trackModes);

        // The writer puts the derived value in the element.
        SynthSession s;
        // The writer gets the same three inputs through the session, so both ways must agree.
        s.trackList = tracks;
        s.current.loadedByZodaHost = c.zoda;
        s.current.globalTuningOutputMode = c.global;
        const auto saved = StateSerializer::createDocument (s, StateSaveContext::Project, false);
        ASSERT_NE (internalSynthOf (*saved), nullptr);
        // The fallback is the opposite of the expected value, so a missing attribute fails as
        // well.
        EXPECT_EQ (internalSynthOf (*saved)->getBoolAttribute ("useMPE", ! c.expected), c.expected);
    }
}

// Fills the held settings, saves them, and reads the element back into a second session. Several
// values differ from what an absent attribute would give, such as 12 instead of 48 for
// pitchBendRange and off instead of on for useAutoSubIntervals, so a lost attribute is noticed.
TEST (StateInternalSynth, HeldSettingsRoundTripInTableOrder)
{
    SynthSession a;
    auto& c = a.current;
    c.enabled = true;
    c.muteMidi = true;
    c.pitchBendRange = 12;
    c.showOnlyActiveChannels = true;
    c.useIntervalSnapping = false;
    c.ratioSourceMode = 3;
    c.lowestTenneyMinSpacingCents = 7.5f;
    c.harmonicWindowStart = 16;
    c.harmonicWindowDirection = 1;
    c.harmonicWindowUtonal = true;
    c.useAutoSubIntervals = false;
    c.naturalIntervalsOnly = true;
    c.useCustomSubIntervals = true;
    c.defaultSoundfont = "Strings.sf2";
    c.effectTier = 2;
    c.masterVolume = 0.5f;
    c.metronomeEnabled = true;
    c.metronomeVolume = 0.25f;
    c.metronomeCountIn = 2;
    // The two switches are not part of the held settings and come from the session's own member.
    a.mtsSwitches = { true, false };
    const auto saved = StateSerializer::createDocument (a, StateSaveContext::Project, false);
    const auto* e = internalSynthOf (*saved);
    ASSERT_NE (e, nullptr);
    // useMPE was not set above; it is 0 because this session has no tracks. The full text fixes
    // the order of the attributes too, with the two switches between useCustomSubIntervals and
    // defaultSoundfont.
    EXPECT_EQ (e->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<InternalSynth enabled=\"1\" muteMidi=\"1\" useMPE=\"0\" pitchBendRange=\"12\" showOnlyActiveChannels=\"1\" "
               "useIntervalSnapping=\"0\" ratioSourceMode=\"3\" lowestTenneyMinSpacingCents=\"7.5\" harmonicWindowStart=\"16\" "
               "harmonicWindowDirection=\"1\" harmonicWindowUtonal=\"1\" useAutoSubIntervals=\"0\" naturalIntervalsOnly=\"1\" "
               "useCustomSubIntervals=\"1\" useMTSESP=\"1\" publishMTSESPMaster=\"0\" defaultSoundfont=\"Strings.sf2\" "
               "effectTier=\"2\" masterVolume=\"0.5\" metronomeEnabled=\"1\" metronomeVolume=\"0.25\" metronomeCountIn=\"2\"/>");

    // Without a parameter tree in the document every value comes back.
    auto doc = juce::parseXML ("<SonvaleState stateVersion=\"1\"/>");
    // The new parent takes ownership of its child, while e still belongs to the saved document, so
    // a copy goes in.
    doc->addChildElement (new juce::XmlElement (*e));
    SynthSession b;
    ASSERT_EQ (StateSerializer::restoreDocument (b, *doc, StateSaveContext::Project), StateSerializer::LoadOutcome::restored);
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE (b.restored.has_value());
    const auto& r = *b.restored;
    EXPECT_TRUE (r.enabled && r.muteMidi && r.showOnlyActiveChannels && r.naturalIntervalsOnly && r.useCustomSubIntervals);
    // Delivered because no parameter tree came before the element; with one it would be empty.
    EXPECT_EQ (r.useMPE, std::optional<bool> (false));
    EXPECT_EQ (r.pitchBendRange, 12);
    EXPECT_EQ (r.ratioSourceMode, std::optional<int> (3));
    EXPECT_FLOAT_EQ (r.lowestTenneyMinSpacingCents, 7.5f);
    EXPECT_EQ (r.harmonicWindowStart, 16);
    // Both the direction and the utonal switch were written; the direction is the one that counts
    // on reading.
    EXPECT_EQ (r.harmonicWindowDirection, std::optional<int> (1));
    EXPECT_FALSE (r.useAutoSubIntervals);
    EXPECT_EQ (r.defaultSoundfont, std::optional<juce::String> ("Strings.sf2"));
    EXPECT_EQ (r.effectTier, 2);
    EXPECT_EQ (r.masterVolume, std::optional<float> (0.5f));
    EXPECT_EQ (r.metronomeEnabled, std::optional<bool> (true));
    EXPECT_EQ (r.metronomeVolume, std::optional<float> (0.25f));
    EXPECT_EQ (r.metronomeCountIn, std::optional<int> (2));
    // The switches arrive once through their own callback, beside the settings, and that callback
    // must also run under the lock.
    EXPECT_EQ (b.mtsRestores, 1);
    EXPECT_TRUE (b.mtsSwitches.useMtsEsp);
    EXPECT_EQ (b.unlockedCalls, 0);
}
