// The note store's change hint against comparing every note. Random edits go
// through the store as the processor makes them (notes drawn, erased, moved,
// fields and texts changed, changed and changed back, notes handed out and
// written after a reading, whole-list writes); after each, the kept-timeline
// comparisons given the hint must answer what they answer without it, and a
// snapshot builder handed the hints (some stale, some missing) must build
// what a whole build gives, deciding as a builder given none.

#include "../harmony/SnapshotComparison.h"
#include "editing/NoteStore.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineInputs.h"
#include "model/TimelineProjection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <random>
#include <string>

using namespace Sonvale;

namespace
{
class StoreProject
{
public:
    // orderedStarts: each new note starts after the last, so the timeline
    // holds the free notes in store order, and carries no text (as a take
    // writing records in turn needs them).
    explicit StoreProject (uint32_t seed, int notes, bool orderedStarts = false) : rng (seed), nextStart (orderedStarts ? 0.0f : -1.0f)
    {
        for (int i = 0; i < notes; ++i)
            store.appendIndexed (freshNote());
        Track track (0);
        Clip clip;
        clip.id = 900000;
        clip.trackId = 0;
        clip.kind = Clip::kindMidi;
        clip.startBeat = 4.0f;
        clip.lengthBeats = 8.0f;
        clip.loopLengthBeats = 4.0f;
        clip.loopCount = 2;
        for (int n = 0; n < 6; ++n)
        {
            ClipNote note;
            note.id = 800000 + n;
            note.startBeat = 0.5f * static_cast<float> (n);
            note.midiNote = 50 + n;
            clip.notes.edit().push_back (note);
        }
        track.clips.push_back (std::move (clip));
        tracks.push_back (std::move (track));
        for (int i = 0; i < notes / 4; ++i)
            addLink();
    }

    std::atomic<uint64_t> generation { 0 };
    editing::NoteStore store { generation };
    std::vector<Track> tracks;
    std::vector<HarmonicLink> links;
    // The whole-list writer of the edits is one that tells what it wrote.
    bool tellingWrites = false;
    // A third of the edits write the pitches of many notes, as a deletion does.
    bool pitchWrites = false;
    // A note handed out for editing before a reading, written after it.
    Note* heldOut = nullptr;
    std::vector<int> kinds; // of the edits since the last reading, for the trace

    size_t pick (size_t n) { return static_cast<size_t> (rng() % n); }
    // At times one of the first or last notes, where the comparisons of a
    // changed count start.
    size_t somePosition()
    {
        const auto n = store.notes().size();
        switch (pick (8))
        {
            case 0: return pick (std::min<size_t> (n, 3));
            case 1: return n - 1 - pick (std::min<size_t> (n, 3));
            default: return pick (n);
        }
    }

    float someStart()
    {
        const auto grid = static_cast<float> (pick (200)) * 0.25f;
        return pick (6) == 0 ? grid + 0.00005f : grid;
    }

    // A new start for a note at `start`: with ordered starts, within its
    // quarter beat, so the order stays.
    float movedStart (float start)
    {
        if (nextStart < 0.0f)
            return someStart();
        return std::floor (start * 4.0f) / 4.0f + (pick (2) == 0 ? 0.0625f : 0.0f);
    }

    Note freshNote()
    {
        Note note;
        note.id = ! erased.empty() && pick (3) == 0 ? takeErased() : nextId++;
        note.startBeat = nextStart >= 0.0f ? nextStart : someStart();
        if (nextStart >= 0.0f)
            nextStart += 0.25f;
        note.midiNote = 40 + static_cast<int> (pick (40));
        note.trackId = static_cast<int> (pick (3));
        // Ordered, every record holds its note whole.
        if (pick (20) == 0 && nextStart < 0.0f)
            note.editDetails().lyrics = "la";
        return note;
    }

    void addLink()
    {
        const auto& notes = store.notes();
        HarmonicLink link;
        link.id = nextLinkId++;
        link.slaveNoteId = notes[pick (notes.size())].id;
        link.masterNoteId = pick (8) == 0 ? 800000 + static_cast<int> (pick (6)) : notes[pick (notes.size())].id;
        link.slaveHarmonic = 1 + static_cast<int> (pick (7));
        link.masterHarmonic = 1 + static_cast<int> (pick (6));
        if (link.slaveNoteId != link.masterNoteId)
            links.push_back (link);
    }

