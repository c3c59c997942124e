// The move of notes, for the roll's drag and the move commands alike: each
// step from the press, in time by the given beats and in pitch by rows,
// equal-division steps, cents (free) or a just ratio against the outside
// masters that stay (one master: the nearest ratio; several, for one note:
// the link graph snap); then the links to notes that stay are measured
// again and loop repetitions follow their sources. Message thread, inside
// an edit; the note lock is let go around the area's calls that take it.

#include "processor/NotesAndLinks.h"

#include "editing/NoteLoopFollow.h"
#include "editing/NoteMove.h"
#include "editing/ProjectNotes.h"
#include "harmony/LinkGraphSnap.h"
#include "harmony/LinkRatios.h"
#include "harmony/LinkStore.h"
#include "harmony/ResolvedNoteGeometry.h"
#include "model/IntervalSets.h"
#include "model/Note.h"

#include <algorithm>
#include <cmath>

namespace
{
using Sonvale::editing::NoteMove;
using Sonvale::editing::NoteMovePosition;

// Equal-tempered frequency with key 69 at 440 Hz, so 81 gives 880. Fractional keys are accepted,
// which moveNotes uses for targets between two rows.
float twelveTetHz (float midi) { return 440.0f * std::pow (2.0f, (midi - 69.0f) / 12.0f); }

// NaN fails the first comparison, so zero, negative, infinite and NaN values are all turned down
// before a logarithm sees them.
bool usableHz (float hz) { return hz > 0.0f && std::isfinite (hz); }

// Prefers the frequency in the geometry snapshot. A note that is absent there, or has an unusable
// value, falls back to its plain key, without its cents.
float solvedHz (const Sonvale::harmony::ResolvedGeometryMap& geometry, int id, int midi)
{
    if (const auto g = geometry.find (id); g && usableHz (g->actualFrequency))
        return g->actualFrequency;
    return twelveTetHz ((float) midi);
}

// The id links name a note by: a scratch copy of a clip-note instance stands for its clip note.
int linkIdentity (const Sonvale::Note& n)
{
    // All three conditions must hold: a scratch copy with fromClipId 3 and sourceNoteId 17 answers
    // 17, while one with a negative source id keeps its own id.
    return n.clipProjectionScratch && n.fromClipId >= 0 && n.sourceNoteId >= 0 ? n.sourceNoteId : n.id;
}

// Copies the ratio fields alone, so the target link keeps its id and both of its end notes.
void setHarmonics (Sonvale::HarmonicLink& to, const Sonvale::HarmonicLink& from)
{
    to.slaveHarmonic = from.slaveHarmonic;
    to.masterHarmonic = from.masterHarmonic;
    to.octaveTranspose = from.octaveTranspose;
}

// Carries a match in link form. A match of 3/2 with shift 1 gives slave 3, master 2, octave 1; the
// ids stay at their defaults, so the result is fit for setHarmonics and not for storing.
Sonvale::HarmonicLink ratioOf (const Sonvale::HarmonicMatch& match)
{
    Sonvale::HarmonicLink want;
    want.slaveHarmonic = match.numerator;
    want.masterHarmonic = match.denominator;
    want.octaveTranspose = match.octaveShift;
    return want;
}
} // namespace

// Takes down what moveNotes later measures each step from, so that repeated drag steps don't add
// up their rounding. Ids that find no note get no entry, and moveNotes passes over those.
Sonvale::editing::NoteMovePress NotesAndLinks::noteMovePress (const std::set<int>& noteIds) const
{
    const auto geometry = getResolvedNoteGeometrySnapshot();
    Sonvale::editing::NoteMovePress press;
    const auto held = lockNotes();
    for (const int id : noteIds)
        if (const auto* n = findNoteById (id))
        {
            NoteMovePosition v;
            v.startBeat = n->startBeat;
            v.midiNote = n->midiNote;
            v.centsOffset = n->centsOffset;
            v.samplePlaybackRate = n->details().samplePlaybackRate;
            v.edoMicroCents = n->edoMicroCents;
            v.frequency = solvedHz (*geometry, id, n->midiNote);
            press.emplace (id, v);
        }
    return press;
}

