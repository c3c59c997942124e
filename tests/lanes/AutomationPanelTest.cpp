// The single-lane automation editor: the lanes its selector offers per track
// (fixed items, sung expressions and speakers of a fake DiffSinger client,
// UTAU, hosted instrument and effect parameters, tempo), and its gestures on
// the stored lane: a press adds and drags, the hidden pointer moves by steps
// and warps back from the window's edge, the tempo map follows a tempo drag
// and the state is marked on release, double clicks straighten; painting
// creates the lane and shows a DiffSinger lane's inferred curve behind it.

#include "AutomationPanelRig.h"

using namespace automationpaneltest;

namespace
{
const juce::StringArray fixedItems { "Volume", "Pan", "Mod Wheel (CC1)", "Expression (CC11)", "Sustain (CC64)",
                                     "Cutoff (CC74)", "Resonance (CC71)" };
} // namespace

TEST (AutomationPanel, CataloguesOfferEachTracksLanes)
{
    struct Case
    {
        const char* what;
        std::function<void (PanelRig&)> setUp;
        juce::StringArray extra; // between the fixed items and "Tempo"
    };
    const Case cases[] = {
        { "a plain track", [] (PanelRig&) {}, {} },
        { "a DiffSinger track with a three-speaker voice",
          [] (PanelRig& r) {
              singWithFakeDiffSinger (*r.p, 0, "choir_v2");
          },
          { "DS Gender", "DS Breathiness", "DS Tension", "DS Energy", "DS Expressiveness", "DS Velocity", "DS ToneShift",
            "DS SpeakerMorph", "DS Dynamics", "DS Spkr: Soprano", "DS Spkr: alt", "DS Spkr: ten" } },
        { "a DiffSinger track whose voice has one speaker",
          [] (PanelRig& r) {
              singWithFakeDiffSinger (*r.p, 0, "Other");
          },
          { "DS Gender", "DS Breathiness", "DS Tension", "DS Energy", "DS Expressiveness", "DS Velocity", "DS ToneShift",
            "DS SpeakerMorph", "DS Dynamics" } },
        { "a UTAU track",
          [] (PanelRig& r) { r.p->getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::Utau; },
          { "UTAU Gender", "UTAU Breathiness", "UTAU Dynamics" } },
        { "a hosted instrument and effects",
          [] (PanelRig& r) {
              hostParamInstrument (*r.p, 0, 2);
              addParamEffect (*r.p, r.id (0), 0, "none", "Empty");
              addParamEffect (*r.p, r.id (0), 1, "one", "Verb");
          },
          { "null: p0", "null: p1", "FX2 Verb: p0" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PanelRig r;
        c.setUp (r);
        r.panel->populateLaneSelector();
        auto expected = fixedItems;
        expected.addArray (c.extra);
        expected.add ("Tempo");
        EXPECT_EQ (r.texts(), expected);
        ASSERT_EQ (r.panel->laneItems.size(), (std::size_t) expected.size());
        EXPECT_EQ (r.panel->laneItems.back().type, 3);
        EXPECT_EQ (r.panel->laneItems.back().trackId, -1);
    }

    // The identities behind the items.
    PanelRig r;
    hostParamInstrument (*r.p, 0, 1);
    addParamEffect (*r.p, r.id (0), 2, "x", "Verb");
    r.panel->populateLaneSelector();
    const auto& items = r.panel->laneItems;
    ASSERT_EQ (items.size(), 11u);
    EXPECT_EQ (items[2].type, 2);
    EXPECT_EQ (items[2].subParam, 1);
    EXPECT_EQ (items[7].type, 6);
    EXPECT_EQ (items[7].effectIndex, -1);
    EXPECT_EQ (items[7].vst3Name, "null: p0");
    EXPECT_EQ (items[9].effectIndex, 0);
    EXPECT_EQ (items[9].subParam, 1);
    EXPECT_EQ (items[9].vst3Name, "FX1 Verb: p1");

    // A track id past the tracks offers the fixed items and tempo.
    r.panel->currentTrackId = 7;
    r.panel->populateLaneSelector();
    EXPECT_EQ (r.texts().size(), fixedItems.size() + 1);
}

TEST (AutomationPanel, ATrackChangeReturnsTheSelectorToVolume)
{
    PanelRig r;
    r.select ("Cutoff (CC74)");
    EXPECT_EQ (r.panel->currentLane.type, 2);
    EXPECT_EQ (r.panel->currentLane.subParam, 74);
    r.panel->currentTrackId = r.id (1);
    r.panel->populateLaneSelector();
    EXPECT_EQ (r.panel->laneSelector.getSelectedId(), 1);
    EXPECT_EQ (r.panel->currentLane.type, 0);
    EXPECT_EQ (r.panel->currentLane.trackId, r.id (1));
}
