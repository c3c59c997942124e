/*
 * Checks how settings, automation and the session graph are written to a state document and read
 * back, including missing, out-of-range and malformed values. A fake session keeps each part in a
 * plain field: saving copies the fields out through its getters, restoring puts values back
 * through its apply methods and accessors, and the tests compare the fields. Some tests save one
 * session and load the document into a second; others restore hand-written elements through a
 * helper that wraps them in a document. Several restores often run on the same session, so
 * settings carry over from one to the next and their order matters.
 */
#include "FakeSession.h"

#include "graph/GraphXml.h"
#include "state/SettingsElements.h"
#include "state/StateSerializer.h"
#include "state/TrackChildren.h"

#include <gtest/gtest.h>

using namespace zibrotest;
using namespace zibro::state;

namespace
{
// A fake session that holds every settings, automation and graph part.
struct SettingsSession : FakeSession
{
    EditorSettings editor;
    LoopSectionSettings loop;
    MidiCCAssignments midiCC;
    std::vector<Sonvale::IntervalRatio> intervals, subIntervals;
    ContextMenuSettings menu;
    AuxPianoRollSettings aux;
    ThemeChoice currentTheme;
    // Holds the choice exactly as the restore handed it over, reset flag included. It stays empty
    // until themeRestored is called, so a test can tell that the call took place.
    std::optional<ThemeChoice> restoredTheme;
    BridgePorts bridge;
    // Starts at 0, which differs from the values the tests expect after a restore (128 and 27).
    int maxHarmonics = 0;
    Automation::AutomationStore lanes;
    std::vector<Sonvale::AutomationClip> master;
    // Indexed by track position, not by track id, as is visible below. setTracks keeps both as
    // long as the track list.
    std::vector<MidiCC::TrackCCAutomation> cc;
    std::vector<std::vector<int>> visible;
    // Index 0 is the main panel and index 1 the aux panel.
    LanePanelState panels[2];
    Sonvale::grid::GraphDoc graph;
    // Counts the calls, so that a test can see whether a restore changed the graph and had it
    // compiled again.
    int graphRecompiles = 0;
    std::map<std::pair<int, int>, int> effectIds; // (chain track id, index) -> id

    // Replaces the tracks and gives each one empty controller lanes and an empty visible list.
    // Call it before restoring controller automation, because withTrackCCAutomation looks entries
    // up by position.
    void setTracks (std::initializer_list<int> ids)
    {
        trackList.clear();
        for (const int id : ids)
        {
            trackList.emplace_back (id);
        }
        cc.assign (trackList.size(), {});
        visible.assign (trackList.size(), {});
    }

    // Empties lanes, clips, panels and the graph but leaves the settings fields alone. That is why
    // a setting from one restore is still there after the next when the document has no element
    // for it.
    void clearForFullRestore() override
    {
        FakeSession::clearForFullRestore();
        lanes.lanes.clear();
        master.clear();
        // Only the contents of each entry go. The entries stay, so track positions remain valid
        // indexes while the document is read.
        for (auto& c : cc)
            c.lanes.clear();
        for (auto& v : visible)
            v.clear();
        panels[0] = panels[1] = {};
        graph = {};
    }

