// The add-lane menu, walked as built: its items per context (no track, a
// singing track, a hosted instrument with long and empty parameter names,
// twelve hosted effects whose ids would collide, video clips, the last
// adjusted parameter) and what choosing each adds; the quick-add chips, their
// labels and the row's wrapping; the "Add CC Lane" dialog's reading.

#include "LanesRig.h"

#include "effects/EffectChain.h"
#include "model/Clip.h"
#include "model/MidiCCAutomation.h"
#include "model/Track.h"
#include "processor/PluginHosting.h"
#include "processor/TrackEffectChains.h"
#include "support/NullProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

using lanestest::LanesRig;
using lanestest::laneId;

namespace
{
struct NamedParam final : juce::AudioPluginInstance::HostedParameter
{
    explicit NamedParam (juce::String n, int i) : name (std::move (n)), id ("p" + juce::String (i)) {}
    float getValue() const override { return 0.5f; }
    void setValue (float) override {}
    float getDefaultValue() const override { return 0.5f; }
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }
    juce::String getParameterID() const override { return id; }
    juce::String name, id;
};

// A hosted plug-in with the given name and parameter names.
class NamedPlugin final : public zibrotest::NullProcessor<juce::AudioPluginInstance>
{
public:
    NamedPlugin (juce::String pluginName, const juce::StringArray& params) : name (std::move (pluginName))
    {
        for (int i = 0; i < params.size(); ++i)
            addHostedParameter (std::make_unique<NamedParam> (params[i], i));
    }
    const juce::String getName() const override { return name; }
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = name; }
    juce::String name;
};

struct Item
{
    juce::String path; // submenu names joined by " > ", then the item's text
    int id = 0;
    bool enabled = true;
};

void collect (const juce::PopupMenu& menu, const juce::String& prefix, std::vector<Item>& out)
{
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            continue;
        if (item.subMenu != nullptr)
            collect (*item.subMenu, prefix + item.text + " > ", out);
        else
            out.push_back ({ prefix + item.text, item.itemID, item.isEnabled });
    }
}

struct MenuRig : LanesRig
{
    int t0 = 0;
    MenuRig()
    {
        t0 = trackId (0);
        panel->currentTrackId = t0;
    }

    std::vector<Item> items()
    {
        std::vector<Item> out;
        collect (panel->buildAddLaneMenu(), {}, out);
        return out;
    }

    const Item* find (const std::vector<Item>& all, const juce::String& path)
    {
        for (const auto& i : all)
            if (i.path == path)
                return &i;
        return nullptr;
    }

    // Builds the menu, then chooses the item at that path; false when there is none.
    bool choose (const juce::String& path)
    {
        const auto all = items();
        const auto* item = find (all, path);
        if (item == nullptr)
            return false;
        panel->handleAddLaneMenuResult (item->id);
        return true;
    }

    juce::StringArray paths (const juce::String& prefix)
    {
        juce::StringArray out;
        for (const auto& i : items())
            if (i.path.startsWith (prefix))
                out.add (i.path.substring (prefix.length()));
        return out;
    }

    std::vector<juce::String> chipLabels()
    {
        std::vector<juce::String> out;
        for (const auto& c : panel->getQuickAddChips())
            out.push_back (c.label);
        return out;
    }

    void setSynth (int position, Sonvale::SynthType type)
    {
        p->getTrackSettings().getTracksForEdit()[(std::size_t) position].synthType = type;
    }

    void addHostedEffects (int trackId, int count)
    {
        auto* chain = p->getTrackEffectChains().getEffectChain (trackId);
        for (int e = 0; e < count; ++e)
            chain->addVST3Effect (std::make_unique<NamedPlugin> ("Fx" + juce::String (e), juce::StringArray { "Gain", "Tone" }),
                                  "fixture." + juce::String (e), "Fx" + juce::String (e), "Zibro", {});
    }
};

bool sameLane (const Automation::LaneId& a, int type, int sub, int track, int effect)
{
    return a.type == type && a.subParam == sub && a.trackId == track && a.effectIndex == effect;
}
} // namespace

