/*
 * Spreads the notes of one chord over time, as a short strum or as a repeated arpeggio. The strum
 * sorts the tones by pitch and delays them in place under a single guard. The arpeggio works from
 * copies: it reads the chord under a guard, puts the copies in pattern order, then walks the
 * steps, moving a stored note the first time its turn comes and adding new notes after that. Its
 * guards are closed before each call that adds a note or a link.
 */
#include "transforms/StrumAndArpeggio.h"

#include "harmony/LinkStore.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "processor/NoteEdit.h"
#include "processor/NotesAndLinks.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace NoteTransforms
{
// The ids should be distinct: a repeated one would count as another tone and be delayed again.
void strumChord (NoteEdit& edit, const std::vector<int>& noteIds, bool up, double spread, int curve, bool shorten)
{
    struct Tone
    {
        int id = 0;
        int midiNote = 60;
    };
    auto writes = edit.write();
    std::vector<Tone> tones;
    tones.reserve (noteIds.size());
    for (const int id : noteIds)
        if (const auto* note = writes.find (id))
            tones.push_back ({ id, note->midiNote });
    if (tones.size() < 2)
        return;
    std::sort (tones.begin(), tones.end(), [up] (const Tone& a, const Tone& b) {
        return up ? a.midiNote < b.midiNote : a.midiNote > b.midiNote;
    });

    // At least two tones remain here, so the divisor below is 1 or more.
    const double last = (double) (tones.size() - 1);
    for (std::size_t i = 0; i < tones.size(); ++i)
    {
        // For three tones and a spread of 0.1 the delays are 0, 0.05 and 0.1 when linear, 0, 0.025
        // and 0.1 with expIn, and 0, 0.075 and 0.1 with expOut.
        const double t = (double) i / last;
        double shape = t;
        if (curve == (int) StrumCurve::expIn)
            shape = t * t;
        else if (curve == (int) StrumCurve::expOut)
            shape = 1.0 - (1.0 - t) * (1.0 - t);
        const auto offset = (float) (spread * shape);
        auto* note = writes.note (tones[i].id);
        note->startBeat += offset;
        // A note no longer than its delay keeps its full length, so no length falls to zero or
        // below.
        if (shorten && note->lengthBeats > offset)
            note->lengthBeats -= offset;
    }
}

float arpeggioStepBeats (int rateIndex, int timingIndex) noexcept
{
    static constexpr float rates[] = { 4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.125f };
    // Index 3 is 0.5 beat; dotted it becomes 0.75 and as a triplet about 0.333.
    const float rate = rateIndex >= 0 && rateIndex < 6 ? rates[rateIndex] : 0.5f;
    if (timingIndex == 1)
        return rate * 1.5f;
    if (timingIndex == 2)
        return rate * (2.0f / 3.0f);
    return rate;
}

void arpeggiateChord (NoteEdit& edit, const std::vector<int>& noteIds, std::set<int>& selection, int pattern,
                      float step, float gate, std::mt19937& random)
{
    // What a copy needs, taken before any note is added (an addition may move the stored notes).
    struct Source
    {
        int id = 0, midiNote = 60, velocity = 100, trackId = 0;
        float centsOffset = 0.0f;
        std::optional<Sonvale::HarmonicLink> slaveOf;
    };
    std::vector<Source> sources;
    float chordStart = 0.0f, chordEnd = 0.0f;
    {
        auto writes = edit.write();
        const auto& links = writes.links();
        for (const int id : noteIds)
        {
            const auto* note = writes.find (id);
            if (note == nullptr)
                continue;
            Source s { id, note->midiNote, note->velocity, note->trackId, note->centsOffset, std::nullopt };
            // The last link that has the note as its slave counts.
            for (const auto position : links.linksWithSlave (id))
                s.slaveOf = links.links()[position];
            const float end = note->startBeat + note->lengthBeats;
            // An empty `sources` marks the first note found, so the test must come before the push
            // below.
            chordStart = sources.empty() ? note->startBeat : std::min (chordStart, note->startBeat);
            chordEnd = sources.empty() ? end : std::max (chordEnd, end);
            sources.push_back (std::move (s));
        }
    }
    if (sources.empty())
        return;

    // The pattern settles only the order of the copies here; the way back of the two-way patterns
    // is added to `sequence` further down. A value outside the enum keeps the order of the ids.
    switch ((ArpeggioPattern) pattern)
    {
        case ArpeggioPattern::up:
        case ArpeggioPattern::upDown:
            std::sort (sources.begin(), sources.end(), [] (const Source& a, const Source& b) { return a.midiNote < b.midiNote; });
            break;
        case ArpeggioPattern::down:
        case ArpeggioPattern::downUp:
            std::sort (sources.begin(), sources.end(), [] (const Source& a, const Source& b) { return a.midiNote > b.midiNote; });
            break;
        case ArpeggioPattern::random: std::shuffle (sources.begin(), sources.end(), random); break;
    }

    const int n = (int) sources.size();
    std::vector<int> sequence;
    for (int i = 0; i < n; ++i)
        sequence.push_back (i);
    // The turning points are not repeated: four notes give 0 1 2 3 2 1, and the next round starts
    // at 0 again. With two notes there is nothing between the ends, so the plain sequence already
    // alternates.
    if ((pattern == (int) ArpeggioPattern::upDown || pattern == (int) ArpeggioPattern::downUp) && n >= 3)
        for (int i = n - 2; i >= 1; --i)
            sequence.push_back (i);

    const float span = chordEnd - chordStart;
    // A span of 4 beats at a step of 0.5 gives 8 steps; a last part shorter than a step is
    // dropped.
    const float quotient = span / step;
    // A span that is not a number, or a step count past int, gives the sequence once.
    const int spanSteps = quotient >= 1.0f && quotient < 2.0e9f ? (int) quotient : 0;
    // `sequence` holds every index at least once, so walking it in full moves each original note
    // even when the old span is too short.
    const int steps = std::max ((int) sequence.size(), spanSteps);
    const float length = step * gate;

    auto& notes = edit.notes();
    std::vector<bool> played ((std::size_t) n, false);
    for (int j = 0; j < steps; ++j)
    {
        const float time = (float) j * step + chordStart;
        const auto k = (std::size_t) sequence[(std::size_t) j % sequence.size()];
        const auto& source = sources[k];
        // Three notes over four steps of 0.5 beat: the first three steps move the stored notes to
        // 0, 0.5 and 1, and the fourth adds a copy of the first at 1.5.
        if (! played[k])
        {
            played[k] = true;
            auto writes = edit.write();
            if (auto* note = writes.note (source.id))
            {
                note->startBeat = time;
                note->lengthBeats = length;
            }
            continue;
        }
        // `source` refers to the local copies, so it stays valid whatever the addition does to the
        // stored notes.
        const int made = notes.addNoteWithParams (source.midiNote, time, length, source.velocity, source.trackId);
        if (made < 0)
            continue;
        {
            auto writes = edit.write();
            if (auto* note = writes.note (made))
                note->centsOffset = source.centsOffset;
        }
        // Only the link to the source's own master is copied; links in which the source is the
        // master stay with the original note.
        if (source.slaveOf)
            notes.copyLinkToPair (*source.slaveOf, made, source.slaveOf->masterNoteId);
        selection.insert (made);
    }
}
} // namespace NoteTransforms
