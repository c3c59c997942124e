// The quick-add chips (folded, hidden, suggested, automation, last adjusted, the wrapped row) and stale menu
// ids.

#include "AddLaneMenuRig.h"

using namespace addlanetest;

// One panel is walked through its states and each step builds on the one before, so the order of
// the blocks matters: the later label lists still hold the chips of CC 1 and CC 20 set up earlier.
TEST (QuickAddChips, ChipsForFoldedHiddenAndSuggestedLanes)
{
    MenuRig r;
    using Labels = std::vector<juce::String>;
    // Nothing shown: velocity unfolded, the four suggestions.
    EXPECT_EQ (r.chipLabels(), (Labels { "Mod", "Expr", "Sustain", "Cutoff" }));

    // CC 1 shown and unfolded: no "Mod" chip; folded: an existing one.
    r.panel->addLane (1);
    EXPECT_EQ (r.chipLabels(), (Labels { "Expr", "Sustain", "Cutoff" }));
    // The lane gets two points before it is closed. The suggestion and the chip of a folded lane
    // both read "Mod", so it is the existing flag that tells them apart below.
    r.setPoints (r.t0, 1, { { 0.0f, 0.0f }, { 2.0f, 0.6f } });
    r.panel->closeOrCollapseLane (1);
    auto chips = r.panel->getQuickAddChips();
    ASSERT_FALSE (chips.empty());
    EXPECT_EQ (chips[0].label, "Mod");
    EXPECT_TRUE (chips[0].existing);

    // A hidden CC 20 with three points gives an existing chip; CC 7 holding only its default anchor none.
    r.setPoints (r.t0, 20, { { 0.0f, 0.0f }, { 1.0f, 0.5f }, { 2.0f, 1.0f } });
    r.setPoints (r.t0, 7, { { 0.0f, 1.0f } });
    // The order is fixed: the folded lane comes first, then the hidden one with data, then the
    // suggestions still left. "Mod" appears once, since the folded lane takes the place of its
    // suggestion.
    EXPECT_EQ (r.chipLabels(), (Labels { "Mod", "CC20", "Expr", "Sustain", "Cutoff" }));

    // A folded CC 7 lane: "Volume (CC7)" is too long for a chip.
    r.panel->addLane (7);
    r.panel->ccLaneExpanded[7] = false;
    r.panel->velocityExpanded = false;
    r.panel->velocityLaneMode = 2;
    // "Expr" stands here twice. The first is the folded velocity lane, which takes its label from
    // mode 2; the second is the suggestion. Between them come the folded CC 1 and CC 7, then the
    // hidden CC 20.
    EXPECT_EQ (r.chipLabels(), (Labels { "Expr", "Mod", "CC7", "CC20", "Expr", "Sustain", "Cutoff" }));
    // The velocity lane has no controller number, so -1 is its code, and this tells the two "Expr"
    // chips apart.
    EXPECT_EQ (r.panel->getQuickAddChips()[0].code, -1);

    // Clicking the folded CC 1 chip unfolds its lane.
    const auto places = r.panel->layoutQuickAddChips (r.panel->getQuickAddChips(), r.panel->getExpandedLanesHeight());
    // The places run parallel to the chips, so index 1 is "Mod" in the list above. The click goes
    // to the middle of the place, rounded to whole pixels.
    r.panel->handleQuickAddClick (places[1].getCentre().roundToInt());
    EXPECT_TRUE (r.panel->isLaneExpanded (1));
}

