// The link store's change hint for the snapshot builder. Random note and
// link edits go through the stores as the processor makes them (notes drawn,
// erased and moved, links made, erased, written through the store's
// pointers, held out across a reading, written whole); after each reading
// the links the hint calls unchanged must be the ones of the reading before,
// and a builder handed both hints (some stale, some missing, an undo mark
// taken between) must build what a whole build gives, deciding as a builder
// given none.

#include "../harmony/SnapshotComparison.h"
#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

using namespace Sonvale;

namespace
{
bool sameLink (const HarmonicLink& a, const HarmonicLink& b) { return std::memcmp (&a, &b, sizeof (HarmonicLink)) == 0; }

class LinkedProject
{
public:
    // crowded: starts bunched within the timeline's tolerance, so a note
    // drawn or erased reorders the kept ones beside it.
    LinkedProject (uint32_t seed, int notes, bool withClip, bool crowdedStarts = false) : rng (seed), crowded (crowdedStarts)
    {
        for (int i = 0; i < notes; ++i)
            store.appendIndexed (freshNote());
        if (withClip)
        {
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
        }
        for (int i = 0; i < notes / 3; ++i)
            addLink();
        links.setNextLinkId (nextLinkId);
        links.rebuildLinkIdIndex (generation);
    }

    std::atomic<uint64_t> generation { 0 };
    editing::NoteStore store { generation };
    harmony::LinkStore links;
    std::vector<Track> tracks;
    // A link handed out for writing before a reading, written after it.
    HarmonicLink* heldOut = nullptr;
    std::vector<int> kinds; // of the edits since the last reading, for the trace

    size_t pick (size_t n) { return static_cast<size_t> (rng() % n); }

    void edit()
    {
        auto& s = store;
        const auto kind = pick (16);
        kinds.push_back (static_cast<int> (kind));
        const auto& all = links.links();
        switch (kind)
        {
            case 0:
            case 1:
            case 2: s.appendIndexed (freshNote()); break;
            case 3:
            case 4:
                if (s.notes().size() > 40)
                {
                    // Erased, most times with its links.
                    const auto id = s.notes()[pick (s.notes().size())].id;
                    s.eraseNotesWithId (id);
                    erased.push_back (id);
                    if (pick (4) != 0)
                        links.eraseLinksWhere ([id] (const HarmonicLink& l) { return l.slaveNoteId == id || l.masterNoteId == id; },
                                               generation);
                }
                break;
            case 5: s.noteForEdit (pick (s.notes().size())).startBeat = someStart(); break;
            case 6:
            {
                // Drawn and linked at once.
                const auto note = freshNote();
                s.appendIndexed (note);
                addLink (note.id);
                break;
            }
            case 7: addLink(); break;
            case 8:
                if (! all.empty())
                    links.eraseLinksAt ({ pick (all.size()) }, generation);
                break;
            case 9:
                if (! all.empty())
                    if (auto* link = links.findLinkById (all[pick (all.size())].id))
                        link->slaveHarmonic = 1 + static_cast<int> (pick (7));
                break;
            case 10:
                if (! all.empty())
                    links.linkForEditAt (pick (all.size())).octaveTranspose = static_cast<int> (pick (3)) - 1;
                break;
            case 11:
                if (! all.empty())
                {
                    // Written and written back before the next reading.
                    auto& link = links.linkForEditAt (pick (all.size()));
                    const auto was = link;
                    link.masterHarmonic += 3;
                    link = was;
                }
                break;
            case 12:
                if (! all.empty())
                    heldOut = links.findLinkById (all[pick (all.size())].id);
                break;
            case 13:
                if (pick (5) == 0 && ! all.empty())
                {
                    // A writer of the whole list.
                    auto& list = links.mutableLinks();
                    list[pick (list.size())].masterHarmonic = 1 + static_cast<int> (pick (5));
                    links.rebuildLinkIdIndex (generation);
                }
                break;
            case 14:
                if (! all.empty())
                {
                    // Undone through the undo record's path: the list put back
                    // with one link left out.
                    std::vector<HarmonicLink> target (all.begin(), all.end());
                    target.erase (target.begin() + static_cast<std::ptrdiff_t> (pick (target.size())));
                    links.restoreLinks ({ std::span<const HarmonicLink> (target) }, generation);
                }
                break;
            default:
                // A note erased and drawn again under its id, its links kept.
                if (s.notes().size() > 40)
                {
                    auto note = s.notes()[pick (s.notes().size())];
                    s.eraseNotesWithId (note.id);
                    note.startBeat = someStart();
                    s.appendIndexed (note);
                }
                break;
        }
    }

    void writeHeldOut()
    {
        if (heldOut != nullptr)
            heldOut->masterHarmonic = heldOut->masterHarmonic == 2 ? 5 : 2;
        heldOut = nullptr;
    }

private:
    float someStart()
    {
        if (crowded)
            return static_cast<float> (pick (12)) * 0.25f + static_cast<float> (pick (4)) * 0.00004f;
        const auto grid = static_cast<float> (pick (200)) * 0.25f;
        return pick (6) == 0 ? grid + 0.00005f : grid;
    }

    Note freshNote()
    {
        Note note;
        note.id = ! erased.empty() && pick (3) == 0 ? takeErased() : nextId++;
        note.startBeat = someStart();
        note.midiNote = 40 + static_cast<int> (pick (40));
        note.trackId = static_cast<int> (pick (3));
        return note;
    }

    void addLink (int32_t slave = -1)
    {
        const auto& notes = store.notes();
        HarmonicLink link;
        link.id = nextLinkId++;
        link.slaveNoteId = slave >= 0 ? slave : notes[pick (notes.size())].id;
        link.masterNoteId = ! tracks.empty() && pick (8) == 0 ? 800000 + static_cast<int> (pick (6)) : notes[pick (notes.size())].id;
        link.slaveHarmonic = pick (12) == 0 ? 0 : 1 + static_cast<int> (pick (7)); // at times not usable
        link.masterHarmonic = 1 + static_cast<int> (pick (6));
        if (link.slaveNoteId != link.masterNoteId)
            links.appendLink (link);
        links.setNextLinkId (nextLinkId);
    }

    int takeErased()
    {
        const auto id = erased.back();
        erased.pop_back();
        return id;
    }

