// "voicing_spread": re-voices the target chord over a bass, corrects the
// octave of the links that hang on the moved notes and may add doubling
// notes, linked to the notes they double, into wide gaps or up to the top.

#include "commands/VoicingSpread.h"

#include "commands/BatchTransformParts.h"
#include "commands/CommandParams.h"

#include "harmony/LinkStore.h"
#include "commands/CommandNoteReads.h"
#include "processor/NoteEdit.h"
#include "commands/NoteCommandParts.h"
#include "processor/ProcessorFacets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

namespace zibro::commands::voicing
{
// Picks the pitch of one class that lies above prev, not above top, and nearest to prev + spread.
// With class 4, prev 48, top 72 and spread 4 the choice is between 52 and 64, and 52 hits the
// target exactly.
int placeClass (int pitchClass, int prev, int top, int spread) noexcept
{
    int best = -1;
    int bestDistance = std::numeric_limits<int>::max();
    // Pitches 0 to 131 are tried, which covers the MIDI range; top ends the loop earlier.
    for (int k = 0; k <= 10; ++k)
    {
        const int candidate = pitchClass + 12 * k;
        if (candidate <= prev)
            continue;
        if (candidate > top)
            break;
        const int distance = std::abs (candidate - (prev + spread));
        // The strict comparison keeps the lower pitch on a tie: for class 6, prev 48 and spread
        // 12, both 54 and 66 miss 60 by 6, and 54 stays.
        if (distance < bestDistance)
        {
            best = candidate;
            bestDistance = distance;
        }
    }
    if (best >= 0)
        return best;
    // Reached when the class has no pitch between prev and top. The next one lies above top and is
    // cut down to it: class 7 with prev 70 and top 72 gives 79, then 72.
    int candidate = pitchClass + 12 * (prev / 12 + 1);
    if (candidate <= prev)
        candidate += 12;
    return std::min (candidate, top);
}

// The squared miss of one step from the wanted spread.
double stepCost (int pitch, int prev, int spread) noexcept
{
    // Squaring favours even spacing: two misses of 2 cost 8, while one of 4 and one of 0 cost 16.
    const double miss = (double) (pitch - prev - spread);
    return miss * miss;
}

namespace
{

// Finds the cheapest order in which to stack the pitch classes above the bass. rest() gives the
// exact least cost of what is still to be placed, and walk() uses it to drop branches that cannot
// beat the best so far. An object serves one search, as its memo and best cost belong to one set
// of inputs; classes is held by reference and must outlive it.
class Search
{
public:
    // The memo has a cell for each pair of previous pitch (0 to 127) and set of classes left: 3
    // classes need 128 x 8 = 1024 cells. Costs cannot be negative, so -1 marks a cell not yet
    // worked out.
    Search (int topPitch, int spreadSemitones, const std::vector<int>& pitchClasses)
        : top (topPitch), spread (spreadSemitones), classes (pitchClasses),
          memo ((std::size_t) 128 << pitchClasses.size(), -1.0)
    {
    }

    // The least cost of placing the classes of `mask` after prev.
    double rest (int prev, unsigned mask)
    {
        if (mask == 0)
            return 0.0;
        // The pitch fills the high bits and the mask the low ones: with 3 classes, prev 60 and
        // mask 5 give 60 x 8 + 5 = 485. The reference survives the recursion because the memo
        // never changes size.
        double& known = memo[((std::size_t) prev << classes.size()) | mask];
        if (known >= 0.0)
            return known;
        double least = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < classes.size(); ++i)
            if (mask & (1u << i))
            {
                // The placement depends on prev and the class alone, not on how prev was reached,
                // which is what makes the memo valid.
                const int pitch = placeClass (classes[i], prev, top, spread);
                least = std::min (least, stepCost (pitch, prev, spread) + rest (pitch, mask & ~(1u << i)));
            }
        return known = least;
    }