    bool editorSettings (EditorSettings& o) override { o = editor; return true; }
    void applyEditorSettings (const EditorSettings& s) override { editor = s; }
    bool loopSection (LoopSectionSettings& o) override { o = loop; return true; }
    void applyLoopSection (const LoopSectionSettings& s) override { loop = s; }
    bool midiCCAssignments (MidiCCAssignments& o) override { o = midiCC; return true; }
    void applyMidiCCAssignments (const MidiCCAssignments& s) override { midiCC = s; }
    bool customIntervals (bool sub, std::vector<Sonvale::IntervalRatio>& o) override { o = sub ? subIntervals : intervals; return true; }
    void applyCustomIntervals (bool sub, std::vector<Sonvale::IntervalRatio> l) override { (sub ? subIntervals : intervals) = l; }
    bool contextMenu (ContextMenuSettings& o) override { o = menu; return true; }
    void applyContextMenu (const ContextMenuSettings& s) override { menu = s; }
    bool auxPianoRoll (AuxPianoRollSettings& o) override { o = aux; return true; }
    void applyAuxPianoRoll (const AuxPianoRollSettings& s) override { aux = s; }
    bool theme (ThemeChoice& o) override { o = currentTheme; return true; }
    // Records the choice untouched, then updates the current theme. A reset puts a default
    // ThemeChoice there instead of the values that came with it.
    void themeRestored (const ThemeChoice& c) override
    {
        restoredTheme = c;
        currentTheme = c.resetToDefault ? ThemeChoice {} : c;
    }
    bool bridgePorts (BridgePorts& o) override { o = bridge; return true; }
    void applyBridgePorts (const BridgePorts& s) override { bridge = s; }
    void applyMaxHarmonics (int v) override { maxHarmonics = v; }
    Automation::AutomationStore* automationLanes() override { return &lanes; }
    std::vector<Sonvale::AutomationClip>* masterAutomationClips() override { return &master; }
    bool holdsCCAutomation() override { return true; }
    void withTrackCCAutomation (std::size_t position,
                                const std::function<void (MidiCC::TrackCCAutomation&, std::vector<int>&)>& use) override
    {
        check();
        // at() throws for a position without an entry, so a session whose setTracks call was
        // forgotten fails here instead of reading past the end.
        use (cc.at (position), visible.at (position));
    }
    // The flag picks the panel: true is the aux panel, index 1.
    bool lanePanel (bool a, LanePanelState& o) override { o = panels[a ? 1 : 0]; return true; }
    void applyLanePanel (bool a, const LanePanelState& s) override { panels[a ? 1 : 0] = s; }
    Sonvale::grid::GraphDoc* sessionGraph() override { return &graph; }
    void restoreSessionGraph (const juce::XmlElement& e) override { graph = Sonvale::grid::fromXml (e); }
    void recompileSessionGraph() override { ++graphRecompiles; }
    // Returns -1 for a pair that is not in the map. find is used because operator[] would add the
    // pair with id 0, which would then pass for a real effect.
    int chainEffectId (int trackId, int index) override
    {
        const auto it = effectIds.find ({ trackId, index });
        return it != effectIds.end() ? it->second : -1;
    }
};

// The context goes in as the saveContext attribute, which is how a test makes the same elements
// load as a preset.
std::unique_ptr<juce::XmlElement> document (const juce::String& children, const char* context = "duplicate")
{
    return xml (juce::String ("<SonvaleState stateVersion=\"1\" saveContext=\"") + context + "\">" + children
                + "</SonvaleState>");
}

// Passes Unspecified as the caller's context, so the document's own saveContext decides. A failed
// assertion leaves only this helper, and the calling test goes on.
void restore (SettingsSession& s, const juce::String& children, const char* context = "duplicate")
{
    ASSERT_EQ (StateSerializer::restoreDocument (s, *document (children, context), StateSaveContext::Unspecified),
               StateSerializer::LoadOutcome::restored);
}

// Gives the first direct child with the tag, or null. Of two LanePanelUIState elements it
// therefore finds the main panel's.
const juce::XmlElement* child (const juce::XmlElement& root, const char* tag) { return root.getChildByName (tag); }

// Builds a clip that leaves loopStartBeat at its default and sets the rest, so a test can check
// both written and omitted attributes.
Sonvale::AutomationClip sampleClip (int id, int trackId)
{
    Sonvale::AutomationClip c;
    c.id = id;
    c.trackId = trackId;
    c.name = "Sweep";
    c.startBeat = 4.0f;
    c.lengthBeats = 8.0f;
    c.loopCount = 3;
    c.loopLengthBeats = 2.0f;
    c.ccAutomation = { { 74, 0.5f, 100 }, { 1, 1.0f, 5 } };
    Sonvale::AutomationClipPoint pt;
    pt.laneId = { 6, 2, trackId, 1, "Cutoff" };
    pt.beat = 1.5f;
    pt.value = 0.25f;
    pt.tension = 0.3f;
    // Both points start as the same copy. The first keeps its tension and a default sCurve; the
    // second gets sCurve -0.5 and no tension, so each shape value is set on one point and not on
    // the other.
    c.points = { pt, pt };
    c.points[1].beat = 3.0f;
    c.points[1].tension = 0.0f;
    c.points[1].sCurve = -0.5f;
    return c;
}

// Compares floats exactly, so the written text must bring back the same float and not just one
// close to it. The size assertions come first because the loops index both lists.
void expectSameClips (const std::vector<Sonvale::AutomationClip>& a, const std::vector<Sonvale::AutomationClip>& b)
{
    ASSERT_EQ (a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ (a[i].id, b[i].id);
        EXPECT_EQ (a[i].trackId, b[i].trackId);
        EXPECT_EQ (a[i].name, b[i].name);
        EXPECT_EQ (a[i].startBeat, b[i].startBeat);
        EXPECT_EQ (a[i].lengthBeats, b[i].lengthBeats);
        EXPECT_EQ (a[i].loopCount, b[i].loopCount);
        EXPECT_EQ (a[i].loopStartBeat, b[i].loopStartBeat);
        EXPECT_EQ (a[i].loopLengthBeats, b[i].loopLengthBeats);
        ASSERT_EQ (a[i].ccAutomation.size(), b[i].ccAutomation.size());
        for (std::size_t j = 0; j < a[i].ccAutomation.size(); ++j)
        {
            EXPECT_EQ (a[i].ccAutomation[j].cc, b[i].ccAutomation[j].cc);
            EXPECT_EQ (a[i].ccAutomation[j].beat, b[i].ccAutomation[j].beat);
            EXPECT_EQ (a[i].ccAutomation[j].value, b[i].ccAutomation[j].value);
        }
        ASSERT_EQ (a[i].points.size(), b[i].points.size());
        for (std::size_t j = 0; j < a[i].points.size(); ++j)
        {
            EXPECT_EQ (a[i].points[j].laneId, b[i].points[j].laneId);
            EXPECT_EQ (a[i].points[j].beat, b[i].points[j].beat);
            EXPECT_EQ (a[i].points[j].value, b[i].points[j].value);
            EXPECT_EQ (a[i].points[j].tension, b[i].points[j].tension);
            EXPECT_EQ (a[i].points[j].sCurve, b[i].points[j].sCurve);
        }
    }
}

// JUCE's String::hashCode written out: h = 31 h + code point, 32-bit wrap.
int referenceHash (const juce::String& text)
{
    // Unsigned because the hash is meant to wrap, and signed overflow is undefined. For "ab" it
    // gives 31 * 97 + 98 = 3105.
    std::uint32_t h = 0;
    // Steps by code point and not by byte, which matters for lane names with characters outside
    // ASCII.
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
        h = 31u * h + (std::uint32_t) t.getAndAdvance();
    return (int) h;
}
} // namespace

