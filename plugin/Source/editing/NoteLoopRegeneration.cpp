/*
 * Rebuilds a note loop's repeats by deleting the old ones and copying the sources again, so a
 * repeat never has to be patched. regenerateLoopRepeats runs the steps in a fixed order: clamp the
 * counts, remove old repeats with their links, gather the sources and the links among them, make
 * the copies, then fade the seams. A note's role rests on its loopIteration and
 * loopVerticalOctave: both zero marks a source, a positive iteration or nonzero octave a repeat.
 * makeLoopRepeats may lower loop.repetitions, and loopCrossfade finds the last iteration by that
 * value, so the fades come after the copies.
 */
#include "editing/NoteLoopRegeneration.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

namespace Sonvale::editing
{
int32_t clampLoopRepetitions (int32_t requested) noexcept { return std::clamp (requested, 0, maxLoopRepetitions); }
int32_t clampLoopLayers (int32_t requested) noexcept { return std::clamp (requested, 0, maxLoopLayers); }

// Only the start is tested against the beats, so a note may ring past the end and still belong.
// The end beat is outside: in a window from 4 to 8, a note at 8 falls in the next pass. Both key
// limits are inside.
bool qualifiesForLoop (const Note& n, const NoteLoop& loop) noexcept
{
    const auto key = static_cast<float> (n.midiNote);
    return n.loopId < 0 && n.startBeat >= loop.startBeat && n.startBeat < loop.endBeat && key >= loop.yBottom
           && key <= loop.yTop;
}

bool isLoopRepeatOf (const Note& n, int32_t loopId) noexcept
{
    return n.loopId == loopId && (n.loopIteration > 0 || n.loopVerticalOctave != 0);
}

bool isLoopSourceOf (const Note& n, int32_t loopId) noexcept
{
    return n.loopId == loopId && n.loopIteration == 0 && n.loopVerticalOctave == 0;
}

void tagAsLoopSource (Note& n, NoteLoop& loop)
{
    n.loopId = loop.id;
    n.loopIteration = 0;
    n.sourceNoteId = -1;
    loop.sourceNoteIds.insert (n.id);
}

// The loop is not passed in, so its sourceNoteIds still lists the note afterwards.
void untagLoopNote (Note& n) noexcept
{
    n.loopId = -1;
    n.loopIteration = 0;
    n.loopVerticalOctave = 0;
    n.sourceNoteId = -1;
}

std::set<int32_t> removeLoopRepeats (std::vector<Note>& notes, std::vector<HarmonicLink>& links, int32_t loopId)
{
    // Gathered before the notes are erased, since the links are matched against these ids
    // afterwards.
    std::set<int32_t> removed;
    for (const auto& n : notes)
        if (isLoopRepeatOf (n, loopId))
            removed.insert (n.id);
    if (removed.empty())
        return removed;
    notes.erase (std::remove_if (notes.begin(), notes.end(), [&] (const Note& n) { return isLoopRepeatOf (n, loopId); }),
                 notes.end());
    links.erase (std::remove_if (links.begin(), links.end(),
                                 [&] (const HarmonicLink& l) {
                                     return removed.count (l.slaveNoteId) != 0 || removed.count (l.masterNoteId) != 0;
                                 }),
                 links.end());
    return removed;
}

void clampLoopCounts (NoteLoop& loop) noexcept
{
    loop.repetitions = clampLoopRepetitions (loop.repetitions);
    loop.verticalRepUp = clampLoopLayers (loop.verticalRepUp);
    loop.verticalRepDown = clampLoopLayers (loop.verticalRepDown);
}

LoopRepeats makeLoopRepeats (const std::vector<Note>& sources, const std::vector<HarmonicLink>& intraLinks, NoteLoop& loop,
                             const std::function<int32_t()>& newNoteId, const std::function<int32_t()>& newLinkId)
{
    LoopRepeats made;
    const int64_t layers = 1 + loop.verticalRepUp + loop.verticalRepDown;
    if (! sources.empty())
    {
        // The sources' own pass counts toward the limit, hence the minus 1: 100 sources on 3
        // layers make 300 notes a pass, 65536 / 300 gives 218, so at most 217 repetitions stay.
        // With no sources this would divide by zero.
        const int64_t perIteration = static_cast<int64_t> (sources.size()) * layers;
        const int64_t fitting = std::max<int64_t> (0, maxLoopGeneratedNotes / perIteration - 1);
        loop.repetitions = static_cast<int32_t> (std::min<int64_t> (loop.repetitions, fitting));
    }

    const float L = loop.endBeat - loop.startBeat;
    // source id -> (iteration, layer) -> note id; source id -> iteration -> note id of layer 0
    std::map<int32_t, std::map<std::pair<int32_t, int32_t>, int32_t>> placed;
    std::map<int32_t, std::map<int32_t, int32_t>> untransposed;
    for (const auto& s : sources)
    {
        placed[s.id][{ 0, 0 }] = s.id;
        untransposed[s.id][0] = s.id;
    }

    for (int32_t v = -loop.verticalRepDown; v <= loop.verticalRepUp; ++v)
    {
        for (int32_t j = 0; j <= loop.repetitions; ++j)
        {
            // This place is held by the sources themselves, entered in both maps above.
            if (j == 0 && v == 0)
                continue;
            for (const auto& s : sources)
            {
                const int32_t key = s.midiNote + 12 * v;
                // A copy outside the key range is left out, not clamped: key 100 goes up two
                // octaves to 124, but the third, 136, makes no note.
                if (key < 0 || key > 127)
                    continue;
                Note copy = s;
                copy.id = newNoteId();
                copy.startBeat = s.startBeat + static_cast<float> (j) * L;
                // The swing base is a beat on the timeline as well, so it shifts by the same
                // amount as the start.
                if (copy.hasSwingBase)
                    copy.swingBaseStartBeat = s.swingBaseStartBeat + static_cast<float> (j) * L;
                copy.midiNote = key;
                copy.loopIteration = j;
                copy.loopVerticalOctave = v;
                copy.sourceNoteId = s.id;
                placed[s.id][{ j, v }] = copy.id;
                if (v == 0)
                    untransposed[s.id][j] = copy.id;
                made.notes.push_back (std::move (copy));
            }
            // Runs once this pass's copies are in `placed`. A link whose end was left out for its
            // key is not copied.
            for (const auto& l : intraLinks)
            {
                const auto& slavePlaces = placed[l.slaveNoteId];
                const auto& masterPlaces = placed[l.masterNoteId];
                const auto slave = slavePlaces.find ({ j, v });
                const auto master = masterPlaces.find ({ j, v });
                if (slave == slavePlaces.end() || master == masterPlaces.end())
                    continue;
                auto link = l;
                link.id = newLinkId();
                link.slaveNoteId = slave->second;
                link.masterNoteId = master->second;
                made.links.push_back (link);
            }
        }
    }

    if (loop.repetitions > 0)
    {
        for (const auto& pattern : loop.crossLinks)
        {
            const auto next = untransposed.find (pattern.nextNoteId);
            const auto prev = untransposed.find (pattern.prevNoteId);
            if (next == untransposed.end() || prev == untransposed.end())
                continue;
            // Iteration k's slave is tied to iteration k - 1's master. At k = 1 the master is the
            // source itself, found through the entry for 0. Only layer 0 is joined this way.
            for (int32_t k = 1; k <= loop.repetitions; ++k)
            {
                const auto slave = next->second.find (k);
                const auto master = prev->second.find (k - 1);
                if (slave == next->second.end() || master == prev->second.end())
                    continue;
                HarmonicLink link;
                link.id = newLinkId();
                link.slaveNoteId = slave->second;
                link.masterNoteId = master->second;
                link.slaveHarmonic = pattern.slaveH;
                link.masterHarmonic = pattern.masterH;
                link.octaveTranspose = pattern.octave;
                made.links.push_back (link);
            }
        }
    }
    return made;
}

bool loopCrossfade (Note& n, const NoteLoop& loop) noexcept
{
    // Notes in the other octave layers keep the fades copied from their source.
    if (! (loop.crossfadeBeats > 0.0f && loop.repetitions > 0) || n.loopId != loop.id || n.loopVerticalOctave != 0)
        return false;
    const float L = loop.endBeat - loop.startBeat;
    // Half a window at most, so the fade zones at its two ends do not overlap.
    const float m = std::min (0.5f * L, loop.crossfadeBeats);
    const int32_t i = n.loopIteration;
    const float windowStart = loop.startBeat + static_cast<float> (i) * L;
    bool faded = false;
    if (i > 0)
    {
        const float d = n.startBeat - windowStart;
        // With m = 1, a note 0.25 beats into its window fades in over 0.75. The small margin takes
        // in a note right at the zone's edge, whose fade becomes 0; notes further in keep the fade
        // they had.
        if (d < m + 0.01f)
        {
            n.fadeInBeats = std::max (0.0f, m - d);
            faded = true;
        }
    }
    if (i < loop.repetitions)
    {
        // Negative when the note rings past its window, which lengthens the fade: with m = 1, an
        // overhang of 0.5 gives 1.5 beats. The last iteration has no pass after it and gets no
        // fade-out here.
        const float g = (windowStart + L) - (n.startBeat + n.lengthBeats);
        if (g < m + 0.01f)
        {
            n.fadeOutBeats = std::max (0.0f, m - g);
            faded = true;
        }
    }
    return faded;
}

void regenerateLoopRepeats (std::vector<Note>& notes, std::vector<HarmonicLink>& links, NoteLoop& loop,
                            const std::function<int32_t()>& newNoteId, const std::function<int32_t()>& newLinkId)
{
    clampLoopCounts (loop);
    removeLoopRepeats (notes, links, loop.id);

    // Copied before any fade is written below, so the repeats do not inherit the fade-out their
    // source gets at its seam.
    std::vector<Note> sources;
    for (const auto& n : notes)
        if (isLoopSourceOf (n, loop.id))
            sources.push_back (n);
    std::set<int32_t> sourceIds;
    for (const auto& s : sources)
        sourceIds.insert (s.id);
    std::vector<HarmonicLink> intraLinks;
    for (const auto& l : links)
        if (sourceIds.count (l.slaveNoteId) != 0 && sourceIds.count (l.masterNoteId) != 0)
            intraLinks.push_back (l);

    auto made = makeLoopRepeats (sources, intraLinks, loop, newNoteId, newLinkId);
    // The sources are iteration 0 and fade out into the first repeat; loopCrossfade turns away
    // notes of other loops.
    for (auto& n : notes)
        loopCrossfade (n, loop);
    for (auto& n : made.notes)
        loopCrossfade (n, loop);
    notes.insert (notes.end(), std::make_move_iterator (made.notes.begin()), std::make_move_iterator (made.notes.end()));
    links.insert (links.end(), made.links.begin(), made.links.end());
}
} // namespace Sonvale::editing