TEST (AddLaneMenu, TheTracklessMenuStartsWithTempoAndOffersNothingPerTrack)
{
    MenuRig r;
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
    EXPECT_TRUE (sameLane (r.panel->vst3Lanes[0], 3, 0, -1, -1));

    // A track has no tempo item but its own parameters.
    r.panel->currentTrackId = r.t0;
    EXPECT_EQ (r.find (r.items(), "BPM Automation"), nullptr);
    EXPECT_EQ (r.paths ("Track Parameters > "), juce::StringArray ({ "Volume", "Attack", "Decay", "Sustain", "Release" }));
    ASSERT_TRUE (r.choose ("Track Parameters > Release"));
    EXPECT_TRUE (sameLane (r.panel->vst3Lanes.back(), 7, 4, r.t0, -1));
    ASSERT_TRUE (r.choose ("Track Parameters > Volume"));
    EXPECT_TRUE (sameLane (r.panel->vst3Lanes.back(), 0, 0, r.t0, -1));
}

TEST (AddLaneMenu, ControllersShownAreDisabledAndHiddenOnesWithDataAreListed)
{
    MenuRig r;
    r.panel->addLane (1);
    r.setPoints (r.t0, 20, { { 0.0f, 0.0f }, { 1.0f, 0.5f }, { 2.0f, 1.0f } });
    r.setPoints (r.t0, 7, { { 0.0f, 1.0f } });
    const auto all = r.items();
    ASSERT_NE (r.find (all, "Common CCs > Mod Wheel (CC1)"), nullptr);
    EXPECT_FALSE (r.find (all, "Common CCs > Mod Wheel (CC1)")->enabled);
    EXPECT_TRUE (r.find (all, "Common CCs > Volume (CC7)")->enabled);
    EXPECT_NE (r.find (all, "CC20 (3 pts)"), nullptr);
    EXPECT_NE (r.find (all, "Volume (CC7) (1 pts)"), nullptr);
    ASSERT_TRUE (r.choose ("CC20 (3 pts)"));
    EXPECT_EQ (r.p->getTrackSettings().getVisibleCCLanes (r.t0), (std::vector<int> { 1, 20 }));
    ASSERT_TRUE (r.choose ("Common CCs > Cutoff (CC74)"));
    EXPECT_EQ (r.p->getTrackSettings().getVisibleCCLanes (r.t0).back(), 74);
}

TEST (AddLaneMenu, SingingTracksListTheirEnginesExpressionsInOrder)
{
    struct Case
    {
        Sonvale::SynthType synth;
        const char* submenu;
        juce::StringArray names;
        int laneType;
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
        MenuRig r;
        r.setSynth (0, c.synth);
        EXPECT_EQ (r.paths (c.submenu), c.names);
        ASSERT_TRUE (r.choose (juce::String (c.submenu) + "Dynamics"));
        EXPECT_TRUE (sameLane (r.panel->vst3Lanes.back(), c.laneType, 7, r.t0, -1));
        // Its chip is gone, the others stay.
        for (const auto& chip : r.panel->getQuickAddChips())
            EXPECT_NE (chip.code, -200 - 7);
        EXPECT_EQ (r.panel->getQuickAddChips().back().label, c.lastChip);
    }
    MenuRig plain;
    EXPECT_TRUE (plain.paths ("DiffSinger").isEmpty());
}

