/*
 * Rebuilds a chord from its bass upwards so that neighbouring voices lie about `spread` semitones
 * apart, and can fill the remaining room with octave copies. applyVoicingSpread reads the voices,
 * fixes a bass and a ceiling, chooses a pitch for each voice from the one before, and writes the
 * pitches together. The links are re-octaved next, because that step reads the stored pitches.
 * Extras come last, since they copy both the new pitches and the corrected links. Within one call
 * the choice of pitches uses no random draw.
 */
#include "transforms/VoicingSpread.h"

#include "harmony/LinkStore.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "processor/NoteEdit.h"
#include "processor/NotesAndLinks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace NoteTransforms
{
namespace
{
struct Voice
{
    int id = 0;
    int midiNote = 0;
    int pitchClass = 0;
};

// Equal temperament with note 69 at 440 Hz; a note's cents play no part.
double frequencyOf (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

// Pitch class `pc` nearest `aim` among its ten lowest octaves above `prev`,
// up to the ceiling, not yet used; the lower one on a tie. (A voice at the
// very top of the range falls back to the free pitches below instead of the
// class's eleventh octave.)
std::optional<int> nearestFreeOctave (int pc, int prev, int aim, int ceiling, const std::set<int>& used)
{
    std::optional<int> best;
    for (int k = 0; k < 10; ++k)
    {
        const int pitch = pc + 12 * k;
        if (pitch <= prev || pitch > ceiling || used.count (pitch) != 0)
            continue;
        // The strict comparison keeps the lower pitch on a tie: class 0 above 59 with aim 66 finds
        // 60 and 72, both 6 away, and stays with 60.
        if (! best || std::abs (pitch - aim) < std::abs (*best - aim))
            best = pitch;
    }
    return best;
}

int placeVoice (int pc, int prev, int spread, int bass, int ceiling, const std::set<int>& used)
{
    // Tries four answers in turn, each looser than the one before. The first keeps the pitch class
    // and avoids pitches in use.
    if (const auto free = nearestFreeOctave (pc, prev, prev + spread, ceiling, used))
        return *free;
    // The class an octave above prev's, doubled if it must be.
    const int above = pc + 12 * (prev / 12) + 12;
    // Reached, for example, with class 5, prev 115 and ceiling 127: the search above ends at 113,
    // so 125 is taken. This step does not look at `used`.
    if (above <= ceiling)
        return above;
    // From here the pitch class is given up, and the free pitch found may lie below `prev`.
    for (int pitch = bass; pitch <= ceiling; ++pitch)
        if (used.count (pitch) == 0)
            return pitch;
    // Every pitch from bass to ceiling is taken, so the voice shares one.
    return std::min (prev + 1, ceiling);
}

// Every link touching the chord re-octaved so its ratio holds at the new pitches.
void reoctaveLinks (NoteEdit& edit, const std::vector<Voice>& voices)
{
    // Positions are gathered in a set because a link between two chord notes is found from both
    // ends but should be handled once.
    auto writes = edit.write();
    const auto& links = std::as_const (writes.links());
    std::set<std::size_t> positions;
    for (const auto& v : voices)
    {
        for (const auto p : links.linksWithSlave (v.id))
            positions.insert (p);
        for (const auto p : links.linksWithMaster (v.id))
            positions.insert (p);
    }
    for (const auto p : positions)
    {
        const auto link = links.links()[p];
        const auto* slave = writes.find (link.slaveNoteId);
        const auto* master = writes.find (link.masterNoteId);
        // A zero master harmonic would divide by zero below.
        if (slave == nullptr || master == nullptr || link.masterHarmonic == 0)
            continue;
        // `implied` is where the ratio alone would put the slave. With a 3/1 link, master 60 and
        // slave 67, the slave sounds at about half of it, so log2 is close to -1 and the transpose
        // becomes -1. Rounding absorbs the small difference between tempered pitches and pure
        // ratios.
        const double implied = link.slaveHarmonic * frequencyOf (master->midiNote) / link.masterHarmonic;
        if (implied > 0.0)
            writes.linkAt (p).octaveTranspose = (int) std::lround (std::log2 (frequencyOf (slave->midiNote) / implied));
    }
}

// A place for one more pitch: the gap between `low` and `high`, or the room above the top pitch.
// `size` is the width of that gap or room; `high` means nothing when `onTop` is set.
struct Placement
{
    int low = 0, high = 0, aim = 0, size = 0;
    bool onTop = true;
};

// Where the next extra goes, or none when the voicing is full enough.
std::optional<Placement> nextPlacement (const std::vector<int>& used, int spread, int ceiling)
{
    // `used` must be sorted upwards and not empty.
    const int top = used.back();
    const int room = ceiling - top;
    const Placement onTop { top, 0, top + spread, room, true };
    if (used.size() < 2)
        return spread < room ? std::optional<Placement> (onTop) : std::nullopt;
    // The widest gap wider than the spread, the lowest of equal ones.
    std::size_t below = 0;
    int widest = spread;
    for (std::size_t i = 1; i < used.size(); ++i)
        if (const int gap = used[i] - used[i - 1]; gap > widest)
        {
            widest = gap;
            below = i - 1;
        }
    // The room on top wins only when it is wider than the widest gap; on a tie the gap is filled
    // first. With no gap wider than the spread, `widest` still equals the spread and the test
    // below ends the search.
    if (widest < room)
        return onTop;
    if (widest == spread)
        return std::nullopt;
    // For pitches 48, 52 and 67 with spread 4 and ceiling 72, the gap of 15 beats the room of 5,
    // so the aim is 59.
    const int low = used[below], high = used[below + 1];
    return Placement { low, high, (low + high) / 2, high - low, false };
}

// Adds one pitch per round until the target is met or no place improves the voicing. For 60, 64
// and 67 with spread 4, two octaves and ceiling 84, the target is 6 and the rounds add 72, 76 and
// 79. `used` is the function's own copy and grows with each addition, so the loop ends.
void addExtras (NoteEdit& edit, const std::vector<Voice>& voices, std::vector<int> used, std::set<int>& selection,
                int spread, int octaveRange, int bass, int ceiling)
{
    std::set<int> classes;
    for (const auto& v : voices)
        classes.insert (v.pitchClass);
    const int target = (octaveRange - 1) * (int) classes.size() + (int) voices.size();
    auto& notes = edit.notes();
    while ((int) used.size() < target)
    {
        const auto place = nextPlacement (used, spread, ceiling);
        if (! place)
            return;
        std::optional<int> candidate;
        const Voice* source = nullptr;
        for (const auto& v : voices)
            for (int k = 0; k <= 10; ++k)
            {
                const int pitch = v.pitchClass + 12 * k;
                if (pitch <= place->low || (! place->onTop && pitch >= place->high) || pitch > ceiling || pitch < bass
                    || std::binary_search (used.begin(), used.end(), pitch))
                    continue;
                // Voices run from the lowest up and the comparison is strict, so when two share a
                // pitch class the first of them becomes the source.
                if (! candidate || std::abs (pitch - place->aim) < std::abs (*candidate - place->aim))
                {
                    candidate = pitch;
                    source = &v;
                }
            }
        if (! candidate)
            return;
        // Compares squared errors against the spread before and after the addition. Putting 60
        // between 52 and 67 with spread 4 leaves errors of 4 and 3, so 25 against the old 121, and
        // it is added.
        const long d1 = *candidate - place->low - spread;
        const long worst = (long) (place->size - spread) * (place->size - spread);
        const long d2 = place->onTop ? 0 : place->high - *candidate - spread;
        // A rejected place ends the whole search, as `used` is unchanged and the next round would
        // choose it again.
        if (d1 * d1 + d2 * d2 >= worst)
            return;

        Sonvale::Note from;
        std::optional<Sonvale::HarmonicLink> slaveOf;
        {
            // The note and its link are copied out by value, so nothing points into the store once
            // the guard closes and a note is added.
            auto writes = edit.write();
            const auto* note = writes.find (source->id);
            if (note == nullptr)
                return;
            from = *note;
            const auto& links = std::as_const (writes.links());
            if (const auto positions = links.linksWithSlave (source->id); ! positions.empty())
                slaveOf = links.links()[*positions.begin()];
        }
        const int made = notes.addNoteWithParams (*candidate, from.startBeat, from.lengthBeats, from.velocity, from.trackId);
        if (made < 0)
            return;
        // While the source kept its pitch class the difference is whole octaves: 72 from 60 gives
        // 1, 48 from 60 gives -1.
        const int shift = (*candidate - from.midiNote) / 12;
        Sonvale::HarmonicLink link;
        int master = source->id;
        // A slave's copy joins the same master with its octave shifted; a note without a master
        // becomes the master of its own copy through a 1/1 link.
        if (slaveOf)
        {
            link = *slaveOf;
            link.octaveTranspose += shift;
            master = slaveOf->masterNoteId;
        }
        else
        {
            link.slaveHarmonic = link.masterHarmonic = 1;
            link.octaveTranspose = shift;
        }
        notes.copyLinkToPair (link, made, master);
        selection.insert (made);
        // Inserting in order keeps the list sorted, which both nextPlacement and the binary search
        // above rely on.
        used.insert (std::upper_bound (used.begin(), used.end(), *candidate), *candidate);
    }
}
} // namespace

void applyVoicingSpread (NoteEdit& edit, const std::set<int>& noteIds, std::set<int>& selection, int spread,
                         int octaveRange, int octaveTranspose, bool allowExtra)
{
    std::vector<Voice> voices;
    {
        auto writes = edit.write();
        for (const int id : noteIds)
            if (const auto* note = writes.find (id))
                voices.push_back ({ id, note->midiNote, ((note->midiNote % 12) + 12) % 12 });
    }
    if (voices.size() < 2)
        return;
    // The lowest note becomes the bass; notes of equal pitch stay in id order.
    std::stable_sort (voices.begin(), voices.end(), [] (const Voice& a, const Voice& b) { return a.midiNote < b.midiNote; });
    // Past these the result is the same; the arithmetic stays in range.
    spread = std::clamp (spread, -128, 128);
    octaveRange = std::clamp (octaveRange, 0, 11);
    octaveTranspose = std::clamp (octaveTranspose, -11, 11);

    // Out of range, the bass is folded back by octaves and keeps its class: 40 moved down four
    // octaves is -8 and ends at 4.
    int bass = voices.front().midiNote + 12 * octaveTranspose;
    while (bass < 0)
        bass += 12;
    while (bass > 127)
        bass -= 12;
    const int ceiling = std::min (bass + 12 * octaveRange, 127);

    std::set<int> used { bass };
    std::vector<int> pitches { bass };
    for (std::size_t i = 1; i < voices.size(); ++i)
    {
        // For 60, 64 and 67 with spread 12 and ceiling 84, the second voice aims at 72 and takes
        // 76, and the third aims at 88 and takes 79.
        const int pitch = placeVoice (voices[i].pitchClass, pitches.back(), spread, bass, ceiling, used);
        pitches.push_back (pitch);
        used.insert (pitch);
    }
    {
        auto writes = edit.write();
        for (std::size_t i = 0; i < voices.size(); ++i)
            if (auto* note = writes.note (voices[i].id))
                note->midiNote = pitches[i];
    }
    reoctaveLinks (edit, voices);
    if (allowExtra)
        addExtras (edit, voices, std::vector<int> (used.begin(), used.end()), selection, spread, octaveRange, bass,
                   ceiling);
}
} // namespace NoteTransforms
