// The tempo-map, time-signature and metronome commands. Tempos, numerators,
// denominators, volumes and count-ins are clamped or snapped, never refused.
// The edits that take an undo snapshot take it before they look for what to
// change, so a remove that finds nothing still leaves its step; set_bpm,
// set_tempo_map and set_metronome take none. Each map edit is one
// publication for the audio thread, and every tempo edit is carried into the
// tempo automation lane.

#include "commands/CommandFamilies.h"
#include "commands/CommandEditSteps.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/NoteCommandParts.h"

#include "model/XmlNumber.h"
#include "model/TempoMap.h"
#include "model/TimeSignatureMap.h"
#include "processor/ProcessorFacets.h"
#include "processor/Transport.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace zibro::commands
{
namespace
{
// Replies are JSON text, so the inner quotes belong to the value: a caller that parses the reply
// gets a JSON string.
const juce::String ok ("\"ok\"");

// The var takes its own reference to the object while it is written out. The last argument keeps
// the JSON on a single line.
juce::String objectText (juce::DynamicObject::Ptr object) { return juce::JSON::toString (juce::var (object.get()), true); }

juce::String indexReply (int index)
{
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("index", index);
    return objectText (reply);
}

// An empty list answers the text null.
juce::String listReply (const juce::Array<juce::var>& items)
{
    if (items.isEmpty())
        return "null";
    return juce::JSON::toString (juce::var (items), true);
}

// Used for the points that go into the tempo map, by both the add and the whole-map command.
// setBpm does not pass through here and hands its value on as it is.
double clampTempo (double bpm) { return std::clamp (bpm, TempoMap::minBpm, TempoMap::maxBpm); }

// One point beside another closer than this is that point.
constexpr double samePointBeats = 0.001;
// A remove reaches points strictly closer than this.
constexpr double removeReachBeats = 0.25;

// Shared last step of the three commands that change the tempo map. Callers work on their own copy
// of the points and give up the finished list here, so the map gets it in one setPoints call and
// never sees a half-done edit.
void finishTempoEdit (Transport& transport, TempoMap::Points points)
{
    transport.getTempoMapForEdit().setPoints (std::move (points));
    // Has to follow setPoints: run first, it would carry the old points into the lane.
    transport.syncTempoMapToAutomationTempo (true);
}

juce::String setBpm (ProcessorFacets& processor, const juce::var& params)
{
    // Sets the preview tempo and leaves the points of the tempo map alone.
    processor.getTransport().setPreviewBpm ((double) getFloat (params, "bpm", 120.0f));
    return ok;
}

juce::String getTempoMap (ProcessorFacets& processor, const juce::var&)
{
    // A copy, so the loop below walks a list of its own.
    const auto points = processor.getTransport().getTempoMap().getPoints();
    juce::Array<juce::var> list;
    for (const auto& p : points)
    {
        juce::DynamicObject::Ptr o (new juce::DynamicObject());
        o->setProperty ("beat", p.beat);
        o->setProperty ("bpm", p.bpm);
        // The var holds a reference to the object, which therefore outlives the local pointer when
        // this pass of the loop ends.
        list.add (juce::var (o.get()));
    }
    return listReply (list);
}

juce::String addTempoPoint (ProcessorFacets& processor, const juce::var& params)
{
    // The beat passes through a float, so 0.1 arrives as roughly 0.1000000015. The tolerance in
    // the search below is far wider than that error, so a point stored at exactly 0.1 is still
    // recognised.
    const double beat = (double) getFloat (params, "beat", 0.0f);
    const double bpm = clampTempo ((double) getFloat (params, "bpm", 120.0f));
    // Kept in a named local so that it lives until the function returns and the change is made
    // within its lifetime.
    auto edit = CommandEditSteps (processor).beginEdit ("Tempo");
    auto& transport = processor.getTransport();
    auto points = transport.getTempoMap().getPoints();
    // Looks for a point to update before adding one. With a point at 4, a request for 4.0005
    // changes that point, while 4.002 makes a new one beside it.
    const auto near = std::find_if (points.begin(), points.end(),
                                    [beat] (const TempoPoint& p) { return std::abs (p.beat - beat) < samePointBeats; });
    std::size_t index = 0;
    if (near != points.end())
    {
        // Only the tempo changes. The point keeps its own beat, not the slightly different one
        // that was asked for.
        near->bpm = bpm;
        index = (std::size_t) (near - points.begin());
    }
    else
    {
        // Finds the first point that is not before the new beat, so inserting there keeps an
        // ordered list ordered. With points at 0, 4 and 8, beat 6 gets index 2 and the list
        // becomes 0, 4, 6, 8. A beat past the last point is appended.
        const auto at = std::find_if (points.begin(), points.end(), [beat] (const TempoPoint& p) { return ! (p.beat < beat); });
        // Worked out before the insert, which invalidates the iterator.
        index = (std::size_t) (at - points.begin());
        points.insert (at, { beat, bpm });
    }
    finishTempoEdit (transport, std::move (points));
    return indexReply ((int) index);
}

juce::String removeTempoPoint (ProcessorFacets& processor, const juce::var& params)
{
    // Without a beat the request means beat 0, so it reaches for a point at the very start.
    const double beat = hasParam (params, "beat") ? (double) getFloat (params, "beat", 0.0f) : 0.0;
    auto edit = CommandEditSteps (processor).beginEdit ("Tempo");
    auto& transport = processor.getTransport();
    auto points = transport.getTempoMap().getPoints();
    std::optional<std::size_t> nearest;
    // A list with a single point is not searched, so this command cannot empty the map. The reply
    // is then the same error as for a beat with nothing near it.
    if (points.size() > 1)
        for (std::size_t i = 0; i < points.size(); ++i)
        {
            // With points at 3.9 and 4.2 and a request for 4.0, the distances are 0.1 and 0.2.
            // Both are within reach and the point at 3.9 goes. A point at 3.75 is exactly 0.25
            // away and is not reached.
            const double distance = std::abs (points[i].beat - beat);
            // Strictly nearer wins, so the earlier of two equal distances stays chosen.
            if (distance < removeReachBeats && (! nearest || distance < std::abs (points[*nearest].beat - beat)))
                nearest = i;
        }
    if (! nearest)
        return "\"error: no point found near that beat\"";
    points.erase (points.begin() + (std::ptrdiff_t) *nearest);
    finishTempoEdit (transport, std::move (points));
    return ok;
}

juce::String setTempoMap (ProcessorFacets& processor, const juce::var& params)
{
    // Null when params is no object or the entry is no array. An empty array is not null: it
    // passes the check and hands the map an empty list. The pointer looks into params, which lives
    // for the whole call.
    const auto* elements = params.isObject() ? params["points"].getArray() : nullptr;
    if (elements == nullptr)
        return "\"error: points array required\"";
    // The points keep the order in which they were sent. Nothing is sorted or merged here.
    TempoMap::Points points;
    points.reserve ((std::size_t) elements->size());
    for (const auto& element : *elements)
    {
        // getFloat would narrow: beats and tempos stay doubles here.
        const auto number = [&element] (const char* key, double fallback)
        {
            if (! element.isObject() || ! element.hasProperty (key))
                return fallback;
            return (double) element[key];
        };
        // An element that is no object, or lacks a key, still yields a point: an empty object
        // becomes beat 0 at the default tempo.
        points.push_back ({ number ("beat", 0.0), clampTempo (number ("bpm", TempoMap::defaultBpm)) });
    }
    finishTempoEdit (processor.getTransport(), std::move (points));
    return ok;
}

juce::var markerObject (const TimeSignatureMarker& m)
{
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("beat", m.beat);
    o->setProperty ("numerator", m.numerator);
    o->setProperty ("denominator", m.denominator);
    return juce::var (o.get());
}

juce::String getTimeSignatures (ProcessorFacets& processor, const juce::var&)
{
    juce::Array<juce::var> list;
    for (const auto& m : processor.getTransport().getTimeSignatureMap().getMarkers())
        list.add (markerObject (m));
    return listReply (list);
}

juce::String addTimeSignatureMarker (ProcessorFacets& processor, const juce::var& params)
{
    const double beat = (double) getFloat (params, "beat", 0.0f);
    const int numerator = getInt (params, "numerator", 4);
    const int denominator = getInt (params, "denominator", 4);
    auto edit = CommandEditSteps (processor).beginEdit ("Tempo");
    // The three values go to the transport as received. It decides between adding and updating,
    // and the index it returns is the reply.
    return indexReply (processor.getTransport().addOrUpdateTimeSignatureMarker (beat, numerator, denominator));
}

juce::String removeTimeSignatureMarker (ProcessorFacets& processor, const juce::var& params)
{
    const double beat = (double) getFloat (params, "beat", 0.0f);
    auto edit = CommandEditSteps (processor).beginEdit ("Tempo");
    // The reach is the one the tempo remove uses, handed on to the transport, whose false result
    // becomes the error below.
    if (! processor.getTransport().removeTimeSignatureMarkerAtBeat (beat, removeReachBeats))
        return "\"error: no marker found near that beat\"";
    return ok;
}

juce::String setTimeSignatures (ProcessorFacets& processor, const juce::var& params)
{
    // Checked before the edit begins, so a request without a markers array leaves no undo step.
    const auto* elements = params.isObject() ? params["markers"].getArray() : nullptr;
    if (elements == nullptr)
        return "\"error: markers array required\"";
    TimeSignatureMap::Markers markers;
    markers.reserve ((std::size_t) elements->size());
    for (const auto& element : *elements)
    {
        const double beat = element.isObject() && element.hasProperty ("beat") ? (double) element["beat"] : 0.0;
        // A beat that is infinite or not a number becomes 0 before it can be written out as text.
        markers.push_back ({ std::isfinite (beat) ? beat : 0.0, getInt (element, "numerator", 4),
                             getInt (element, "denominator", 4) });
    }
    auto edit = CommandEditSteps (processor).beginEdit ("Tempo");

    // One publication of the whole list, written as the map saves itself so
    // every beat arrives exactly; the map normalises what it reads.
    auto& transport = processor.getTransport();
    juce::XmlElement xml ("TimeSignatureMap");
    for (const auto& m : markers)
    {
        // The parent element owns the child, so the pointer must not be deleted.
        auto* child = xml.createNewChildElement ("TimeSignatureMarker");
        child->setAttribute ("beat", Sonvale::exactDecimal (m.beat));
        child->setAttribute ("numerator", m.numerator);
        child->setAttribute ("denominator", m.denominator);
    }
    auto& map = transport.getTimeSignatureMapForEdit();
    map.fromXml (xml);

    // Read back from the map, so the numbers are the normalised ones, not those in the request.
    // Just past beat 0 means the opening signature: with 4/4 at 0 and 3/4 at 8 this gives 4/4.
    const auto bar = map.getSignatureAtBeat (0.001);
    // The map was written directly, so the transport's stored numbers and the metronome are
    // brought into line by hand here.
    transport.storeSignatureNumbers (bar.numerator, bar.denominator);
    transport.updateMetronomeSignature (bar.numerator, bar.denominator, bar.beat);
    CommandEditSteps (processor).markStateDirty();
    return ok;
}

juce::String setMetronome (ProcessorFacets& processor, const juce::var& params)
{
    auto& transport = processor.getTransport();
    // The on/off state and the count-in are held twice, in the settings and in the engine, and
    // both must be written together. Volume is held in the engine alone here. getMetronome reads
    // the first two from the settings and the volume from the engine.
    auto& settings = transport.getMetronomeSettings();
    auto& engine = transport.getMetronome();
    if (hasParam (params, "enabled"))
    {
        const bool enabled = getBool (params, "enabled", false);
        settings.enabled.store (enabled);
        engine.enabled.store (enabled);
    }
    // An absent key leaves its value alone. A volume of 1.7 is stored as 1.
    if (hasParam (params, "volume"))
        engine.volume.store (std::clamp (getFloat (params, "volume", engine.volume.load()), 0.0f, 1.0f));
    if (hasParam (params, "countInBars"))
    {
        // Between no count-in and four bars: 9 becomes 4 and -1 becomes 0.
        const int bars = std::clamp (getInt (params, "countInBars", settings.countInBars.load()), 0, 4);
        settings.countInBars.store (bars);
        engine.countInBars.store (bars);
    }
    return ok;
}

juce::String getMetronome (ProcessorFacets& processor, const juce::var&)
{
    auto& transport = processor.getTransport();
    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("enabled", transport.getMetronomeSettings().enabled.load());
    reply->setProperty ("volume", (double) transport.getMetronome().volume.load());
    reply->setProperty ("countInBars", transport.getMetronomeSettings().countInBars.load());
    return objectText (reply);
}

using TempoHandler = juce::String (*) (ProcessorFacets&, const juce::var&);

// Adapts a plain handler to the table's form and makes the null check once, so handlers can take
// the processor by reference. The function pointer is captured by value, because the returned
// handler outlives this call.
CommandHandler withSession (TempoHandler handler)
{
    return [handler] (CommandContext& context, const juce::var& params)
    {
        if (context.processor == nullptr)
            return juce::String ("\"error: no session\"");
        return handler (*context.processor, params);
    };
}
} // namespace

// The handlers are local to this source, so a command is reachable only through its line here. A
// new one needs the TempoHandler signature and an entry in this list.
void registerTempoCommands (CommandTable& table)
{
    table.add ("set_bpm", withSession (&setBpm));
    table.add ("get_tempo_map", withSession (&getTempoMap));
    table.add ("set_tempo_map", withSession (&setTempoMap));
    table.add ("add_tempo_point", withSession (&addTempoPoint));
    table.add ("remove_tempo_point", withSession (&removeTempoPoint));
    table.add ("get_time_signatures", withSession (&getTimeSignatures));
    table.add ("set_time_signatures", withSession (&setTimeSignatures));
    table.add ("add_time_signature_marker", withSession (&addTimeSignatureMarker));
    table.add ("remove_time_signature_marker", withSession (&removeTimeSignatureMarker));
    table.add ("set_metronome", withSession (&setMetronome));
    table.add ("get_metronome", withSession (&getMetronome));
}
} // namespace zibro::commands