TEST (AddLaneMenu, AHostedInstrumentsParametersAreNamedAndAddedByIndex)
{
    MenuRig r;
    const juce::String longName = juce::String::repeatedString ("x", 70);
    r.p->getPluginHosting().installVST3Instrument (0, std::make_unique<NamedPlugin> ("Synth", juce::StringArray { "Cutoff", "", longName }));
    ASSERT_NE (r.p->getPluginHosting().getVST3Instrument (r.t0), nullptr);
    EXPECT_EQ (r.paths ("Synth Parameters > "), (juce::StringArray { "Cutoff", "Param 1", longName.substring (0, 64) }));
    ASSERT_TRUE (r.choose ("Synth Parameters > Cutoff"));
    EXPECT_TRUE (sameLane (r.panel->vst3Lanes.back(), 6, 0, r.t0, -1));
    EXPECT_EQ (r.panel->vst3Lanes.back().vst3Name, "Synth: Cutoff");
    ASSERT_TRUE (r.choose ("Synth Parameters > " + longName.substring (0, 64)));
    EXPECT_EQ (r.panel->vst3Lanes.back().vst3Name, "Synth: " + longName.substring (0, 64));
    EXPECT_EQ (r.panel->getVST3LaneLabel ((int) r.panel->vst3Lanes.size() - 1), longName.substring (0, 64));
}