    std::mt19937 rng;
    bool crowded = false;
    int nextId = 1;
    int nextLinkId = 1;
    std::vector<int> erased;
};

std::unique_ptr<harmony::FrequencySnapshot> wholeBuild (const LinkedProject& p, uint64_t generation)
{
    return harmony::buildFrequencySnapshot (
        buildProjectedHarmonicGraph (buildTimelineNotesWithClips (p.store.notes(), p.tracks), p.links.links()), generation);
}

// One step of a hinted run: the hinted builder takes the stores' change
// hints, the plain one the whole lists. Both give what a whole build gives,
// with the same reuse and the same moved notes solved and carried, and the
// hinted one's kept link rows read as rows made anew. readLinkEdits: whether
// the kept rows stood for links edited since they were made, before the build.
void expectHintedBuildMatches (harmony::RenderSnapshotBuilder& hinted, harmony::RenderSnapshotBuilder& plain, LinkedProject& p,
                               uint64_t generation, bool* readLinkEdits = nullptr)
{
    {
        // The store's indexes are a rebuild's: no entry names a link that is gone.
        harmony::LinkStore rebuilt;
        rebuilt.mutableLinks() = p.links.links();
        std::atomic<uint64_t> unused { 0 };
        rebuilt.rebuildLinkIdIndex (unused);
        ASSERT_EQ (p.links.slaveLinkIndex(), rebuilt.slaveLinkIndex());
        ASSERT_EQ (p.links.masterLinkIndex(), rebuilt.masterLinkIndex());
        ASSERT_EQ (p.links.linkIdToIndex(), rebuilt.linkIdToIndex());
    }
    auto hint = p.store.takeChangeHint();
    auto linkHint = p.links.takeLinkChangeHint();
    hinted.take (p.store.notes(), p.tracks, p.links, &hint, linkHint);
    plain.take (p.store.notes(), p.tracks, p.links.links());
    if (readLinkEdits != nullptr)
        *readLinkEdits = hinted.keptLinkRowsReadLinkEdits();
    const auto got = hinted.build (generation);
    const auto want = plain.build (generation);
    ASSERT_NE (got, nullptr);
    ASSERT_NE (want, nullptr);
    ASSERT_TRUE (hinted.keptLinkRowsHold());
    ASSERT_EQ (hinted.lastBuildReused(), plain.lastBuildReused());
    ASSERT_EQ (hinted.lastMovesSolved(), plain.lastMovesSolved());
    ASSERT_EQ (hinted.lastMovesCarried(), plain.lastMovesCarried());
    ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *want, zibrotest::GroupOrder::any));
    ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *wholeBuild (p, generation), zibrotest::GroupOrder::any));
}
} // namespace

// Thousands of random writes, one to three between readings, with undo marks
// taken at random between: the links the hint calls unchanged are the ones
// of the reading before, field for field, and most hints name few links.
TEST (LinkChangeHint, NamesEveryLinkThatChangedSinceTheLastReading)
{
    int partial = 0, readings = 0;
    for (const uint32_t seed : { 11u, 12u, 13u })
    {
        LinkedProject p (seed, 400, false);
        auto first = p.links.takeLinkChangeHint();
        EXPECT_TRUE (first.everyLink);
        EXPECT_EQ (first.from, 0u);
        std::vector<HarmonicLink> before = p.links.links();
        uint64_t stamp = first.to;
        for (int step = 0; step < 1500; ++step)
        {
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            for (auto edits = 1 + p.pick (3); edits-- > 0 && p.heldOut == nullptr;)
                p.edit();
            if (p.pick (3) == 0)
                p.links.markLinksUnchanged(); // the undo capture's reference moves, not the hint's
            const auto hint = p.links.takeLinkChangeHint();
            p.kinds.clear();
            ASSERT_EQ (hint.from, stamp);
            const auto& now = p.links.links();
            if (! hint.everyLink)
            {
                ++partial;
                ASSERT_TRUE (hint.fits (before.size(), now.size()));
                for (size_t i = 0; i < hint.sameFront; ++i)
                    ASSERT_TRUE (sameLink (now[i], before[i])) << "front link " << i;
                for (size_t i = 0; i < hint.sameBack; ++i)
                    ASSERT_TRUE (sameLink (now[now.size() - 1 - i], before[before.size() - 1 - i])) << "link " << i << " from the end";
            }
            ++readings;
            before = now;
            stamp = hint.to;
            p.writeHeldOut();
        }
    }
    EXPECT_GT (partial, readings * 3 / 4);
}

// A builder handed both stores' hints against one given none and a whole
// build, with hints that do not fit what it kept: after a reading it never
// took, none at all, one after a reset, an older one given again.
TEST (LinkChangeHint, BuilderGivenBothHintsBuildsAsAWholeBuild)
{
    int reused = 0, steps = 0;
    struct Case
    {
        uint32_t seed;
        bool withClip, crowded;
    };
    for (const auto& [seed, withClip, crowded] : { Case { 21, false, false }, Case { 22, true, false }, Case { 23, false, true }, Case { 24, true, true } })
    {
        LinkedProject p (seed, 500, withClip, crowded);
        harmony::RenderSnapshotBuilder hinted, plain;
        LinkChangeHint staleLinks;
        for (int step = 0; step < 600; ++step)
        {
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            for (auto edits = 1 + p.pick (2); edits-- > 0 && p.heldOut == nullptr;)
                p.edit();
            if (p.pick (4) == 0)
                p.links.markLinksUnchanged();
            auto hint = p.store.takeChangeHint();
            auto linkHint = p.links.takeLinkChangeHint();
            std::string trace;
            for (const auto kind : p.kinds)
                trace += std::to_string (kind) + " ";
            p.kinds.clear();
            SCOPED_TRACE (testing::Message() << "edits " << trace << "every link " << linkHint.everyLink << " front "
                                             << linkHint.sameFront << " back " << linkHint.sameBack);
            bool givenNone = false;
            switch (p.pick (24))
            {
                case 0:
                    // The builder does not read; the next hints are of a reading it has not got.
                    p.writeHeldOut();
                    continue;
                case 1: givenNone = true; break;
                case 2:
                    hinted.reset();
                    plain.reset();
                    break;
                case 3:
                    // An older one of this store's, saying nothing changed.
                    staleLinks.everyLink = false;
                    staleLinks.sameFront = p.links.links().size();
                    staleLinks.sameBack = 0;
                    linkHint = staleLinks;
                    break;
                default: break;
            }
            if (givenNone)
                hinted.take (p.store.notes(), p.tracks, p.links.links(), &hint);
            else
                hinted.take (p.store.notes(), p.tracks, p.links, &hint, linkHint);
            plain.take (p.store.notes(), p.tracks, p.links.links());
            const auto generation = static_cast<uint64_t> (step + 1);
            const auto got = hinted.build (generation);
            const auto want = plain.build (generation);
            ASSERT_NE (got, nullptr);
            ASSERT_NE (want, nullptr);
            ASSERT_EQ (hinted.lastBuildReused(), plain.lastBuildReused());
            ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *want, zibrotest::GroupOrder::any));
            ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *wholeBuild (p, generation), zibrotest::GroupOrder::any));
            reused += hinted.lastBuildReused() ? 1 : 0;
            ++steps;
            p.writeHeldOut();
            if (p.pick (8) == 0)
                staleLinks = linkHint;
        }
    }
    EXPECT_GT (reused, steps / 2);
}

