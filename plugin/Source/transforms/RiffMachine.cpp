/*
 * Writes a random walk over the pitches of the given notes, starting where the last of them ends.
 * The first part reads the notes under the lock into a small pool of distinct pitches plus a track
 * and an end time. The second part needs only that copy: it walks a grid, draws for each step
 * whether to play, moves up or down the sorted pool and adds a note. The lock is released before
 * notes are added and taken again briefly to set the cents.
 */
#include "transforms/RiffMachine.h"

#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace RiffMachine
{
namespace
{
struct PoolNote
{
    int midiNote = 60;
    float centsOffset = 0.0f;
};
} // namespace

std::vector<int> generate (ProcessorFacets& processor, const std::vector<int>& noteIds, const Params& params)
{
    // A value that is not a number (a command's, say) makes no riff.
    if (! std::isfinite (params.density) || ! std::isfinite (params.length) || ! std::isfinite (params.grid))
        return {};
    auto& notes = processor.getNotesAndLinks();
    const float density = std::clamp (params.density, 0.0f, 1.0f);
    // A length below one grid step is raised to it, so length 0.1 on a grid of 0.25 still gives
    // one step.
    const float total = std::max (params.length, params.grid);
    const float step = params.grid > 0.01f ? params.grid : 0.01f;

    std::vector<PoolNote> pool;
    int trackId = 0;
    bool haveTrack = false;
    float end = 0.0f;
    {
        const auto lock = notes.lockNotes();
        for (const int id : noteIds)
        {
            const auto* note = notes.findNoteById (id);
            if (note == nullptr)
                continue;
            if (! haveTrack)
            {
                trackId = note->trackId;
                haveTrack = true;
            }
            end = std::max (end, note->startBeat + note->lengthBeats);
            // Only the first note of a pitch enters the pool, with its cents; repeats neither
            // weigh more nor change the tuning.
            const bool known = std::any_of (pool.begin(), pool.end(),
                                            [&] (const PoolNote& p) { return p.midiNote == note->midiNote; });
            if (! known)
                pool.push_back ({ note->midiNote, note->centsOffset });
        }
    }
    if (pool.empty())
        return {};
    // Sorting makes neighbouring indices neighbouring pitches, so the walk's moves of up to 2 stay
    // small in pitch.
    std::sort (pool.begin(), pool.end(), [] (const PoolNote& a, const PoolNote& b) { return a.midiNote < b.midiNote; });

    // A huge length over a tiny step could ask for billions of steps; the
    // count is taken in 64 bits and every step costs a draw, so it is capped.
    constexpr long long maxSteps = 1 << 16;
    const double wanted = std::round ((double) (total / step));
    // Length 4 over grid 0.25 gives 16 steps. The negated test turns NaN and counts below one into
    // a single step, and an infinite quotient lands on the cap before any cast.
    const long long steps = ! (wanted >= 1.0) ? 1 : (wanted > (double) maxSteps ? maxSteps : (long long) wanted);

    std::mt19937 engine (params.seed);
    std::uniform_real_distribution<double> chance (0.0, 1.0);
    std::uniform_int_distribution<int> move (-2, 2);
    std::uniform_int_distribution<int> velocity (80, 104);
    int index = (int) pool.size() / 2;
    std::vector<int> created;
    for (long long j = 0; j < steps; ++j)
    {
        // A rest uses up this one draw and leaves the walk where it is.
        if (chance (engine) >= (double) density)
            continue;
        // In a pool of five the walk starts at index 2; +2 leads to 4, and another +2 stays at 4.
        index = std::clamp (index + move (engine), 0, (int) pool.size() - 1);
        // Taking the start from j rather than adding up steps keeps rounding errors from piling
        // up.
        const float start = (float) j * step + end;
        const int v = velocity (engine);
        const auto& pitch = pool[(std::size_t) index];
        const int id = notes.addNoteWithParams (pitch.midiNote, start, step, v, trackId);
        if (id < 0)
            continue;
        {
            // The add call takes no cents, so the new note is looked up by its id and tuned
            // afterwards.
            const auto lock = notes.lockNotes();
            if (auto* made = notes.findNoteForEdit (id))
                made->centsOffset = pitch.centsOffset;
        }
        created.push_back (id);
    }
    return created;
}
} // namespace RiffMachine
