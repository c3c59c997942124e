// The add-lane menu, walked as built: its items per context (no track, a
// singing track, a hosted instrument with long and empty parameter names,
// twelve hosted effects whose ids would collide, video clips, the last
// adjusted parameter) and what choosing each adds; the quick-add chips, their
// labels and the row's wrapping; the "Add CC Lane" dialog's reading.

#include "AddLaneMenuRig.h"


using namespace addlanetest;

// With no current track the menu offers tempo and nothing that belongs to a track; once a track is
// set, tempo goes and the track's own parameters appear.
TEST (AddLaneMenu, TheTracklessMenuStartsWithTempoAndOffersNothingPerTrack)
{
    MenuRig r;
    // The rig's constructor has already put the panel on the first track, so -1 has to be set
    // before items() builds the menu.
    r.panel->currentTrackId = -1;
    const auto all = r.items();
    ASSERT_FALSE (all.empty());
    EXPECT_EQ (all.front().path, "BPM Automation");
    for (const auto& i : all)
    {
        EXPECT_FALSE (i.path.startsWith ("Track Parameters")) << i.path;
        EXPECT_FALSE (i.path.startsWith ("Video")) << i.path;
        EXPECT_FALSE (i.path.contains ("Parameters >")) << i.path;
    }
    ASSERT_TRUE (r.choose ("BPM Automation"));
    ASSERT_EQ (r.panel->vst3Lanes.size(), 1u);
    // sameLane takes type, sub-parameter, track and effect in that order. The tempo lane is type 3
    // and belongs to no track or effect, hence the two -1 values.
    EXPECT_TRUE (sameLane (r.panel->vst3Lanes[0], 3, 0, -1, -1));

    // A track has no tempo item but its own parameters.
    r.panel->currentTrackId = r.t0;
    // find returns a pointer into the vector it is given, here a temporary, so the result is
    // compared with null and not kept. Tests that read the item hold the vector in a local first.
    EXPECT_EQ (r.find (r.items(), "BPM Automation"), nullptr);
    // paths strips the prefix and keeps menu order, so this checks the order of the entries as
    // well as their names.
    EXPECT_EQ (r.paths ("Track Parameters > "), juce::StringArray ({ "Volume", "Attack", "Decay", "Sustain", "Release" }));
    ASSERT_TRUE (r.choose ("Track Parameters > Release"));
    // One submenu leads to different lane types: Release is type 7 with sub-parameter 4, while
    // Volume below is type 0. A newly chosen lane is appended, so back() is the one just added.
    EXPECT_TRUE (sameLane (r.panel->vst3Lanes.back(), 7, 4, r.t0, -1));
    ASSERT_TRUE (r.choose ("Track Parameters > Volume"));
    EXPECT_TRUE (sameLane (r.panel->vst3Lanes.back(), 0, 0, r.t0, -1));
}

// A controller can be shown, hidden with data, or hidden and empty. Being shown disables its item
// in "Common CCs"; having points while hidden gives it an extra entry with the point count.
TEST (AddLaneMenu, ControllersShownAreDisabledAndHiddenOnesWithDataAreListed)
{
    MenuRig r;
    r.panel->addLane (1);
    // Controllers 20 and 7 get points without being shown, which is what puts them among the
    // hidden lanes with data.
    r.setPoints (r.t0, 20, { { 0.0f, 0.0f }, { 1.0f, 0.5f }, { 2.0f, 1.0f } });
    r.setPoints (r.t0, 7, { { 0.0f, 1.0f } });
    const auto all = r.items();
    ASSERT_NE (r.find (all, "Common CCs > Mod Wheel (CC1)"), nullptr);
    EXPECT_FALSE (r.find (all, "Common CCs > Mod Wheel (CC1)")->enabled);
    // Controller 7 has data but no visible row, so its common item stays enabled and it is listed
    // a second time with its count.
    EXPECT_TRUE (r.find (all, "Common CCs > Volume (CC7)")->enabled);
    EXPECT_NE (r.find (all, "CC20 (3 pts)"), nullptr);
    EXPECT_NE (r.find (all, "Volume (CC7) (1 pts)"), nullptr);
    ASSERT_TRUE (r.choose ("CC20 (3 pts)"));
    // Visible lanes keep the order in which they were added: 1 from addLane, then 20 from the
    // menu.
    EXPECT_EQ (r.p->getTrackSettings().getVisibleCCLanes (r.t0), (std::vector<int> { 1, 20 }));
    ASSERT_TRUE (r.choose ("Common CCs > Cutoff (CC74)"));
    EXPECT_EQ (r.p->getTrackSettings().getVisibleCCLanes (r.t0).back(), 74);
}