// A note drawn just before two linked notes whose starts lie within the
// timeline's tolerance regroups them, so the kept ones change places: their
// linked group is solved again, with the links as kept.
TEST (LinkChangeHint, NotesThatChangePlaceSolveTheirGroupAgain)
{
    std::atomic<uint64_t> generation { 0 };
    editing::NoteStore store (generation);
    harmony::LinkStore links;
    const auto add = [&store] (int32_t id, float start, int midi) {
        Note note;
        note.id = id;
        note.startBeat = start;
        note.midiNote = midi;
        store.appendIndexed (note);
    };
    for (int i = 0; i < 40; ++i)
        add (100 + i, 2.0f + static_cast<float> (i), 60);
    add (5, 1.0f, 64);        // sorts after 3 in one run, before it once the run is cut
    add (3, 1.00009f, 67);
    add (7, 1.5f, 55);
    links.appendLink ({ 1, 3, 7, 3, 2, 0 });
    links.appendLink ({ 2, 5, 100, 5, 4, 0 });
    links.setNextLinkId (3);
    links.rebuildLinkIdIndex (generation);

    harmony::RenderSnapshotBuilder builder;
    const auto rebuild = [&] (uint64_t g) {
        const auto hint = store.takeChangeHint();
        builder.take (store.notes(), {}, links, &hint, links.takeLinkChangeHint());
        return builder.build (g);
    };
    const auto whole = [&] (uint64_t g) {
        return harmony::buildFrequencySnapshot (buildProjectedHarmonicGraph (buildTimelineNotesWithClips (store.notes(), {}), links.links()), g);
    };
    ASSERT_NE (rebuild (1), nullptr);
    add (9, 0.99995f, 62);
    const auto drawn = rebuild (2);
    ASSERT_NE (drawn, nullptr);
    EXPECT_TRUE (builder.lastBuildReused());
    zibrotest::expectSameSnapshot (*drawn, *whole (2), zibrotest::GroupOrder::any);
    store.eraseNotesWithId (9);
    const auto erased = rebuild (3);
    ASSERT_NE (erased, nullptr);
    EXPECT_TRUE (builder.lastBuildReused());
    zibrotest::expectSameSnapshot (*erased, *whole (3), zibrotest::GroupOrder::any);
}

// Moves read with both stores' hints: runs of moves (starts bunched within
// the timeline's tolerance, so linked notes trade places), alone, with a
// link edit in the same reading, right after link edits, with the clip and
// its notes moved too; then long runs of draws and erasures and a clip edit.
// Every build equals a plain builder's (no hints) and a whole build, and
// decides as the plain one does.
TEST (LinkChangeHint, MovesWithBothHintsBuildAsAWholeBuild)
{
    int moves = 0, reusedMoves = 0, steps = 0;
    for (const uint32_t seed : { 31u, 32u, 33u })
    {
        LinkedProject p (seed, 300, true, seed == 32);
        // A note many links name, so a move reaches rows far from its own.
        const auto hub = p.store.notes()[5].id;
        for (int i = 0; i < 30; ++i)
        {
            const auto other = p.store.notes()[p.pick (p.store.notes().size())].id;
            if (other != hub)
                p.links.appendLink ({ 50000 + i, hub, other, 1 + static_cast<int> (p.pick (5)), 1 + static_cast<int> (p.pick (4)), 0 });
        }
        p.links.setNextLinkId (60000);
        p.links.rebuildLinkIdIndex (p.generation);
        harmony::RenderSnapshotBuilder hinted, plain;
        const auto someStart = [&p] {
            return static_cast<float> (p.pick (40)) * 0.25f + static_cast<float> (p.pick (4)) * 0.00004f;
        };
        for (int step = 0; step < 700; ++step)
        {
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            const auto phase = (step / 50) % 4; // moves; moves and link edits; draws and erasures; moves again
            bool moved = false;
            const auto moveSome = [&] {
                for (auto n = 1 + p.pick (3); n-- > 0;)
                {
                    const auto at = p.pick (4) == 0 ? 5 : p.pick (p.store.notes().size()); // at times the hub
                    p.store.noteForEdit (at).startBeat = someStart();
                }
                moved = true;
            };
            if (phase == 0 || phase == 3)
            {
                if (p.pick (10) == 0 && ! p.tracks.empty())
                    p.tracks[0].clips[0].startBeat = static_cast<float> (p.pick (4)) * 2.0f + (p.pick (3) == 0 ? 0.00003f : 0.0f);
                else if (p.pick (8) == 0)
                    p.store.noteForEdit (p.pick (p.store.notes().size())).midiNote = 40 + static_cast<int> (p.pick (40)); // in place
                else
                    moveSome();
            }
            else if (phase == 1)
            {
                // A link edit alone, or in the same reading as a move.
                const auto kind = p.pick (6);
                const auto& all = p.links.links();
                if (kind == 0 && ! all.empty())
                    p.links.linkForEditAt (p.pick (all.size())).slaveHarmonic = 1 + static_cast<int> (p.pick (7));
                else if (kind == 1)
                    p.edit();
                if (kind != 2 || all.empty())
                    moveSome();
                else if (auto* link = p.links.findLinkById (all[p.pick (all.size())].id))
                    link->masterHarmonic = 1 + static_cast<int> (p.pick (6));
            }
            else
            {
                // Draws and erasures; a clip note drawn at the run's end.
                if (step % 50 == 49 && ! p.tracks.empty())
                {
                    ClipNote note;
                    note.id = 810000 + step;
                    note.startBeat = 0.25f * static_cast<float> (p.pick (12));
                    note.midiNote = 45 + static_cast<int> (p.pick (20));
                    p.tracks[0].clips[0].notes.edit().push_back (note);
                }
                else
                    p.edit();
            }
            ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, static_cast<uint64_t> (step + 1)));
            p.writeHeldOut();
            ++steps;
            if (moved)
            {
                ++moves;
                reusedMoves += hinted.lastBuildReused() ? 1 : 0;
            }
        }
    }
    EXPECT_GT (reusedMoves, moves / 2);
    EXPECT_GT (moves, steps / 3);
}