    // One edit through the store (or of links or the clip, which the hint
    // does not speak of).
    void edit()
    {
        auto& s = store;
        const auto kind = pitchWrites && pick (3) == 0 ? 20 : pick (20);
        kinds.push_back (static_cast<int> (kind));
        switch (kind)
        {
            case 0:
            case 1:
            case 2: s.appendIndexed (freshNote()); break;
            case 3:
            case 4:
                if (s.notes().size() > 50)
                {
                    const auto id = s.notes()[somePosition()].id;
                    s.eraseNotesWithId (id);
                    erased.push_back (id);
                }
                break;
            case 5:
            case 6:
            {
                const auto at = somePosition();
                s.noteForEdit (at).startBeat = movedStart (s.notes()[at].startBeat);
                break;
            }
            case 7: s.noteForEdit (somePosition()).midiNote = 30 + static_cast<int> (pick (60)); break;
            case 8: s.noteForEdit (somePosition()).velocity = 1 + static_cast<int> (pick (127)); break;
            case 9: s.noteForEdit (somePosition()).lengthBeats = 0.25f * static_cast<float> (1 + pick (16)); break;
            case 10:
            {
                auto* note = s.findNoteForEdit (s.notes()[somePosition()].id);
                if (note != nullptr)
                {
                    if (pick (2) == 0)
                        note->editDetails().lyrics = note->details().lyrics.isEmpty() ? juce::String ("na") : juce::String();
                    else
                        note->editDetails().samplePath = note->details().samplePath.isEmpty() ? juce::String ("x.wav") : juce::String();
                }
                break;
            }
            case 11:
            {
                // Changed and changed back before the next reading.
                const auto at = somePosition();
                const auto was = s.notes()[at];
                s.noteForEdit (at).centsOffset += 7.0f;
                s.noteForEdit (at) = was;
                break;
            }
            case 12:
            {
                // Drawn and erased again.
                auto note = freshNote();
                s.appendIndexed (note);
                s.eraseNotesWithId (note.id);
                erased.push_back (note.id);
                break;
            }
            case 13:
                if (pick (8) == 0 && s.notes().size() > 200)
                {
                    // Many erased at once.
                    const auto residue = static_cast<int> (pick (9));
                    s.eraseNotesWhere ([residue] (const Note& n) { return n.id % 9 == residue; });
                }
                else
                    s.noteForEdit (somePosition()).isRoot = pick (2) == 0;
                break;
            case 14:
                if (tellingWrites)
                    tellingWrite();
                else if (pick (6) == 0)
                {
                    // A writer of the whole list.
                    const auto at = somePosition();
                    if (pick (2) == 0)
                        s.editAllNotes ([this, at] (std::vector<Note>& notes) {
                            notes[at].startBeat = nextStart >= 0.0f ? movedStart (notes[at].startBeat) : notes[at].startBeat + 0.5f;
                        });
                    else
                        s.notesForEdit()[at].midiNote += 1;
                }
                break;
            case 15: heldOut = s.findNoteForEdit (s.notes()[somePosition()].id); break;
            case 16: addLink(); break;
            case 17:
                if (! links.empty())
                    links.erase (links.begin() + static_cast<std::ptrdiff_t> (pick (links.size())));
                break;
            case 18:
                if (pick (4) == 0)
                    tracks[0].clips[0].startBeat = pick (2) == 0 ? 4.0f : 6.0f;
                break;
            case 20: pitchCascade(); break;
            default:
                // Two notes edited far apart.
                s.noteForEdit (somePosition()).pan = static_cast<int> (pick (128));
                s.noteForEdit (somePosition()).expression = static_cast<int> (pick (128));
                break;
        }
    }

