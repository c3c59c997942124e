// Automation in the state document: the project-wide lanes
// ("AutomationData"), the automation clips of every track and of the master
// ("AutomationClips"), the per-track controller lanes ("CCAutomation") and
// the two lane panels ("LanePanelUIState").

#include "safeio/UntrustedText.h"
#include "state/KeptElements.h"
#include "state/SettingsElements.h"
#include "state/TrackChildren.h"
#include "state/XmlValues.h"

#include <charconv>
#include <cmath>

namespace zibro::state
{
namespace
{
// As juce::String (value, 4) writes it (fixed, four places, as printf's
// "%.4f"), without a stream made for each number.
void writeFourPlaces (juce::MemoryOutputStream& out, float value)
{
    // The largest float has 39 digits before the point, so with a sign, the point and four places
    // it needs 45 characters. The conversion therefore cannot run out of room.
    char text[64];
    const auto written = std::to_chars (text, text + sizeof (text), (double) value, std::chars_format::fixed, 4);
    // to_chars adds no terminating zero, so the length has to come from the end pointer it
    // returns.
    out.write (text, (size_t) (written.ptr - text));
}

// The readers use this to skip lanes. They read a missing cc as -1, which fails here just like a
// number above 127.
bool isController (int cc) noexcept { return cc >= 0 && cc <= 127; }

// Lane types 0..13 drive a track or the project (mix, controllers, tempo,
// voices, plug-in, envelope, effect, video and graph-port parameters, mute and
// reverb); 14..18 drive one note, named by the lane's note id.
constexpr int lastLaneType = 18;
// Decides on both sides of the lane panel whether a note id is stored: writePanel leaves it out
// for other types and readLanePanelElement gives those -1.
bool isPerNoteLane (int type) noexcept { return type >= 14 && type <= lastLaneType; }

// Used for track clips and master clips alike. An attribute is left out only where readClip fills
// in the same value for a missing one, so the conditions here and the defaults there must change
// together.
void writeClip (juce::XmlElement& e, const Sonvale::AutomationClip& clip)
{
    e.setAttribute ("id", clip.id);
    e.setAttribute ("trackId", clip.trackId);
    e.setAttribute ("name", clip.name);
    writeFloat (e, "startBeat", clip.startBeat);
    writeFloat (e, "lengthBeats", clip.lengthBeats);
    // A count below 1 is stored as 1, and readClip applies the same floor.
    e.setAttribute ("loopCount", std::max (1, (int) clip.loopCount));
    // Zero is left out because readClip gives 0 for a missing attribute. A negative start is left
    // out too and so comes back as 0.
    if (clip.loopStartBeat > 0.0f)
        writeFloat (e, "loopStartBeat", clip.loopStartBeat);
    if (clip.loopLengthBeats > 0.0f)
        writeFloat (e, "loopLengthBeats", clip.loopLengthBeats);

    // The sink knows nothing of e until moveInto, so that call has to follow the last add.
    ChildSink children;
    for (const auto& cc : clip.ccAutomation)
    {
        auto* c = children.add ("CCAutomation");
        c->setAttribute ("cc", cc.cc);
        c->setAttribute ("value", cc.value);
        writeFloat (*c, "beat", cc.beat);
    }
    for (const auto& pt : clip.points)
    {
        auto* p = children.add ("AutomationPoint");
        p->setAttribute ("laneType", pt.laneId.laneType);
        p->setAttribute ("subParam", pt.laneId.subParam);
        p->setAttribute ("trackId", pt.laneId.trackId);
        p->setAttribute ("effectIndex", pt.laneId.effectIndex);
        p->setAttribute ("vst3Name", pt.laneId.vst3Name);
        writeFloat (*p, "beat", pt.beat);
        writeFloat (*p, "value", pt.value);
        // Values this close to zero are dropped and read back as exactly 0: a tension of 0.0005 is
        // lost, 0.002 is kept. The same holds for sCurve.
        if (std::abs (pt.tension) > 0.001f)
            writeFloat (*p, "tension", pt.tension);
        if (std::abs (pt.sCurve) > 0.001f)
            writeFloat (*p, "sCurve", pt.sCurve);
    }
    children.moveInto (e);
}

// ownerTrackId stands in for a missing trackId, both on the clip and on the lane of each point.
Sonvale::AutomationClip readClip (const juce::XmlElement& e, int ownerTrackId)
{
    Sonvale::AutomationClip clip;
    clip.id = readInt (e, "id", 0);
    clip.trackId = readInt (e, "trackId", ownerTrackId);
    clip.name = e.getStringAttribute ("name");
    clip.startBeat = readFloat (e, "startBeat", 0.0f);
    clip.lengthBeats = readFloat (e, "lengthBeats", 0.0f);
    clip.loopCount = std::max (1, readInt (e, "loopCount", 1));
    clip.loopStartBeat = readFloat (e, "loopStartBeat", 0.0f);
    clip.loopLengthBeats = readFloat (e, "loopLengthBeats", 0.0f);
    // One pass takes both kinds of children in whatever way they are mixed. Each list keeps
    // document order, and other tags are passed over.
    for (const auto* child : e.getChildIterator())
    {
        if (child->getTagName() == "CCAutomation")
        {
            clip.ccAutomation.push_back ({ readInt (*child, "cc", 0), readFloat (*child, "beat", 0.0f),
                                           readInt (*child, "value", 0) });
        }
        else if (child->getTagName() == "AutomationPoint")
        {
            Sonvale::AutomationClipPoint pt;
            pt.laneId.laneType = readInt (*child, "laneType", 0);
            pt.laneId.subParam = readInt (*child, "subParam", 0);
            pt.laneId.trackId = readInt (*child, "trackId", ownerTrackId);
            // A missing index becomes -1, so it cannot be confused with index 0.
            pt.laneId.effectIndex = readInt (*child, "effectIndex", -1);
            pt.laneId.vst3Name = child->getStringAttribute ("vst3Name");
            pt.beat = readFloat (*child, "beat", 0.0f);
            // A point without a value lands in the middle at 0.5, whereas a missing beat, tension
            // or curve becomes 0.
            pt.value = readFloat (*child, "value", 0.5f);
            pt.tension = readFloat (*child, "tension", 0.0f);
            pt.sCurve = readFloat (*child, "sCurve", 0.0f);
            clip.points.push_back (std::move (pt));
        }
    }
    return clip;
}
} // namespace

// Returns null when there are no clips, so an empty list leaves no "AutomationClips" element
// behind. The master writer tests for this before it creates its wrapper.
std::unique_ptr<juce::XmlElement> automationClipsXml (const std::vector<Sonvale::AutomationClip>& clips)
{
    if (clips.empty())
        return nullptr;
    auto e = std::make_unique<juce::XmlElement> ("AutomationClips");
    ChildSink children;
    for (const auto& clip : clips)
        writeClip (*children.add ("AutomationClip"), clip);
    children.moveInto (*e);
    return e;
}

// parent is the element that holds the list, either a track or "MasterAutomation". Without a list
// the result is empty, which matches the writer leaving it out.
std::vector<Sonvale::AutomationClip> readAutomationClipsXml (const juce::XmlElement& parent, int ownerTrackId)
{
    std::vector<Sonvale::AutomationClip> clips;
    if (const auto* list = parent.getChildByName ("AutomationClips"))
        for (const auto* child : list->getChildWithTagNameIterator ("AutomationClip"))
            clips.push_back (readClip (*child, ownerTrackId));
    return clips;
}

void writeTrackAutomationClips (ChildSink& track, std::size_t, const Sonvale::Track& record, WriteContext& w)
{
    if (! w.preset())
        track.add (automationClipsXml (record.automationClips));
}

void readTrackAutomationClips (const juce::XmlElement& track, std::size_t, Sonvale::Track& record, ReadContext& r)
{
    // The vector is replaced as a whole, so a track without a list ends up with no clips, while a
    // preset leaves the present ones alone. record.id must be set by now, as it is the fallback
    // track id.
    if (! r.preset())
        record.automationClips = readAutomationClipsXml (track, record.id);
}

// Unlike the other writers here this one does not test for a preset, so the lanes go into presets
// as well.
void writeAutomationDataElement (ChildSink& root, WriteContext& w)
{
    const auto* store = w.session.automationLanes();
    if (store == nullptr)
        return writeKeptCopies (root, w, "AutomationData");
    ChildSink lanes;
    // Remembers whether a lane was added, so that a store holding only empty lanes produces no
    // "AutomationData" element.
    bool any = false;
    for (const auto& lane : store->lanes)
        if (! lane.points.empty())
        {
            // The lane writes its own format, but the reader picks children by the tag
            // "AutomationLane", so toXml has to produce that tag.
            lanes.add (lane.toXml());
            any = true;
        }
    if (any)
        lanes.moveInto (*root.add ("AutomationData"));
}

void readAutomationDataElement (const juce::XmlElement& e, ReadContext& r)
{
    auto* store = r.session.automationLanes();
    // The last argument is false here and for the master clips, whose elements are written once
    // per document. It is true for the controller lanes and the panels, which are written several
    // times.
    if (store == nullptr)
        return keepUnread (e, r, false);
    // The element replaces the lanes instead of adding to them; without this, reading it twice
    // would double them.
    store->lanes.clear();
    for (const auto* child : e.getChildWithTagNameIterator ("AutomationLane"))
        store->lanes.push_back (Automation::AutomationLane::fromXml (*child));
}

void writeMasterAutomationElement (ChildSink& root, WriteContext& w)
{
    if (w.preset())
        return;
    const auto* clips = w.session.masterAutomationClips();
    if (clips == nullptr)
        return writeKeptCopies (root, w, "MasterAutomation");
    // The list is wrapped once more, as "MasterAutomation" > "AutomationClips", so that
    // readAutomationClipsXml can read it like a track's. addChildElement takes ownership, hence
    // the release.
    if (auto list = automationClipsXml (*clips))
        root.add ("MasterAutomation")->addChildElement (list.release());
}

// The clips are read with -1 as their owner, so a missing trackId does not tie them to a track.
void readMasterAutomationElement (const juce::XmlElement& e, ReadContext& r)
{
    if (r.preset())
        return;
    auto* clips = r.session.masterAutomationClips();
    if (clips == nullptr)
        return keepUnread (e, r, false);
    *clips = readAutomationClipsXml (e, -1);
}

// Writes one root element per track that has something to store. The element carries the track id,
// not the position, so it still finds its track after the order has changed.
void writeCCAutomationElements (ChildSink& root, WriteContext& w)
{
    if (w.preset())
        return;
    if (! w.session.holdsCCAutomation())
        return writeKeptCopies (root, w, "CCAutomation");
    const auto& tracks = w.session.tracks();
    for (std::size_t position = 0; position < tracks.size(); ++position)
    {
        const int trackId = tracks[position].id;
        // The callback captures root and trackId by reference, so it must run before this pass of
        // the loop ends.
        w.session.withTrackCCAutomation (position, [&] (MidiCC::TrackCCAutomation& lanes, std::vector<int>& visible) {
            // A track with visible lanes but no points still gets an element, otherwise the choice
            // of visible lanes would be lost.
            if (lanes.lanes.empty() && visible.empty())
                return;
            auto* e = root.add ("CCAutomation");
            e->setAttribute ("trackId", trackId);
            if (! visible.empty())
            {
                // Visible controllers 1 and 11 become "1,11". With none visible the attribute is
                // left out.
                juce::String list;
                for (std::size_t i = 0; i < visible.size(); ++i)
                    list << (i > 0 ? "," : "") << visible[i];
                e->setAttribute ("visibleLanes", list);
            }
            for (const auto& lane : lanes.lanes)
            {
                if (lane.points.empty())
                    continue;
                // A stream, not String appends: each of those measures the whole text
                // again, which made every undo step of a long lane quadratic.
                juce::MemoryOutputStream points (lane.points.size() * 20);
                // Points become beat:value pairs with one space between them. Beats 0 and 12.5
                // with values 0.5 and 1 give "0.0000:0.5000 12.5000:1.0000", that is 13 and 14
                // characters against the 20 reserved for each.
                for (std::size_t i = 0; i < lane.points.size(); ++i)
                {
                    if (i > 0)
                        points << " ";
                    // Four places are all that survives a save: a beat of 0.33333 comes back as
                    // 0.3333.
                    writeFourPlaces (points, lane.points[i].beat);
                    points << ":";
                    writeFourPlaces (points, lane.points[i].value);
                }
                auto* l = e->createNewChildElement ("Lane");
                l->setAttribute ("cc", lane.cc);
                l->setAttribute ("points", points.toString());
            }
        });
    }
}

void readCCAutomationElement (const juce::XmlElement& e, ReadContext& r)
{
    if (r.preset())
        return;
    if (! r.session.holdsCCAutomation())
        return keepUnread (e, r, true);
    // The track is looked up by id, so the tracks must be restored before these elements. An
    // element without an id, or with one that no track has, is dropped.
    const int trackId = readInt (e, "trackId", -1);
    const auto& tracks = r.session.tracks();
    const auto it = std::find_if (tracks.begin(), tracks.end(), [trackId] (const auto& t) { return t.id == trackId; });
    if (it == tracks.end())
        return;
    // withTrackCCAutomation takes a position, so the match is turned back into an index.
    const auto position = (std::size_t) std::distance (tracks.begin(), it);
    r.session.withTrackCCAutomation (position, [&e] (MidiCC::TrackCCAutomation& lanes, std::vector<int>& visible) {
        // With the attribute missing or empty the visible list stays as it was. Otherwise it is
        // rebuilt, and numbers outside 0 to 127 are skipped: "1,200,11" gives 1 and 11.
        if (const auto text = e.getStringAttribute ("visibleLanes"); text.isNotEmpty())
        {
            visible.clear();
            for (const auto& token : splitAtEvery (text, ','))
                if (const int cc = parseLenientInt (token); isController (cc))
                    visible.push_back (cc);
        }
        // Only the lanes named by the element are replaced; the track's other lanes are not
        // touched.
        for (const auto* child : e.getChildWithTagNameIterator ("Lane"))
        {
            const int cc = readInt (*child, "cc", -1);
            if (! isController (cc))
                continue;
            auto& lane = lanes.getOrCreateLane (cc);
            lane.points.clear();
            for (const auto& token : splitAtEvery (child->getStringAttribute ("points"), ' '))
            {
                // The colon needs at least one character before it, so ":0.5", a token without a
                // colon and an empty token from a double space are skipped.
                const int colon = token.indexOfChar (':');
                if (colon < 1)
                    continue;
                // Where the parser yields no number, 0 is used, so a token with an unreadable beat
                // still becomes a point at beat 0.
                const float beat = narrowToFloat (zibro::safeio::parseUntrustedDouble (token.substring (0, colon)).value_or (0.0));
                const float value = narrowToFloat (zibro::safeio::parseUntrustedDouble (token.substring (colon + 1)).value_or (0.0));
                // A beat that is not a number would break the lane's ordering.
                if (! std::isfinite (beat) || std::isnan (value))
                    continue;
                // Values are held to 0..1, so 1.7 becomes 1. The points stay in the order of the
                // text; nothing sorts them here.
                lane.points.push_back ({ beat, juce::jlimit (0.0f, 1.0f, value) });
            }
        }
    });
}

// Hashes the text of the lane's fields: type 1, track 3, effect -1, subParam 7 and no name give
// "1:3:-1:7:". Expansion states are found by this number, so a change to the text makes stored
// ones miss. The note id takes no part, so lanes that differ only in their note share a key.
int automationLaneExpansionKey (const Automation::LaneId& lane)
{
    juce::String text;
    text << lane.type << ":" << lane.trackId << ":" << lane.effectIndex << ":" << lane.subParam << ":" << lane.vst3Name;
    // Lanes of this type can agree in the fields above and differ only by node or port, so both
    // join the key.
    if (lane.type == 10)
        text << ":" << lane.nodeId << ":" << lane.portIndex;
    return text.hashCode();
}

namespace
{
juce::XmlElement* writePanel (ChildSink& root, const char* panel, const LanePanelState& s)
{
    auto* e = root.add ("LanePanelUIState");
    e->setAttribute ("panel", panel);
    writeBool (*e, "velocityVisible", s.velocityVisible);
    writeBool (*e, "velocityExpanded", s.velocityExpanded);
    ChildSink children;
    for (const auto& [cc, expanded] : s.ccLaneExpanded)
    {
        auto* c = children.add ("CCLane");
        c->setAttribute ("cc", cc);
        writeBool (*c, "expanded", expanded);
    }
    for (std::size_t i = 0; i < s.visibleLanes.size(); ++i)
    {
        const auto& lane = s.visibleLanes[i];
        auto* a = children.add ("AutomationLane");
        a->setAttribute ("type", lane.type);
        a->setAttribute ("subParam", lane.subParam);
        a->setAttribute ("trackId", lane.trackId);
        a->setAttribute ("effectIndex", lane.effectIndex);
        // The name is stored as "displayName" here but as "vst3Name" on automation points; the two
        // readers expect exactly that.
        a->setAttribute ("displayName", lane.vst3Name);
        if (lane.type == 10)
        {
            a->setAttribute ("nodeId", lane.nodeId);
            a->setAttribute ("portIndex", lane.portIndex);
        }
        if (isPerNoteLane (lane.type) && lane.noteId >= 0)
            a->setAttribute ("noteId", lane.noteId);
        const int key = automationLaneExpansionKey (lane);
        a->setAttribute ("key", key);
        // Older states keyed the entry by the lane's place in the list.
        auto found = s.laneExpanded.find (key);
        // This second lookup lets such an entry, say 2 for the third lane, still take effect. On
        // writing, the lane gets the hashed key instead.
        if (found == s.laneExpanded.end())
            found = s.laneExpanded.find ((int) i);
        // A lane without an entry counts as expanded.
        writeBool (*a, "expanded", found == s.laneExpanded.end() || found->second);
    }
    children.moveInto (*e);
    return e;
}
} // namespace

void writeLanePanelElements (ChildSink& root, WriteContext& w)
{
    if (w.preset())
        return;
    LanePanelState main, aux;
    // Both panels must be available, or neither is written from the session; so the kept copies
    // never stand beside a freshly written panel.
    if (! w.session.lanePanel (false, main) || ! w.session.lanePanel (true, aux))
        return writeKeptCopies (root, w, "LanePanelUIState");
    writePanel (root, "main", main);
    writePanel (root, "aux", aux);
}

void readLanePanelElement (const juce::XmlElement& e, ReadContext& r)
{
    if (r.preset())
        return;
    // Anything other than "aux", a missing attribute included, means the main panel.
    const bool aux = e.getStringAttribute ("panel", "main") == "aux";
    LanePanelState s;
    // The call only finds out whether the session has this panel. The state it fills in is thrown
    // away below, so that missing attributes read as defaults and not as what the panel shows now.
    if (! r.session.lanePanel (aux, s))
        return keepUnread (e, r, true);
    s = {};
    s.velocityVisible = readFlag (e, "velocityVisible", true);
    s.velocityExpanded = readFlag (e, "velocityExpanded", true);
    for (const auto* child : e.getChildIterator())
    {
        if (child->getTagName() == "CCLane")
        {
            if (const int cc = readInt (*child, "cc", -1); isController (cc))
                s.ccLaneExpanded[cc] = readFlag (*child, "expanded", true);
        }
        else if (child->getTagName() == "AutomationLane")
        {
            Automation::LaneId lane;
            lane.type = readInt (*child, "type", 0);
            lane.subParam = readInt (*child, "subParam", 0);
            lane.trackId = readInt (*child, "trackId", -1);
            lane.effectIndex = readInt (*child, "effectIndex", -1);
            lane.vst3Name = child->getStringAttribute ("displayName");
            lane.nodeId = readInt (*child, "nodeId", -1);
            lane.portIndex = readInt (*child, "portIndex", -1);
            lane.noteId = isPerNoteLane (lane.type) ? readInt (*child, "noteId", -1) : -1;
            // A type outside 0..18 drops the lane together with its expansion entry.
            if (lane.type < 0 || lane.type > lastLaneType)
                continue;
            // A stored key is used as it stands, so an entry keyed by place is kept for
            // writePanel's second lookup. The key is taken before the lane is moved into the list.
            const int key = readInt (*child, "key", automationLaneExpansionKey (lane));
            s.laneExpanded[key] = readFlag (*child, "expanded", true);
            s.visibleLanes.push_back (std::move (lane));
        }
    }
    // The session gets the finished state in one call, after the children have been read.
    r.session.applyLanePanel (aux, s);
}
} // namespace zibro::state