// Draws, erasures, moves, link edits and clip edits in runs of one kind (a
// long run of draws and erasures now and then): what a free-note edit leaves
// moved without a pass over it (the free notes' positions, the link ends, the
// links the snapshots share) is read by the next build of any kind. Every
// build equals a plain builder's (no hints) and a whole build.
TEST (LinkChangeHint, MixedEditRunsWithBothHintsBuildAsAWholeBuild)
{
    int freeEdits = 0, reusedFree = 0;
    for (const uint32_t seed : { 41u, 42u })
    {
        LinkedProject p (seed, 400, true, seed == 42);
        harmony::RenderSnapshotBuilder hinted, plain;
        int32_t drawnId = 5000;
        size_t kind = 0, runLeft = 0;
        const auto someStart = [&p] {
            return static_cast<float> (p.pick (120)) * 0.25f + static_cast<float> (p.pick (4)) * 0.00004f;
        };
        for (int step = 0; step < 900; ++step)
        {
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step << " kind " << kind);
            if (runLeft == 0)
            {
                kind = step % 300 == 150 ? 0 : p.pick (5);
                runLeft = step % 300 == 150 ? 150 : 1 + p.pick (6);
            }
            --runLeft;
            auto& notes = p.store;
            switch (kind)
            {
                case 0:
                    if (p.pick (3) != 0 || notes.notes().size() < 60)
                    {
                        // Drawn: a copy of a note under a new id, at times the largest.
                        auto note = notes.notes()[p.pick (notes.notes().size())];
                        note.id = p.pick (4) == 0 ? 900000 + drawnId++ : drawnId++;
                        note.startBeat = someStart();
                        notes.appendIndexed (note);
                    }
                    else
                        notes.eraseNotesWithId (notes.notes()[p.pick (notes.notes().size())].id);
                    break;
                case 1: notes.noteForEdit (p.pick (notes.notes().size())).startBeat = someStart(); break;
                case 2:
                    if (p.pick (2) == 0 && ! p.links.links().empty())
                        p.links.linkForEditAt (p.pick (p.links.links().size())).slaveHarmonic = 1 + static_cast<int> (p.pick (7));
                    else
                        p.edit();
                    break;
                case 3:
                    if (p.pick (2) == 0)
                    {
                        ClipNote note;
                        note.id = 820000 + step;
                        note.startBeat = 0.25f * static_cast<float> (p.pick (12));
                        note.midiNote = 45 + static_cast<int> (p.pick (20));
                        p.tracks[0].clips[0].notes.edit().push_back (note);
                    }
                    else
                        p.tracks[0].clips[0].startBeat = static_cast<float> (p.pick (4)) * 2.0f;
                    break;
                default:
                    // Drawn and moved in one reading.
                    {
                        auto note = notes.notes()[p.pick (notes.notes().size())];
                        note.id = drawnId++;
                        note.startBeat = someStart();
                        notes.appendIndexed (note);
                        notes.noteForEdit (p.pick (notes.notes().size())).startBeat = someStart();
                    }
                    break;
            }
            auto hint = p.store.takeChangeHint();
            auto linkHint = p.links.takeLinkChangeHint();
            hinted.take (p.store.notes(), p.tracks, p.links, &hint, linkHint);
            plain.take (p.store.notes(), p.tracks, p.links.links());
            const auto generation = static_cast<uint64_t> (step + 1);
            const auto got = hinted.build (generation);
            const auto want = plain.build (generation);
            ASSERT_NE (got, nullptr);
            ASSERT_NE (want, nullptr);
            ASSERT_EQ (hinted.lastBuildReused(), plain.lastBuildReused());
            ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *want, zibrotest::GroupOrder::any));
            ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *wholeBuild (p, generation), zibrotest::GroupOrder::any));
            if (kind == 0)
            {
                ++freeEdits;
                reusedFree += hinted.lastBuildReused() ? 1 : 0;
            }
        }
    }
    EXPECT_GT (reusedFree, freeEdits / 2);
}

// Each edit of another kind followed by one to three moves, each its own
// reading: a draw, an erasure (at times with its links), a ratio or octave
// edit, a link made or erased, a link to an id above every note's made,
// repointed or erased (the first graph id follows the largest linked id),
// a clip moved. The moves pick linked notes most of the time (the hub many
// links name, the ends of the link just edited), so what the edit before
// left of the kept link ends, link rows and shared links is what the move
// walks. Every build equals a plain builder's (no hints) and a whole build,
// and decides and solves as the plain one does.
TEST (LinkChangeHint, MovesRightAfterOtherEditsBuildAsAWholeBuild)
{
    int moves = 0, reusedMoves = 0;
    for (const uint32_t seed : { 51u, 52u, 53u })
    {
        LinkedProject p (seed, 300, seed != 53, seed == 52);
        const auto hub = p.store.notes()[7].id;
        for (int i = 0; i < 20; ++i)
            if (const auto other = p.store.notes()[p.pick (p.store.notes().size())].id; other != hub)
                p.links.appendLink ({ 70000 + i, other, hub, 1 + static_cast<int> (p.pick (5)), 1 + static_cast<int> (p.pick (4)), 0 });
        int32_t nextLinkId = 80000, farId = 950000, drawnId = 20000;
        p.links.setNextLinkId (nextLinkId);
        p.links.rebuildLinkIdIndex (p.generation);
        harmony::RenderSnapshotBuilder hinted, plain;
        const auto someStart = [&p] {
            return static_cast<float> (p.pick (40)) * 0.25f + static_cast<float> (p.pick (4)) * 0.00004f;
        };
        int32_t lastNamed = hub; // a note the last edit's link names
        for (int step = 0; step < 900; ++step)
        {
            const auto& all = p.links.links();
            auto& notes = p.store;
            const bool moving = step % 4 != 0;
            const auto kind = moving ? 0 : p.pick (9);
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step << " kind " << kind << " moving " << moving);
            if (moving)
            {
                // A linked note most times: the hub, the last edit's, any link's end.
                const auto choice = p.pick (5);
                int32_t id = choice == 0 ? hub : choice == 1 ? lastNamed : -1;
                if (choice == 2 && ! all.empty())
                    id = all[p.pick (all.size())].slaveNoteId;
                size_t at = p.pick (notes.notes().size());
                for (size_t i = 0; id >= 0 && i < notes.notes().size(); ++i)
                    if (notes.notes()[i].id == id)
                        at = i;
                notes.noteForEdit (at).startBeat = someStart();
            }
            else
                switch (kind)
                {
                    case 0:
                    {
                        auto note = notes.notes()[p.pick (notes.notes().size())];
                        note.id = drawnId++;
                        note.startBeat = someStart();
                        notes.appendIndexed (note);
                        break;
                    }
                    case 1:
                        if (notes.notes().size() > 60)
                        {
                            const auto id = notes.notes()[p.pick (notes.notes().size())].id;
                            notes.eraseNotesWithId (id);
                            if (p.pick (2) == 0)
                                p.links.eraseLinksWhere ([id] (const HarmonicLink& l) { return l.slaveNoteId == id || l.masterNoteId == id; },
                                                         p.generation);
                        }
                        break;
                    case 2:
                        if (! all.empty())
                        {
                            auto& link = p.links.linkForEditAt (p.pick (all.size()));
                            link.slaveHarmonic = 1 + static_cast<int> (p.pick (7));
                            lastNamed = link.masterNoteId;
                        }
                        break;
                    case 3:
                        if (! all.empty())
                        {
                            auto& link = p.links.linkForEditAt (p.pick (all.size()));
                            link.octaveTranspose = static_cast<int> (p.pick (3)) - 1;
                            lastNamed = link.slaveNoteId;
                        }
                        break;
                    case 4:
                    {
                        // A link made between two notes (at times not usable).
                        const auto a = notes.notes()[p.pick (notes.notes().size())].id;
                        const auto b = notes.notes()[p.pick (notes.notes().size())].id;
                        if (a != b)
                        {
                            p.links.appendLink ({ nextLinkId++, a, b, p.pick (6) == 0 ? 0 : 1 + static_cast<int> (p.pick (7)),
                                                  1 + static_cast<int> (p.pick (6)), 0 });
                            p.links.setNextLinkId (nextLinkId);
                            lastNamed = a;
                        }
                        break;
                    }
                    case 5:
                        if (! all.empty())
                        {
                            const auto at = p.pick (all.size());
                            lastNamed = all[at].masterNoteId;
                            p.links.eraseLinksAt ({ at }, p.generation);
                        }
                        break;
                    case 6:
                    {
                        // A link to an id no note has, above every one, or one repointed there and back.
                        const auto a = notes.notes()[p.pick (notes.notes().size())].id;
                        if (p.pick (2) == 0 || all.empty())
                        {
                            p.links.appendLink ({ nextLinkId++, a, farId + static_cast<int> (p.pick (3)) * 1000, 3, 2, 0 });
                            p.links.setNextLinkId (nextLinkId);
                        }
                        else
                        {
                            const auto at = p.pick (all.size());
                            const auto& link = all[at];
                            p.links.setLinkEnds (at, link.slaveNoteId,
                                                 link.masterNoteId >= farId && a != link.slaveNoteId ? a : farId + 5000, p.generation);
                        }
                        lastNamed = a;
                        break;
                    }
                    case 7:
                    {
                        // Every link naming an id above the notes' erased.
                        p.links.eraseLinksWhere ([farId] (const HarmonicLink& l) { return l.masterNoteId >= farId; }, p.generation);
                        break;
                    }
                    default:
                        if (! p.tracks.empty())
                            p.tracks[0].clips[0].startBeat = static_cast<float> (p.pick (4)) * 2.0f;
                        break;
                }
            ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, static_cast<uint64_t> (step + 1)));
            if (moving)
            {
                ++moves;
                reusedMoves += hinted.lastBuildReused() ? 1 : 0;
            }
        }
    }
    EXPECT_GT (reusedMoves, moves * 3 / 4);
}