// Each singing engine gets a submenu with its own set of expressions, and adding one as a lane
// takes its chip out of the quick-add row.
TEST (AddLaneMenu, SingingTracksListTheirEnginesExpressionsInOrder)
{
    struct Case
    {
        Sonvale::SynthType synth;
        const char* submenu;
        juce::StringArray names;
        int laneType;
        // The label expected at the end of the chip row after Dynamics has been added.
        const char* lastChip;
    };
    const Case cases[] = {
        { Sonvale::SynthType::DiffSinger, "DiffSinger Expression > ",
          { "Gender", "Breathiness", "Tension", "Energy", "Expressiveness", "Velocity", "ToneShift", "SpeakerMorph", "Dynamics" },
          4, "Spkr" },
        { Sonvale::SynthType::Utau, "UTAU Expression > ", { "Gender", "Breathiness", "Tension", "Dynamics" }, 5, "Tens" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.submenu);
        // A fresh rig for each engine, because the synth type and the added lane would otherwise
        // carry over into the next case.
        MenuRig r;
        r.setSynth (0, c.synth);
        EXPECT_EQ (r.paths (c.submenu), c.names);
        ASSERT_TRUE (r.choose (juce::String (c.submenu) + "Dynamics"));
        // The sub-parameter is not the menu position: Dynamics is 7 for both engines, though it is
        // listed ninth in one submenu and fourth in the other. The lane type, 4 or 5, tells the
        // engines apart.
        EXPECT_TRUE (sameLane (r.panel->vst3Lanes.back(), c.laneType, 7, r.t0, -1));
        // Its chip is gone, the others stay.
        for (const auto& chip : r.panel->getQuickAddChips())
            EXPECT_NE (chip.code, -200 - 7);
        // With the Dynamics chip gone, the row ends with the chip of the expression listed just
        // before it, SpeakerMorph or Tension.
        EXPECT_EQ (r.panel->getQuickAddChips().back().label, c.lastChip);
    }
    // A track whose synth type was not changed has no such submenu.
    MenuRig plain;
    EXPECT_TRUE (plain.paths ("DiffSinger").isEmpty());
}

// Parameter names may be empty or very long, so the lane is tied to the parameter's index and the
// text is for display.
TEST (AddLaneMenu, AHostedInstrumentsParametersAreNamedAndAddedByIndex)
{
    MenuRig r;
    // Seventy characters, six more than the 64 that the menu keeps.
    const juce::String longName = juce::String::repeatedString ("x", 70);
    installNamedInstrument (*r.p, 0, "Synth", juce::StringArray { "Cutoff", "", longName });
    ASSERT_TRUE (hostsInstrument (*r.p, r.t0));
    // The empty name at index 1 is shown as "Param 1", counted from zero, and the long one is cut
    // to 64 characters.
    EXPECT_EQ (r.paths ("Synth Parameters > "), (juce::StringArray { "Cutoff", "Param 1", longName.substring (0, 64) }));
    ASSERT_TRUE (r.choose ("Synth Parameters > Cutoff"));
    // Type 6 is a hosted parameter and the sub-parameter is its index. Effect -1 means the track's
    // instrument and not one of its effects.
    EXPECT_TRUE (sameLane (r.panel->vst3Lanes.back(), 6, 0, r.t0, -1));
    EXPECT_EQ (r.panel->vst3Lanes.back().vst3Name, "Synth: Cutoff");
    ASSERT_TRUE (r.choose ("Synth Parameters > " + longName.substring (0, 64)));
    EXPECT_EQ (r.panel->vst3Lanes.back().vst3Name, "Synth: " + longName.substring (0, 64));
    // The stored name carries the plug-in's name in front, "Synth: ...", while the row's label
    // leaves it out.
    EXPECT_EQ (r.panel->getVST3LaneLabel ((int) r.panel->vst3Lanes.size() - 1), longName.substring (0, 64));
}