    // A writer of the whole list that tells what it wrote, as an undo step's
    // restore does: a few notes rewritten in place, then notes put in or
    // taken out at one place; now and then it tells nothing (and then writes
    // in place only, as the untelling writer above).
    void tellingWrite()
    {
        const auto count = store.notes().size();
        std::vector<size_t> rewritten;
        for (auto k = pick (4); k-- > 0;)
            rewritten.push_back (somePosition());
        const auto where = pick (count + 1);
        const auto removed = count > 50 ? std::min<size_t> (count - where, pick (4)) : 0;
        std::vector<Note> in;
        for (auto k = pick (4); k-- > 0;)
            in.push_back (freshNote());
        const bool tells = pick (8) != 0;
        store.editTelling ([&] (std::vector<Note>& notes, std::vector<size_t>& written, NoteSplice& moved) {
            for (const auto at : rewritten)
            {
                notes[at].startBeat = someStart();
                if (pick (3) == 0)
                    notes[at].editDetails().samplePath = notes[at].details().samplePath.isEmpty() ? juce::String ("y.wav") : juce::String();
                written.push_back (at);
            }
            if (tells && (removed > 0 || ! in.empty()))
            {
                for (size_t i = 0; i < removed; ++i)
                    erased.push_back (notes[where + i].id);
                notes.erase (notes.begin() + static_cast<std::ptrdiff_t> (where), notes.begin() + static_cast<std::ptrdiff_t> (where + removed));
                notes.insert (notes.begin() + static_cast<std::ptrdiff_t> (where), in.begin(), in.end());
                moved = { where, removed, in.size() };
            }
            return tells;
        });
        store.rebuildNoteIdIndex();
    }

    // The keys and cents of a stretch of notes written as a deletion writes
    // its tree's (more than the hint lists one by one), some as they were,
    // some twice, at times out of order; then perhaps a note erased, and one
    // of them written by other means.
    void pitchCascade()
    {
        const auto n = store.notes().size();
        const auto first = pick (n);
        const auto count = std::min (n - first, 65 + pick (500));
        const bool backwards = pick (4) == 0;
        for (size_t i = 0; i < count; ++i)
        {
            const auto at = backwards ? first + count - 1 - i : first + i;
            if (pick (8) == 0)
                continue;
            const auto& note = store.notes()[at];
            const int key = pick (4) == 0 ? note.midiNote : 30 + static_cast<int> (pick (60));
            const float cents = pick (3) == 0 ? note.centsOffset : static_cast<float> (pick (100)) - 49.5f;
            store.writePitch (at, key, cents);
            if (pick (50) == 0)
                store.writePitch (at, key + 1, cents);
        }
        if (pick (2) == 0 && n > 50)
        {
            const auto id = store.notes()[somePosition()].id;
            store.eraseNotesWithId (id);
            erased.push_back (id);
        }
        if (pick (4) == 0 && count > 0)
            store.noteForEdit (std::min (first + pick (count), store.notes().size() - 1)).velocity = 1 + static_cast<int> (pick (127));
    }

    // A note handed out before the last reading, written now.
    void writeHeldOut()
    {
        if (heldOut != nullptr)
            heldOut->velocity = heldOut->velocity == 100 ? 60 : 100;
        heldOut = nullptr;
    }

private:
    int takeErased()
    {
        const auto id = erased.back();
        erased.pop_back();
        return id;
    }

    std::mt19937 rng;
    float nextStart;
    int nextId = 1;
    int nextLinkId = 1;
    std::vector<int> erased;
};

// What a builder keeps of one reading: the projection and its inputs.
struct KeptReading
{
    RenderNoteList timeline;
    TimelineInputs inputs;
    uint64_t stamp = 0;

