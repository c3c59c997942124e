// "batch_transform": one named note transform over the listed free notes (or
// every stored free note) inside one undo snapshot. The frame reads the
// name and the targets, runs the two retuning passes itself (they take their
// own snapshot), then takes the snapshot before it matches the other names,
// so an unknown name or a transform's own refusal still leaves one step.
// This file holds the frame and the transforms that change notes in place;
// they write fields only under the note lock and never hold it across a
// call into the processor's editing operations.

#include "commands/BatchTransformParts.h"
#include "commands/CommandEditSteps.h"
#include "commands/CommandFamilies.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/NoteCommandParts.h"
#include "commands/TuningOptimiserJson.h"

#include "model/SwingGrid.h"
#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "commands/CommandTracksAndTimeline.h"
#include "transforms/ArticulationPresets.h"
#include "editing/TransformGrouping.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <random>

namespace zibro::commands
{
// Runs one named transform on a set of notes. A request goes to batchTransform, where readTargets
// turns ids into a list of stored notes; one edit is opened and the name is looked up in the
// transforms table. A row holds either a function that changes notes in place, after which
// notesAffected syncs and replies, or one that builds its own reply. Most in-place functions read
// what they need first, then write through the edit that Targets points to, so that pointer must
// be set before they run.
int idOfElement (const juce::var& element)
{
    // Numbers too large for int are pinned to its limits, where a plain cast could wrap round to
    // another note's id: 4294967297 becomes 2147483647, not 1.
    if (element.isDouble())
        return batch::saturatingInt ((double) element);
    if (element.isInt64())
        return batch::saturatingInt ((double) (juce::int64) element);
    // An object or array becomes id 0. What is left goes through var's own conversion, so the text
    // "12" gives 12.
    if (element.isObject() || element.isArray())
        return 0;
    return (int) element;
}

namespace batch
{
// Fractions are dropped toward zero, so 2.9 gives 2 and -2.9 gives -2. Both limits of int are
// exact as doubles, so the clamped value fits the cast.
int saturatingInt (double value) noexcept
{
    if (std::isnan (value))
        return 0;
    constexpr double lo = (double) std::numeric_limits<int>::min();
    constexpr double hi = (double) std::numeric_limits<int>::max();
    return (int) std::trunc (std::clamp (value, lo, hi));
}

// Halves round away from zero, so 2.5 gives 3. The limit is a power of two that a double holds
// exactly; int64's own maximum is not, and would round up to a value the cast cannot take.
std::int64_t roundToInt64 (double value) noexcept
{
    if (std::isnan (value))
        return 0;
    constexpr double limit = 4611686018427387904.0; // 2^62
    return (std::int64_t) std::round (std::clamp (value, -limit, limit));
}

// An empty list gives an empty array, not null.
juce::var idArray (const std::vector<int>& ids)
{
    juce::Array<juce::var> items;
    items.ensureStorageAllocated ((int) ids.size());
    for (const int id : ids)
        items.add (id);
    return items;
}

// The text is on one line, with up to 15 decimal places.
juce::String objectReply (const juce::var& object) { return juce::JSON::toString (object, true, 15); }

// Meant for the end of a transform, once its writes are done. It passes the set, not the list, so
// a note named twice appears once.
void finishTargets (NotesAndLinks& notes, const Targets& targets)
{
    notes.syncLoopCopiesOfEditedNotes (targets.ids);
    notes.markNoteLinkDataChanged (true);
}

void finishTargets (ProcessorFacets& processor, const Targets& targets)
{
    finishTargets (processor.getNotesAndLinks(), targets);
}
} // namespace batch

namespace
{
using batch::atLeast;
using batch::Targets;

const juce::String noSession ("\"error: no session\"");

// The bounced audio keeps filling the note when its length changes.
void setLength (Sonvale::Note& n, float newLength)
{
    // The rate moves against the length: going from 2 to 4 beats halves it. If either length is
    // zero or below, the rate is left alone, which avoids a division by zero and a rate of 0.
    const float oldLength = n.lengthBeats;
    if (n.bounced && n.details().samplePath.isNotEmpty() && oldLength > 0.0f && newLength > 0.0f)
        n.editDetails().samplePlaybackRate *= oldLength / newLength;
    n.lengthBeats = newLength;
}

// Runs edit on every target in list order (duplicates twice), in the request's edit.
template <typename Edit>
void editTargets (NotesAndLinks&, const Targets& targets, Edit&& edit)
{
    // One write access covers the whole loop, so a value that depends on the notes as they were
    // must be gathered by the caller beforehand.
    auto writes = targets.edit->write();
    for (const int id : targets.list)
        if (auto* note = writes.note (id))
            edit (*note);
}

// The starting values are the wrong way round on purpose, so the first note replaces them all. If
// no note is found they stay that way and maxEnd - minStart is negative, which euclidean tests
// for.
struct Extent
{
    float minStart = std::numeric_limits<float>::max();
    float maxEnd = std::numeric_limits<float>::lowest();
    float maxStart = std::numeric_limits<float>::lowest();
};

Extent extentOf (NotesAndLinks& notes, const Targets& targets)
{
    Extent e;
    // This read access ends on return, before the callers ask to write.
    const auto reads = notes.read();
    for (const int id : targets.list)
        if (const auto* note = reads.find (id))
        {
            e.minStart = std::min (e.minStart, note->startBeat);
            e.maxStart = std::max (e.maxStart, note->startBeat);
            e.maxEnd = std::max (e.maxEnd, note->startBeat + note->lengthBeats);
        }
    return e;
}

// The count is the length of the list, so an id given twice counts twice, and notes that the
// transform left unchanged count too.
juce::String notesAffected (NotesAndLinks& notes, const Targets& targets)
{
    batch::finishTargets (notes, targets);
    auto* reply = new juce::DynamicObject();
    const juce::var object (reply);
    reply->setProperty ("notesAffected", (int) targets.list.size());
    return batch::objectReply (object);
}

int clampedVelocity (double value) noexcept
{
    // NaN sinks to the lowest velocity rather than reaching an int conversion.
    if (std::isnan (value))
        return 1;
    return (int) std::clamp (value, 1.0, 127.0);
}

// --- the transforms that change notes in place; each returns an error text or nothing ---

using InPlace = juce::String (*) (ProcessorFacets&, const juce::var&, const Targets&);

// Moves starts to the nearest grid line and keeps lengths. With a grid of 0.5, 1.3 becomes 1.5 and
// 1.2 becomes 1.
juce::String quantize (ProcessorFacets& p, const juce::var& params, const Targets& t)
{
    // A grid of 0 or below would make every start NaN; 0.01 is the other transforms' floor.
    const float grid = atLeast (getFloat (params, "grid", 1.0f), 0.01f);
    editTargets (p.getNotesAndLinks(), t, [&] (Sonvale::Note& n) { n.startBeat = std::round (n.startBeat / grid) * grid; });
    return {};
}

juce::String swing (ProcessorFacets& p, const juce::var& params, const Targets& t)
{
    // Whatever the request leaves out is taken from the project's own swing settings and beat
    // denominator.
    const auto transport = CommandTimeline (p);
    const int defaultDivision = SwingGrid::sanitizeDivision (transport.getGridSwingDivision());
    const int division = SwingGrid::sanitizeDivision (getInt (params, "division", defaultDivision));
    const int denominator = transport.getBeatDenominator() > 0 ? transport.getBeatDenominator() : 4;
    // The default step is a beat of 4 / denominator cut up by the division: a denominator of 8
    // gives 0.5, and a division of 2 makes that 0.25.
    const float grid = atLeast (getFloat (params, "grid", 4.0f / (float) denominator / (float) division), 0.01f);
    const float current = transport.getGridSwingAmount();
    // A project swing within 0.0001 of zero counts as not set, and the default is then 0.5.
    const float amount = SwingGrid::sanitizeAmount (getFloat (params, "amount", std::abs (current) > 0.0001f ? current : 0.5f));
    editTargets (p.getNotesAndLinks(), t,
                 [&] (Sonvale::Note& n) { n.startBeat = std::max (0.0f, SwingGrid::nearestGridBeat (n.startBeat, grid, amount)); });
    return {};
}

// Scales starts and lengths about the earliest target, which stays put. With the anchor at 4, a
// note at 6 goes to 8 when doubled and to 5 when halved. The anchor has to be read first, because
// the edits move the starts it comes from.
juce::String stretch (ProcessorFacets& p, const Targets& t, float factor)
{
    auto& notes = p.getNotesAndLinks();
    const float anchor = extentOf (notes, t).minStart;
    editTargets (notes, t,
                 [&] (Sonvale::Note& n)
                 {
                     n.startBeat = anchor + (n.startBeat - anchor) * factor;
                     const float length = n.lengthBeats * factor;
                     // The floor applies when shrinking, so repeated halving stops at 0.01 beats.
                     // Doubling has no floor: a length of 0.002 becomes 0.004.
                     setLength (n, factor < 1.0f ? atLeast (length, 0.01f) : length);
                 });
    return {};
}

juce::String doubleLength (ProcessorFacets& p, const juce::var&, const Targets& t) { return stretch (p, t, 2.0f); }
juce::String halveLength (ProcessorFacets& p, const juce::var&, const Targets& t) { return stretch (p, t, 0.5f); }

// Mirrors the notes in time within their own span, so a note's old end decides its new start and
// lengths stay. For notes at 0 to 1 and 1 to 4 the sum is 4, so the first moves to 3 and the
// second to 0. An id listed twice is mirrored twice and ends up where it began.
juce::String reverse (ProcessorFacets& p, const juce::var&, const Targets& t)
{
    auto& notes = p.getNotesAndLinks();
    const auto e = extentOf (notes, t);
    editTargets (notes, t, [&] (Sonvale::Note& n) { n.startBeat = (e.minStart + e.maxEnd) - (n.startBeat + n.lengthBeats); });
    return {};
}

// Holds what the sorting transforms need by value, so they can order notes after the read access
// is gone.
struct Placed
{
    int id;
    float start;
    int midiNote;
};

std::vector<Placed> placedTargets (NotesAndLinks& notes, const Targets& t)
{
    std::vector<Placed> placed;
    placed.reserve (t.list.size());
    const auto reads = notes.read();
    for (const int id : t.list)
        if (const auto* note = reads.find (id))
            placed.push_back ({ id, note->startBeat, note->midiNote });
    return placed;
}

// Sets each note's length so that it reaches the next start of the same pitch, and the last note
// of a pitch keeps its length. Starts at 0, 1.5 and 4 give lengths 1.5 and 2.5. Pitch alone makes
// a group, whatever the track.
juce::String legato (ProcessorFacets& p, const juce::var&, const Targets& t)
{
    auto& notes = p.getNotesAndLinks();
    std::map<int, std::vector<Placed>> byPitch;
    for (const auto& placed : placedTargets (notes, t))
        byPitch[placed.midiNote].push_back (placed);
    // Asked for after placedTargets has returned and given up its read access.
    auto writes = t.edit->write();
    for (auto& [pitch, group] : byPitch)
    {
        std::sort (group.begin(), group.end(), [] (const Placed& a, const Placed& b) { return a.start < b.start; });
        for (std::size_t i = 0; i + 1 < group.size(); ++i)
            if (auto* note = writes.note (group[i].id))
                setLength (*note, group[i + 1].start - group[i].start);
    }
    return {};
}

// A factor above 1 lengthens the notes, and one of zero or below ends at the floor of 0.01 beats.
juce::String staccato (ProcessorFacets& p, const juce::var& params, const Targets& t)
{
    const float factor = getFloat (params, "factor", 0.5f);
    editTargets (p.getNotesAndLinks(), t, [&] (Sonvale::Note& n) { setLength (n, atLeast (n.lengthBeats * factor, 0.01f)); });
    return {};
}

juce::String transpose (ProcessorFacets& p, const juce::var& params, const Targets& t)
{
    const int semitones = getInt (params, "semitones", 0);
    // The sum is made in 64 bits because a very large semitones value could overflow int. Each
    // note is held to 0..127 on its own, so notes pushed against the edge lose their interval: 120
    // and 125 raised by 12 both become 127.
    editTargets (p.getNotesAndLinks(), t,
                 [&] (Sonvale::Note& n) { n.midiNote = (int) std::clamp ((long long) n.midiNote + semitones, 0LL, 127LL); });
    return {};
}

juce::String setVelocity (ProcessorFacets& p, const juce::var& params, const Targets& t)
{
    const int velocity = std::clamp (getInt (params, "velocity", 100), 1, 127);
    editTargets (p.getNotesAndLinks(), t, [&] (Sonvale::Note& n) { n.velocity = velocity; });
    return {};
}

// The product is truncated, so 101 with a factor of 0.5 gives 50. A factor of 0 gives velocity 1,
// not 0.
juce::String scaleVelocity (ProcessorFacets& p, const juce::var& params, const Targets& t)
{
    const float factor = getFloat (params, "factor", 1.0f);
    editTargets (p.getNotesAndLinks(), t,
                 [&] (Sonvale::Note& n) { n.velocity = clampedVelocity (std::trunc ((double) ((float) n.velocity * factor))); });
    return {};
}

juce::String humanize (ProcessorFacets& p, const juce::var& params, const Targets& t)
{
    const float timing = getFloat (params, "timing", 0.02f);
    const float velocity = getFloat (params, "velocity", 10.0f);
    // The seed comes from the clock, so the same request gives different results from run to run.
    std::mt19937 engine ((std::uint32_t) std::chrono::high_resolution_clock::now().time_since_epoch().count());
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    editTargets (p.getNotesAndLinks(), t,
                 [&] (Sonvale::Note& n)
                 {
                     // Each note takes two draws, the first for time and the second for velocity.
                     // A draw in 0..1 is mapped to -1..1, so 0.75 becomes +0.5, which with the
                     // defaults means 0.01 beats later or a velocity 5 higher.
                     const float r1 = unit (engine);
                     const float r2 = unit (engine);
                     n.startBeat = std::max (0.0f, n.startBeat + (2.0f * r1 - 1.0f) * timing);
                     const double change = std::trunc ((double) ((2.0f * r2 - 1.0f) * velocity));
                     n.velocity = clampedVelocity ((double) n.velocity + change);
                 });
    return {};
}

// Sets the state and does not toggle it: leaving the parameter out mutes, and false unmutes.
juce::String mute (ProcessorFacets& p, const juce::var& params, const Targets& t)
{
    const bool muted = getBool (params, "muted", true);
    editTargets (p.getNotesAndLinks(), t, [&] (Sonvale::Note& n) { n.muted = muted; });
    return {};
}

juce::String setTrack (ProcessorFacets& p, const juce::var& params, const Targets& t)
{
    const int trackId = getInt (params, "trackId", 0);
    // The track is looked up before any note is touched, so an unknown id moves nothing.
    if (CommandTracks (p).trackIndexForId (trackId) < 0)
        return "\"invalid trackId\"";
    editTargets (p.getNotesAndLinks(), t, [&] (Sonvale::Note& n) { n.trackId = trackId; });
    return {};
}

// Measures how the reference notes depart from the grid, slot by slot, and pulls the targets
// toward the same timing and velocity. The slots repeat over the references' span, so a short
// phrase can serve targets far outside it.
juce::String groove (ProcessorFacets& p, const juce::var& params, const Targets& t)
{
    const auto* references = params.isObject() ? params["referenceNoteIds"].getArray() : nullptr;
    if (references == nullptr || references->isEmpty())
        return "\"error: groove requires a non-empty referenceNoteIds array\"";
    const float grid = atLeast (getFloat (params, "grid", 0.25f), 0.001f);
    const float strength = std::clamp (getFloat (params, "strength", 1.0f), 0.0f, 1.0f);
    const bool applyTiming = getBool (params, "applyTiming", true);
    const bool applyVelocity = getBool (params, "applyVelocity", true);
    auto& notes = p.getNotesAndLinks();

    struct Reference
    {
        float start;
        int velocity;
    };
    std::vector<Reference> found;
    {
        // This block ends the read access before editTargets asks to write. Reference ids that are
        // not stored are skipped, and it takes one hit to go on.
        const auto reads = notes.read();
        for (const auto& element : *references)
            if (const auto* note = reads.find (idOfElement (element)))
                found.push_back ({ note->startBeat, note->velocity });
    }
    if (found.empty())
        return "\"error: no reference notes found\"";

    const auto stepOf = [grid] (float start) { return batch::roundToInt64 ((double) (start / grid)); };
    std::int64_t minStep = std::numeric_limits<std::int64_t>::max(), maxStep = std::numeric_limits<std::int64_t>::min();
    for (const auto& r : found)
    {
        minStep = std::min (minStep, stepOf (r.start));
        maxStep = std::max (maxStep, stepOf (r.start));
    }
    // Counts steps with both ends included: references at 0, 0.27, 0.5 and 0.75 on a grid of 0.25
    // take steps 0 to 3, so the period is 4. A single reference gives 1, and every target then
    // shares its slot.
    const std::int64_t period = std::max<std::int64_t> (1, maxStep - minStep + 1);
    // The remainder keeps the sign of a negative number, so the period is added before the second
    // one. With a period of 4, the step just before minStep becomes slot 3, not -1.
    const auto slotOf = [&] (std::int64_t step) { return ((step - minStep) % period + period) % period; };

    struct Dev
    {
        double sumOffset = 0.0, sumVelocity = 0.0;
        int count = 0;
    };
    std::map<std::int64_t, Dev> slots;
    for (const auto& r : found)
    {
        const auto s = stepOf (r.start);
        auto& dev = slots[slotOf (s)];
        // The offset is measured from the nearest grid line, so 0.27 adds 0.02. Several references
        // can share a slot, which is why sums and a count are kept for an average.
        dev.sumOffset += (double) r.start - (double) s * (double) grid;
        dev.sumVelocity += r.velocity;
        dev.count += 1;
    }
    editTargets (notes, t,
                 [&] (Sonvale::Note& n)
                 {
                     const auto s = stepOf (n.startBeat);
                     const auto hit = slots.find (slotOf (s));
                     // A target whose slot holds no reference keeps both its timing and its
                     // velocity.
                     if (hit == slots.end() || hit->second.count <= 0)
                         return;
                     const auto avgOffset = (float) (hit->second.sumOffset / hit->second.count);
                     const auto avgVelocity = (float) (hit->second.sumVelocity / hit->second.count);
                     if (applyTiming)
                     {
                         // The aim is the target's own grid line plus the slot's average offset.
                         // With the references above, a note at 1.25 is on step 5, which is slot
                         // 1, so it aims for 1.27; a strength of 0.5 takes it to 1.26.
                         const float target = (float) s * grid + avgOffset;
                         n.startBeat = std::max (0.0f, n.startBeat + (target - n.startBeat) * strength);
                     }
                     if (applyVelocity)
                         n.velocity = clampedVelocity (std::round ((double) ((float) n.velocity + (avgVelocity - (float) n.velocity) * strength)));
                 });
    return {};
}

juce::String articulationHumanizer (ProcessorFacets& p, const juce::var& params, const Targets& t)
{
    const auto name = getString (params, "preset", "Piano");
    const auto* preset = ArticulationPresets::find (name);
    if (preset == nullptr)
        return "\"error: unknown articulation preset: " + name + "\"";
    // The default seed is a fixed number, where humanize takes its seed from the clock.
    const auto seed = (unsigned int) getInt (params, "seed", 678679);
    // apply is given the processor and the id list, not the edit in t.
    ArticulationPresets::apply (p, t.list, *preset, seed);
    return {};
}

// Deals the notes out, in order of start and then pitch, over the pulses of a pattern laid across
// the span they cover now. Lengths stay as they are. Steps and pulses both default to the number
// of targets, held to 64.
juce::String euclidean (ProcessorFacets& p, const juce::var& params, const Targets& t)
{
    auto& notes = p.getNotesAndLinks();
    const int count = (int) std::min<std::size_t> (t.list.size(), (std::size_t) std::numeric_limits<int>::max());
    const int steps = std::clamp (getInt (params, "steps", count), 1, 64);
    const int pulses = std::clamp (getInt (params, "pulses", count), 0, steps);
    const int rotation = getInt (params, "rotation", 0);
    const auto e = extentOf (notes, t);
    const float span = e.maxEnd - e.minStart;
    const auto pulseIndex = TransformGrouping::euclideanPulseIndices (steps, pulses, rotation);
    // A span of zero or a pattern without pulses leaves the notes where they are. The empty text
    // still counts as success, so the reply is the usual count.
    if (! (span > 0.0f) || pulseIndex.empty())
        return {};
    const double stepLength = (double) span / steps;
    auto placed = placedTargets (notes, t);
    std::sort (placed.begin(), placed.end(),
               [] (const Placed& a, const Placed& b) { return a.start != b.start ? a.start < b.start : a.midiNote < b.midiNote; });
    auto writes = t.edit->write();
    // When there are more notes than pulses, the index wraps and later notes share starts with
    // earlier ones. Over a span of 4 beats with 8 steps, a step is 0.5, so a pulse index of 3
    // falls 1.5 beats after the earliest start.
    for (std::size_t i = 0; i < placed.size(); ++i)
        if (auto* note = writes.note (placed[i].id))
            note->startBeat = (float) ((double) e.minStart + pulseIndex[i % pulseIndex.size()] * stepLength);
    return {};
}

// A row sets exactly one of the two functions. batchTransform tests ownTail and otherwise calls
// inPlace without a null check, so a new row needs one of them.
struct Named
{
    const char* name;
    InPlace inPlace;          // the in-place transforms end with the common tail
    batch::Transform ownTail; // the others answer themselves
};

// In the order the names are tested.
const Named transforms[] = {
    { "quantize", &quantize, nullptr },
    { "swing", &swing, nullptr },
    { "double_length", &doubleLength, nullptr },
    { "halve_length", &halveLength, nullptr },
    { "reverse", &reverse, nullptr },
    { "legato", &legato, nullptr },
    { "staccato", &staccato, nullptr },
    { "transpose", &transpose, nullptr },
    { "set_velocity", &setVelocity, nullptr },
    { "scale_velocity", &scaleVelocity, nullptr },
    { "humanize", &humanize, nullptr },
    { "mute", &mute, nullptr },
    { "set_track", &setTrack, nullptr },
    { "join", nullptr, &batch::join },
    { "bow_split", nullptr, &batch::bowSplit },
    { "split_sentence", nullptr, &batch::splitSentence },
    { "voicing_spread", nullptr, &batch::voicingSpread },
    { "ratchet", nullptr, &batch::ratchet },
    { "flam", nullptr, &batch::flam },
    { "ghost", nullptr, &batch::ghost },
    { "groove", &groove, nullptr },
    { "articulation_humanizer", &articulationHumanizer, nullptr },
    { "riff_machine", nullptr, &batch::riffMachine },
    { "euclidean", &euclidean, nullptr },
};

// A noteIds that is missing or not an array means every stored note, while an empty array means
// none and leads to the "no notes found" reply. Ids that are not stored are dropped. Repeats stay
// in list but collapse in ids.
Targets readTargets (NotesAndLinks& notes, const juce::var& params)
{
    Targets t;
    const auto* list = params.isObject() ? params["noteIds"].getArray() : nullptr;
    if (list != nullptr)
    {
        const auto reads = notes.read();
        for (const auto& element : *list)
            if (const int id = idOfElement (element); reads.find (id) != nullptr)
                t.list.push_back (id);
    }
    else
    {
        const auto stored = notes.getNotes();
        t.list.reserve (stored.size());
        for (const auto& note : stored)
            t.list.push_back (note.id);
    }
    t.ids.insert (t.list.begin(), t.list.end());
    return t;
}

// Both passes run through withMessageThread, and when that yields no value the reply is the lock
// error at the end.
juce::String runOptimiser (ProcessorFacets& p, const juce::var& params, const Targets& t, bool rootPath, bool idsGiven)
{
    const auto reply = withMessageThread (
        [&]
        {
            auto& tools = p.getHarmonyTools();
            if (rootPath)
            {
                const auto options = getRootPathTuneOptions (params, true, false);
                // Without an id list this pass gets an empty set, not the full set of ids. The
                // perfect harmony pass gets t.ids in both cases.
                const std::set<int> set = idsGiven ? t.ids : std::set<int> {};
                const auto result = runGuardedPass<RootPathTuneResult> (
                    "[ROOT PATH]", [&] { return tools.optimizeRootPathTune (set, options); });
                return batch::objectReply (rootPathTuneResultToJson (result));
            }
            const auto options = getPerfectHarmonyOptions (params);
            const auto result = runGuardedPass<PerfectHarmonyResult> (
                "[PERFECT HARMONY]", [&] { return tools.applyPerfectHarmony (t.ids, options); });
            return batch::objectReply (perfectHarmonyResultToJson (result));
        });
    return reply.value_or ("\"error: could not lock message thread\"");
}

juce::String batchTransform (ProcessorFacets& p, const juce::var& params)
{
    const auto name = getString (params, "transform", {});
    if (name.isEmpty())
        return "\"error: transform name required\"";
    auto& notes = p.getNotesAndLinks();
    auto targets = readTargets (notes, params);
    if (targets.list.empty())
        return "\"error: no notes found\"";

    // Asked of the request again because the targets do not show whether the ids were listed or
    // filled in from the store.
    const bool idsGiven = params.isObject() && params["noteIds"].isArray();
    // These two leave before beginEdit, so targets.edit is not set for them and must not be used
    // there.
    if (name == "root_path_tune" || name == "perfect_harmony")
        return runOptimiser (p, params, targets, name == "root_path_tune", idsGiven);

    // targets.edit points at this local, so the pointer is good only until this function returns.
    // It is set before any row of the table is called.
    auto edit = CommandEditSteps (p).beginEdit ("Transform notes");
    targets.edit = &edit;
    for (const auto& transform : transforms)
    {
        if (name != transform.name)
            continue;
        // A function with its own tail is responsible for syncing, marking the change and the
        // reply, so notesAffected is not run after it.
        if (transform.ownTail != nullptr)
            return transform.ownTail (p, params, targets);
        // Text from an in-place transform is a refusal and becomes the reply as it stands; empty
        // text means it went through.
        if (auto refusal = transform.inPlace (p, params, targets); refusal.isNotEmpty())
            return refusal;
        return notesAffected (notes, targets);
    }
    return "\"error: unknown transform: " + name + "\"";
}
} // namespace

void registerBatchTransformCommands (CommandTable& table)
{
    table.add ("batch_transform",
               [] (CommandContext& context, const juce::var& params) -> juce::String
               {
                   // The context can come without a processor, and batchTransform needs a
                   // reference to one, so that case is answered here.
                   if (context.processor == nullptr)
                       return noSession;
                   return batchTransform (*context.processor, params);
               });
}
} // namespace zibro::commands