// Works in three stages: each note is placed and its links to outside masters rewritten, then
// links to notes that stay are measured again, then loop repetitions are brought in line. Write
// access and locks are held in short scopes, closed before the calls that look up masters, set
// equal-division steps or remeasure links.
Sonvale::editing::NoteMoveStep NotesAndLinks::moveNotes (NoteEdit& edit, const NoteMove& move)
{
    jassert (&edit.notes() == this);
    const auto geometry = getResolvedNoteGeometrySnapshot();
    Sonvale::editing::NoteMoveStep step;
    // A first answer from the rows; the pitch paths below replace it with the key the grabbed note
    // really gets.
    step.grabbedPitch = move.soundingPitch + move.rows;
    const int edo = getEdoStepsPerOctave();
    const bool single = move.noteIds.size() == 1;
    const auto settings = getRatioSearchSettings();

    // Holds link identities rather than raw ids, because links name the clip note and not its
    // scratch copy. An id without a note stands for itself.
    std::set<int> moving;
    {
        const auto held = lockNotes();
        for (const int id : move.noteIds)
            if (const auto* n = findNoteById (id))
                moving.insert (linkIdentity (*n));
            else
                moving.insert (id);
    }

    // A found outside master, copied (the stored note, the timeline note, or a projected instance).
    const auto findMaster = [&] (int masterId, const Sonvale::Note& moved) -> std::optional<Sonvale::Note> {
        {
            // The lock covers the first lookup alone and ends before the other two are tried. A
            // copy is returned because a pointer into the store must not be used once the lock is
            // gone.
            const auto held = lockNotes();
            if (const auto* m = findNoteById (masterId))
                return *m;
        }
        if (auto m = findTimelineNoteById (masterId))
            return m;
        if (move.findProjectedMaster)
            return move.findProjectedMaster (masterId, moved);
        return std::nullopt;
    };

    for (const int id : move.noteIds)
    {
        const auto entry = move.press.find (id);
        if (entry == move.press.end())
            continue;
        const NoteMovePosition v = entry->second;
        const bool grabbed = id == move.grabbedNoteId;
        Sonvale::Note u;
        std::vector<std::pair<int, int>> outside; // (link id, master id), in list order
        {
            auto writes = edit.write();
            auto* stored = writes.note (id);
            if (stored == nullptr)
                continue;
            // Counted from the press, not from the stored start. A press at beat 2 with a delta of
            // -3 lands on 0, and 0 also wins should latestStart be negative.
            stored->startBeat = std::max (0.0f, std::min (v.startBeat + move.timeDelta, move.latestStart));
            // The copy outlives this write scope and already has the new start, which findMaster
            // hands on to the projected lookup.
            u = *stored;
            const auto& links = writes.links();
            for (const auto position : links.linksWithSlave (linkIdentity (u)))
            {
                const auto& link = links.links()[position];
                // A master that moves along is no anchor. Ids are kept rather than link
                // references, since the list is looked up afresh under a later write scope.
                if (moving.count (link.masterNoteId) == 0)
                    outside.emplace_back (link.id, link.masterNoteId);
            }
        }
        if (! move.movesPitch)
            continue;
        const int k = (int) outside.size();
        const bool anchored = k > 0;
        // The graph snap needs one moved note, at least two outside masters and a move that isn't
        // free.
        const bool graph = single && k >= 2 && ! move.free;

        // Equal divisions other than 12 move by whole steps, except for a single note with several
        // outside masters, which goes on to the ratio code below.
        if (edo != 12 && ! move.free && ! (single && k > 1))
        {
            const float f = twelveTetHz ((float) v.midiNote) * std::pow (2.0f, v.centsOffset / 1200.0f);
            // Steps are counted from 440 Hz. In 24 divisions a press at key 70 with no cents is
            // step 2, and edoSteps of 3 makes it 5. Rounding puts a note lying between two steps
            // on the nearer one first.
            const long atPress = std::lround ((float) edo * std::log2 (f / 440.0f));
            setNoteToEdoStep (id, (int) (atPress + move.edoSteps));
            if (grabbed)
            {
                const auto held = lockNotes();
                // The key follows from the step inside setNoteToEdoStep, so it is read back
                // instead of worked out here.
                if (const auto* n = findNoteById (id))
                    step.grabbedPitch = n->midiNote;
                step.pitchChanged = true;
            }
            continue;
        }

        int m = std::clamp (v.midiNote + move.rows, 0, 127);
        float cents = 0.0f;
        std::vector<std::pair<int, Sonvale::HarmonicLink>> ratioWrites;
        bool linksChanged = false;
        bool retune = false; // the sounding preview follows a fine move once the note is written

        // Sets m and cents for a free move. It runs before the final write below, so whatever it
        // leaves in these two is what gets stored.
        const auto finePath = [&] {
            const float centsDelta = move.semitones * 100.0f;
            // Without anchors in another division the offset is kept in that division's own cents.
            // The resulting key and cents are read back, or the final write would put the row
            // pitch and zero cents over them.
            if (! anchored && edo != 12)
            {
                setNoteEdoMicroCents (id, v.edoMicroCents + centsDelta);
                const auto held = lockNotes();
                if (const auto* n = findNoteById (id))
                {
                    m = n->midiNote;
                    cents = n->centsOffset;
                }
            }
            else
            {
                float c = v.centsOffset + centsDelta;
                int key = v.midiNote;
                // Carries whole keys so that cents stay within -50 to 50. Key 60 at 30 cents moved
                // by half a semitone reaches 80, which becomes key 61 at -20. Exactly 50 is not
                // carried.
                while (c > 50.0f) { c -= 100.0f; ++key; }
                while (c < -50.0f) { c += 100.0f; --key; }
                cents = c;
                m = std::clamp (key, 0, 127);
            }
            if (grabbed)
            {
                if (! anchored)
                    retune = true;
                else
                    step.pitchChanged = true;
                step.grabbedPitch = m;
            }
        };

        bool done = false;
        // Inside the lock zone the note goes back to its press pitch, and the links keep their
        // ratios.
        if (graph && move.inLockZone)
        {
            cents = v.centsOffset;
            m = v.midiNote;
            done = true;
        }
        if (! done && graph)
        {
            // Turns the press frequency into a fractional key, the inverse of twelveTetHz. An
            // unusable frequency would break the logarithm, so the plain key stands in.
            float target12 = usableHz (v.frequency) ? 12.0f * std::log2 (v.frequency / 440.0f) + 69.0f
                                                   : (float) v.midiNote;
            target12 = move.semitonesKnown ? target12 + move.semitones : (float) m;
            std::vector<Sonvale::harmony::GraphSnapAnchor> anchors;
            // Masters that can't be found are left out, so there may be fewer anchors here than
            // outside links.
            for (const auto& [linkId, masterId] : outside)
                if (const auto master = findMaster (masterId, u))
                    anchors.push_back ({ linkId, true, masterId, master->midiNote,
                                         (double) solvedHz (*geometry, masterId, master->midiNote) });
            // With fewer than two or more than eleven anchors the snap is not called and a default
            // result takes its place.
            const auto snap = anchors.size() >= 2 && anchors.size() <= 11
                                  ? Sonvale::harmony::snapToLinkGraph (anchors, target12,
                                                                       Sonvale::harmony::graphSnapRatios (settings))
                                  : Sonvale::harmony::GraphSnapResult {};
            if (snap.applicable)
            {
                // The snap applied but found no fitting pitch: the note returns to its press pitch
                // and no ratio is written, rather than trying each master by itself.
                if (! snap.found)
                {
                    cents = v.centsOffset;
                    m = v.midiNote;
                }
                else
                {
                    cents = 0.0f;
                    m = snap.midiNote;
                    for (const auto& [linkId, match] : snap.linkMatches)
                        ratioWrites.emplace_back (linkId, ratioOf (match));
                }
                done = true;
            }
        }
        if (! done && ! anchored)
        {
            if (move.free)
                finePath();
            else
                cents = 0.0f; // m: the row pitch
        }
        else if (! done)
        {
            // The key found by a free move lasts only if no master turns up below; each master
            // found replaces m, while the cents remain.
            if (move.free)
                finePath();
            else
                cents = 0.0f;
            // Starts from the whole key at the press, leaving out its cents and solved frequency.
            const float targetHz = twelveTetHz ((float) v.midiNote + move.semitones);
            // Each outside master gets its own ratio to the same target. With several, the last
            // one found decides the key.
            for (const auto& [linkId, masterId] : outside)
            {
                const auto master = findMaster (masterId, u);
                if (! master)
                    continue;
                const float a = solvedHz (*geometry, masterId, master->midiNote);
                const auto match = settings.useIntervalSnapping
                                       ? Sonvale::findIntervalAtFrequency (a, targetHz, settings.useAutoSubIntervals,
                                                                           settings.activeIntervals,
                                                                           settings.subIntervals)
                                       : Sonvale::findHarmonicAtFrequency (a, targetHz, settings.maxHarmonics,
                                                                           settings.naturalIntervalsOnly);
                ratioWrites.emplace_back (linkId, ratioOf (match));
                // The key comes from the ratio, not from the pointer. A master at 440 Hz with 3/2
                // and shift -1 gives 660, halved to 330, which is 64.02 and so key 64.
                double y = (double) match.numerator / (double) match.denominator * (double) a;
                if (match.octaveShift > 0)
                    y *= (double) (1LL << match.octaveShift);
                else if (match.octaveShift < 0)
                    y /= (double) (1LL << -match.octaveShift);
                m = std::clamp ((int) std::round (12.0 * std::log2 (y / 440.0) + 69.0), 0, 127);
            }
        }
        {
            // Ratios and note are written in one scope, after all the lookups that need the lock
            // free.
            auto writes = edit.write();
            auto& links = writes.links();
            for (const auto& [linkId, want] : ratioWrites)
                if (const auto* link = links.findLinkById (linkId);
                    link != nullptr
                    && (link->slaveHarmonic != want.slaveHarmonic || link->masterHarmonic != want.masterHarmonic
                        || link->octaveTranspose != want.octaveTranspose))
                {
                    setHarmonics (*links.linkToWriteNow (linkId), want);
                    linksChanged = true;
                }
            // Fetched again because the earlier pointer ended with its scope. If the note has gone
            // meanwhile, the rest of its step is dropped.
            auto* stored = writes.note (id);
            if (stored == nullptr)
                continue;
            stored->centsOffset = cents;
            if (stored->bounced && stored->details().samplePath.isNotEmpty())
                stored->editDetails().samplePlaybackRate = m == v.midiNote ? v.samplePlaybackRate
                                                             : v.samplePlaybackRate
                                                                   * std::pow (2.0f, (float) (m - v.midiNote) / 12.0f);
            stored->midiNote = m;
        }
        // Called after the write scope has closed, when the new cents and key are in the store.
        if (retune && move.retuned)
            move.retuned (id);
        if (grabbed && (linksChanged || m != move.soundingPitch))
        {
            step.pitchChanged = true;
            step.grabbedPitch = m;
        }
    }

    // Reports the step before any link is measured again, so the callback sees moved notes with
    // the links to staying slaves still as they were.
    if (move.placed)
        move.placed (step);

    // Links to notes that stay are measured again from where the moved notes stand.
    std::vector<int> remeasure;
    if (move.movesPitch)
    {
        // Link ids are gathered under the lock and worked through after it is released, as
        // recalculateLinkRatio is called without it.
        const auto held = lockNotes();
        const auto& links = model.linkStore;
        for (const int id : move.noteIds)
        {
            const auto* n = findNoteById (id);
            for (const auto position : links.linksWithMaster (n != nullptr ? linkIdentity (*n) : id))
            {
                const auto& link = links.links()[position];
                // Both ends move, so this link is not one to a note that stays.
                if (moving.count (link.slaveNoteId) != 0)
                    continue;
                const auto* a = findNoteById (link.masterNoteId);
                const auto* b = findNoteById (link.slaveNoteId);
                // Notes of one loop in different passes are left out of the measuring.
                if (a != nullptr && b != nullptr && a->loopId >= 0 && a->loopId == b->loopId
                    && a->loopIteration != b->loopIteration)
                    continue;
                remeasure.push_back (link.id);
            }
        }
    }
    for (const int linkId : remeasure)
        recalculateLinkRatio (linkId);

    {
        // Comes last, so that the repetitions follow sources whose pitch, start and links are
        // settled.
        auto writes = edit.write();
        for (const int id : move.noteIds)
            Sonvale::editing::followLoopSource (model, id);
    }
    return step;
}