    void read (const StoreProject& p, uint64_t readingStamp)
    {
        std::vector<uint32_t> positions;
        timeline = buildTimelineRecordsWithClips (p.store.notes(), p.tracks, positions);
        inputs = TimelineInputs (p.tracks, std::move (positions));
        stamp = readingStamp;
    }
};

void expectSameAnswers (const KeptReading& kept, const StoreProject& p, const NoteChangeHint& hint, int& found)
{
    const auto& notes = p.store.notes();
    const auto& records = kept.timeline.records();

    const auto moved = kept.inputs.movedNotes (notes, p.tracks, records, &hint);
    const auto movedAll = kept.inputs.movedNotes (notes, p.tracks, records);
    ASSERT_EQ (moved.has_value(), movedAll.has_value());
    if (moved)
    {
        EXPECT_EQ (moved->freeNotes, movedAll->freeNotes);
        EXPECT_EQ (moved->clips, movedAll->clips);
        found += moved->freeNotes.empty() ? 0 : 1;
    }

    const auto changed = kept.inputs.changedFreeNotes (notes, p.tracks, records, &hint);
    const auto changedAll = kept.inputs.changedFreeNotes (notes, p.tracks, records);
    ASSERT_EQ (changed.has_value(), changedAll.has_value());
    if (changed)
    {
        EXPECT_EQ (changed->begin, changedAll->begin);
        EXPECT_EQ (changed->removedEnd, changedAll->removedEnd);
        EXPECT_EQ (changed->addedEnd, changedAll->addedEnd);
        ++found;
    }

    const auto clips = kept.inputs.changedClips (notes, p.tracks, records, &hint);
    const auto clipsAll = kept.inputs.changedClips (notes, p.tracks, records);
    ASSERT_EQ (clips.has_value(), clipsAll.has_value());
    if (clips)
    {
        EXPECT_EQ (clips->begin, clipsAll->begin);
        EXPECT_EQ (clips->removedEnd, clipsAll->removedEnd);
        EXPECT_EQ (clips->addedEnd, clipsAll->addedEnd);
    }

    EXPECT_EQ (kept.inputs.unchanged (notes, p.tracks, records, &hint), kept.inputs.unchanged (notes, p.tracks, records));
}

std::unique_ptr<harmony::FrequencySnapshot> wholeBuild (const StoreProject& p, uint64_t generation)
{
    return harmony::buildFrequencySnapshot (
        buildProjectedHarmonicGraph (buildTimelineNotesWithClips (p.store.notes(), p.tracks), p.links), generation);
}

// The hinted builder's take and build beside one given no hint: both equal
// each other and a whole build.
void expectHintedBuildAsPlain (harmony::RenderSnapshotBuilder& hinted, harmony::RenderSnapshotBuilder& plain, const StoreProject& p,
                               const NoteChangeHint* hint, uint64_t generation)
{
    hinted.take (p.store.notes(), p.tracks, p.links, hint);
    plain.take (p.store.notes(), p.tracks, p.links);
    const auto got = hinted.build (generation);
    const auto want = plain.build (generation);
    ASSERT_NE (got, nullptr);
    ASSERT_NE (want, nullptr);
    ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *want, zibrotest::GroupOrder::any));
    ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *wholeBuild (p, generation), zibrotest::GroupOrder::any));
}
} // namespace

// Thousands of random edits, one to three between readings: every comparison
// with the hint answers as the one of every note, and every note that
// differs from the one at its place before is one the hint names (by its
// run, or by its position where the hint knows the positions).
TEST (NoteChangeHint, ComparisonsAnswerAsComparingEveryNote)
{
    for (const bool telling : { false, true })
    {
        SCOPED_TRACE (testing::Message() << "telling writer " << telling);
        int partial = 0, found = 0, exact = 0;
        for (const uint32_t seed : { 1u, 2u, 3u })
        {
            StoreProject p (seed, 1500); // six runs of marks
            p.tellingWrites = telling;
            KeptReading kept;
            kept.read (p, p.store.takeChangeHint().to);
            auto before = p.store.notes().toVector();
            for (int step = 0; step < 1500; ++step)
            {
                SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
                for (auto edits = 1 + p.pick (3); edits-- > 0 && p.heldOut == nullptr;)
                    p.edit();
                const auto hint = p.store.takeChangeHint();
                p.kinds.clear();
                ASSERT_EQ (hint.from, kept.stamp);
                partial += hint.everyNote ? 0 : 1;
                ASSERT_NO_FATAL_FAILURE (expectSameAnswers (kept, p, hint, found));
                const auto& now = p.store.notes();
                if (! hint.everyNote)
                {
                    exact += hint.positionsExact ? 1 : 0;
                    const auto& splice = hint.splice;
                    ASSERT_EQ (now.size(), before.size() - splice.removed + splice.inserted);
                    for (size_t at = 0; at < now.size(); ++at)
                    {
                        if (splice.any() && at >= splice.at && at < splice.at + splice.inserted)
                            continue;
                        const auto was = splice.any() && at >= splice.at ? at - splice.inserted + splice.removed : at;
                        if (! sameNote (now[at], before[was]))
                        {
                            ASSERT_TRUE (hint.mayDiffer (at)) << "note at " << at;
                        }
                    }
                    for (size_t i = 0; hint.positionsExact && i < hint.positions.size(); ++i)
                    {
                        ASSERT_LT (hint.positions[i], now.size());
                        ASSERT_TRUE (i == 0 || hint.positions[i - 1] < hint.positions[i]);
                        ASSERT_TRUE (std::binary_search (hint.runs.begin(), hint.runs.end(), hint.positions[i] / NoteChangeHint::runLength));
                    }
                }
                before = now.toVector();
                kept.read (p, hint.to);
                p.writeHeldOut();
            }
        }
        // The hint named only some notes most of the time, often note by note,
        // and changes were found.
        EXPECT_GT (partial, 3000);
        EXPECT_GT (exact, 2000);
        EXPECT_GT (found, 1500);
    }
}

