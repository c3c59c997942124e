// Split, consolidation and dissolution of automation clips: each reads its
// clips through their loop passes, so looped material becomes plain data.
// None takes an undo snapshot; the menu and the tools do.

#include "lanes/AutomationClipData.h"
#include "lanes/MidiCCLanePanel.h"

#include "model/MidiCCAutomation.h"
#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "lanes/LaneTracksAndTimeline.h"

#include <algorithm>
#include <cmath>
#include <set>

using namespace lanes::clips;

// Rebuilds clips by sampling their values at chosen beats and writing the results into new clips,
// or into the underlying lane when a clip is dissolved. Each operation comes in a controller form
// and a lane form with the same steps: check the clip, flatten its data to absolute beats, build
// the replacement, then change the list. Values read from a clip are negative where it has none,
// so such beats are skipped. New clips store beats relative to their own start. List changes come
// last because they invalidate iterators into the list, and selection and change notices follow
// them.
static std::vector<Sonvale::AutomationClip>::iterator findIn (std::vector<Sonvale::AutomationClip>& list, int id)
{
    return std::find_if (list.begin(), list.end(), [id] (const auto& c) { return c.id == id; });
}

// The length is kept at 0.001 beat or more so that the piece is never empty in time. Loop fields
// keep their defaults, which fits data whose repeats have already been written out.
static Sonvale::AutomationClip emptyPiece (int id, int trackId, const juce::String& name, float start, float end)
{
    Sonvale::AutomationClip piece;
    piece.id = id;
    piece.trackId = trackId;
    piece.name = name;
    piece.startBeat = start;
    piece.lengthBeats = std::max (end - start, 0.001f);
    return piece;
}

// --- split ---

bool MidiCCLanePanel::splitAutomationClip (int clipId, float beat)
{
    auto* list = currentTrackClips();
    if (list == nullptr || clipId < 0)
        return false;
    const auto it = findIn (*list, clipId);
    if (it == list->end() || it->lengthBeats <= 0.0f)
        return false;
    // Both pieces are sampled from this copy, so building them does not depend on the list entry
    // that the first piece will replace.
    const Sonvale::AutomationClip source = *it;
    const float start = source.startBeat, end = start + source.lengthBeats;
    // A cut outside the clip is clamped to an end and then refused, as is one within 0.001 beat of
    // an end. For a clip from 4 to 8, beats 3, 4.0005 and 9 all return false.
    const float split = juce::jlimit (start, end, beat);
    if (split <= start + 0.001f || split >= end - 0.001f)
        return false;

    // The cut applies to all controllers in the clip, not just the one shown; the set lists each
    // once.
    std::set<int> controllers;
    for (const auto& e : source.ccAutomation)
        controllers.insert (e.cc);
    const auto flat = flattenEvents (source);
    // The id is requested once and the second piece takes the next number. A second request would
    // come before either piece is in the list.
    const int first = getNextAutomationClipId (processor), trackId = currentClipTrackId();
    const juce::String base = source.name.isEmpty() ? juce::String ("Automation Clip") : source.name;
    const auto build = [&] (int id, const char* suffix, float from, float to) {
        auto piece = emptyPiece (id, trackId, base + suffix, from, to);
        for (int cc : controllers)
        {
            // Pins the value at the piece's start, so that it does not depend on an event that now
            // belongs to the other piece.
            if (const float v = Sonvale::getAutomationClipCCValueAtBeat (source, cc, from); v >= 0.0f)
                addEvent (piece, cc, 0.0f, quantiseToCC (v), 0.0001f);
            // Sampled just before the end so that the value comes from this side of the cut; at
            // the cut itself an event there would already count.
            if (const float v = Sonvale::getAutomationClipCCValueAtBeat (source, cc, to - 0.0001f); v >= 0.0f)
                addEvent (piece, cc, to - 0.0001f - from, quantiseToCC (v), 0.0001f);
        }
        // Beats here are absolute. Those within 0.0001 of an edge are left out because the edge
        // samples above stand for them. When a clip from 4 to 8 is cut at 6, an event at 7 lands
        // in the second piece at beat 1.
        for (const auto& e : flat)
            if (e.beat > from + 0.0001f && e.beat < to - 0.0001f)
                addEvent (piece, e.cc, e.beat - from, juce::jlimit (0, 127, e.value), 0.0001f);
        sortEvents (piece);
        return piece;
    };
    auto a = build (first, " A", start, split);
    auto b = build (first + 1, " B", split, end);
    // Read before the piece is moved into the list, since the moved-from clip could no longer
    // answer.
    const bool bHoldsAnchor = automationClipAnchorCC >= 0 && automationClipHasCC (b, automationClipAnchorCC);
    const int anchorCC = automationClipAnchorCC;
    // An index is kept because the insertion can reallocate the list and leave the iterator
    // dangling. The second piece goes right behind the first, which keeps the list order that
    // consolidation uses to settle overlaps.
    const auto at = it - list->begin();
    (*list)[(std::size_t) at] = std::move (a);
    list->insert (list->begin() + at + 1, std::move (b));
    if (bHoldsAnchor)
        setSingleAutomationClipSelection (first + 1, anchorCC);
    else
        clearAutomationClipSelection();
    selectionChanged();
    // The flag is false because controller data never concerns a tempo lane; the lane form passes
    // whether the type is 3.
    clipsChanged (trackId, false);
    return true;
}

