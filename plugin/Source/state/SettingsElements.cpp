// "Editor", "LoopSection", "MidiCC", "CustomIntervals", "CustomSubIntervals",
// "ContextMenu", "AuxPianoRoll", "Theme", "BitwigBridge" and the legacy
// "Settings": the session's view and editor settings.

#include "state/KeptElements.h"
#include "state/SettingsElements.h"
#include "state/XmlValues.h"

namespace zibro::state
{
// Puts back the elements that an earlier restore set aside under this tag, in the order they were
// kept. Each goes in as a deep copy because the new document owns its children; the session's own
// copies stay in place, so the next save can write them again. With nothing kept under the tag,
// nothing is written.
void writeKeptCopies (ChildSink& root, WriteContext& w, const char* tag)
{
    if (const auto* kept = w.session.keptElements().find (tag))
        for (const auto& e : *kept)
            root.add (std::make_unique<juce::XmlElement> (*e));
}

// Counterpart of writeKeptCopies: stores an element the session has no part for, so that a later
// save can return it. The readers in this file pass false for `repeated`.
void keepUnread (const juce::XmlElement& e, ReadContext& r, bool repeated)
{
    r.session.keptElements().keep (e, repeated);
}

namespace
{
// Read as an integer compared with 0, as the view flags were always read.
bool readIntFlag (const juce::XmlElement& e, juce::StringRef name, bool absent)
{
    // Any nonzero integer counts as true, so "2" and "-1" both read as set. `absent` applies only
    // when the attribute itself is missing.
    return e.hasAttribute (name) ? readInt (e, name, 0) != 0 : absent;
}
} // namespace

void writeEditorElement (ChildSink& root, WriteContext& w)
{
    // Presets carry no editor element. The check comes before the kept-copy fallback, so kept
    // editor elements stay out of presets too.
    if (w.preset())
        return;
    EditorSettings s;
    // The getter doubles as a probe: false means this session has no such part, and the element
    // kept from the last restore is written instead. The other writers with a fallback follow the
    // same pattern.
    if (! w.session.editorSettings (s))
        return writeKeptCopies (root, w, "Editor");
    auto* e = root.add ("Editor");
    e->setAttribute ("width", s.width);
    e->setAttribute ("height", s.height);
    writeFloat (*e, "uiScale", s.uiScale);
    writeBool (*e, "browserPanelOpen", s.browserPanelOpen);
    e->setAttribute ("browserPanelWidth", s.browserPanelWidth);
    // Swing within 0.0001 of zero is left out, and the reader's default of 0 stands in for it:
    // 0.00005 comes back as 0, while -0.2 is written because the magnitude is compared.
    if (std::abs (s.gridSwingAmount) > 0.0001f)
        writeFloat (*e, "gridSwingAmount", s.gridSwingAmount);
    if (! s.gridSwingEnabled)
        writeBool (*e, "gridSwingEnabled", false);
    // The omitted value must equal the default in readEditorElement. Changing 4 in only one of the
    // two places would turn a saved 4 into another division on load.
    if (s.gridSwingDivision != 4)
        e->setAttribute ("gridSwingDivision", s.gridSwingDivision);
    if (s.sampleBrowserDefaultPath.isNotEmpty())
        e->setAttribute ("sampleBrowserDefaultPath", s.sampleBrowserDefaultPath);
    if (s.videoBrowserDefaultPath.isNotEmpty())
        e->setAttribute ("videoBrowserDefaultPath", s.videoBrowserDefaultPath);
}

void readEditorElement (const juce::XmlElement& e, ReadContext& r)
{
    if (r.preset())
        return;
    EditorSettings current;
    // `current` serves as the probe and as the source of the uiScale fallback. The values to apply
    // are built in a separate struct, so no other current setting leaks into the result.
    if (! r.session.editorSettings (current))
        return keepUnread (e, r, false);
    EditorSettings s;
    s.width = readInt (e, "width", 1000);
    s.height = readInt (e, "height", 650);
    // A document without uiScale leaves the session's present scale alone, whereas the other
    // missing attributes fall back to fixed defaults.
    s.uiScale = readFloat (e, "uiScale", current.uiScale);
    s.browserPanelOpen = readIntFlag (e, "browserPanelOpen", false);
    s.browserPanelWidth = readInt (e, "browserPanelWidth", 280);
    s.gridSwingAmount = readFloat (e, "gridSwingAmount", 0.0f);
    s.gridSwingEnabled = readIntFlag (e, "gridSwingEnabled", true);
    s.gridSwingDivision = readInt (e, "gridSwingDivision", 4);
    s.sampleBrowserDefaultPath = e.getStringAttribute ("sampleBrowserDefaultPath");
    s.videoBrowserDefaultPath = e.getStringAttribute ("videoBrowserDefaultPath");
    r.session.applyEditorSettings (s);
}

void writeLoopSectionElement (ChildSink& root, WriteContext& w)
{
    LoopSectionSettings s;
    if (! w.session.loopSection (s))
        return writeKeptCopies (root, w, "LoopSection");
    // Writes an element only for a range of positive length, so 4 to 4 produces none even when the
    // loop is enabled. The negated form also rejects NaN, for which every ordered comparison is
    // false.
    if (! (s.endBeat > s.startBeat))
        return;
    auto* e = root.add ("LoopSection");
    writeBool (*e, "enabled", s.enabled);
    writeDouble (*e, "startBeat", s.startBeat);
    writeDouble (*e, "endBeat", s.endBeat);
}

void readLoopSectionElement (const juce::XmlElement& e, ReadContext& r)
{
    LoopSectionSettings s;
    if (! r.session.loopSection (s))
        return keepUnread (e, r, false);
    s.enabled = readFlag (e, "enabled", false);
    s.startBeat = readDouble (e, "startBeat", 0.0);
    s.endBeat = readDouble (e, "endBeat", 0.0);
    // An empty or reversed range, such as 8 to 4, is not applied, and the session keeps its loop,
    // including its enabled flag. Missing beats read as 0 to 0 and end the same way.
    if (s.startBeat < s.endBeat)
        r.session.applyLoopSection (s);
}

void writeMidiCCElement (ChildSink& root, WriteContext& w)
{
    MidiCCAssignments s;
    if (! w.session.midiCCAssignments (s))
        return writeKeptCopies (root, w, "MidiCC");
    auto* e = root.add ("MidiCC");
    e->setAttribute ("bpmCC", s.bpmCC);
    e->setAttribute ("harmonicsCC", s.harmonicsCC);
}

void readMidiCCElement (const juce::XmlElement& e, ReadContext& r)
{
    MidiCCAssignments s;
    if (! r.session.midiCCAssignments (s))
        return keepUnread (e, r, false);
    // A missing attribute reads as -1, so it clears the assignment instead of leaving the current
    // one.
    s.bpmCC = readInt (e, "bpmCC", -1);
    s.harmonicsCC = readInt (e, "harmonicsCC", -1);
    r.session.applyMidiCCAssignments (s);
}

namespace
{
void writeIntervals (ChildSink& root, WriteContext& w, bool sub, const char* tag)
{
    std::vector<Sonvale::IntervalRatio> list;
    if (! w.session.customIntervals (sub, list))
        return writeKeptCopies (root, w, tag);
    // An empty list leaves no element in the document, not an empty one.
    if (list.empty())
        return;
    auto* e = root.add (tag);
    ChildSink children;
    for (const auto& ratio : list)
    {
        auto* i = children.add ("Interval");
        i->setAttribute ("num", ratio.num);
        i->setAttribute ("den", ratio.den);
    }
    children.moveInto (*e);
}

void readIntervals (const juce::XmlElement& e, ReadContext& r, bool sub)
{
    std::vector<Sonvale::IntervalRatio> list;
    if (! r.session.customIntervals (sub, list))
        return keepUnread (e, r, false);
    // The probe may have filled the list with the session's current ratios; without clearing, the
    // restored ones would be appended to them.
    list.clear();
    for (const auto* child : e.getChildWithTagNameIterator ("Interval"))
    {
        const int num = readInt (*child, "num", 0), den = readInt (*child, "den", 0);
        // Both parts must be positive, which also rules out a zero denominator: 3/2 is kept, 3/0
        // is dropped, and a child missing either attribute is dropped because it reads as 0.
        if (num > 0 && den > 0)
            list.push_back ({ num, den });
    }
    // Applied even when no child was valid, so such an element hands the session an empty list.
    r.session.applyCustomIntervals (sub, std::move (list));
}
} // namespace

void writeCustomIntervalsElement (ChildSink& root, WriteContext& w) { writeIntervals (root, w, false, "CustomIntervals"); }
void readCustomIntervalsElement (const juce::XmlElement& e, ReadContext& r) { readIntervals (e, r, false); }
void writeCustomSubIntervalsElement (ChildSink& root, WriteContext& w) { writeIntervals (root, w, true, "CustomSubIntervals"); }
void readCustomSubIntervalsElement (const juce::XmlElement& e, ReadContext& r) { readIntervals (e, r, true); }

namespace
{
// The menu choices in the order written, with the member and default of each.
struct MenuFlag
{
    // One row drives both directions: the writer and the reader reach the setting through the same
    // member pointer and attribute name, so the two cannot drift apart. `absent` repeats the
    // member's initial value in ContextMenuSettings and has to change with it.
    const char* name;
    bool ContextMenuSettings::*member;
    bool absent;
};
// The flags are split into two tables because the integer autoTuneGroupMode is written between
// them; joining the tables would change the attribute order.
constexpr MenuFlag menuFlagsBeforeMode[] = {
    { "intervals", &ContextMenuSettings::intervals, true },
    { "chordsFromRoot", &ContextMenuSettings::chordsFromRoot, true },
    { "chordsStacked", &ContextMenuSettings::chordsStacked, true },
    { "harmonicSeries", &ContextMenuSettings::harmonicSeries, true },
    { "consecutive", &ContextMenuSettings::consecutive, true },
    { "linkModeChained", &ContextMenuSettings::linkModeChained, false },
};
constexpr MenuFlag menuFlagsAfterMode[] = {
    { "autoRootMasters", &ContextMenuSettings::autoRootMasters, false },
    { "circleStacked", &ContextMenuSettings::circleStacked, false },
    { "circleShowMiddleRing", &ContextMenuSettings::circleShowMiddleRing, true },
    { "circleShowInnerRing", &ContextMenuSettings::circleShowInnerRing, true },
    { "chordPanelStacked", &ContextMenuSettings::chordPanelStacked, false },
    { "chordPanelCommonOnly", &ContextMenuSettings::chordPanelCommonOnly, true },
};
} // namespace

void writeContextMenuElement (ChildSink& root, WriteContext& w)
{
    ContextMenuSettings s;
    if (! w.session.contextMenu (s))
        return writeKeptCopies (root, w, "ContextMenu");
    auto* e = root.add ("ContextMenu");
    for (const auto& f : menuFlagsBeforeMode)
        writeBool (*e, f.name, s.*f.member);
    e->setAttribute ("autoTuneGroupMode", s.autoTuneGroupMode);
    for (const auto& f : menuFlagsAfterMode)
        writeBool (*e, f.name, s.*f.member);
}

void readContextMenuElement (const juce::XmlElement& e, ReadContext& r)
{
    ContextMenuSettings s;
    if (! r.session.contextMenu (s))
        return keepUnread (e, r, false);
    // The two tables and the mode together cover the whole struct, so whatever the probe put in
    // `s` is overwritten, and missing attributes become defaults, not current values.
    for (const auto& f : menuFlagsBeforeMode)
        s.*f.member = readFlag (e, f.name, f.absent);
    s.autoTuneGroupMode = readInt (e, "autoTuneGroupMode", 0);
    for (const auto& f : menuFlagsAfterMode)
        s.*f.member = readFlag (e, f.name, f.absent);
    r.session.applyContextMenu (s);
}

void writeAuxPianoRollElement (ChildSink& root, WriteContext& w)
{
    if (w.preset())
        return;
    AuxPianoRollSettings s;
    if (! w.session.auxPianoRoll (s))
        return writeKeptCopies (root, w, "AuxPianoRoll");
    auto* e = root.add ("AuxPianoRoll");
    writeBool (*e, "collapsed", s.collapsed);
    writeFloat (*e, "splitRatio", s.splitRatio);
    // The "id" attribute holds a position in the track list, not a track's own id.
    for (const int position : s.trackPositions) // a set: ascending
        e->createNewChildElement ("Track")->setAttribute ("id", position);
}

void readAuxPianoRollElement (const juce::XmlElement& e, ReadContext& r)
{
    if (r.preset())
        return;
    AuxPianoRollSettings s;
    if (! r.session.auxPianoRoll (s))
        return keepUnread (e, r, false);
    // Positions are checked against the tracks the session holds at this moment, so the track list
    // must already be restored. With three tracks, 0 to 2 are accepted, 3 is dropped, and a
    // missing id reads as -1 and is dropped.
    const auto trackCount = (int) r.session.tracks().size();
    s.trackPositions.clear();
    s.collapsed = readIntFlag (e, "collapsed", false);
    // A missing ratio keeps the one the session reported; either way the result is limited, so
    // 0.05 becomes 0.15.
    s.splitRatio = juce::jlimit (0.15f, 0.85f, readFloat (e, "splitRatio", s.splitRatio));
    for (const auto* child : e.getChildWithTagNameIterator ("Track"))
        if (const int id = readInt (*child, "id", -1); id >= 0 && id < trackCount)
            s.trackPositions.insert (id);
    // A collapsed state is kept only together with at least one valid track.
    if (s.trackPositions.empty())
        s.collapsed = false;
    r.session.applyAuxPianoRoll (s);
}

void writeThemeElement (ChildSink& root, WriteContext& w)
{
    ThemeChoice s;
    if (! w.session.theme (s))
        return writeKeptCopies (root, w, "Theme");
    auto* e = root.add ("Theme");
    e->setAttribute ("name", s.name);
    writeFloat (*e, "hueBase", s.hueBase);
    writeFloat (*e, "hueAccent", s.hueAccent);
    writeFloat (*e, "saturation", s.saturation);
    writeFloat (*e, "brightness", s.brightness);
    writeFloat (*e, "contrast", s.contrast);
    if (s.path.isNotEmpty())
        e->setAttribute ("path", s.path);
}

void readThemeElement (const juce::XmlElement& e, ReadContext& r)
{
    ThemeChoice current;
    if (! r.session.theme (current))
        return keepUnread (e, r, false);
    ThemeChoice s;
    // The test below checks for an absolute path before building a juce::File, whose constructor
    // expects one and asserts on relative text in debug builds. An empty path is not missing: it
    // means a theme without a file, described by the attributes alone.
    s.path = e.getStringAttribute ("path");
    // A path that is not absolute names no file this session can open.
    const bool missing = s.path.isNotEmpty()
                         && (! juce::File::isAbsolutePath (s.path) || ! juce::File (s.path).existsAsFile());
    if (missing)
    {
        // The name and colour attributes are ignored in this case; the flag alone asks for the
        // default theme.
        s.resetToDefault = true;
    }
    else
    {
        s.name = e.getStringAttribute ("name", "Default");
        s.hueBase = readFloat (e, "hueBase", 252.0f);
        // The accent hue falls back to the base hue just read, not to a constant: hueBase 120
        // without hueAccent gives 120 for both.
        s.hueAccent = readFloat (e, "hueAccent", s.hueBase);
        s.saturation = readFloat (e, "saturation", 1.0f);
        s.brightness = readFloat (e, "brightness", 1.0f);
        s.contrast = readFloat (e, "contrast", 1.0f);
    }
    r.session.themeRestored (s);
}

void writeBitwigBridgeElement (ChildSink& root, WriteContext& w)
{
    BridgePorts s;
    if (! w.session.bridgePorts (s))
        return writeKeptCopies (root, w, "BitwigBridge");
    auto* e = root.add ("BitwigBridge");
    writeBool (*e, "connected", s.connected);
    e->setAttribute ("receivePort", s.receivePort);
    e->setAttribute ("sendPort", s.sendPort);
}

void readBitwigBridgeElement (const juce::XmlElement& e, ReadContext& r)
{
    BridgePorts s;
    if (! r.session.bridgePorts (s))
        return keepUnread (e, r, false);
    // The document's "connected" attribute is not read: `s.connected` stays as the probe left it,
    // and only the ports come from the document.
    s.receivePort = readInt (e, "receivePort", 8000);
    s.sendPort = readInt (e, "sendPort", 8001);
    r.session.applyBridgePorts (s);
}

void readLegacySettingsElement (const juce::XmlElement& e, ReadContext& r)
{
    // Unlike the other readers here, this one neither probes for a session part nor keeps the
    // element. The value is limited to 1 to 128, so 0 becomes 1 and 500 becomes 128, and a missing
    // attribute gives 27.
    r.session.applyMaxHarmonics (juce::jlimit (1, 128, readInt (e, "maxHarmonics", 27)));
}
} // namespace zibro::state