// The hint against a builder given none and a whole build, with hints that
// do not fit the kept notes: after a reading the builder never took, none at
// all, one after a reset, an older one given again.
TEST (NoteChangeHint, BuilderGivenHintsBuildsAsAWholeBuild)
{
    for (const bool telling : { false, true })
    {
        SCOPED_TRACE (testing::Message() << "telling writer " << telling);
        int reused = 0, steps = 0;
        for (const uint32_t seed : { 7u, 8u })
        {
            StoreProject p (seed, 700);
            p.tellingWrites = telling;
            harmony::RenderSnapshotBuilder hinted, plain;
            NoteChangeHint stale;
            for (int step = 0; step < 500; ++step)
            {
                SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
                for (auto edits = 1 + p.pick (2); edits-- > 0 && p.heldOut == nullptr;)
                    p.edit();
                auto hint = p.store.takeChangeHint();
                const NoteChangeHint* given = &hint;
                std::string trace;
                for (const auto kind : p.kinds)
                    trace += std::to_string (kind) + " ";
                p.kinds.clear();
                SCOPED_TRACE (testing::Message() << "edits " << trace << "every " << hint.everyNote << " splice " << hint.splice.at << "/"
                                                 << hint.splice.removed << "/" << hint.splice.inserted << " runs " << hint.runs.size());
                switch (p.pick (24))
                {
                    case 0:
                        // The builder does not read; the next hint is of a reading it has not got.
                        p.writeHeldOut();
                        continue;
                    case 1: given = nullptr; break;
                    case 2:
                        hinted.reset();
                        plain.reset();
                        break;
                    case 3:
                        // An older one of this store's, saying nothing changed.
                        stale.everyNote = false;
                        stale.splice = {};
                        stale.runs.clear();
                        given = &stale;
                        break;
                    default: break;
                }
                ASSERT_NO_FATAL_FAILURE (expectHintedBuildAsPlain (hinted, plain, p, given, static_cast<uint64_t> (step + 1)));
                // A hint never costs a build its reuse; with notes taken out beside
                // edits in place (its splice) it may give one a builder without it lacks.
                ASSERT_TRUE (hinted.lastBuildReused() || ! plain.lastBuildReused());
                reused += hinted.lastBuildReused() ? 1 : 0;
                ++steps;
                p.writeHeldOut();
                if (p.pick (8) == 0)
                    stale = hint;
            }
        }
        EXPECT_GT (reused, steps / 2);
    }
}