TEST (SessionSettingsElements, ClampsDefaultsAndPrecedence)
{
    SettingsSession s;
    // The ids 10 to 12 sit at positions 0 to 2. The aux roll's Track elements below hold
    // positions, so their id 3 is just past the end.
    s.setTracks ({ 10, 11, 12 });
    // A value other than the default, so that keeping the current scale can be told apart from
    // resetting it.
    s.editor.uiScale = 1.5f;
    s.aux.splitRatio = 0.4f;
    // Of the five intervals 3/2 and 9/8 survive. A numerator of 0, a negative denominator and a
    // missing denominator each drop their entry without affecting the others.
    restore (s, "<Editor/><LoopSection enabled=\"1\" startBeat=\"4\" endBeat=\"4\"/><MidiCC/>"
                "<CustomIntervals><Interval num=\"3\" den=\"2\"/><Interval num=\"0\" den=\"5\"/>"
                "<Interval num=\"5\" den=\"-4\"/><Interval num=\"7\"/><Interval num=\"9\" den=\"8\"/></CustomIntervals>"
                "<AuxPianoRoll collapsed=\"1\" splitRatio=\"0.95\"><Track id=\"3\"/><Track id=\"-1\"/></AuxPianoRoll>"
                "<Settings maxHarmonics=\"500\"/><BitwigBridge connected=\"1\"/><ContextMenu linkModeChained=\"1\"/>");
    // Editor: the document's defaults, the scale stays the current one.
    EXPECT_EQ (s.editor.width, 1000);
    EXPECT_EQ (s.editor.height, 650);
    EXPECT_EQ (s.editor.browserPanelWidth, 280);
    EXPECT_EQ (s.editor.uiScale, 1.5f);
    EXPECT_TRUE (s.editor.gridSwingEnabled);
    EXPECT_EQ (s.editor.gridSwingDivision, 4);
    // A loop of no length changes nothing.
    EXPECT_FALSE (s.loop.enabled);
    // Start and end are both 4, so the whole element is ignored, its enabled flag included.
    EXPECT_EQ (s.loop.endBeat, 0.0);
    // An empty MidiCC element sets both controllers to -1.
    EXPECT_EQ (s.midiCC.bpmCC, -1);
    EXPECT_EQ (s.midiCC.harmonicsCC, -1);
    EXPECT_EQ (s.intervals, (std::vector<Sonvale::IntervalRatio> { { 3, 2 }, { 9, 8 } }));
    // Split clamped; no shown track within the list, so not collapsed.
    EXPECT_EQ (s.aux.splitRatio, 0.85f);
    EXPECT_TRUE (s.aux.trackPositions.empty());
    EXPECT_FALSE (s.aux.collapsed);
    // 500 is cut to the upper limit of 128.
    EXPECT_EQ (s.maxHarmonics, 128);
    // The element has no ports, so both take their defaults.
    EXPECT_EQ (s.bridge.receivePort, 8000);
    EXPECT_EQ (s.bridge.sendPort, 8001);
    EXPECT_TRUE (s.menu.linkModeChained);
    // This option is missing from the element and reads as true, while the one that was given is
    // applied.
    EXPECT_TRUE (s.menu.chordPanelCommonOnly);

    restore (s, "<AuxPianoRoll collapsed=\"1\" splitRatio=\"0.1\"><Track id=\"2\"/><Track id=\"0\"/></AuxPianoRoll>"
                "<Settings/><LoopSection enabled=\"1\" startBeat=\"2\" endBeat=\"6\"/>"
                "<Editor gridSwingEnabled=\"0\" browserPanelOpen=\"2\" uiScale=\"2\"/>");
    // 0.1 is raised to 0.15; with the 0.85 above, both ends of the allowed range are covered.
    EXPECT_EQ (s.aux.splitRatio, 0.15f);
    // Positions 2 and 0 both exist among three tracks. With shown tracks in the list the collapsed
    // flag is accepted this time.
    EXPECT_EQ (s.aux.trackPositions, (std::set<int> { 0, 2 }));
    EXPECT_TRUE (s.aux.collapsed);
    // A Settings element without the attribute gives 27. It does not keep the 128 left by the
    // first restore.
    EXPECT_EQ (s.maxHarmonics, 27);
    EXPECT_TRUE (s.loop.enabled);
    EXPECT_EQ (s.loop.startBeat, 2.0);
    EXPECT_FALSE (s.editor.gridSwingEnabled);
    // The attribute is "2", so a flag counts as set for a value other than 1 too.
    EXPECT_TRUE (s.editor.browserPanelOpen);
    EXPECT_EQ (s.editor.uiScale, 2.0f);

    // A preset ignores the editor and the aux roll but applies the rest.
    restore (s, "<Editor width=\"10\"/><AuxPianoRoll splitRatio=\"0.5\"/><MidiCC bpmCC=\"7\"/>", "preset");
    // Still the 1000 from the first restore, where the Editor element had no width; the preset's
    // 10 was not taken.
    EXPECT_EQ (s.editor.width, 1000);
    EXPECT_EQ (s.aux.splitRatio, 0.15f);
    EXPECT_EQ (s.midiCC.bpmCC, 7);
}

TEST (SessionSettingsElements, ThemeFileAndDefaults)
{
    SettingsSession s;
    // The file has to exist on disk, because a theme whose path leads to no file is reset to the
    // default.
    const auto file = juce::File::createTempFile (".json");
    ASSERT_TRUE (file.replaceWithText ("{}"));
    struct Case
    {
        juce::String element;
        bool reset;
        juce::String name;
        float hueAccent;
    };
    // A missing file and a relative path both reset the theme, name included. Without a path the
    // hues are kept, and a missing hueAccent follows hueBase: 30 gives 30, not the 252 of a reset.
    const Case cases[] = {
        { "<Theme path=\"/nowhere/at/all.json\" name=\"Dark\"/>", true, "Default", 252.0f },
        { "<Theme path=\"relative.json\" name=\"Dark\"/>", true, "Default", 252.0f },
        { "<Theme hueBase=\"30\"/>", false, "Default", 30.0f },
        { "<Theme name=\"Mine\" hueBase=\"30\" hueAccent=\"90\" path=\"" + file.getFullPathName() + "\"/>", false, "Mine", 90.0f },
    };
    for (const auto& c : cases)
    {
        // Cleared for each case, or a restore that never reported a theme would pass on the
        // previous case's value.
        s.restoredTheme.reset();
        restore (s, c.element);
        ASSERT_TRUE (s.restoredTheme.has_value()) << c.element;
        EXPECT_EQ (s.restoredTheme->resetToDefault, c.reset) << c.element;
        EXPECT_EQ (s.restoredTheme->name, c.name) << c.element;
        EXPECT_EQ (s.restoredTheme->hueAccent, c.hueAccent) << c.element;
    }
    // Deleted only after the loop, since the last case needs the file in place.
    file.deleteFile();
}