TEST (QuickAddChips, AutomationChipsLabelsAndTheTempoChip)
{
    MenuRig r;
    auto& store = r.p->getRecording().getAutomationStore();
    // One point is enough to give a stored lane a chip.
    auto withPoint = [&] (Automation::LaneId id) {
        store.getLane (id).addPoint ({ 1.0f, 0.5f, 0.0f, 0.0f });
        return id;
    };
    auto fx = laneId (6, r.t0, 3);
    fx.effectIndex = 0;
    fx.vst3Name = "FX1 Verb: Room Size";
    r.panel->addVST3Lane (fx);
    r.panel->addVST3Lane (laneId (4, r.t0, 2));
    r.panel->addVST3Lane (laneId (7, r.t0, 2));
    auto video = laneId (9, r.t0, 1);
    video.effectIndex = 3;
    video.vst3Name = "Clip 3: Scale";
    r.panel->addVST3Lane (video);
    // Unfolded rows give no chip, so all four are folded. The map is keyed by the lane's own key
    // and not by its row index.
    for (int i = 0; i < 4; ++i)
        r.panel->vst3LaneExpanded[MidiCCLanePanel::getVST3LaneExpansionKey (r.panel->vst3Lanes[(std::size_t) i])] = false;
    auto stored = laneId (6, r.t0, 7);
    stored.vst3Name = "Synth: ";
    withPoint (stored); // data, no row, an empty name

    struct Expect
    {
        juce::String label;
        int code;
        bool automation;
    };
    std::vector<Expect> got;
    for (const auto& c : r.panel->getQuickAddChips())
        got.push_back ({ c.label, c.code, c.isAutomationLane });
    // The video row has no points: no chip.
    const std::vector<std::pair<juce::String, int>> expected { { "Room Size", 1000 }, { "Tens", 1001 }, { "Decay", 1002 },
                                                               { "Mod", 1 },         { "Expr", 11 },   { "Sustain", 64 },
                                                               { "Cutoff", 74 },     { "P7", -1000 } };
    // The sizes must match before the loop indexes both lists. A folded row's code is 1000 plus
    // its index, a suggestion's is its controller number, and the stored lane without a row has
    // -1000. Labels drop the part up to the colon: "FX1 Verb: Room Size" gives "Room Size".
    // "Synth: " leaves nothing, so sub-parameter 7 gives "P7".
    ASSERT_EQ (got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ (got[i].label, expected[i].first) << i;
        EXPECT_EQ (got[i].code, expected[i].second) << i;
    }
    EXPECT_TRUE (got.back().automation);

    // The stored lane's chip adds its row, unfolded.
    auto chips = r.panel->getQuickAddChips();
    // The row lies below the expanded lanes, so their height is passed as its top. It has to be
    // the current height, or the click would miss the chip.
    auto places = r.panel->layoutQuickAddChips (chips, r.panel->getExpandedLanesHeight());
    r.panel->handleQuickAddClick (places[chips.size() - 1].getCentre().roundToInt());
    EXPECT_TRUE (r.panel->vst3Lanes.back().sameLaneAs (stored));
    EXPECT_TRUE (r.panel->isVST3LaneExpanded ((int) r.panel->vst3Lanes.size() - 1));

    // No track: the "BPM" chip until the tempo row exists.
    r.panel->currentTrackId = -1;
    chips = r.panel->getQuickAddChips();
    ASSERT_FALSE (chips.empty());
    EXPECT_EQ (chips[0].label, "BPM");
    places = r.panel->layoutQuickAddChips (chips, r.panel->getExpandedLanesHeight());
    r.panel->handleQuickAddClick (places[0].getCentre().roundToInt());
    // The tempo row belongs to no track, hence -1 as its track. The click must have added it
    // before the loop can show that the chip is gone.
    ASSERT_TRUE (sameLane (r.panel->vst3Lanes.back(), 3, 0, -1, -1));
    for (const auto& c : r.panel->getQuickAddChips())
        EXPECT_NE (c.label, "BPM");
}

// The name has 40 characters. The chip cuts it to 32 and leaves out "Synth: ", while the row made
// from the chip keeps both the prefix and the full name.
TEST (QuickAddChips, TheLastAdjustedChipNamesTheParameterOnly)
{
    MenuRig r;
    const juce::String longName = juce::String::repeatedString ("y", 40);
    installNamedInstrument (*r.p, 0, "Synth", juce::StringArray { "Cutoff", longName });
    r.p->getRecording().setLastTouchedParam ({ 6, 1, r.t0, -1, true }, {});
    auto chips = r.panel->getQuickAddChips();
    // The last adjusted chip is found by its code, -100, as its label is what is under test. The
    // iterator points into chips, so that vector must stay unchanged until the click below has
    // used it.
    const auto last = std::find_if (chips.begin(), chips.end(), [] (const auto& c) { return c.code == -100; });
    ASSERT_NE (last, chips.end());
    EXPECT_EQ (last->label, longName.substring (0, 32));

    const auto places = r.panel->layoutQuickAddChips (chips, r.panel->getExpandedLanesHeight());
    r.panel->handleQuickAddClick (places[(std::size_t) (last - chips.begin())].getCentre().roundToInt());
    EXPECT_TRUE (sameLane (r.panel->vst3Lanes.back(), 6, 1, r.t0, -1));
    EXPECT_EQ (r.panel->vst3Lanes.back().vst3Name, "Synth: " + longName);
    // Its row exists now: no chip. A parameter past the list gives none either.
    for (const auto& c : r.panel->getQuickAddChips())
        EXPECT_NE (c.code, -100);
    // The instrument names two parameters, 0 and 1, so index 9 has no name to show.
    r.p->getRecording().setLastTouchedParam ({ 6, 9, r.t0, -1, true }, {});
    for (const auto& c : r.panel->getQuickAddChips())
        EXPECT_NE (c.code, -100);
}