// Runs of draws and erasures (erased notes mostly unlinked, so the kept link
// ends are left moved without a pass over them), then runs of moves: linked
// notes, the notes just drawn, a clip (its notes renamed by rank), at times
// long enough that the moves held beside the link ends grow and are
// applied; link edits (ratios, links made and erased) between the runs.
// Every build equals a plain builder's (no hints, which applies the moves at
// each draw) and a whole build, and solves and carries as the plain one does.
TEST (LinkChangeHint, MoveRunsAfterDrawRunsBuildAsAWholeBuild)
{
    int moves = 0, reusedMoves = 0;
    for (const uint32_t seed : { 61u, 62u })
    {
        LinkedProject p (seed, 300, seed == 62, seed == 62);
        const auto hub = p.store.notes()[11].id;
        for (int i = 0; i < 16; ++i)
            if (const auto other = p.store.notes()[p.pick (p.store.notes().size())].id; other != hub)
                p.links.appendLink ({ 60000 + i, other, hub, 1 + static_cast<int> (p.pick (5)), 1 + static_cast<int> (p.pick (4)), 0 });
        int32_t nextLinkId = 70000, drawnId = 30000;
        p.links.setNextLinkId (nextLinkId);
        p.links.rebuildLinkIdIndex (p.generation);
        harmony::RenderSnapshotBuilder hinted, plain;
        const auto someStart = [&p] {
            return static_cast<float> (p.pick (40)) * 0.25f + static_cast<float> (p.pick (4)) * 0.00004f;
        };
        const auto linked = [&p] (int32_t id) {
            for (const auto& link : p.links.links())
                if (link.slaveNoteId == id || link.masterNoteId == id)
                    return true;
            return false;
        };
        std::vector<int32_t> drawn; // in this run of draws
        int32_t lastMoved = hub;
        size_t phase = 0, runLeft = 0;
        for (int step = 0; step < 1200; ++step)
        {
            if (runLeft == 0)
            {
                phase = (phase + 1) % 3;
                runLeft = phase == 0 ? 1 + p.pick (4) : phase == 1 ? (p.pick (6) == 0 ? 120 : 2 + p.pick (20)) : 1;
                if (phase == 0)
                    drawn.clear();
            }
            --runLeft;
            const auto& all = p.links.links();
            auto& notes = p.store;
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step << " phase " << phase);
            if (phase == 0)
            {
                if (p.pick (3) != 0 || notes.notes().size() < 80)
                {
                    // Between the grid's beats most times, so no kept note
                    // (many linked) is reordered beside it.
                    auto note = notes.notes()[p.pick (notes.notes().size())];
                    note.id = drawnId++;
                    note.startBeat = p.pick (4) != 0 ? static_cast<float> (p.pick (200)) * 0.25f + 0.125f : someStart();
                    notes.appendIndexed (note);
                    drawn.push_back (note.id);
                }
                else
                {
                    // An unlinked note most times; else with its links.
                    auto id = notes.notes()[p.pick (notes.notes().size())].id;
                    for (int tries = 0; tries < 8 && linked (id) && p.pick (6) != 0; ++tries)
                        id = notes.notes()[p.pick (notes.notes().size())].id;
                    notes.eraseNotesWithId (id);
                    p.links.eraseLinksWhere ([id] (const HarmonicLink& l) { return l.slaveNoteId == id || l.masterNoteId == id; },
                                             p.generation);
                }
            }
            else if (phase == 1)
            {
                // The hub, a link's end, a note just drawn, or any note.
                const auto choice = p.pick (5);
                int32_t id = choice == 0 ? hub : -1;
                if (choice == 1 && ! all.empty())
                    id = p.pick (2) == 0 ? all[p.pick (all.size())].slaveNoteId : all[p.pick (all.size())].masterNoteId;
                if (choice == 2 && ! drawn.empty())
                    id = drawn[p.pick (drawn.size())];
                size_t at = p.pick (notes.notes().size());
                for (size_t i = 0; id >= 0 && i < notes.notes().size(); ++i)
                    if (notes.notes()[i].id == id)
                        at = i;
                if (! p.tracks.empty() && p.pick (8) == 0) // the clip: its notes renamed by rank
                    p.tracks[0].clips[0].startBeat = static_cast<float> (p.pick (4)) * 2.0f;
                else
                {
                    notes.noteForEdit (at).startBeat = someStart();
                    lastMoved = notes.notes()[at].id;
                }
                if (p.pick (8) == 0) // two in one reading
                    notes.noteForEdit (p.pick (notes.notes().size())).startBeat = someStart();
            }
            else
                switch (p.pick (6))
                {
                    case 0:
                        if (! all.empty())
                            p.links.linkForEditAt (p.pick (all.size())).slaveHarmonic = 1 + static_cast<int> (p.pick (7));
                        break;
                    case 1:
                    {
                        const auto a = notes.notes()[p.pick (notes.notes().size())].id;
                        const auto b = drawn.empty() || p.pick (2) == 0 ? hub : drawn[p.pick (drawn.size())];
                        if (a != b)
                        {
                            p.links.appendLink ({ nextLinkId++, a, b, 1 + static_cast<int> (p.pick (7)), 1 + static_cast<int> (p.pick (6)), 0 });
                            p.links.setNextLinkId (nextLinkId);
                        }
                        break;
                    }
                    case 2:
                        if (! all.empty())
                            p.links.eraseLinksAt ({ p.pick (all.size()) }, p.generation);
                        break;
                    case 3:
                    {
                        // A ratio of the last moved note's links: its group is solved where its ends say it is.
                        for (size_t i = 0; i < all.size(); ++i)
                            if (all[i].slaveNoteId == lastMoved || all[i].masterNoteId == lastMoved)
                            {
                                auto& link = p.links.linkForEditAt (i);
                                link.masterHarmonic = link.masterHarmonic % 6 + 1;
                                break;
                            }
                        break;
                    }
                    default: break; // straight on to the next draws: the link rows stay
                }
            ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, static_cast<uint64_t> (step + 1)));
            if (phase == 1)
            {
                ++moves;
                reusedMoves += hinted.lastBuildReused() ? 1 : 0;
            }
        }
    }
    EXPECT_GT (reusedMoves, moves * 3 / 4);
}