TEST (SessionSettingsElements, SettingsRoundTripInTheirSlots)
{
    SettingsSession a;
    a.setTracks ({ 4, 5 });
    // These values differ from the defaults a restore falls back on (1000 by 650, panel width 280,
    // swing division 4), so an attribute lost on the way would show.
    a.editor = { 1280, 720, 1.25f, true, 300, 0.3f, false, 8, "/samples", "/videos" };
    a.loop = { true, 1.5, 9.25 };
    a.midiCC = { 20, 21 };
    a.intervals = { { 3, 2 }, { 5, 4 } };
    a.subIntervals = { { 7, 4 } };
    a.menu.intervals = false;
    a.menu.autoTuneGroupMode = 2;
    // Position 1 is valid because both sessions have two tracks; with fewer the restore would drop
    // it.
    a.aux = { true, 0.6f, { 1 } };
    a.currentTheme.name = "Forest";
    a.currentTheme.hueBase = 180.0f;
    a.bridge = { true, 9000, 9001 };
    a.signature.reset (4, 4);

    const auto doc = StateSerializer::createDocument (a, StateSaveContext::Duplicate, false);
    const auto* editor = child (*doc, "Editor");
    ASSERT_NE (editor, nullptr);
    // Flags are written as the text 1 or 0.
    EXPECT_EQ (editor->getStringAttribute ("gridSwingEnabled"), "0");
    EXPECT_EQ (child (*doc, "BitwigBridge")->getStringAttribute ("connected"), "1");

    SettingsSession b;
    b.setTracks ({ 4, 5 });
    ASSERT_EQ (StateSerializer::restoreDocument (b, *doc, StateSaveContext::Duplicate), StateSerializer::LoadOutcome::restored);
    EXPECT_EQ (b.editor.width, 1280);
    EXPECT_EQ (b.editor.videoBrowserDefaultPath, "/videos");
    EXPECT_EQ (b.editor.gridSwingAmount, 0.3f);
    EXPECT_EQ (b.editor.gridSwingDivision, 8);
    EXPECT_EQ (b.loop.endBeat, 9.25);
    EXPECT_EQ (b.midiCC.harmonicsCC, 21);
    EXPECT_EQ (b.intervals, a.intervals);
    EXPECT_EQ (b.subIntervals, a.subIntervals);
    EXPECT_FALSE (b.menu.intervals);
    EXPECT_EQ (b.menu.autoTuneGroupMode, 2);
    EXPECT_EQ (b.aux.trackPositions, a.aux.trackPositions);
    EXPECT_EQ (b.aux.splitRatio, 0.6f);
    ASSERT_TRUE (b.restoredTheme.has_value());
    EXPECT_EQ (b.restoredTheme->name, "Forest");
    EXPECT_EQ (b.bridge.sendPort, 9001);
    // The second save is the first one ("connected" is the live state, never read).
    b.bridge.connected = true;
    // Compares the whole text of both saves. The timestamp and the instance id differ between
    // sessions by nature, so they are taken out first.
    EXPECT_EQ (withoutTimestamp (*StateSerializer::createDocument (b, StateSaveContext::Duplicate, false)).replace (b.instance, ""),
               withoutTimestamp (*doc).replace (a.instance, ""));

    // Empty lists and loops of no length are left out; a preset carries no editor.
    a.intervals.clear();
    // The loop is enabled but has no length, which is enough to keep it out of the document.
    a.loop = { true, 4.0, 4.0 };
    const auto preset = StateSerializer::createDocument (a, StateSaveContext::Preset, false);
    // CustomIntervals and LoopSection are missing because they hold nothing; the editor, aux roll
    // and lane panels are missing because this is a preset.
    for (const auto* tag : { "CustomIntervals", "LoopSection", "Editor", "AuxPianoRoll", "LanePanelUIState" })
        EXPECT_EQ (child (*preset, tag), nullptr) << tag;
    // The sub-intervals were not cleared, and a preset does carry them.
    EXPECT_NE (child (*preset, "CustomSubIntervals"), nullptr);
}

TEST (AutomationElements, ExpansionKeysAreJuceStringHashes)
{
    // The key is the hash of type, track id, effect index, sub-parameter and name joined by
    // colons, with node id and port index added for type 10. Here that is "10:2:-1:0:Cutoff:12:3",
    // where -1 and 0 are the defaults of the fields left unset.
    Automation::LaneId graphPort;
    graphPort.type = 10;
    graphPort.trackId = 2;
    graphPort.nodeId = 12;
    graphPort.portIndex = 3;
    graphPort.noteId = 99; // not part of the key
    graphPort.vst3Name = "Cutoff";
    EXPECT_EQ (automationLaneExpansionKey (graphPort), referenceHash ("10:2:-1:0:Cutoff:12:3"));

    Automation::LaneId effect;
    effect.type = 6;
    effect.subParam = 4;
    effect.trackId = 0;
    effect.effectIndex = 1;
    effect.nodeId = 12; // only graph-port lanes carry node and port
    // The literal is split after \x9f because the following "e" is a hex digit and would otherwise
    // be read as part of the escape.
    effect.vst3Name = juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xb6\xc3\x9f" "e \xe2\x99\xaa"));
    EXPECT_EQ (automationLaneExpansionKey (effect), referenceHash (juce::String ("6:0:1:4:") + effect.vst3Name));
    // Persisted values: they must not change between builds.
    EXPECT_EQ (referenceHash ("10:2:-1:0:Cutoff:12:3"), juce::String ("10:2:-1:0:Cutoff:12:3").hashCode());
    // A fixed number on top of the comparison: if the key and the reference hash changed together
    // they would still agree, but keys in saved documents would no longer match.
    EXPECT_EQ (automationLaneExpansionKey (graphPort), 873071690);
}