// Many notes' pitches written as a deletion writes them, among the other
// edits: each pitch the hint tells is the note's key and cents with every
// other field as before, every other note that differs lies in the runs it
// tells apart or the splice, and a builder taking them from the hint builds
// what a builder given no hint and a whole build give.
TEST (NoteChangeHint, PitchesWrittenAloneBuildAsAWholeBuild)
{
    int told = 0, toldBesideRemoval = 0, reused = 0, steps = 0;
    for (const uint32_t seed : { 21u, 22u, 23u })
    {
        StoreProject p (seed, 1200, seed != 21u);
        p.pitchWrites = true;
        harmony::RenderSnapshotBuilder hinted, plain;
        auto before = p.store.notes().toVector();
        for (int step = 0; step < 300; ++step)
        {
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            for (auto edits = 1 + p.pick (2); edits-- > 0 && p.heldOut == nullptr;)
                p.edit();
            const auto hint = p.store.takeChangeHint();
            p.kinds.clear();
            const auto& now = p.store.notes();
            if (hint.pitchesKnown)
            {
                ASSERT_FALSE (hint.everyNote);
                ++told;
                const auto& splice = hint.splice;
                toldBesideRemoval += splice.any() && splice.inserted == 0 && splice.removed > 0 ? 1 : 0;
                const auto wasAt = [&] (size_t at) { return splice.any() && at >= splice.at ? at - splice.inserted + splice.removed : at; };
                size_t next = 0;
                for (size_t at = 0; at < now.size(); ++at)
                {
                    if (splice.any() && at >= splice.at && at < splice.at + splice.inserted)
                        continue;
                    const auto& was = before[wasAt (at)];
                    if (next < hint.pitches.size() && hint.pitches[next].at == at)
                    {
                        const auto& w = hint.pitches[next++];
                        auto expected = was;
                        expected.midiNote = w.key;
                        expected.centsOffset = w.cents;
                        ASSERT_TRUE (sameNote (now[at], expected)) << "pitch told at " << at;
                        ASSERT_FALSE (std::binary_search (hint.otherRuns.begin(), hint.otherRuns.end(), at / NoteChangeHint::runLength));
                    }
                    else if (! sameNote (now[at], was))
                    {
                        ASSERT_TRUE (std::binary_search (hint.otherRuns.begin(), hint.otherRuns.end(), at / NoteChangeHint::runLength))
                            << "note at " << at;
                    }
                }
                ASSERT_EQ (next, hint.pitches.size());
            }
            ASSERT_NO_FATAL_FAILURE (expectHintedBuildAsPlain (hinted, plain, p, &hint, static_cast<uint64_t> (step + 1)));
            reused += hinted.lastBuildReused() ? 1 : 0;
            ++steps;
            before = now.toVector();
            p.writeHeldOut();
        }
    }
    EXPECT_GT (told, 150);
    EXPECT_GT (toldBesideRemoval, 40);
    EXPECT_GT (reused, steps / 2);
}

// Tens of thousands of notes retuned at once, in place (a ratio edit's
// cascade) or as a deletion writes their pitches beside it: a take that
// compares and writes them in parts on several threads builds what a
// builder given no hint and a whole build give, also with a note among them
// moved, held whole by its record (lyrics) or its pitch written twice, and
// with small edits between.
TEST (NoteChangeHint, ManyNotesRetunedAtOnceBuildAsAWholeBuild)
{
    int reused = 0, steps = 0;
    StoreProject p (31u, 72000, true);
    harmony::RenderSnapshotBuilder hinted, plain;
    hinted.take (p.store.notes(), p.tracks, p.links, nullptr);
    (void) hinted.build (1);
    (void) p.store.takeChangeHint();
    for (int step = 0; step < 24; ++step)
    {
        SCOPED_TRACE (testing::Message() << "step " << step);
        auto& s = p.store;
        const auto n = s.notes().size();
        const auto first = p.pick (n / 8);
        const auto count = std::min (n - first, n / 2 + p.pick (n / 2));
        const auto odd = first + p.pick (count); // a note of the stretch edited otherwise
        const auto oddKind = p.pick (4);
        const bool deletion = step % 2 == 1;
        for (size_t at = first; at < first + count; ++at)
        {
            if (p.pick (16) == 0)
                continue;
            const int key = 30 + static_cast<int> (p.pick (60));
            const float cents = static_cast<float> (p.pick (100)) - 49.5f;
            if (deletion)
                s.writePitch (at, key, cents);
            else
            {
                auto& note = s.noteForKeyEdit (at);
                note.midiNote = key;
                note.centsOffset = cents;
            }
        }
        switch (oddKind)
        {
            case 0: s.noteForEdit (odd).startBeat = p.movedStart (s.notes()[odd].startBeat); break;
            case 1: s.noteForEdit (odd).editDetails().lyrics = s.notes()[odd].details().lyrics.isEmpty() ? juce::String ("la") : juce::String(); break;
            case 2:
                if (deletion)
                    s.writePitch (odd, s.notes()[odd].midiNote + 1, s.notes()[odd].centsOffset);
                break;
            default: break;
        }
        if (p.pick (2) == 0)
            s.noteForEdit (p.pick (n)).velocity = 1 + static_cast<int> (p.pick (127));
        if (deletion)
        {
            const auto id = s.notes()[p.pick (n)].id;
            s.eraseNotesWithId (id);
        }
        const auto hint = s.takeChangeHint();
        SCOPED_TRACE (testing::Message() << "from " << first << " count " << count << " odd " << odd << " kind " << oddKind
                                         << " pitches told " << hint.pitchesKnown);
        const auto generation = static_cast<uint64_t> (2 * step + 2);
        ASSERT_NO_FATAL_FAILURE (expectHintedBuildAsPlain (hinted, plain, p, &hint, generation));
        reused += hinted.lastBuildReused() ? 1 : 0;
        ++steps;
        // A few small edits between, read on their own.
        for (int e = 0; e < 2; ++e)
            p.edit();
        p.writeHeldOut();
        const auto small = s.takeChangeHint();
        hinted.take (s.notes(), p.tracks, p.links, &small);
        ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*hinted.build (generation + 1), *wholeBuild (p, generation + 1), zibrotest::GroupOrder::any));
    }
    EXPECT_GT (reused, steps / 2);
}