    // Depth first in lexicographic order with the bound; fills best.
    void walk (int prev, unsigned mask, double partial, std::vector<int>& order, std::vector<int>& chosen)
    {
        // Equal cost is cut as well, so among equally good orders the first in lexicographic order
        // wins. The costs are sums of squared whole numbers, so comparing the doubles is exact.
        if (partial + rest (prev, mask) >= bestCost)
            return;
        if (mask == 0)
        {
            bestCost = partial;
            best.order = order;
            best.chosen = chosen;
            best.cost = partial;
            return;
        }
        for (std::size_t i = 0; i < classes.size(); ++i)
            if (mask & (1u << i))
            {
                const int pitch = placeClass (classes[i], prev, top, spread);
                order.push_back (classes[i]);
                chosen.push_back (pitch);
                walk (pitch, mask & ~(1u << i), partial + stepCost (pitch, prev, spread), order, chosen);
                // Undoes the two pushes, so the next class starts from the same prefix.
                order.pop_back();
                chosen.pop_back();
            }
    }

    // Far above any cost the search can reach, so the first complete order is accepted.
    double bestCost = 1.0e18;
    Voicing best;

private:
    int top, spread;
    const std::vector<int>& classes;
    std::vector<double> memo;
};
} // namespace

// Expects a bass of 0 to 127, since it indexes the memo. Without further classes the result is the
// bass alone at cost 0.
Voicing searchVoicing (int bass, int top, int spread, const std::vector<int>& classes)
{
    Search search (top, spread, classes);
    // The bass is put first in chosen, so chosen[i + 1] is the pitch of order[i].
    std::vector<int> order, chosen { bass };
    // The starting mask has one bit set per class: 3 classes give binary 111.
    search.walk (bass, (1u << classes.size()) - 1u, 0.0, order, chosen);
    return search.best;
}
} // namespace zibro::commands::voicing