TEST (AutomationElements, LanePanelsKeysAndDroppedTypes)
{
    SettingsSession a;
    Automation::LaneId volume, graphPort;
    volume.type = 1;
    volume.trackId = 3;
    graphPort.type = 10;
    graphPort.nodeId = 4;
    graphPort.portIndex = 1;
    graphPort.vst3Name = "Depth";
    auto& main = a.panels[0];
    main.velocityExpanded = false;
    main.ccLaneExpanded = { { 74, false }, { 1, true } };
    main.visibleLanes = { volume, graphPort };
    // Position 1 is the graph port lane. The volume lane at position 0 has no entry, which is read
    // as expanded.
    main.laneExpanded = { { 1, false } }; // an older state: keyed by the second lane's position
    a.panels[1].velocityVisible = false;

    const auto doc = StateSerializer::createDocument (a, StateSaveContext::Project, false);
    juce::StringArray panels;
    for (const auto* p : doc->getChildWithTagNameIterator ("LanePanelUIState"))
        panels.add (p->getStringAttribute ("panel"));
    // Both panels are written, the main one first. Other tests rely on this order to find the aux
    // panel.
    EXPECT_EQ (panels, juce::StringArray ({ "main", "aux" }));
    const auto* written = child (*doc, "LanePanelUIState");
    const auto* second = written->getChildByName ("AutomationLane")->getNextElementWithTagName ("AutomationLane");
    // The writer replaces the old position key 1 with the lane's hash, so the collapsed state no
    // longer depends on the order of the lanes.
    EXPECT_EQ (second->getIntAttribute ("key"), automationLaneExpansionKey (graphPort));
    EXPECT_EQ (second->getStringAttribute ("expanded"), "0");
    EXPECT_EQ (second->getIntAttribute ("nodeId"), 4);
    // Node attributes are left out for the volume lane, which is not a graph port.
    EXPECT_FALSE (written->getChildByName ("AutomationLane")->hasAttribute ("nodeId"));

    SettingsSession b;
    ASSERT_EQ (StateSerializer::restoreDocument (b, *doc, StateSaveContext::Project), StateSerializer::LoadOutcome::restored);
    EXPECT_FALSE (b.panels[0].velocityExpanded);
    EXPECT_EQ (b.panels[0].ccLaneExpanded, main.ccLaneExpanded);
    ASSERT_EQ (b.panels[0].visibleLanes.size(), 2u);
    EXPECT_TRUE (b.panels[0].visibleLanes[1].sameLaneAs (graphPort));
    // The restored map is keyed by hashes alone, and the volume lane now has an explicit entry of
    // true.
    EXPECT_EQ (b.panels[0].laneExpanded,
               (std::map<int, bool> { { automationLaneExpansionKey (volume), true }, { automationLaneExpansionKey (graphPort), false } }));
    EXPECT_FALSE (b.panels[1].velocityVisible);

    // A lane type no lane has is dropped with its expansion; a CC outside 0..127 too.
    restore (b, "<LanePanelUIState panel=\"aux\"><AutomationLane type=\"19\" key=\"5\"/><AutomationLane type=\"-1\" key=\"4\"/>"
                "<AutomationLane type=\"2\" subParam=\"7\" key=\"6\" expanded=\"0\"/>"
                "<CCLane cc=\"200\"/><CCLane cc=\"7\"/></LanePanelUIState>");
    // Types 19 and -1 are dropped and type 2 stays.
    ASSERT_EQ (b.panels[1].visibleLanes.size(), 1u);
    EXPECT_EQ (b.panels[1].visibleLanes[0].subParam, 7);
    // The key is taken from the document as it stands and is not computed again from the lane.
    EXPECT_EQ (b.panels[1].laneExpanded, (std::map<int, bool> { { 6, false } }));
    // Controller 200 is dropped. Controller 7 has no expanded attribute and counts as expanded.
    EXPECT_EQ (b.panels[1].ccLaneExpanded, (std::map<int, bool> { { 7, true } }));
    EXPECT_TRUE (b.panels[0].visibleLanes.empty()); // a full restore cleared the main panel
}