// The hint speaks of the reading it was taken at: the first names every
// note, and one taken after a reading the builder skipped starts from that one.
TEST (NoteChangeHint, NamesTheReadingsBetweenTwoTakings)
{
    std::atomic<uint64_t> generation { 0 };
    editing::NoteStore store (generation);
    for (int i = 0; i < 600; ++i)
    {
        Note note;
        note.id = i + 1;
        store.appendIndexed (note);
    }
    const auto first = store.takeChangeHint();
    EXPECT_EQ (first.from, 0u);
    EXPECT_TRUE (first.everyNote);

    store.noteForEdit (300).midiNote = 61;
    const auto second = store.takeChangeHint();
    EXPECT_EQ (second.from, first.to);
    EXPECT_FALSE (second.everyNote);
    EXPECT_FALSE (second.splice.any());
    EXPECT_EQ (second.runs, std::vector<uint32_t> { 1 });
    EXPECT_TRUE (second.mayDiffer (300));
    EXPECT_FALSE (second.mayDiffer (10));
    EXPECT_TRUE (second.positionsExact);
    EXPECT_EQ (second.positions, std::vector<uint32_t> { 300 });
    EXPECT_FALSE (second.mayDiffer (301));

    // A note handed out stays marked for one more period; one written at
    // once (the one above) does not.
    store.findNoteForEdit (store.notes()[400].id)->velocity = 70;
    const auto handed = store.takeChangeHint();
    EXPECT_TRUE (handed.positionsExact);
    EXPECT_EQ (handed.positions, std::vector<uint32_t> { 400 });
    EXPECT_FALSE (handed.mayDiffer (300));
    // Found by id and written at once: as noteForEdit.
    store.findNoteForEditNow (store.notes()[200].id)->velocity = 71;
    const auto foundNow = store.takeChangeHint();
    EXPECT_EQ (foundNow.positions, (std::vector<uint32_t> { 200, 400 }));
    EXPECT_EQ (store.takeChangeHint().positions, std::vector<uint32_t> {});
    store.findNoteForEdit (store.notes()[400].id)->velocity = 72;
    const auto handedAgain = store.takeChangeHint();

    // An erasure before the marked run moves its mark along.
    store.eraseNotesWithId (1);
    const auto third = store.takeChangeHint();
    EXPECT_EQ (third.from, handedAgain.to);
    EXPECT_EQ (third.splice.at, 0u);
    EXPECT_EQ (third.splice.removed, 1u);
    EXPECT_EQ (third.splice.inserted, 0u);
    EXPECT_TRUE (third.mayDiffer (399));
    EXPECT_FALSE (third.mayDiffer (299));
    EXPECT_FALSE (third.mayDiffer (599 - 1));
    EXPECT_EQ (third.positions, std::vector<uint32_t> { 399 });

    // More notes written than the hint lists one by one: their runs, for
    // one reading when written at once, for two when handed out.
    for (size_t at = 0; at < 100; ++at)
        store.noteForEdit (at * 5).velocity = 90;
    const auto many = store.takeChangeHint();
    EXPECT_FALSE (many.positionsExact);
    EXPECT_TRUE (many.mayDiffer (1));
    const auto after = store.takeChangeHint();
    EXPECT_TRUE (after.positionsExact);
    EXPECT_TRUE (after.runs.empty());
    for (size_t at = 0; at < 100; ++at)
        store.findNoteForEdit (store.notes()[at * 5].id)->velocity = 80;
    EXPECT_FALSE (store.takeChangeHint().positionsExact);
    EXPECT_FALSE (store.takeChangeHint().positionsExact); // they may be written after the first reading
    EXPECT_TRUE (store.takeChangeHint().positionsExact);

    // A list handed out whole: every note, for two readings.
    store.notesForEdit();
    EXPECT_TRUE (store.takeChangeHint().everyNote);
    EXPECT_TRUE (store.takeChangeHint().everyNote);
    EXPECT_FALSE (store.takeChangeHint().everyNote);
}