bool MidiCCLanePanel::splitAutomationClip (int clipId, const Automation::LaneId& id, float beat)
{
    auto* list = clipsForLane (id);
    if (list == nullptr || clipId < 0)
        return false;
    const auto it = findIn (*list, clipId);
    // Besides a positive length, the clip must have data on this lane, or there would be nothing
    // to sample.
    if (it == list->end() || it->lengthBeats <= 0.0f || ! automationClipHasLane (*it, id))
        return false;
    const Sonvale::AutomationClip source = *it;
    const float start = source.startBeat, end = start + source.lengthBeats;
    const float split = juce::jlimit (start, end, beat);
    if (split <= start + 0.001f || split >= end - 0.001f)
        return false;

    const auto flat = flattenPoints (source, id);
    const auto laneIdentity = toClipLane (id);
    const int first = getNextAutomationClipId (processor);
    const juce::String base = source.name.isEmpty() ? id.getDisplayName() : source.name;
    // Works as in the controller form: a value at each edge, then the points strictly between
    // them. Edge points get zero tension and sCurve, while inner points keep their own.
    const auto build = [&] (int pieceId, const char* suffix, float from, float to) {
        auto piece = emptyPiece (pieceId, id.trackId, base + suffix, from, to);
        if (const float v = getAutomationClipLaneValueAtBeat (source, id, from); v >= 0.0f)
            addPoint (piece, laneIdentity, 0.0f, v, 0.0f, 0.0f, 0.0001f);
        if (const float v = getAutomationClipLaneValueAtBeat (source, id, to - 0.0001f); v >= 0.0f)
            addPoint (piece, laneIdentity, to - 0.0001f - from, v, 0.0f, 0.0f, 0.0001f);
        for (const auto& p : flat)
            if (p.beat > from + 0.0001f && p.beat < to - 0.0001f)
                addPoint (piece, laneIdentity, p.beat - from, p.value, p.tension, p.sCurve, 0.0001f);
        sortPointsByBeat (piece);
        return piece;
    };
    auto a = build (first, " A", start, split);
    auto b = build (first + 1, " B", split, end);
    // Checked before the list is touched, so a refused split leaves the source clip as it was.
    if (a.points.empty() || b.points.empty())
        return false;
    const auto at = it - list->begin();
    (*list)[(std::size_t) at] = std::move (a);
    list->insert (list->begin() + at + 1, std::move (b));
    setSingleAutomationClipSelection (first + 1, id);
    selectionChanged();
    clipsChanged (id.trackId, id.type == 3);
    return true;
}