TEST (AutomationElements, EveryLaneTypeOfAPanelComesBack)
{
    // Track mute, the reverb lanes and the per-note lanes (velocity, pitch
    // offset, cents, note mute, root note) included; a per-note lane keeps its note.
    SettingsSession a;
    auto& shown = a.panels[1].visibleLanes;
    // 0 to 18 are the lane types a restore accepts; the test above shows 19 and -1 being dropped.
    // A new type has to raise this limit to be covered.
    for (int type = 0; type <= 18; ++type)
    {
        Automation::LaneId lane;
        lane.type = type;
        lane.trackId = 2;
        lane.subParam = type == 2 ? 74 : 0;
        lane.vst3Name = type >= 6 && type <= 10 ? "Drive" : "";
        if (type == 10)
        {
            lane.nodeId = 5;
            lane.portIndex = 1;
        }
        // Types 14 to 18 get the notes 54 to 58, a different one each, so that swapped notes would
        // be noticed.
        if (type >= 14)
            lane.noteId = 40 + type;
        shown.push_back (lane);
        // Even types are expanded and odd ones collapsed, so a state attached to the wrong
        // neighbour would show. The type is part of the key, which keeps otherwise equal lanes
        // apart.
        a.panels[1].laneExpanded[automationLaneExpansionKey (lane)] = type % 2 == 0;
    }

    const auto doc = StateSerializer::createDocument (a, StateSaveContext::Project, false);
    SettingsSession b;
    ASSERT_EQ (StateSerializer::restoreDocument (b, *doc, StateSaveContext::Project), StateSerializer::LoadOutcome::restored);
    const auto& back = b.panels[1].visibleLanes;
    ASSERT_EQ (back.size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i)
    {
        EXPECT_TRUE (back[i].sameLaneAs (shown[i])) << "type " << shown[i].type;
        EXPECT_EQ (back[i].noteId, shown[i].noteId) << "type " << shown[i].type;
        EXPECT_EQ (back[i].vst3Name, shown[i].vst3Name) << "type " << shown[i].type;
    }
    EXPECT_EQ (b.panels[1].laneExpanded, a.panels[1].laneExpanded);
    // The aux panel is the second LanePanelUIState element, so this steps from the first one to
    // the next with that tag.
    const auto auxPanel = [] (const juce::XmlElement& root) {
        return root.getChildByName ("LanePanelUIState")->getNextElementWithTagName ("LanePanelUIState");
    };
    // Comparing text also covers attributes that the field checks above don't look at.
    EXPECT_EQ (auxPanel (*StateSerializer::createDocument (b, StateSaveContext::Project, false))->toString(),
               auxPanel (*doc)->toString());

    // Only per-note lanes carry their note.
    const auto* panel = auxPanel (*doc);
    for (const auto* lane : panel->getChildWithTagNameIterator ("AutomationLane"))
        EXPECT_EQ (lane->hasAttribute ("noteId"), lane->getIntAttribute ("type") >= 14) << lane->getIntAttribute ("type");
}

TEST (AutomationElements, TrackAutomationClipsOnAHandMadeTrackElement)
{
    SettingsSession s;
    Sonvale::Track record (7);
    record.automationClips = { sampleClip (1, 7), sampleClip (2, 7) };
    // The second clip has what the first lacks: a loop start away from the default, and an empty
    // point list.
    record.automationClips[1].loopStartBeat = 0.5f;
    record.automationClips[1].points.clear();

    // The reader and writer are called directly with contexts built here, without a whole document
    // around them.
    WriteContext w { s, StateSaveContext::Project, false };
    ChildSink children;
    writeTrackAutomationClips (children, 0, record, w);
    juce::XmlElement track ("Track");
    // The written children wait in the sink until this call moves them into the element; before it
    // the track has none.
    children.moveInto (track);
    const auto* list = track.getChildByName ("AutomationClips");
    ASSERT_NE (list, nullptr);
    const auto* first = list->getFirstChildElement();
    EXPECT_EQ (first->getTagName(), "AutomationClip");
    // The first clip never set a loop start, and a default value is not written.
    EXPECT_FALSE (first->hasAttribute ("loopStartBeat"));
    juce::StringArray order;
    for (const auto* c : first->getChildIterator())
        order.add (c->getTagName());
    // Controller points come before automation points, whatever the order in which the clip was
    // filled.
    EXPECT_EQ (order, juce::StringArray ({ "CCAutomation", "CCAutomation", "AutomationPoint", "AutomationPoint" }));
    EXPECT_FALSE (first->getChildByName ("AutomationPoint")->hasAttribute ("sCurve"));

    Sonvale::Track restored (7);
    // Filled beforehand with a clip of another id, so the comparison fails if reading adds to the
    // list instead of replacing it.
    restored.automationClips = { sampleClip (9, 7) };
    ReadContext r { s, StateSaveContext::Project };
    readTrackAutomationClips (track, 0, restored, r);
    expectSameClips (restored.automationClips, record.automationClips);

    // Defaults: loop count raised to 1, value 0.5, the owner's track id; other children ignored.
    const auto handMade = xml ("<Track><Clips/><AutomationClips><AutomationClip loopCount=\"0\"><AutomationPoint/><Other/>"
                               "<CCAutomation cc=\"1\"/></AutomationClip><NotAClip/></AutomationClips>"
                               "<AutomationClips><AutomationClip/></AutomationClips></Track>");
    readTrackAutomationClips (*handMade, 0, restored, r);
    // Only the first AutomationClips element is read, since the clip in the second one does not
    // add to the count.
    ASSERT_EQ (restored.automationClips.size(), 1u);
    const auto& clip = restored.automationClips[0];
    EXPECT_EQ (clip.loopCount, 1);
    EXPECT_EQ (clip.trackId, 7);
    ASSERT_EQ (clip.points.size(), 1u);
    EXPECT_EQ (clip.points[0].value, 0.5f);
    // A point without a track id takes the track's own, 7, while a missing effect index becomes
    // -1.
    EXPECT_EQ (clip.points[0].laneId.trackId, 7);
    EXPECT_EQ (clip.points[0].laneId.effectIndex, -1);
    ASSERT_EQ (clip.ccAutomation.size(), 1u);
    // A track element without automation clips leaves none.
    readTrackAutomationClips (*xml ("<Track/>"), 0, restored, r);
    EXPECT_TRUE (restored.automationClips.empty());

    // Presets neither write nor read them.
    WriteContext presetWrite { s, StateSaveContext::Preset, false };
    ChildSink none;
    writeTrackAutomationClips (none, 0, record, presetWrite);
    juce::XmlElement empty ("Track");
    none.moveInto (empty);
    EXPECT_EQ (empty.getNumChildElements(), 0);
    ReadContext presetRead { s, StateSaveContext::Preset };
    readTrackAutomationClips (track, 0, restored, presetRead);
    // The list was already empty and the track element holds two clips, so a reader that ignored
    // the preset context would fill it.
    EXPECT_TRUE (restored.automationClips.empty());
}