TEST (AddLaneMenu, TwelveHostedEffectsKeepTheirOwnItemsWhateverTheIdRanges)
{
    MenuRig r;
    r.setSynth (0, Sonvale::SynthType::DiffSinger); // its expressions sit at 20000, where FX11 would
    r.addHostedEffects (r.t0, 12);
    const auto all = r.items();
    std::set<int> ids;
    for (const auto& i : all)
        EXPECT_TRUE (ids.insert (i.id).second || i.path.startsWith ("Common CCs")) << i.path;
    for (int e = 0; e < 12; ++e)
        EXPECT_NE (r.find (all, "FX" + juce::String (e + 1) + " Fx" + juce::String (e) + " Parameters > Tone"), nullptr) << e;

    struct Case
    {
        const char* path;
        int type, sub, effect;
        const char* name;
    };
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

TEST (AddLaneMenu, VideoClipParametersAndTheirNewLanesDefaults)
{
    MenuRig r;
    Sonvale::Clip clip;
    clip.id = 3;
    clip.kind = Sonvale::Clip::kindVideo;
    clip.trackId = r.t0;
    clip.videoParams.effects[1].type = 6; // Blur, one parameter
    clip.videoParams.effects[2].type = 99; // no effect
    r.p->getTrackSettings().getTracksForEdit()[0].clips.push_back (clip);
    EXPECT_EQ (r.paths ("Video > Clip 3 > "),
               juce::StringArray ({ "Opacity", "Scale", "Position X", "Position Y", "Rotation", "Crop Left", "Crop Right",
                                    "Crop Top", "Crop Bottom", "FX2 Blur Blur Radius" }));
    ASSERT_TRUE (r.choose ("Video > Clip 3 > Scale"));
    const auto& lane = r.panel->vst3Lanes.back();
    EXPECT_TRUE (sameLane (lane, 9, 1, r.t0, 3));
    EXPECT_EQ (lane.vst3Name, "Clip 3: Scale");
    auto& store = r.p->getRecording().getAutomationStore();
    ASSERT_EQ (store.lanes.size(), 1u);
    EXPECT_FLOAT_EQ (store.lanes[0].defaultValue, 0.1983968f);
    // Chosen again (after removing the row) the stored lane and its edited default stay.
    store.lanes[0].defaultValue = 0.7f;
    r.panel->removeVST3Lane ((int) r.panel->vst3Lanes.size() - 1);
    ASSERT_TRUE (r.choose ("Video > Clip 3 > Scale"));
    EXPECT_EQ (store.lanes.size(), 1u);
    EXPECT_FLOAT_EQ (store.lanes[0].defaultValue, 0.7f);
    ASSERT_TRUE (r.choose ("Video > Clip 3 > FX2 Blur Blur Radius"));
    EXPECT_EQ (r.panel->vst3Lanes.back().vst3Name, "Clip 3: FX2 Blur Blur Radius");
    EXPECT_TRUE (sameLane (r.panel->vst3Lanes.back(), 9, 2100, r.t0, 3));

    struct Default
    {
        int id, effectType;
        float value;
    };
    for (const auto& d : { Default { 1, -1, 0.1983968f }, Default { 2, -1, 0.5f }, Default { 5, -1, 0.0f },
                           Default { 8, -1, 0.0f }, Default { 1001, -1, 1.0f }, Default { 3001, -1, 1.0f },
                           Default { 1103, -1, 0.4f }, Default { 1104, -1, 0.4f }, Default { 1105, -1, 0.1f },
                           Default { 2399, -1, 1.0f }, Default { 2000, 25, 0.92f / 0.999f },
                           Default { 2001, 6, 0.5f }, Default { 2000, 40, 0.5f }, Default { 9, -1, 0.5f } })
        EXPECT_FLOAT_EQ (MidiCCLanePanel::getVideoLaneDefaultValue (d.id, d.effectType), d.value) << d.id << " " << d.effectType;
}

TEST (AddLaneMenu, TheLastAdjustedParameterIsOfferedOnItsTrackAsTheMenuSawIt)
{
    MenuRig r;
    r.addHostedEffects (r.t0, 2);
    r.p->getRecording().setLastTouchedParam ({ 6, 1, r.t0, 1, true }, {});
    ASSERT_TRUE (r.choose ("Last Adjusted: FX2 Fx1: Tone"));
    EXPECT_TRUE (sameLane (r.panel->vst3Lanes.back(), 6, 1, r.t0, 1));
    EXPECT_EQ (r.panel->vst3Lanes.back().vst3Name, "FX2 Fx1: Tone");

    // A parameter that is not a hosted one goes by the name its control gave.
    r.p->getRecording().setLastTouchedParam ({ 9, 1, r.t0, 4, true }, "Clip 4: Scale");
    const auto all = r.items();
    const auto* item = r.find (all, "Last Adjusted: Clip 4: Scale");
    ASSERT_NE (item, nullptr);
    r.p->getRecording().setLastTouchedParam ({ 0, 0, r.t0, -1, true }, "Volume"); // after the menu was built
    r.panel->handleAddLaneMenuResult (item->id);
    EXPECT_TRUE (sameLane (r.panel->vst3Lanes.back(), 9, 1, r.t0, 4));
    EXPECT_EQ (r.panel->vst3Lanes.back().vst3Name, "Clip 4: Scale");

    // Another track's parameter is not offered.
    r.p->getRecording().setLastTouchedParam ({ 6, 0, r.trackId (1), -1, true }, {});
    for (const auto& i : r.items())
        EXPECT_FALSE (i.path.startsWith ("Last Adjusted")) << i.path;
}

TEST (AddLaneMenu, TheAddCCLaneDialogReadsANumberClampedToTheControllerRange)
{
    struct Case
    {
        const char* text;
        int result, expected; // -1: nothing added
    };
    for (const auto& c : { Case { "abc", 1, 0 }, Case { "300", 1, 127 }, Case { "-5", 1, 0 }, Case { "21", 1, 21 },
                           Case { "21", 0, -1 } })
    {
        SCOPED_TRACE (c.text);
        MenuRig r;
        r.panel->applyAddCCLaneDialog (c.result, c.text);
        const auto& visible = r.p->getTrackSettings().getVisibleCCLanes (r.t0);
        if (c.expected < 0)
            EXPECT_TRUE (visible.empty());
        else
            EXPECT_EQ (visible, (std::vector<int> { c.expected }));
    }
}

TEST (QuickAddChips, ChipsForFoldedHiddenAndSuggestedLanes)
{
    MenuRig r;
    using Labels = std::vector<juce::String>;
    // Nothing shown: velocity unfolded, the four suggestions.
    EXPECT_EQ (r.chipLabels(), (Labels { "Mod", "Expr", "Sustain", "Cutoff" }));

    // CC 1 shown and unfolded: no "Mod" chip; folded: an existing one.
    r.panel->addLane (1);
    EXPECT_EQ (r.chipLabels(), (Labels { "Expr", "Sustain", "Cutoff" }));
    r.setPoints (r.t0, 1, { { 0.0f, 0.0f }, { 2.0f, 0.6f } });
    r.panel->closeOrCollapseLane (1);
    auto chips = r.panel->getQuickAddChips();
    ASSERT_FALSE (chips.empty());
    EXPECT_EQ (chips[0].label, "Mod");
    EXPECT_TRUE (chips[0].existing);

    // A hidden CC 20 with three points gives an existing chip; CC 7 holding only its default anchor none.
    r.setPoints (r.t0, 20, { { 0.0f, 0.0f }, { 1.0f, 0.5f }, { 2.0f, 1.0f } });
    r.setPoints (r.t0, 7, { { 0.0f, 1.0f } });
    EXPECT_EQ (r.chipLabels(), (Labels { "Mod", "CC20", "Expr", "Sustain", "Cutoff" }));

    // A folded CC 7 lane: "Volume (CC7)" is too long for a chip.
    r.panel->addLane (7);
    r.panel->ccLaneExpanded[7] = false;
    r.panel->velocityExpanded = false;
    r.panel->velocityLaneMode = 2;
    EXPECT_EQ (r.chipLabels(), (Labels { "Expr", "Mod", "CC7", "CC20", "Expr", "Sustain", "Cutoff" }));
    EXPECT_EQ (r.panel->getQuickAddChips()[0].code, -1);

    // Clicking the folded CC 1 chip unfolds its lane.
    const auto places = r.panel->layoutQuickAddChips (r.panel->getQuickAddChips(), r.panel->getExpandedLanesHeight());
    r.panel->handleQuickAddClick (places[1].getCentre().roundToInt());
    EXPECT_TRUE (r.panel->isLaneExpanded (1));
}

TEST (QuickAddChips, AutomationChipsLabelsAndTheTempoChip)
{
    MenuRig r;
    auto& store = r.p->getRecording().getAutomationStore();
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
    ASSERT_EQ (got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ (got[i].label, expected[i].first) << i;
        EXPECT_EQ (got[i].code, expected[i].second) << i;
    }
    EXPECT_TRUE (got.back().automation);

    // The stored lane's chip adds its row, unfolded.
    auto chips = r.panel->getQuickAddChips();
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
    ASSERT_TRUE (sameLane (r.panel->vst3Lanes.back(), 3, 0, -1, -1));
    for (const auto& c : r.panel->getQuickAddChips())
        EXPECT_NE (c.label, "BPM");
}

TEST (QuickAddChips, TheLastAdjustedChipNamesTheParameterOnly)
{
    MenuRig r;
    const juce::String longName = juce::String::repeatedString ("y", 40);
    r.p->getPluginHosting().installVST3Instrument (0, std::make_unique<NamedPlugin> ("Synth", juce::StringArray { "Cutoff", longName }));
    r.p->getRecording().setLastTouchedParam ({ 6, 1, r.t0, -1, true }, {});
    auto chips = r.panel->getQuickAddChips();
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
    EXPECT_EQ (r.panel->getDesiredHeight(), r.panel->getExpandedLanesHeight() + 100);
}

TEST (QuickAddChips, SuggestionChipsAddTheirLanes)
{
    MenuRig r;
    r.panel->setSize (1000, 400);
    r.setSynth (0, Sonvale::SynthType::Utau);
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
    for (int id : { 0, 1500, 4999, 60000 + 9, 60000 + 999, 123456 })
        r.panel->handleAddLaneMenuResult (id);
    EXPECT_TRUE (r.panel->vst3Lanes.empty());
    EXPECT_TRUE (r.p->getTrackSettings().getVisibleCCLanes (r.t0).empty());
    EXPECT_TRUE (r.p->getRecording().getAutomationStore().lanes.empty());
    // The clip's last entry (60000 + 8) is still valid.
    r.panel->handleAddLaneMenuResult (60000 + 8);
    ASSERT_EQ (r.panel->vst3Lanes.size(), 1u);
    EXPECT_EQ (r.panel->vst3Lanes[0].vst3Name, "Clip 2: Crop Bottom");
}