// Runs of link edits (links made, most times erased again soon after, at
// the end of the list or anywhere; ratios; links to notes just drawn),
// each followed by moves of the notes they name or of any note, with draws
// between grid beats at times so the moves are held beside the link ends.
// The kept link rows take the link edits in while few links are touched:
// after every build they read as rows made anew from the kept ends, and
// every build equals a plain builder's (no hints) and a whole build.
TEST (LinkChangeHint, MovesAfterLinkEditRunsBuildAsAWholeBuild)
{
    int moves = 0, reusedMoves = 0, readThroughEdits = 0;
    for (const uint32_t seed : { 71u, 72u, 73u })
    {
        LinkedProject p (seed, 300, seed == 73, seed == 72);
        int32_t nextLinkId = 90000, drawnId = 40000;
        p.links.setNextLinkId (nextLinkId);
        p.links.rebuildLinkIdIndex (p.generation);
        harmony::RenderSnapshotBuilder hinted, plain;
        const auto someStart = [&p] {
            return static_cast<float> (p.pick (40)) * 0.25f + static_cast<float> (p.pick (4)) * 0.00004f;
        };
        std::vector<int32_t> made; // link ids made in this run, newest last
        std::vector<int32_t> named; // notes the last link edits name
        int32_t drawn = -1;
        for (int step = 0; step < 1500; ++step)
        {
            const auto& all = p.links.links();
            auto& notes = p.store;
            const auto anyNote = [&] { return notes.notes()[p.pick (notes.notes().size())].id; };
            const auto phase = step % 5;
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step);
            if (phase < 2)
            {
                switch (p.pick (8))
                {
                    case 0:
                    case 1:
                    case 2:
                    {
                        // Made at the end of the list, at times to the note just drawn.
                        const auto a = anyNote();
                        const auto b = drawn >= 0 && p.pick (2) == 0 ? drawn : anyNote();
                        if (a != b)
                        {
                            p.links.appendLink ({ nextLinkId, a, b, p.pick (8) == 0 ? 0 : 1 + static_cast<int> (p.pick (7)),
                                                  1 + static_cast<int> (p.pick (6)), 0 });
                            made.push_back (nextLinkId++);
                            p.links.setNextLinkId (nextLinkId);
                            named.push_back (a);
                            named.push_back (b);
                        }
                        break;
                    }
                    case 3:
                    case 4:
                        // The link made last (or one before it) erased again.
                        if (! made.empty())
                        {
                            const auto id = made[made.size() - 1 - p.pick (std::min<size_t> (made.size(), 2))];
                            made.erase (std::find (made.begin(), made.end(), id));
                            p.links.eraseLinksWhere ([id] (const HarmonicLink& l) { return l.id == id; }, p.generation);
                        }
                        break;
                    case 5:
                        if (! all.empty())
                        {
                            const auto at = p.pick (all.size());
                            named.push_back (all[at].slaveNoteId);
                            p.links.eraseLinksAt ({ at }, p.generation);
                        }
                        break;
                    case 6:
                        if (! all.empty())
                        {
                            auto& link = p.links.linkForEditAt (p.pick (all.size()));
                            link.slaveHarmonic = 1 + static_cast<int> (p.pick (7));
                            named.push_back (link.masterNoteId);
                        }
                        break;
                    default:
                    {
                        // Drawn between grid beats: no kept note reordered beside it.
                        auto note = notes.notes()[p.pick (notes.notes().size())];
                        note.id = drawn = drawnId++;
                        note.startBeat = static_cast<float> (p.pick (200)) * 0.25f + 0.125f;
                        notes.appendIndexed (note);
                        break;
                    }
                }
            }
            else
            {
                // A note the link edits named most times, else any.
                int32_t id = ! named.empty() && p.pick (4) != 0 ? named[p.pick (named.size())] : -1;
                size_t at = p.pick (notes.notes().size());
                for (size_t i = 0; id >= 0 && i < notes.notes().size(); ++i)
                    if (notes.notes()[i].id == id)
                        at = i;
                if (! p.tracks.empty() && p.pick (10) == 0)
                    p.tracks[0].clips[0].startBeat = static_cast<float> (p.pick (4)) * 2.0f;
                else
                    notes.noteForEdit (at).startBeat = someStart();
                if (phase == 4)
                    named.clear();
            }
            bool throughEdits = false;
            ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, static_cast<uint64_t> (step + 1), &throughEdits));
            ASSERT_TRUE (plain.keptLinkRowsHold());
            if (phase >= 2)
            {
                ++moves;
                reusedMoves += hinted.lastBuildReused() ? 1 : 0;
                readThroughEdits += throughEdits && hinted.lastBuildReused() ? 1 : 0;
            }
        }
    }
    EXPECT_GT (reusedMoves, moves * 3 / 4);
    EXPECT_GT (readThroughEdits, moves / 10);
}

