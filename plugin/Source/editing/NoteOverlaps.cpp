/*
 * Works out, without changing a note or clip, where a drawn note lands in a track's clips and
 * which same-pitch neighbours an edited note deletes, cuts or is itself shortened by. The overlap
 * answer can come from a scan of the whole list or from an index that first narrows the candidates
 * by track, key, length band and start. Both then run the same tests in list order, so a change to
 * one must be made in the other. The index records where it filed each id, which lets a note be
 * taken out without a search.
 */
#include "editing/NoteOverlaps.h"

#include "model/ClipLoopPasses.h"
#include "model/PitchBend.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Sonvale::editing
{
namespace
{
// Iteration 0 at vertical octave 0 is the looped note itself, not a repeat, so it can still be cut
// or deleted.
bool isLoopRepeat (const Note& n) noexcept { return n.loopId >= 0 && (n.loopIteration > 0 || n.loopVerticalOctave != 0); }

float bentPitchAt (const Note& n, float beat) noexcept
{
    // Position runs from 0 at the note's start to 1 at its end. The division needs a positive
    // length, which bentPitchesStayApart checks before it samples.
    const float position = (beat - n.startBeat) / n.lengthBeats;
    return static_cast<float> (n.midiNote) + interpolatePitchBend (n.pitchBendPoints, position, 0.0f);
}
} // namespace

std::optional<ClipInsertPlan> planClipInsertByStart (const Track& track, float startBeat, float lengthBeats)
{
    const float S = startBeat;
    const float L = std::max (lengthBeats, 0.0f);
    for (std::size_t i = track.clips.size(); i-- > 0;)
    {
        const auto& clip = track.clips[i];
        if (clip.kind != Clip::kindMidi || ! (clip.lengthBeats > 0.0f))
            continue;
        const auto passes = getClipLoopPasses (clip);
        const auto pass = std::find_if (passes.begin(), passes.end(), [S] (const ClipLoopPass& p) {
            // The end is exclusive, so a beat on the seam between two passes belongs to the one
            // that starts there.
            return p.timelineStartBeat <= S && S < p.timelineEndBeat;
        });
        if (pass == passes.end())
            continue;

        ClipInsertPlan plan;
        plan.clipIndex = i;
        plan.repeatIndex = pass->repeatIndex;
        // Timeline beats become clip beats through the pass: with a pass at timeline beat 8 that
        // reads from source beat 2, a note drawn at 9.5 starts at 3.5 in the clip.
        const float R = (S - pass->timelineStartBeat) + pass->sourceStartBeat;
        const float N = clip.lengthBeats;
        float E = S + L;
        plan.clipLength = N;
        plan.loopLength = clip.loopLengthBeats;
        if (passes.size() > 1)
        {
            // A clip with several passes is not grown; the note is trimmed to what is left of it.
            // With N = 4, R = 3.5 and L = 1 the note keeps 0.5 beat.
            E = S + std::min (std::max (N - R, 0.0f), L);
        }
        else if (R + L > N)
        {
            // A single pass grows to hold the note. A loop that ended at the old clip end is
            // stretched as well, so both still end together: a clip of 4 with a loop from 1 to 4,
            // given R = 3.5 and L = 1, becomes 4.5 long with a loop of 3.5.
            const bool loopReachesEnd = clip.loopCount > 1 && clip.loopLengthBeats > 0.0f
                                        && clip.loopStartBeat + clip.loopLengthBeats >= N - beatTolerance;
            plan.clipLength = R + L;
            if (loopReachesEnd)
            {
                const float grown = R + L - clip.loopStartBeat;
                plan.loopLength = grown > 0.001f ? grown : 0.001f;
            }
        }
        // A note drawn with no length, or left none by the trimming, gets a quarter beat or
        // whatever room the clip still has.
        if (E <= S)
        {
            const float room = plan.clipLength - R;
            E = room > 0.0f ? S + std::min (room, 0.25f) : S;
        }
        // With no room at all the search ends here; clips earlier in the track are not tried.
        if (! (E > S))
            return std::nullopt;
        plan.localStart = R;
        plan.localLength = E - S;
        return plan;
    }
    return std::nullopt;
}

bool bentPitchesStayApart (const Note& a, const Note& b) noexcept
{
    // Two unbent notes on one key sound the same pitch, so their overlap must be resolved.
    if (a.pitchBendPoints.empty() && b.pitchBendPoints.empty())
        return false;
    if (! (a.lengthBeats > 0.0f) || ! (b.lengthBeats > 0.0f))
        return false;
    const float from = std::max (a.startBeat, b.startBeat);
    const float to = std::min (a.startBeat + a.lengthBeats, b.startBeat + b.lengthBeats);
    // Sixteen equal steps include both ends of the overlap: one from beat 4 to 8 is compared every
    // quarter beat. A single close sample is enough to answer false.
    for (int i = 0; i <= 16; ++i)
    {
        const float beat = from + (to - from) * static_cast<float> (i) / 16.0f;
        if (std::abs (bentPitchAt (a, beat) - bentPitchAt (b, beat)) < 0.5f)
            return false;
    }
    return true;
}

OverlapPlan planNoteOverlaps (NoteListView notes, int32_t noteId, const std::set<int>& protectedIds)
{
    OverlapPlan plan;
    const auto a = std::find_if (notes.begin(), notes.end(), [&] (const Note& n) { return n.id == noteId; });
    if (a == notes.end())
        return plan;
    const float s = a->startBeat;
    const float e = s + a->lengthBeats;
    float newEnd = e;
    for (auto b = notes.begin(); b != notes.end(); ++b)
    {
        if (b == a || protectedIds.count (b->id) != 0 || isLoopRepeat (*b) || b->midiNote != a->midiNote
            || b->trackId != a->trackId)
            continue;
        const float bStart = b->startBeat;
        const float bEnd = bStart + b->lengthBeats;
        // Notes that only touch do not overlap: a neighbour ending exactly at s, or starting
        // exactly at e, is left alone.
        if (s >= bEnd || e <= bStart)
            continue;
        if (bentPitchesStayApart (*a, *b))
            continue;
        // For an edited note from 4 to 6, a neighbour starting at 4 is deleted, one from 3 to 5 is
        // cut to length 1, and one starting at 5 shortens the edited note to 1. Equal starts are
        // tested first, so a neighbour starting a hair earlier is deleted rather than cut to
        // almost nothing.
        if (std::abs (bStart - s) <= beatTolerance)
            plan.deleteIds.push_back (b->id);
        else if (s > bStart)
            plan.cuts.emplace_back (b->id, s - bStart);
        else
            newEnd = std::min (newEnd, bStart);
    }
    // The earliest of the later neighbours sets the new end; without one, editedLength stays
    // empty.
    if (newEnd < e)
        plan.editedLength = std::max (newEnd - s, 0.0f);
    return plan;
}

void SamePitchNoteIndex::build (NoteListView notes, const std::set<std::pair<int32_t, int32_t>>& trackAndKeys)
{
    buckets.clear();
    places.clear();
    nextOrder = 0;
    for (const auto& n : notes)
    {
        // Notes outside the wanted keys still use up an order number, so the numbers match
        // positions in the list.
        if (trackAndKeys.count ({ n.trackId, n.midiNote }) != 0)
            insert (n);
        else
            ++nextOrder;
    }
}

void SamePitchNoteIndex::add (const Note& note) { insert (note); }

void SamePitchNoteIndex::insert (const Note& note)
{
    // The number is taken before the loop-repeat test, so a skipped repeat also holds its place in
    // the order.
    const uint64_t order = nextOrder++;
    // Loop repeats are never resolved against.
    if (isLoopRepeat (note))
        return;
    // A later duplicate id stands in for the earlier one, as a lookup finds it.
    remove (note.id);
    Place place;
    place.key = { note.trackId, note.midiNote };
    place.start = note.startBeat;
    place.order = order;
    // A NaN start would break the sorted map, and a length that is not finite would spoil the
    // band's window. Such notes go to a separate list that plan() reads in full.
    place.ordered = std::isfinite (note.startBeat) && std::isfinite (note.lengthBeats);
    auto& bucket = buckets[place.key];
    if (place.ordered)
    {
        place.band = bandOf (note.lengthBeats);
        auto& band = bucket.bands[place.band];
        band.byStart.emplace (std::make_pair (note.startBeat, order), note.id);
        band.longest = std::max (band.longest, note.lengthBeats);
    }
    else
        bucket.unordered.emplace (order, note.id);
    places[note.id] = place;
}

int SamePitchNoteIndex::bandOf (float length) noexcept
{
    // Lengths below 1/256 beat share band 0; above it band b holds [2^(b-9), 2^(b-8)).
    constexpr float shortest = 1.0f / 256.0f;
    // The negated test also sends zero, negative and NaN lengths to band 0.
    if (! (length >= shortest))
        return 0;
    // A length of 1/256 has exponent -8 and goes to band 1; 3 beats have exponent 1 and go to band
    // 10.
    return std::ilogb (length) + 9;
}

void SamePitchNoteIndex::remove (int32_t noteId)
{
    const auto at = places.find (noteId);
    if (at == places.end())
        return;
    const auto& place = at->second;
    if (auto bucket = buckets.find (place.key); bucket != buckets.end())
    {
        if (! place.ordered)
            bucket->second.unordered.erase (place.order);
        else if (auto band = bucket->second.bands.find (place.band); band != bucket->second.bands.end())
        {
            band->second.byStart.erase ({ place.start, place.order });
            // Removing a note does not lower the band's longest length, which only widens later
            // searches. Dropping the empty band resets it.
            if (band->second.byStart.empty())
                bucket->second.bands.erase (band);
        }
    }
    // This comes last because place refers into the entry erased here.
    places.erase (at);
}

OverlapPlan SamePitchNoteIndex::plan (const Note& a, const Lookup& lookup, const std::set<int>* protectedIds) const
{
    OverlapPlan plan;
    const auto bucket = buckets.find ({ a.trackId, a.midiNote });
    if (bucket == buckets.end())
        return plan;
    const float s = a.startBeat;
    const float e = s + a.lengthBeats;
    float newEnd = e;
    // (list order, id, deleted) of the notes met, put back in list order below.
    std::vector<std::pair<uint64_t, int32_t>> met;
    const auto meet = [&] (uint64_t order, int32_t id) {
        if (id != a.id && (protectedIds == nullptr || protectedIds->count (id) == 0))
            met.emplace_back (order, id);
    };
    for (const auto& [number, band] : bucket->second.bands)
    {
        const auto& byStart = band.byStart;
        // Comparisons with NaN are false, so no start window can be trusted to hold every note the
        // exact tests would let through; the whole band is tried.
        if (std::isnan (s) || std::isnan (e))
        {
            for (const auto& [at, id] : byStart)
                meet (at.second, id);
            continue;
        }
        // A note ending after s starts after s - longest; the slack keeps
        // the rounding of the bound and of the ends off the exact test below.
        const double longest = static_cast<double> (band.longest);
        // For s = 10 and a longest length of 2, the search starts at about 7.9989 rather than 8.
        const double from = static_cast<double> (s) - longest - longest * 1.0e-5 - 1.0e-3
                            - std::abs (static_cast<double> (s)) * 1.0e-5;
        // A bound below the float range cannot be converted, so the search then starts at the
        // first note. Order 0 sorts ahead of every other note with the same start.
        auto it = from > -static_cast<double> (std::numeric_limits<float>::max())
                      ? byStart.lower_bound ({ static_cast<float> (from), 0 })
                      : byStart.begin();
        for (; it != byStart.end() && ! (it->first.first >= e); ++it)
            meet (it->first.second, it->second);
    }
    for (const auto& [order, id] : bucket->second.unordered)
        meet (order, id);
    // Candidates arrive band by band; sorting by order number makes the deletions and cuts come
    // out in list order.
    std::sort (met.begin(), met.end());

    for (const auto& [order, id] : met)
    {
        const Note* b = lookup (id);
        // The index holds what was filed, while the lookup gives the note's fields as they are
        // now, so key, track and repeat status are tested again.
        if (b == nullptr || isLoopRepeat (*b) || b->midiNote != a.midiNote || b->trackId != a.trackId)
            continue;
        const float bStart = b->startBeat;
        const float bEnd = bStart + b->lengthBeats;
        if (s >= bEnd || e <= bStart)
            continue;
        if (bentPitchesStayApart (a, *b))
            continue;
        if (std::abs (bStart - s) <= beatTolerance)
            plan.deleteIds.push_back (b->id);
        else if (s > bStart)
            plan.cuts.emplace_back (b->id, s - bStart);
        else
            newEnd = std::min (newEnd, bStart);
    }
    if (newEnd < e)
        plan.editedLength = std::max (newEnd - s, 0.0f);
    return plan;
}
} // namespace Sonvale::editing