// --- consolidation ---

namespace
{
// The group of clips that touch the invoked one (gaps up to 0.0001 beat),
// grown until a pass over the list changes nothing.
template <typename Holds>
std::vector<Sonvale::AutomationClip> gatherTouching (const std::vector<Sonvale::AutomationClip>& list,
                                                     const Sonvale::AutomationClip& invoked, Holds&& holds,
                                                     float& lo, float& hi)
{
    lo = invoked.startBeat;
    hi = invoked.startBeat + std::max (invoked.lengthBeats, 0.0f);
    // Also hands back the clip's extent, which the growing pass needs. A negative length counts as
    // zero.
    const auto touches = [&] (const Sonvale::AutomationClip& c, float& s, float& e) {
        s = c.startBeat;
        e = s + std::max (c.lengthBeats, 0.0f);
        return ! (e < lo - 0.0001f || s > hi + 0.0001f);
    };
    // Repeated because list order need not follow time. From a clip at 4 to 6, with 8 to 10 listed
    // before 6 to 8, the first pass reaches 8 and the second reaches 10; the third changes
    // nothing. The range only widens over a fixed list, so the loop ends.
    for (bool changed = true; changed;)
    {
        changed = false;
        for (const auto& c : list)
        {
            float s, e;
            if (! holds (c) || ! touches (c, s, e))
                continue;
            const float newLo = std::min (s, lo), newHi = std::max (e, hi);
            // Growth of 0.0001 beat or less still widens the range but does not cause another
            // pass.
            changed = changed || std::abs (newLo - lo) > 0.0001f || std::abs (newHi - hi) > 0.0001f;
            lo = newLo;
            hi = newHi;
        }
    }
    // Collected only once the range is final, and in list order, which decides which clip wins
    // where several overlap.
    std::vector<Sonvale::AutomationClip> group;
    for (const auto& c : list)
    {
        float s, e;
        if (holds (c) && touches (c, s, e))
            group.push_back (c);
    }
    return group;
}

// Sample beats: the group's ends, each clip's ends and its flattened data,
// clamped into the group, sorted, and thinned to 0.0001 beat.
std::vector<float> sampleBeats (const std::vector<Sonvale::AutomationClip>& group, float lo, float hi,
                                const std::vector<float>& dataBeats)
{
    // The last sample sits just before the group's end, where the final clip can still be read.
    // The maximum keeps the limits below in order for a tiny range.
    const float top = std::max (hi - 0.0001f, lo);
    std::vector<float> raw { lo, top };
    const auto within = [&] (float b) { return b >= lo - 0.0001f && b <= hi + 0.0001f; };
    for (const auto& c : group)
    {
        // Clip ends are sampled too, so that a change of value from one clip to the next shows up
        // even where neither has a data point. The end is taken 0.0001 early to read the clip that
        // is finishing.
        const float s = c.startBeat, e = c.startBeat + c.lengthBeats - 0.0001f;
        if (within (s))
            raw.push_back (s);
        if (within (e))
            raw.push_back (e);
    }
    for (float b : dataBeats)
        if (within (b))
            raw.push_back (b);
    for (auto& b : raw)
        b = juce::jlimit (lo, top, b);
    // Thinning compares each beat with the last one kept, so it relies on this order. Of several
    // close beats the earliest survives.
    std::sort (raw.begin(), raw.end());
    std::vector<float> kept;
    for (float b : raw)
        if (kept.empty() || b - kept.back() > 0.0001f)
            kept.push_back (b);
    return kept;
}

void replaceGroup (std::vector<Sonvale::AutomationClip>& list, const std::vector<Sonvale::AutomationClip>& group,
                   Sonvale::AutomationClip merged)
{
    std::set<int> ids;
    for (const auto& c : group)
        ids.insert (c.id);
    // No member of the group comes before this position, so the index still holds after the
    // erasure and the merged clip takes the place of the first member. Erasing first also lets the
    // merged clip reuse an id from the group.
    const auto firstIt = std::find_if (list.begin(), list.end(), [&] (const auto& c) { return ids.count (c.id) > 0; });
    const auto position = (std::size_t) (firstIt - list.begin());
    std::erase_if (list, [&] (const auto& c) { return ids.count (c.id) > 0; });
    list.insert (position <= list.size() ? list.begin() + (std::ptrdiff_t) position : list.end(), std::move (merged));
}
} // namespace