// A clip edit after free notes were erased, drawn and moved, each read
// through the store's hint: it builds what a whole build gives, on the kept
// tables, and compares only the free notes the hint names. A note changed
// behind the hint's back, far from every edit, shows it: the build keeps
// that note as it was (a comparison of every free note would see it and
// build anew).
TEST (NoteChangeHint, ClipEditAfterFreeNoteEditsComparesOnlyTheNotesTheHintNames)
{
    enum ClipEdit
    {
        loopCount,
        clipNoteAdded,
        clipNoteErased
    };
    for (const auto clipEdit : { loopCount, clipNoteAdded, clipNoteErased })
    {
        SCOPED_TRACE (testing::Message() << "clip edit " << clipEdit);
        StoreProject p (11, 3000);
        harmony::RenderSnapshotBuilder builder;
        uint64_t generation = 0;
        const auto buildAndCompare = [&] (NoteListView notes) {
            const auto hint = p.store.takeChangeHint();
            builder.take (notes, p.tracks, p.links, &hint);
            auto got = builder.build (++generation);
            EXPECT_NE (got, nullptr);
            if (got != nullptr)
            {
                EXPECT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *wholeBuild (p, generation), zibrotest::GroupOrder::any));
            }
            return got;
        };
        ASSERT_NE (buildAndCompare (p.store.notes()), nullptr);
        for (const size_t at : { 1500u, 1540u, 1580u })
        {
            p.store.eraseNotesWithId (p.store.notes()[at].id);
            ASSERT_NE (buildAndCompare (p.store.notes()), nullptr);
        }
        p.store.appendIndexed (p.freshNote());
        ASSERT_NE (buildAndCompare (p.store.notes()), nullptr);
        p.store.noteForEdit (700).startBeat += 1.0f;
        ASSERT_NE (buildAndCompare (p.store.notes()), nullptr);

        auto& clip = p.tracks[0].clips[0];
        const auto editClip = [&] (int round) {
            switch (clipEdit)
            {
                case loopCount: clip.loopCount = clip.loopCount == 2 ? 3 : 2; break;
                case clipNoteAdded:
                {
                    ClipNote note;
                    note.id = 810000 + round;
                    note.startBeat = 0.25f + 0.5f * static_cast<float> (round);
                    note.midiNote = 60 + round;
                    clip.notes.edit().push_back (note);
                    break;
                }
                case clipNoteErased: clip.notes.edit().erase (clip.notes.begin() + 1); break;
            }
        };
        editClip (0);
        ASSERT_NE (buildAndCompare (p.store.notes()), nullptr);
        ASSERT_TRUE (builder.lastBuildReused());

        // Again, with a free note the hint does not name changed.
        editClip (1);
        auto notes = p.store.notes().toVector();
        const auto hidden = notes[100];
        notes[100].midiNote = hidden.midiNote + 5;
        const auto got = buildAndCompare (notes);
        ASSERT_NE (got, nullptr);
        ASSERT_TRUE (builder.lastBuildReused());
        bool seen = false;
        for (size_t i = 0; i < got->notes.size(); ++i)
            if (got->notes[i].id == hidden.id)
            {
                EXPECT_EQ (got->notes[i].midiNote, hidden.midiNote);
                seen = true;
            }
        EXPECT_TRUE (seen);
    }
}