// A linked free note erased (with its links, as the editor erases it, or
// with its links left naming it) at the first, a middle and the last note
// id, at times with the first of two links joining one pair erased in the
// same reading (the later one then joins the graph's links), then drawn
// back and its links put back as an undo puts them: every build through
// both hints equals a plain builder's and a whole build. With the stored
// links in ascending id order the graph's links are found from the kept
// ones; in another order every link is carried again.
TEST (LinkChangeHint, LinkedFreeNoteErasuresBuildAsAWholeBuild)
{
    enum class Which
    {
        first,
        middle,
        last
    };
    // two: a second linked note erased in the same reading; move: a free
    // note moved right after; bothEnds: the note also linked by a link made
    // last, so its links lie at both ends of the list.
    struct Case
    {
        Which which;
        bool withLinks, pairTwice, ascending;
        bool two = false, move = false, bothEnds = false;
    };
    const Case cases[] = {
        { Which::first, true, false, true },   { Which::middle, true, false, true }, { Which::last, true, false, true },
        { Which::first, false, false, true },  { Which::middle, false, true, true }, { Which::last, false, true, true },
        { Which::middle, true, true, true },   { Which::first, true, false, false }, { Which::middle, true, true, false },
        { Which::last, false, false, false },
        { Which::middle, true, false, true, true },          { Which::middle, true, false, true, false, true },
        { Which::middle, false, false, true, false, true },  { Which::first, true, false, true, false, false, true },
        { Which::middle, true, false, true, true, true },    { Which::middle, true, false, false, false, true },
    };
    uint32_t seed = 61;
    int heldErasures = 0, heldUndos = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "which " << static_cast<int> (c.which) << " links " << c.withLinks << " pair twice "
                                         << c.pairTwice << " ascending " << c.ascending << " two " << c.two << " move " << c.move
                                         << " both ends " << c.bothEnds);
        LinkedProject p (seed++, 300, false);
        const auto& all = p.links.links();
        // Every note linked by some link, by id; the first, middle and last of them.
        std::vector<int32_t> linked;
        for (const auto& link : all)
            if (p.store.findNoteById (link.slaveNoteId) != nullptr && p.store.findNoteById (link.masterNoteId) != nullptr)
                linked.push_back (link.slaveNoteId), linked.push_back (link.masterNoteId);
        std::sort (linked.begin(), linked.end());
        linked.erase (std::unique (linked.begin(), linked.end()), linked.end());
        ASSERT_GT (linked.size(), 10u);
        const auto id = c.which == Which::first ? linked.front() : c.which == Which::last ? linked.back() : linked[linked.size() / 2];
        // A pair joined twice: the first copy of a link not naming the note, later on.
        size_t twice = SIZE_MAX;
        if (c.pairTwice)
            for (size_t i = 0; i < all.size() && twice == SIZE_MAX; ++i)
                if (all[i].slaveNoteId != id && all[i].masterNoteId != id && all[i].slaveHarmonic > 0)
                {
                    auto copy = all[i];
                    copy.id = p.links.nextLinkId();
                    copy.masterHarmonic += 1;
                    p.links.setNextLinkId (copy.id + 1);
                    p.links.appendLink (copy);
                    twice = i;
                }
        const auto other = linked[linked.size() / 4];
        if (c.bothEnds)
        {
            auto link = all.front();
            link.id = p.links.nextLinkId();
            link.slaveNoteId = id;
            link.masterNoteId = other;
            link.slaveHarmonic = 3;
            link.masterHarmonic = 2;
            p.links.setNextLinkId (link.id + 1);
            p.links.appendLink (link);
        }
        if (! c.ascending)
        {
            auto& list = p.links.mutableLinks();
            std::reverse (list.begin(), list.end());
            p.links.rebuildLinkIdIndex (p.generation);
            if (twice != SIZE_MAX)
                twice = 0; // the copy made last now comes first
        }
        harmony::RenderSnapshotBuilder hinted, plain;
        uint64_t generation = 1;
        ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, generation++));
        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE (testing::Message() << "round " << round);
            const std::vector<Sonvale::HarmonicLink> linksBefore = p.links.links();
            // The stretch of links naming the note.
            size_t firstNaming = SIZE_MAX, lastNaming = 0;
            for (const auto& found : { p.links.linksWithSlave (id), p.links.linksWithMaster (id) })
                for (const auto at : found)
                    firstNaming = std::min (firstNaming, at), lastNaming = std::max (lastNaming, at);
            std::vector<Note> notes;
            std::vector<size_t> positions;
            for (const auto erased : { id, other })
            {
                if (erased == other && ! c.two)
                    break;
                notes.push_back (*p.store.findNoteById (erased));
                p.store.eraseNotesWithId (erased);
                if (c.withLinks)
                    for (const auto& found : { p.links.linksWithSlave (erased), p.links.linksWithMaster (erased) })
                        positions.insert (positions.end(), found.begin(), found.end());
            }
            if (twice != SIZE_MAX)
                positions.push_back (twice);
            std::sort (positions.begin(), positions.end());
            positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
            if (! positions.empty())
                p.links.eraseLinksAt (positions, p.generation);
            ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, generation++));
            EXPECT_TRUE (hinted.lastBuildReused());
            EXPECT_EQ (hinted.lastLinksPatched(), c.ascending);
            // One erasure whose links lie close together: taken into the
            // kept link rows with its move held.
            const bool held = c.ascending && ! c.pairTwice && ! c.two && ! c.bothEnds && firstNaming != SIZE_MAX
                              && lastNaming - firstNaming < 16;
            if (held)
            {
                EXPECT_TRUE (hinted.lastLinksHeld());
                ++heldErasures;
            }
            if (c.move)
            {
                auto& moved = p.store.noteForEdit (p.store.notes().size() / 3);
                moved.startBeat += 0.5f;
                ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, generation++));
                EXPECT_TRUE (hinted.lastBuildReused());
            }
            // A ratio edit after it, then the notes and their links put back.
            p.links.linkForEditAt (all.size() / 3).slaveHarmonic = 2 + round;
            ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, generation++));
            if (held && ! c.move)
                EXPECT_TRUE (hinted.lastLinksHeld());
            for (const auto& note : notes)
                p.store.appendIndexed (note);
            p.links.restoreLinks ({ std::span<const HarmonicLink> (linksBefore) }, p.generation);
            ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, generation++));
            EXPECT_TRUE (hinted.lastBuildReused());
            EXPECT_EQ (hinted.lastLinksPatched(), c.ascending);
            // The undo puts every note back at its key: the rows take its
            // links in and stand for today's positions (the next round's
            // erasure reads them).
            if (held && ! c.move)
            {
                EXPECT_TRUE (hinted.lastLinksHeld());
                ++heldUndos;
            }
        }
    }
    EXPECT_GT (heldErasures, 0);
    EXPECT_GT (heldUndos, 0);
}