bool MidiCCLanePanel::consolidateAutomationClips (int clipId, int cc)
{
    auto* list = currentTrackClips();
    if (clipId < 0 || list == nullptr || cc < 0 || cc > 127)
        return false;
    // The iterator is used up to the naming of the merged clip; it must not be touched after the
    // group has been replaced.
    const auto it = findIn (*list, clipId);
    if (it == list->end() || ! automationClipHasCC (*it, cc))
        return false;
    float lo = 0.0f, hi = 0.0f;
    const auto group = gatherTouching (*list, *it, [cc] (const auto& c) { return automationClipHasCC (c, cc); }, lo, hi);
    // With fewer than two touching clips there is nothing to merge, and a range of 0.001 beat or
    // less is refused.
    if (group.size() < 2 || hi <= lo + 0.001f)
        return false;

    // Flattening covers all controllers of a clip, so events of the others are filtered out here.
    std::vector<float> dataBeats;
    for (const auto& c : group)
        for (const auto& e : flattenEvents (c))
            if (e.cc == cc)
                dataBeats.push_back (e.beat);
    const auto samples = sampleBeats (group, lo, hi, dataBeats);

    // The merged clip takes over the lowest id in the group instead of asking for a new one.
    int smallest = group.front().id;
    for (const auto& c : group)
        smallest = std::min (smallest, c.id);
    const juce::String name = it->name.isEmpty() ? "CC" + juce::String (cc) + " Automation Consolidated"
                                                 : it->name + " Consolidated";
    auto merged = emptyPiece (smallest, currentClipTrackId(), name, lo, hi);
    for (float t : samples)
    {
        // Stays negative where no clip of the group gives a value, and then no event is written
        // for that beat.
        float value = -1.0f;
        for (const auto& c : group) // a later clip in the list wins where clips overlap
            if (const float v = Sonvale::getAutomationClipCCValueAtBeat (c, cc, t); v >= 0.0f)
                value = v;
        // Values read from clips run from 0 to 1 and events hold 0 to 127: 0.5 becomes 63.5 and
        // rounds to 64. Subtracting the group's start makes the beat relative to the merged clip.
        if (value >= 0.0f)
            addEvent (merged, cc, t - lo, juce::jlimit (0, 127, (int) std::lround (value * 127.0f)), 0.0001f);
    }
    sortEvents (merged);
    replaceGroup (*list, group, std::move (merged));
    setSingleAutomationClipSelection (smallest, cc);
    selectionChanged();
    clipsChanged (currentClipTrackId(), false);
    return true;
}