// With many effects, item ids computed from fixed ranges could meet those of other submenus. Each
// item must still lead to its own parameter.
TEST (AddLaneMenu, TwelveHostedEffectsKeepTheirOwnItemsWhateverTheIdRanges)
{
    MenuRig r;
    r.setSynth (0, Sonvale::SynthType::DiffSinger); // its expressions sit at 20000, where FX11 would
    r.addHostedEffects (r.t0, 12);
    const auto all = r.items();
    // insert reports false for an id already seen. Such a repeat is accepted only from an item
    // under "Common CCs"; anywhere else, two items would lead to the same result.
    std::set<int> ids;
    for (const auto& i : all)
        EXPECT_TRUE (ids.insert (i.id).second || i.path.startsWith ("Common CCs")) << i.path;
    // The menu numbers effects from one while the rig names them from zero, so effect index 10
    // reads "FX11 Fx10".
    for (int e = 0; e < 12; ++e)
        EXPECT_NE (r.find (all, "FX" + juce::String (e + 1) + " Fx" + juce::String (e) + " Parameters > Tone"), nullptr) << e;

    struct Case
    {
        const char* path;
        int type, sub, effect;
        const char* name;
    };
    // Choosing both FX11's Gain and DiffSinger's Gender shows that neither takes the other's
    // place: the first must give type 6 on effect 10, the second type 4 with no effect and no
    // stored name.
    const Case cases[] = {
        { "FX11 Fx10 Parameters > Gain", 6, 0, 10, "FX11 Fx10: Gain" },
        { "FX1 Fx0 Parameters > Tone", 6, 1, 0, "FX1 Fx0: Tone" },
        { "FX12 Fx11 Parameters > Tone", 6, 1, 11, "FX12 Fx11: Tone" },
        { "DiffSinger Expression > Gender", 4, 0, -1, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        ASSERT_TRUE (r.choose (c.path));
        EXPECT_TRUE (sameLane (r.panel->vst3Lanes.back(), c.type, c.sub, r.t0, c.effect));
        EXPECT_EQ (r.panel->vst3Lanes.back().vst3Name, c.name);
    }
}

// A video clip's parameters become lanes of type 9, where the effect field holds the clip's id,
// and a new lane is stored with a default that depends on the parameter.
TEST (AddLaneMenu, VideoClipParametersAndTheirNewLanesDefaults)
{
    MenuRig r;
    Sonvale::Clip clip;
    clip.id = 3;
    clip.kind = Sonvale::Clip::kindVideo;
    clip.trackId = r.t0;
    // Effect slots are numbered from one in the menu, so slot 1 appears as "FX2 Blur".
    clip.videoParams.effects[1].type = 6; // Blur, one parameter
    clip.videoParams.effects[2].type = 99; // no effect
    r.p->getTrackSettings().getTracksForEdit()[0].clips.push_back (clip);
    EXPECT_EQ (r.paths ("Video > Clip 3 > "),
               juce::StringArray ({ "Opacity", "Scale", "Position X", "Position Y", "Rotation", "Crop Left", "Crop Right",
                                    "Crop Top", "Crop Bottom", "FX2 Blur Blur Radius" }));
    ASSERT_TRUE (r.choose ("Video > Clip 3 > Scale"));
    const auto& lane = r.panel->vst3Lanes.back();
    // Sub-parameter 1 is Scale, and the 3 in the effect position is the clip's id.
    EXPECT_TRUE (sameLane (lane, 9, 1, r.t0, 3));
    EXPECT_EQ (lane.vst3Name, "Clip 3: Scale");
    auto& store = r.p->getRecording().getAutomationStore();
    // Choosing the item creates the lane in the automation store as well as the row on the panel.
    ASSERT_EQ (store.lanes.size(), 1u);
    EXPECT_FLOAT_EQ (store.lanes[0].defaultValue, 0.1983968f);
    // Chosen again (after removing the row) the stored lane and its edited default stay.
    store.lanes[0].defaultValue = 0.7f;
    // This takes away the panel's row; the 0.7 read back below shows that the stored lane outlives
    // it.
    r.panel->removeVST3Lane ((int) r.panel->vst3Lanes.size() - 1);
    ASSERT_TRUE (r.choose ("Video > Clip 3 > Scale"));
    EXPECT_EQ (store.lanes.size(), 1u);
    EXPECT_FLOAT_EQ (store.lanes[0].defaultValue, 0.7f);
    ASSERT_TRUE (r.choose ("Video > Clip 3 > FX2 Blur Blur Radius"));
    EXPECT_EQ (r.panel->vst3Lanes.back().vst3Name, "Clip 3: FX2 Blur Blur Radius");
    // The blur radius in slot 1 has the id 2100.
    EXPECT_TRUE (sameLane (r.panel->vst3Lanes.back(), 9, 2100, r.t0, 3));

    struct Default
    {
        int id, effectType;
        float value;
    };
    // The default can depend on the effect type as well as the id: 2000 gives 0.92 / 0.999, about
    // 0.921, for type 25 but 0.5 for type 40.
    for (const auto& d : { Default { 1, -1, 0.1983968f }, Default { 2, -1, 0.5f }, Default { 5, -1, 0.0f },
                           Default { 8, -1, 0.0f }, Default { 1001, -1, 1.0f }, Default { 3001, -1, 1.0f },
                           Default { 1103, -1, 0.4f }, Default { 1104, -1, 0.4f }, Default { 1105, -1, 0.1f },
                           Default { 2399, -1, 1.0f }, Default { 2000, 25, 0.92f / 0.999f },
                           Default { 2001, 6, 0.5f }, Default { 2000, 40, 0.5f }, Default { 9, -1, 0.5f } })
        EXPECT_FLOAT_EQ (MidiCCLanePanel::getVideoLaneDefaultValue (d.id, d.effectType), d.value) << d.id << " " << d.effectType;
}

// The menu offers the parameter touched last, provided that it belongs to the current track, and
// remembers which one it offered.
TEST (AddLaneMenu, TheLastAdjustedParameterIsOfferedOnItsTrackAsTheMenuSawIt)
{
    MenuRig r;
    r.addHostedEffects (r.t0, 2);
    // The name passed is empty, so "FX2 Fx1: Tone" has to come from the hosted effect itself:
    // effect index 1, parameter 1.
    r.p->getRecording().setLastTouchedParam ({ 6, 1, r.t0, 1, true }, {});
    ASSERT_TRUE (r.choose ("Last Adjusted: FX2 Fx1: Tone"));
    EXPECT_TRUE (sameLane (r.panel->vst3Lanes.back(), 6, 1, r.t0, 1));
    EXPECT_EQ (r.panel->vst3Lanes.back().vst3Name, "FX2 Fx1: Tone");

    // A parameter that is not a hosted one goes by the name its control gave.
    r.p->getRecording().setLastTouchedParam ({ 9, 1, r.t0, 4, true }, "Clip 4: Scale");
    // The list is kept in a local because item points into it and its id is needed after the
    // touched parameter has changed.
    const auto all = r.items();
    const auto* item = r.find (all, "Last Adjusted: Clip 4: Scale");
    ASSERT_NE (item, nullptr);
    r.p->getRecording().setLastTouchedParam ({ 0, 0, r.t0, -1, true }, "Volume"); // after the menu was built
    // The id goes straight to the handler, since choose would rebuild the menu and pick up
    // "Volume". The lane added must be the clip's Scale, as the menu showed it.
    r.panel->handleAddLaneMenuResult (item->id);
    EXPECT_TRUE (sameLane (r.panel->vst3Lanes.back(), 9, 1, r.t0, 4));
    EXPECT_EQ (r.panel->vst3Lanes.back().vst3Name, "Clip 4: Scale");

    // Another track's parameter is not offered.
    r.p->getRecording().setLastTouchedParam ({ 6, 0, r.trackId (1), -1, true }, {});
    for (const auto& i : r.items())
        EXPECT_FALSE (i.path.startsWith ("Last Adjusted")) << i.path;
}

// The dialog's text is read as a number and clamped to 0..127, and text without a number counts as
// 0.
TEST (AddLaneMenu, TheAddCCLaneDialogReadsANumberClampedToTheControllerRange)
{
    struct Case
    {
        const char* text;
        int result, expected; // -1: nothing added
    };
    // A result of 1 accepts the dialog and 0 cancels it, so the last case adds nothing although
    // its text is valid.
    for (const auto& c : { Case { "abc", 1, 0 }, Case { "300", 1, 127 }, Case { "-5", 1, 0 }, Case { "21", 1, 21 },
                           Case { "21", 0, -1 } })
    {
        SCOPED_TRACE (c.text);
        // Visible lanes add up on a track, so each case starts with an empty rig.
        MenuRig r;
        r.panel->applyAddCCLaneDialog (c.result, c.text);
        const auto& visible = r.p->getTrackSettings().getVisibleCCLanes (r.t0);
        if (c.expected < 0)
            EXPECT_TRUE (visible.empty());
        else
            EXPECT_EQ (visible, (std::vector<int> { c.expected }));
    }
}