TEST (AutomationElements, MasterLanesAndControllerLanesRoundTrip)
{
    SettingsSession a;
    a.setTracks ({ 3, 8 });
    // Master clips carry the track id -1.
    a.master = { sampleClip (5, -1) };
    auto& lane = a.lanes.getLane ({ 1, 0, 3 });
    lane.addPoint ({ 0.0f, 0.2f });
    lane.addPoint ({ 4.0f, 0.9f });
    a.lanes.getLane ({ 2, 0, 3 }); // no points: not written
    a.cc[1].getOrCreateLane (74).points = { { 0.0f, 0.25f }, { 2.5f, 1.0f } };
    // This lane exists but has no points. It is not written, yet its number stays in the visible
    // list below.
    a.cc[1].getOrCreateLane (11).points.clear();
    // The order is part of the state: 74 comes before 11 and must come back that way.
    a.visible[1] = { 74, 11 };

    const auto doc = StateSerializer::createDocument (a, StateSaveContext::Project, false);
    // Of the two lanes, only the one with points is there.
    EXPECT_EQ (child (*doc, "AutomationData")->getNumChildElements(), 1);
    const auto* cc = child (*doc, "CCAutomation");
    ASSERT_NE (cc, nullptr);
    EXPECT_EQ (cc->getIntAttribute ("trackId"), 8); // track 3 has no lanes: no element
    EXPECT_EQ (cc->getStringAttribute ("visibleLanes"), "74,11");
    ASSERT_EQ (cc->getNumChildElements(), 1);
    // Each point is beat:value with four decimal places, and a space separates the points.
    EXPECT_EQ (cc->getChildElement (0)->getStringAttribute ("points"), "0.0000:0.2500 2.5000:1.0000");

    SettingsSession b;
    b.setTracks ({ 3, 8 });
    ASSERT_EQ (StateSerializer::restoreDocument (b, *doc, StateSaveContext::Project), StateSerializer::LoadOutcome::restored);
    expectSameClips (b.master, a.master);
    ASSERT_EQ (b.lanes.lanes.size(), 1u);
    EXPECT_EQ (b.lanes.lanes[0].points.size(), 2u);
    EXPECT_EQ (b.visible[1], (std::vector<int> { 74, 11 }));
    // Controller 11 is still visible but gets no lane back, because an empty lane leaves no trace
    // apart from its number in the list.
    ASSERT_EQ (b.cc[1].lanes.size(), 1u);
    EXPECT_EQ (b.cc[1].lanes[0].cc, 74);
    EXPECT_EQ (b.cc[1].lanes[0].points.size(), 2u);
    EXPECT_EQ (b.unlockedCalls, 0);

    // Tokens, the visible list, an unknown track and a master without clips.
    restore (b, "<CCAutomation trackId=\"3\" visibleLanes=\"1,130,7\"><Lane cc=\"10\" points=\"1.0000:0.5000 2.0000:1.5000 :0.3 4\"/>"
                "<Lane cc=\"128\" points=\"1:1\"/></CCAutomation><CCAutomation trackId=\"99\" visibleLanes=\"5\"/>"
                "<MasterAutomation/>");
    // 130 is no controller number and is left out; its neighbours stay in order.
    EXPECT_EQ (b.visible[0], (std::vector<int> { 1, 7 }));
    // Track 8 has no element in this document, so the clearing before a full restore leaves its
    // list empty. The element for the unknown track 99 changes nothing.
    EXPECT_TRUE (b.visible[1].empty());
    ASSERT_EQ (b.cc[0].lanes.size(), 1u);
    const auto& points = b.cc[0].lanes[0].points;
    // Two of the four tokens become points: ":0.3" has no beat and "4" has no colon, so both are
    // skipped.
    ASSERT_EQ (points.size(), 2u);
    EXPECT_EQ (points[1].beat, 2.0f);
    // The written value 1.5 is limited to 1.
    EXPECT_EQ (points[1].value, 1.0f);
    EXPECT_TRUE (b.master.empty());

    // A preset that carries lanes replaces all of them, and keeps the controller lanes.
    b.lanes.getLane ({ 4, 0, -1 }).addPoint ({ 1.0f, 0.5f });
    restore (b, "<AutomationData><AutomationLane type=\"1\" trackId=\"8\"/></AutomationData>"
                "<CCAutomation trackId=\"3\" visibleLanes=\"9\"/>", "preset");
    // The lane added just before is gone, and the one from the preset counts although it has no
    // points.
    ASSERT_EQ (b.lanes.lanes.size(), 1u);
    EXPECT_EQ (b.visible[0], (std::vector<int> { 1, 7 }));
}

TEST (AutomationElements, ControllerPointsAreWrittenAsJuceWritesFourPlaces)
{
    SettingsSession a;
    a.setTracks ({ 0 });
    std::vector<MidiCC::AutomationPoint> points;
    // Numbers that are awkward to round to four places: both zeros, a repeating fraction, values
    // near the middle between two steps, a negative one, and very small and very large ones. Each
    // serves as beat and as value.
    for (const float v : { 0.0f, -0.0f, 1.0f / 3.0f, 0.00005f, 0.99995f, 1.23455f, -2.5f, 123456.789f, 1.0e-9f, 7.0e7f })
        points.push_back ({ v, v });
    // Adds 5000 ordinary points with beats 0.01 apart and values running from 0 to 1 in steps of
    // 1/127.
    for (int i = 0; i < 5000; ++i)
        points.push_back ({ (float) i * 0.01f, (float) (i % 128) / 127.0f });
    a.cc[0].getOrCreateLane (1).points = points;
    juce::StringArray want;
    // The expected text comes from juce::String itself, so each written number must match it
    // character for character.
    for (const auto& p : points)
        want.add (juce::String (p.beat, 4) + ":" + juce::String (p.value, 4));

    const auto doc = StateSerializer::createDocument (a, StateSaveContext::Project, false);
    const auto* cc = child (*doc, "CCAutomation");
    ASSERT_NE (cc, nullptr);
    EXPECT_EQ (cc->getChildElement (0)->getStringAttribute ("points"), want.joinIntoString (" "));
}