bool MidiCCLanePanel::consolidateAutomationClips (int clipId, const Automation::LaneId& id)
{
    auto* list = clipsForLane (id);
    if (clipId < 0 || list == nullptr)
        return false;
    const auto it = findIn (*list, clipId);
    if (it == list->end() || ! automationClipHasLane (*it, id))
        return false;
    float lo = 0.0f, hi = 0.0f;
    // Only clips with data on this lane can join or extend the group; a clip in between without it
    // does not bridge a gap.
    const auto group = gatherTouching (*list, *it, [&id] (const auto& c) { return automationClipHasLane (c, id); }, lo, hi);
    if (group.size() < 2 || hi <= lo + 0.001f)
        return false;

    std::vector<float> dataBeats;
    for (const auto& c : group)
        for (const auto& p : flattenPoints (c, id))
            dataBeats.push_back (p.beat);
    const auto samples = sampleBeats (group, lo, hi, dataBeats);

    int smallest = group.front().id;
    for (const auto& c : group)
        smallest = std::min (smallest, c.id);
    const juce::String name = it->name.isEmpty() ? id.getDisplayName() + " Automation Consolidated"
                                                 : it->name + " Consolidated";
    const auto laneIdentity = toClipLane (id);
    auto merged = emptyPiece (smallest, id.trackId, name, lo, hi);
    // As in the controller form, the last clip in the list with a value wins. The points are
    // written with zero tension and sCurve, since they are samples of the result rather than
    // copies of the source points.
    for (float t : samples)
    {
        float value = -1.0f;
        for (const auto& c : group)
            if (const float v = getAutomationClipLaneValueAtBeat (c, id, t); v >= 0.0f)
                value = v;
        if (value >= 0.0f)
            addPoint (merged, laneIdentity, t - lo, value, 0.0f, 0.0f, 0.0001f);
    }
    sortPointsByBeat (merged);
    replaceGroup (*list, group, std::move (merged));
    setSingleAutomationClipSelection (smallest, id);
    selectionChanged();
    clipsChanged (id.trackId, id.type == 3);
    return true;
}

// --- dissolution ---

bool MidiCCLanePanel::dissolveAutomationClip (int clipId, int cc)
{
    const auto* clip = findAutomationClipById (clipId);
    if (clip == nullptr || ! automationClipHasCC (*clip, cc))
        return false;
    // Flattened before the lock is taken, which keeps the locked section to the lane update.
    const auto flat = flattenEvents (*clip);
    {
        auto& automation = processor.getRecording().getCCAutomation (currentClipTrackId());
        // A juce::SpinLock is not re-entrant, so nothing called inside this block may take it
        // again. The block closes before the clip is deleted, so the lock is not held during that
        // call.
        const juce::SpinLock::ScopedLockType lock (automation.lock);
        auto& lane = automation.getOrCreateLane (cc);
        for (const auto& e : flat)
        {
            if (e.cc != cc)
                continue;
            // Lanes store 0 to 1, so an event of 64 becomes about 0.504.
            const float value = (float) juce::jlimit (0, 127, e.value) / 127.0f, beat = std::max (e.beat, 0.0f);
            // A point already within 0.001 beat takes the new value but keeps its own beat, which
            // avoids near-duplicates. Other points of the lane stay in place.
            const auto near = std::find_if (lane.points.begin(), lane.points.end(),
                                            [beat] (const auto& p) { return std::abs (p.beat - beat) <= 0.001f; });
            if (near != lane.points.end())
                near->value = value;
            else
            {
                lane.points.push_back ({ beat, value });
                // Sorted after each addition so that the lane is in beat order whenever the lock
                // is released.
                std::stable_sort (lane.points.begin(), lane.points.end(),
                                  [] (const auto& a, const auto& b) { return a.beat < b.beat; });
            }
        }
    }
    return deleteAutomationClip (clipId);
}

bool MidiCCLanePanel::dissolveAutomationClip (int clipId, const Automation::LaneId& id)
{
    const auto* clip = findAutomationClipById (clipId);
    if (clip == nullptr || ! automationClipHasLane (*clip, id))
        return false;
    // Copied out as plain data first, because the clip pointer is of no use once the clip is
    // deleted.
    const auto flat = flattenPoints (*clip, id);
    auto& lane = processor.getRecording().getAutomationStore().getLane (id);
    // Beats before 0 are raised to 0 and values held to 0 to 1. Tension and sCurve go along, so
    // the curve's shape moves into the lane with its points.
    for (const auto& p : flat)
        lane.addPoint ({ std::max (0.0f, p.beat), juce::jlimit (0.0f, 1.0f, p.value), p.tension, p.sCurve });
    // The delete marks the state dirty; the tempo map follows a tempo lane.
    const bool deleted = deleteAutomationClip (clipId);
    // Runs whatever the deletion returned, as the points have already been written to the lane by
    // then.
    if (id.type == 3)
        LaneTimeline (processor).syncAutomationTempoToTempoMap (true);
    return deleted;
}