namespace zibro::commands::batch
{
namespace
{
using voicing::stepCost;

// Note 69 is 440 Hz and 57 is 220 Hz. The code below uses ratios of two such values, so the
// reference pitch cancels out.
double equalTempered (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

// A copy of what a doubling note needs from the note it doubles, so that notes can be added later
// without holding on to the note store.
struct Source
{
    int id, midiNote, velocity, trackId;
    float startBeat, lengthBeats;
};
} // namespace

// Reads the pitches, searches a voicing, moves the notes with their links and then adds doublings.
// Access to the notes is opened in short scopes, so that reads, writes and the calls that add
// notes or links do not overlap.
juce::String voicingSpread (ProcessorFacets& p, const juce::var& params, const Targets& t)
{
    if (t.list.size() < 2)
        return "\"error: need at least 2 notes for voicing spread\"";
    const int spread = std::clamp (getInt (params, "spread", 4), 1, 24);
    const int octaves = std::clamp (getInt (params, "octaves", 2), 1, 8);
    const int octaveTranspose = std::clamp (getInt (params, "octaveTranspose", 0), -4, 4);
    const bool allowExtraNotes = getBool (params, "allowExtraNotes", true);
    const CommandNotes notes (p);

    // The targets by pitch, with the ids they came from.
    std::vector<std::pair<int, int>> sorted; // (pitch, id)
    {
        const auto reads = notes.read();
        // Ids that are no longer found are skipped, so sorted can be shorter than the target list
        // and is checked again below.
        for (const int id : t.list)
            if (const auto* note = reads.find (id))
                sorted.emplace_back (note->midiNote, id);
    }
    // The lowest note comes first and supplies the bass.
    std::stable_sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> pitchClasses;
    for (const auto& [pitch, id] : sorted)
        if (const int pc = ((pitch % 12) + 12) % 12; std::find (pitchClasses.begin(), pitchClasses.end(), pc) == pitchClasses.end())
            pitchClasses.push_back (pc);
    if (sorted.size() < 2 || pitchClasses.size() < 2)
        return "\"error: need at least 2 distinct pitch classes\"";

    // Shifts go by whole octaves, so the pitch class survives: 40 moved down 4 octaves is -8,
    // which comes back up to 4.
    int bass = sorted.front().first + 12 * octaveTranspose;
    while (bass < 0)
        bass += 12;
    while (bass > 127)
        bass -= 12;
    // A bass of 48 with 2 octaves gives 72; a bass of 110 would give 134 and is held to 127.
    const int top = std::min (bass + 12 * octaves, 127);
    const int bassClass = bass % 12;
    std::vector<int> remaining;
    for (const int pc : pitchClasses)
        if (pc != bassClass)
            remaining.push_back (pc);
    // Sorted so that the choice between equally good orders does not depend on the order of the
    // chord's notes.
    std::sort (remaining.begin(), remaining.end());

    // For 48, 52, 55 with spread 4, the order 4, 7 gives 52 and 55 at cost 0 + 1, while 7, 4 gives
    // 55 and 64 at 9 + 25, so the chord stays as it is.
    const auto voicing = voicing::searchVoicing (bass, top, spread, remaining);
    std::map<int, int> pitchOfClass { { bassClass, bass } };
    for (std::size_t i = 0; i < voicing.order.size(); ++i)
        pitchOfClass[voicing.order[i]] = voicing.chosen[i + 1];

    std::vector<Source> sources;
    {
        auto writes = t.edit->write();
        for (const auto& [pitch, id] : sorted)
            if (auto* note = writes.note (id))
            {
                // Taken from the old pitch before it is overwritten. Notes of one class all land
                // on the same pitch, so 48 and 60 would both become the bass.
                const int pc = ((note->midiNote % 12) + 12) % 12;
                note->midiNote = pitchOfClass[pc];
                sources.push_back ({ id, note->midiNote, note->velocity, note->trackId, note->startBeat, note->lengthBeats });
            }
        // The links hanging on the moved notes keep their harmonics; their
        // octave follows the new equal-tempered pitches.
        auto& store = writes.links();
        // Runs after all the notes have moved, because a link's master may be a target as well.
        // The index is kept because linkAt needs it to change the link.
        for (std::size_t i = 0; i < store.links().size(); ++i)
        {
            const auto& link = store.links()[i];
            // A link is corrected when its slave is a target; one whose master alone moved is left
            // as it was.
            if (t.ids.count (link.slaveNoteId) == 0)
                continue;
            const auto* master = writes.find (link.masterNoteId);
            const auto* slave = writes.find (link.slaveNoteId);
            if (master == nullptr || slave == nullptr || link.masterHarmonic == 0)
                continue;
            // With master 48, slave 67 and harmonics 3 to 2, the link alone lands near 55, an
            // octave below the slave, so the transpose becomes 1.
            const double wanted = equalTempered (master->midiNote) * link.slaveHarmonic / link.masterHarmonic;
            if (wanted > 0.0)
                writes.linkAt (i).octaveTranspose =
                    (int) std::round (std::log2 (equalTempered (slave->midiNote) / wanted));
        }
    }

    std::vector<int> created;
    if (allowExtraNotes)
    {
        std::vector<int> used;
        for (const auto& s : sources)
            used.push_back (s.midiNote);
        // Kept sorted and free of duplicates, as the gap scan and the binary search below require.
        std::sort (used.begin(), used.end());
        used.erase (std::unique (used.begin(), used.end()), used.end());
        // One full set of classes for each octave after the first: 3 classes over 2 octaves allow
        // 3 extra notes, and a single octave allows none.
        const std::size_t maxExtra = (std::size_t) (octaves - 1) * pitchClasses.size();
        while (created.size() < maxExtra)
        {
            // Starting from spread means that only wider gaps count; of equally wide ones the
            // lowest is taken.
            int gapMax = spread;
            std::optional<std::pair<int, int>> gap;
            for (std::size_t i = 0; i + 1 < used.size(); ++i)
                if (used[i + 1] - used[i] > gapMax)
                {
                    gapMax = used[i + 1] - used[i];
                    gap = std::pair { used[i], used[i + 1] };
                }
            const int headroom = top - used.back();
            // Works on the wider of the two spaces, the largest gap or the room up to top, with
            // the gap winning a tie. With no gap wider than spread and no more headroom than that,
            // the loop ends.
            const bool gapMode = gapMax >= headroom;
            if (gapMode && ! gap)
                break;
            const int lo = gapMode ? gap->first : used.back();
            const int hi = gapMode ? gap->second : top;
            // Aims at the middle of a gap, or one spread above the highest note: between 48 and 60
            // the target is 54.
            const int target = gapMode ? (lo + hi) / 2 : lo + spread;
            const int before = gapMode ? gapMax : headroom;

            int best = -1, bestDistance = std::numeric_limits<int>::max();
            const Source* from = nullptr;
            for (const auto& q : sources)
                for (int k = 0; k <= 10; ++k)
                {
                    const int candidate = ((q.midiNote % 12) + 12) % 12 + 12 * k;
                    // In a gap the new pitch must lie strictly between the two notes; above the
                    // chord it may reach top itself.
                    if (candidate <= lo || candidate > top || (gapMode && candidate >= hi) || candidate < bass
                        || std::binary_search (used.begin(), used.end(), candidate))
                        continue;
                    if (const int distance = std::abs (candidate - target); distance < bestDistance)
                    {
                        best = candidate;
                        bestDistance = distance;
                        // Points into sources, which does not change during the loop, so the
                        // pointer stays valid.
                        from = &q;
                    }
                }
            if (from == nullptr)
                break;
            // A note is added only if it evens out the spacing. With spread 4, a gap of 12 costs
            // 64; placing 55 between 48 and 60 costs 9 + 1 = 10, so it goes in.
            const double beforeCost = stepCost (before, 0, spread);
            double afterCost = stepCost (best, lo, spread);
            if (gapMode)
                afterCost += stepCost (hi, best, spread);
            if (afterCost >= beforeCost)
                break;
            const int id = zibro::commands::addNoteWithParams (p, best, from->startBeat, from->lengthBeats, from->velocity, from->trackId);
            // Ends the loop, but the notes added so far stay and are reported.
            if (id < 0)
                break;
            // Both pitches are of the same class, so the division is exact: 55 doubled at 67 gives
            // 1.
            const int shift = (best - from->midiNote) / 12;

            // Copied by value, as it is used after the read access has ended.
            std::optional<Sonvale::HarmonicLink> sourceLink;
            {
                const auto reads = notes.read();
                for (const auto& link : reads.links().links())
                    if (link.slaveNoteId == from->id)
                    {
                        sourceLink = link;
                        break;
                    }
            }
            // If the doubled note hangs on a master, the new note hangs on that same master with
            // the same harmonics; otherwise it is linked to the doubled note itself as 1 to 1.
            const int master = sourceLink ? sourceLink->masterNoteId : from->id;
            zibro::commands::createLink (p, id, master);
            {
                // The link was created from the two ids alone, so it is looked up again here to
                // set its harmonics and octave.
                auto writes = t.edit->write();
                auto& store = writes.links();
                for (std::size_t i = 0; i < store.links().size(); ++i)
                    if (store.links()[i].slaveNoteId == id && store.links()[i].masterNoteId == master)
                    {
                        auto& link = writes.linkAt (i);
                        link.slaveHarmonic = sourceLink ? sourceLink->slaveHarmonic : 1;
                        link.masterHarmonic = sourceLink ? sourceLink->masterHarmonic : 1;
                        link.octaveTranspose = (sourceLink ? sourceLink->octaveTranspose : 0) + shift;
                        break;
                    }
            }
            created.push_back (id);
            // Inserted in its sorted place, so the next round can scan and search again.
            used.insert (std::upper_bound (used.begin(), used.end(), best), best);
        }
    }

    // Called once, after the moves, the links and the additions are done.
    finishTargets (p, t);
    auto* reply = new juce::DynamicObject();
    const juce::var object (reply);
    // Counts the whole target list plus the added notes. "newNoteIds" is present only when notes
    // were added.
    reply->setProperty ("notesAffected", (int) (created.size() + t.list.size()));
    if (! created.empty())
        reply->setProperty ("newNoteIds", idArray (created));
    return objectReply (object);
}
} // namespace zibro::commands::batch