// Runs of linked free-note erasures (one to three readings, some with two
// notes), a ratio edit or a move at times between, then undone: all at once
// or one at a time, last first, each note drawn back as it was and the links
// put back as an undo puts them; at times a note is drawn back elsewhere
// instead. Every build through both hints equals a plain builder's and a
// whole build, and most undos keep the link rows.
TEST (LinkChangeHint, LinkedFreeNoteErasureUndosBuildAsAWholeBuild)
{
    std::mt19937 rng (7331);
    const auto pick = [&rng] (size_t n) { return static_cast<size_t> (rng() % n); };
    int heldUndos = 0, undos = 0;
    for (int run = 0; run < 6; ++run)
    {
        SCOPED_TRACE (testing::Message() << "run " << run);
        LinkedProject p (400 + static_cast<uint32_t> (run), 300, false, run % 3 == 2);
        harmony::RenderSnapshotBuilder hinted, plain;
        uint64_t generation = 1;
        ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, generation++));
        for (int round = 0; round < 12; ++round)
        {
            SCOPED_TRACE (testing::Message() << "round " << round);
            struct Step
            {
                std::vector<Note> notes;
                std::vector<HarmonicLink> linksBefore;
            };
            std::vector<Step> steps;
            const auto erasures = 1 + pick (3);
            for (size_t e = 0; e < erasures; ++e)
            {
                Step step { {}, p.links.links() };
                std::vector<size_t> positions;
                for (size_t n = pick (3) == 0 ? 2 : 1; n > 0; --n)
                {
                    const auto& links = p.links.links();
                    const auto& link = links[pick (links.size())];
                    const auto* note = p.store.findNoteById (pick (2) == 0 ? link.slaveNoteId : link.masterNoteId);
                    if (note == nullptr)
                        continue;
                    const auto id = note->id;
                    step.notes.push_back (*note);
                    p.store.eraseNotesWithId (id);
                    for (const auto& found : { p.links.linksWithSlave (id), p.links.linksWithMaster (id) })
                        positions.insert (positions.end(), found.begin(), found.end());
                    std::sort (positions.begin(), positions.end());
                    positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
                    p.links.eraseLinksAt (positions, p.generation);
                    positions.clear();
                }
                ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, generation++));
                steps.push_back (std::move (step));
                if (pick (4) == 0)
                {
                    p.links.linkForEditAt (pick (p.links.links().size())).slaveHarmonic = 2 + static_cast<int> (pick (4));
                    ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, generation++));
                }
                if (pick (8) == 0)
                {
                    p.store.noteForEdit (pick (p.store.notes().size())).startBeat += 0.25f;
                    ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, generation++));
                }
            }
            const bool allAtOnce = pick (2) == 0;
            const bool elsewhere = pick (6) == 0;
            while (! steps.empty())
            {
                const auto& step = allAtOnce ? steps.front() : steps.back();
                for (const auto& s : steps)
                    if (allAtOnce || &s == &step)
                        for (auto note : s.notes)
                        {
                            if (elsewhere)
                                note.startBeat += 0.5f;
                            p.store.appendIndexed (note);
                        }
                p.links.restoreLinks ({ std::span<const HarmonicLink> (step.linksBefore) }, p.generation);
                ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, generation++));
                ++undos;
                heldUndos += hinted.lastLinksHeld() ? 1 : 0;
                if (allAtOnce)
                    steps.clear();
                else
                    steps.pop_back();
            }
        }
    }
    EXPECT_GT (heldUndos, undos / 4);
}

// Links made and erased among free notes alone (at the end, in the middle,
// a second link between a pair already linked, links not usable, a pitch
// changed beside), a hinted build after each: the graph's links are patched
// from the store's indexes and the kept ends and rows take the edit in, and
// each build gives what a whole build gives. Runs long enough that the rows
// hold more link edits than they keep apart, so they are made again on the way.
TEST (LinkChangeHint, LinkCreatesAndDeletesOnKeptRowsBuildAsAWholeBuild)
{
    int held = 0, steps = 0;
    for (const uint32_t seed : { 31u, 32u, 33u })
    {
        LinkedProject p (seed, 400, false);
        harmony::RenderSnapshotBuilder hinted, plain;
        uint64_t generation = 0;
        ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, ++generation));
        int32_t nextLinkId = p.links.nextLinkId();
        const auto& notes = p.store.notes();
        const auto noteId = [&] { return notes[p.pick (notes.size())].id; };
        for (int step = 0; step < 300; ++step)
        {
            const auto& all = p.links.links();
            const auto kind = p.pick (6);
            SCOPED_TRACE (testing::Message() << "seed " << seed << " step " << step << " kind " << kind);
            if (kind <= 2 || all.size() < 8)
            {
                auto link = harmony::blankLink();
                link.id = nextLinkId++;
                // At times the pair of a link there already: the later one is dropped from the graph.
                const bool samePair = kind == 1 && ! all.empty();
                const auto& twin = samePair ? all[p.pick (all.size())] : link;
                link.slaveNoteId = samePair ? twin.slaveNoteId : noteId();
                link.masterNoteId = samePair ? twin.masterNoteId : noteId();
                link.slaveHarmonic = kind == 2 && p.pick (2) == 0 ? 0 : 1 + static_cast<int> (p.pick (7));
                link.masterHarmonic = 1 + static_cast<int> (p.pick (6));
                if (link.slaveNoteId != link.masterNoteId)
                    p.links.appendLink (link);
                p.links.setNextLinkId (nextLinkId);
            }
            else if (kind == 3)
                p.links.eraseLinksAt ({ all.size() - 1 }, p.generation);
            else
                p.links.eraseLinksAt ({ p.pick (all.size()) }, p.generation);
            if (p.pick (5) == 0)
                p.store.noteForEdit (p.pick (notes.size())).midiNote = 40 + static_cast<int> (p.pick (40));
            ASSERT_NO_FATAL_FAILURE (expectHintedBuildMatches (hinted, plain, p, ++generation));
            held += hinted.lastLinksHeld() ? 1 : 0;
            ++steps;
        }
    }
    // Most edits were taken into the kept rows, not a pass over every link.
    EXPECT_GT (held, steps * 3 / 4);
}