TEST (AutomationElements, HostileControllerPointNumbersReadAsZeroOrTheirValue)
{
    struct Case
    {
        const char* token;
        // A negative beat here is not a position: it marks a token whose point must be dropped.
        float beat;
        float value;
    } cases[] = {
        { "1e99999999999:0.5", 0.0f, 0.5f }, // exponent beyond int: undefined in JUCE's reader
        { "2:-1e99999999999", 2.0f, 0.0f },
        { "1e300:0.5", -1.0f, 0.0f },        // beyond float: the point is dropped
        { "3:1e300", 3.0f, 1.0f },           // clamped into the lane's range
        { "abc:0.25", 0.0f, 0.25f },
        { "1.5:0.75", 1.5f, 0.75f },
    };
    for (const auto& c : cases)
    {
        SettingsSession b;
        b.setTracks ({ 3 });
        restore (b, juce::String ("<CCAutomation trackId=\"3\"><Lane cc=\"10\" points=\"") + c.token
                        + "\"/></CCAutomation>");
        // The lane has to exist even when its only point is dropped, so this is checked before the
        // two outcomes part.
        ASSERT_EQ (b.cc[0].lanes.size(), 1u) << c.token;
        const auto& points = b.cc[0].lanes[0].points;
        if (c.beat < 0.0f)
        {
            EXPECT_TRUE (points.empty()) << c.token;
            continue;
        }
        ASSERT_EQ (points.size(), 1u) << c.token;
        EXPECT_EQ (points[0].beat, c.beat) << c.token;
        EXPECT_EQ (points[0].value, c.value) << c.token;
    }
}

TEST (GraphElement, RoundTripAndSinkEffectMigration)
{
    // Builds a node with the given payload. An empty text leaves the payload null, which the save
    // and the restore have to cope with, as node 6 shows.
    auto sink = [] (int id, const juce::String& payload) {
        Sonvale::grid::Node n;
        n.id = Sonvale::grid::NodeId { id };
        n.kind = "control.paramsink";
        if (payload.isNotEmpty())
            n.payload = std::shared_ptr<const juce::XmlElement> (juce::parseXML (payload).release());
        return n;
    };
    SettingsSession a;
    // Only node 1 qualifies. Node 2 is a video sink, node 3 already has an id, node 4's lane type
    // is left alone, and node 5 names an effect that isn't in the map. Nodes 2 to 4 have index 0
    // and no track or track -1, where the map does hold an effect with id 7, so a wrong migration
    // would show.
    a.graph.nodes = {
        sink (1, "<Params laneType=\"8\" trackId=\"5\" effectIndex=\"2\"/>"),  // migrated
        sink (2, "<Params sinkKind=\"video\" laneType=\"8\" effectIndex=\"0\"/>"),
        sink (3, "<Params laneType=\"6\" trackId=\"-1\" effectIndex=\"0\" effectId=\"4\"/>"),
        sink (4, "<Params laneType=\"1\" effectIndex=\"0\"/>"),
        sink (5, "<Params laneType=\"10\" trackId=\"-3\" effectIndex=\"9\"/>"), // no such effect
        sink (6, ""),
    };
    a.graph.nextNodeId = 7;
    a.effectIds = { { { 5, 2 }, 42 }, { { -1, 0 }, 7 }, { { -5, 0 }, 8 } };

    const auto doc = StateSerializer::createDocument (a, StateSaveContext::Project, false);
    ASSERT_NE (child (*doc, "Graph"), nullptr);
    EXPECT_EQ (child (*StateSerializer::createDocument (a, StateSaveContext::Preset, false), "Graph"), nullptr);

    SettingsSession b;
    // Set before the restore, because the migration looks up effect ids while the document loads.
    b.effectIds = a.effectIds;
    ASSERT_EQ (StateSerializer::restoreDocument (b, *doc, StateSaveContext::Project), StateSerializer::LoadOutcome::restored);
    ASSERT_EQ (b.graph.nodes.size(), 6u);
    // Gives -1 when the attribute is absent. It reads through the payload, so it must not be used
    // for node 6, which has none.
    auto effectId = [&b] (std::size_t i) { return b.graph.nodes[i].payload->getIntAttribute ("effectId", -1); };
    // Track 5 with effect index 2 maps to id 42.
    EXPECT_EQ (effectId (0), 42);
    EXPECT_EQ (effectId (1), -1);
    // The existing id 4 is kept, although the map would give 7 for track -1 and index 0.
    EXPECT_EQ (effectId (2), 4);
    EXPECT_EQ (effectId (3), -1);
    EXPECT_EQ (effectId (4), -1);
    // One migrated sink leads to one recompile.
    EXPECT_EQ (b.graphRecompiles, 1);

    // Nothing to migrate: no recompile. A preset ignores the graph; a full
    // restore without one leaves the graph empty, and an empty graph is not written.
    restore (b, juce::String (child (*doc, "Graph")->toString (juce::XmlElement::TextFormat().withoutHeader())).replace ("effectIndex=\"2\"", "effectIndex=\"3\""));
    // Track 5 has no effect at index 3, so no sink changes and the count stays at 1.
    EXPECT_EQ (b.graphRecompiles, 1);
    restore (b, "<Graph/>", "preset");
    // The six nodes from the previous restore are still there, even though the preset had an empty
    // Graph element.
    EXPECT_EQ (b.graph.nodes.size(), 6u);
    restore (b, "");
    EXPECT_TRUE (b.graph.nodes.empty());
    EXPECT_EQ (child (*StateSerializer::createDocument (b, StateSaveContext::Project, false), "Graph"), nullptr);
}