TEST (QuickAddChips, TheRowWrapsChipsAndTheAddButton)
{
    struct Case
    {
        const char* what;
        std::vector<int> widths;
        int panelWidth, height;
    };
    // Heights are rows of 20 px. At 110 px two 40 px chips and the button share a row; one pixel
    // less pushes the second chip down, giving 40. Five such chips in 100 px take five rows, and
    // the button still fits beside the last one, or the height would be 120.
    const Case cases[] = {
        { "no chips: one row", {}, 300, 20 },
        { "five 40 px chips in 100 px: one per row", { 40, 40, 40, 40, 40 }, 100, 100 },
        { "two fit with the button", { 40, 40 }, 110, 20 },
        { "the second needs room for the button", { 40, 40 }, 109, 40 },
        { "the button wraps alone", { 60 }, 80, 40 },
        { "zero width counts as 800", { 300, 300 }, 0, 20 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MidiCCLanePanel::getChipRowHeight (c.widths, c.panelWidth), c.height) << c.what;

    // The panel's own row follows its chips and width.
    MenuRig r;
    r.panel->setSize (1000, 400);
    EXPECT_EQ (r.panel->getAddButtonHeight(), 20);
    r.panel->setSize (60, 400);
    EXPECT_EQ (r.panel->getAddButtonHeight(), 100); // four chips, then the button on its own row
    // The row's height is part of the panel's, so a narrower panel asks for more height: here 80
    // px more than with a single row.
    EXPECT_EQ (r.panel->getDesiredHeight(), r.panel->getExpandedLanesHeight() + 100);
}

TEST (QuickAddChips, SuggestionChipsAddTheirLanes)
{
    MenuRig r;
    r.panel->setSize (1000, 400);
    r.setSynth (0, Sonvale::SynthType::Utau);
    // Chips and places are computed afresh for each click, because the click before has changed
    // the row. The lambda returns as soon as it has clicked, so FAIL is reached only when no chip
    // has the label. It has to return void, since FAIL expands to a return without a value.
    const auto click = [&] (const juce::String& label) {
        const auto chips = r.panel->getQuickAddChips();
        const auto places = r.panel->layoutQuickAddChips (chips, r.panel->getExpandedLanesHeight());
        for (std::size_t i = 0; i < chips.size(); ++i)
            if (chips[i].label == label)
                return r.panel->handleQuickAddClick (places[i].getCentre().roundToInt());
        FAIL() << "no chip " << label;
    };
    click ("Brth");
    ASSERT_EQ (r.panel->vst3Lanes.size(), 1u);
    EXPECT_TRUE (sameLane (r.panel->vst3Lanes[0], 5, 1, r.t0, -1));
    click ("Sustain");
    // The two chips end in different places: "Brth" adds a row to the panel's vst3Lanes, while
    // "Sustain" makes controller 64 visible in the track's settings.
    EXPECT_EQ (r.p->getTrackSettings().getVisibleCCLanes (r.t0), (std::vector<int> { 64 }));
}

TEST (AddLaneMenu, DismissedUnknownAndStaleIdsDoNothing)
{
    MenuRig r;
    Sonvale::Clip clip;
    clip.id = 2;
    clip.kind = Sonvale::Clip::kindVideo;
    r.p->getTrackSettings().getTracksForEdit()[0].clips.push_back (clip);
    r.items();
    // 0 is what a JUCE menu gives when it is dismissed. 60000 + 9 lies one past the clip's last
    // entry, so it tests the exact end of that range.
    for (int id : { 0, 1500, 4999, 60000 + 9, 60000 + 999, 123456 })
        r.panel->handleAddLaneMenuResult (id);
    EXPECT_TRUE (r.panel->vst3Lanes.empty());
    EXPECT_TRUE (r.p->getTrackSettings().getVisibleCCLanes (r.t0).empty());
    // The store is checked too, so that a refused id does not leave an empty lane behind without a
    // row to show it.
    EXPECT_TRUE (r.p->getRecording().getAutomationStore().lanes.empty());
    // The clip's last entry (60000 + 8) is still valid.
    r.panel->handleAddLaneMenuResult (60000 + 8);
    ASSERT_EQ (r.panel->vst3Lanes.size(), 1u);
    EXPECT_EQ (r.panel->vst3Lanes[0].vst3Name, "Clip 2: Crop Bottom");
}
