// A solve of some linked groups must answer exactly as the whole-project
// solve does for every note of those groups, or decline. Random projects mix
// what makes that hard: contradictory cycles, a pair linked twice, links with
// a zero harmonic or to notes that do not exist, self links, and starts that
// lie within the timeline's start tolerance of each other. The link store's
// index-based walks are checked against the list-based ones on the same data.

#include "harmony/LinkRatios.h"
#include "harmony/LinkStore.h"
#include "harmony/SolvedProject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <unordered_set>

namespace
{
using Sonvale::HarmonicLink;
using Sonvale::Note;
namespace hy = Sonvale::harmony;

struct RandomProject
{
    // Ids run from 1 without gaps, so the note with id n sits at index n - 1. The lookup in
    // sourceFor rests on this.
    std::vector<Note> notes;
    hy::LinkStore store;
    std::set<int32_t> clipIds; // ids the clips are said to use
};

// Fills an empty project with count notes and up to twice as many links. count must be at least 1,
// as pick (count) draws from 0 to count - 1 and has no valid range for 0.
void makeProject (RandomProject& p, std::mt19937& rng, int count)
{
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    for (int i = 0; i < count; ++i)
    {
        Note n;
        n.id = i + 1;
        n.midiNote = 36 + pick (48);
        // Starts fall on a grid of twelve half beats, so many notes share one. About one in twelve
        // is moved by 0.00005 beat: 1.5 becomes 1.50005, a different float that still lies within
        // the start tolerance.
        n.startBeat = static_cast<float> (pick (12)) * 0.5f + (pick (12) == 0 ? 0.00005f : 0.0f);
        n.isRoot = pick (8) == 0;
        n.centsOffset = pick (5) == 0 ? static_cast<float> (pick (30) - 15) : 0.0f;
        p.notes.push_back (n);
    }
    // From count to 2 * count - 1 links, so 8 notes get 8 to 15. That many random pairs over so
    // few notes make cycles and doubled pairs common.
    const int links = count + pick (count);
    for (int i = 0; i < links; ++i)
    {
        auto l = hy::blankLink();
        l.id = static_cast<int32_t> (i + 1);
        l.slaveNoteId = 1 + pick (count);
        // The ids 5000 to 5004 lie far above the largest project made here (47 notes), so they can
        // never name a note by chance.
        l.masterNoteId = pick (30) == 0 ? 5000 + pick (5) : 1 + pick (count); // sometimes a missing note
        if (pick (40) == 0)
            l.masterNoteId = l.slaveNoteId;
        // Only the slave's harmonic is ever zero; the master's is drawn from 1 to 9.
        l.slaveHarmonic = pick (15) == 0 ? 0 : 1 + pick (9);
        l.masterHarmonic = 1 + pick (9);
        l.octaveTranspose = pick (3) - 1;
        p.store.appendLink (l);
    }
    if (pick (3) == 0)
        p.clipIds.insert (1 + pick (count)); // one note id the clips claim too
}

// Both callbacks hold p by reference and freeNote hands out pointers into p.notes, so the project
// must outlive the source and whatever still uses those pointers.
hy::SolvedProject::PartSource sourceFor (const RandomProject& p)
{
    hy::SolvedProject::PartSource source;
    source.freeNote = [&p] (int32_t id) -> const Note* {
        // The range check comes before the index is formed: 0, a negative id or a missing master
        // such as 5000 gives nullptr, while id 1 gives notes[0].
        return id >= 1 && id <= static_cast<int32_t> (p.notes.size()) ? &p.notes[(size_t) id - 1] : nullptr;
    };
    source.namesOtherNote = [&p] (int32_t id) { return p.clipIds.count (id) != 0; };
    return source;
}
} // namespace

TEST (SolvedProjectPart, GroupsSolvedAloneAnswerAsTheWholeProjectDoes)
{
    // The fixed seed makes a failing trial repeatable with one standard library. Another library
    // may draw other projects, since the standard leaves the algorithm of uniform_int_distribution
    // open, so the counts at the end are loose bounds, not exact numbers.
    std::mt19937 rng (2024);
    const std::vector<Sonvale::Track> noTracks;
    int answered = 0, declined = 0;
    for (int trial = 0; trial < 400; ++trial)
    {
        RandomProject project;
        makeProject (project, rng, 8 + (int) (rng() % 40));
        const hy::SolvedProject whole (project.notes, noTracks, project.store.links());
        std::vector<int32_t> seeds;
        // One to three seeds, possibly the same note twice or two notes of one group; the solve
        // has to cope with both. n is drawn once, in the loop's first clause, so the bound does
        // not change while looping.
        for (int k = 0, n = 1 + (int) (rng() % 3); k < n; ++k)
            seeds.push_back (1 + (int32_t) (rng() % project.notes.size()));

        // An empty result means the groups cannot be solved apart from the rest. That is a
        // permitted answer, so it is counted and not failed.
        const auto part = hy::SolvedProject::solveGroupsOf (seeds, project.notes, noTracks, project.store, sourceFor (project));
        if (! part)
        {
            ++declined;
            continue;
        }
        ++answered;
        for (const auto seed : seeds)
            EXPECT_TRUE (part->covers (seed)) << "trial " << trial;
        for (const auto& n : project.notes)
        {
            // The part may cover more notes than the seeds, since links pull in the rest of each
            // group. Every covered note is compared, and the notes outside the groups are passed
            // over.
            if (! part->covers (n.id))
                continue;
            // Compared with ASSERT_EQ and not within a tolerance: the partial solve has to arrive
            // at the very same value, so a change in the order of its arithmetic can fail here.
            ASSERT_EQ (part->frequencyOf (n.id), whole.frequencyOf (n.id)) << "trial " << trial << " note " << n.id;
            ASSERT_EQ (part->solvedFrequencyOf (n.id), whole.solvedFrequencyOf (n.id)) << "trial " << trial;
            // Has to be an ASSERT, because the next line reads through the pointer.
            ASSERT_NE (part->timelineNote (n.id), nullptr);
            EXPECT_EQ (part->timelineNote (n.id)->midiNote, whole.timelineNote (n.id)->midiNote);
        }
    }
    // Both paths ran often enough to mean something.
    EXPECT_GT (answered, 200);
    // Without these bounds a solve that declined every time would pass, as the loop above compares
    // nothing for a declined trial. The two counts add up to the 400 trials.
    EXPECT_GT (declined, 10);
}

// Notes 1 and 2 form one group through a 3:2 link and note 3 stands alone, all starting on beat 1.
// Each condition is then changed by itself, so that a refusal has one cause.
TEST (SolvedProjectPart, DeclinesGroupsThatReachIntoClipsOrStartWithinTheTolerance)
{
    RandomProject p;
    for (int i = 0; i < 3; ++i)
    {
        Note n;
        n.id = i + 1;
        n.midiNote = 60 + i;
        n.startBeat = 1.0f;
        p.notes.push_back (n);
    }
    auto l = hy::blankLink();
    l.id = 1;
    l.slaveNoteId = 2;
    l.masterNoteId = 1;
    l.slaveHarmonic = 3;
    l.masterHarmonic = 2;
    p.store.appendLink (l);
    const std::vector<Sonvale::Track> noTracks;

    EXPECT_TRUE (hy::SolvedProject::solveGroupsOf ({ 2 }, p.notes, noTracks, p.store, sourceFor (p)).has_value());
    // Note 2 can be solved, as the line above shows, but id 4 has no note. One bad seed makes the
    // whole request decline; there is no partial answer.
    EXPECT_FALSE (hy::SolvedProject::solveGroupsOf ({ 2, 4 }, p.notes, noTracks, p.store, sourceFor (p)).has_value())
        << "a seed that is no free note";

    p.notes[1].startBeat = 1.00005f; // after note 1, but within the tolerance
    EXPECT_FALSE (hy::SolvedProject::solveGroupsOf ({ 1 }, p.notes, noTracks, p.store, sourceFor (p)).has_value());
    // Put back before the next case, or the refusal below could come from the start and not from
    // the clip id.
    p.notes[1].startBeat = 1.0f;

    p.clipIds.insert (1); // the master's id is a clip note's too
    // The seed is note 2, whose own id no clip claims. The refusal has to come from following its
    // link to master 1.
    EXPECT_FALSE (hy::SolvedProject::solveGroupsOf ({ 2 }, p.notes, noTracks, p.store, sourceFor (p)).has_value());
    // Id 1 is still claimed by a clip, but note 3's group does not contain it, so a claim
    // elsewhere in the project must not matter.
    EXPECT_TRUE (hy::SolvedProject::solveGroupsOf ({ 3 }, p.notes, noTracks, p.store, sourceFor (p)).has_value())
        << "an unlinked note is its own group";
}

// No index rebuild is called here, so the store's walks rest on what appendLink left behind, with
// self links and missing masters among the data.
TEST (SolvedProjectPart, IndexWalksMatchTheListWalks)
{
    std::mt19937 rng (77);
    for (int trial = 0; trial < 200; ++trial)
    {
        RandomProject p;
        makeProject (p, rng, 6 + (int) (rng() % 30));
        const auto& links = p.store.links();
        const auto count = (int32_t) p.notes.size();

        // The cycle check against a plain walk of the list.
        for (int q = 0; q < 20; ++q)
        {
            const int32_t from = 1 + (int32_t) (rng() % (uint32_t) count), to = 1 + (int32_t) (rng() % (uint32_t) count);
            // The start counts as reached, so from == to expects true: a note linked to itself is
            // a cycle. With links 1 to 2 and 2 to 3 (master to slave), 1 reaches 3, so making 3
            // the master of 1 would close a loop.
            std::unordered_set<int32_t> reached { from };
            std::vector<int32_t> stack { from };
            // A slave is pushed only when its insert is new. The random links hold cycles, and
            // without that test the walk would never end.
            while (! stack.empty())
            {
                const auto at = stack.back();
                stack.pop_back();
                for (const auto& l : links)
                    if (l.masterNoteId == at && reached.insert (l.slaveNoteId).second)
                        stack.push_back (l.slaveNoteId);
            }
            EXPECT_EQ (p.store.wouldCreateCycle (from, to), reached.count (to) != 0) << from << " -> " << to;

            // Slave first, master second, the same order of arguments as in wouldCreateCycle. The
            // reverse link does not count.
            const bool listed = std::any_of (links.begin(), links.end(), [&] (const HarmonicLink& l) {
                return l.slaveNoteId == from && l.masterNoteId == to;
            });
            EXPECT_EQ (p.store.hasLinkBetween (from, to), listed);
        }

        std::vector<int32_t> starts;
        // makeProject numbers the links from 1 without gaps, so each start names an existing link.
        // The same one may come up twice.
        for (int k = 0; k < 3; ++k)
            starts.push_back (1 + (int32_t) (rng() % links.size()));
        const std::vector<int32_t> visited { 1 + (int32_t) (rng() % (uint32_t) count) };
        EXPECT_EQ (hy::cascadeLinkOrder (p.store, starts, visited), hy::cascadeLinkOrder (links, starts, visited));
    }
}

TEST (SolvedProjectPart, ErasingLinksMovesTheIndexesAsARebuildWould)
{
    std::mt19937 rng (99);
    std::atomic<uint64_t> generation { 0 };
    for (int trial = 0; trial < 200; ++trial)
    {
        hy::LinkStore store;
        const int count = 5 + (int) (rng() % 40);
        for (int i = 0; i < count; ++i)
        {
            auto l = hy::blankLink();
            // The test i > 0 guards the modulo, which would otherwise divide by zero for the first
            // link. Ids from 1 to i stay below 100, so only these low ids can be shared, never
            // those of the form 100 + i.
            l.id = rng() % 8 == 0 && i > 0 ? 1 + (int32_t) (rng() % (uint32_t) i) : 100 + i; // some shared ids
            l.slaveNoteId = 1 + (int32_t) (rng() % 10);
            l.masterNoteId = 1 + (int32_t) (rng() % 10);
            store.appendLink (l);
        }
        store.rebuildLinkIdIndex (generation);
        const auto victim = 1 + (int32_t) (rng() % 10);
        const auto before = generation.load();
        // The predicate draws a random number for links that are not the victim's, so asking twice
        // about one link can give two answers. It must be asked once and its answer kept.
        store.eraseLinksWhere ([&] (const HarmonicLink& l) { return l.slaveNoteId == victim || rng() % 5 == 0; }, generation);
        // One call raises the generation by exactly one, however many links went, and also when
        // none matched. before is read after the rebuild, so whatever the rebuild does to the
        // counter is left out.
        EXPECT_EQ (generation.load(), before + 1);

        hy::LinkStore rebuilt;
        // Assigning the list directly goes past appendLink, so the indexes of this store are only
        // valid after the rebuild on the next line.
        rebuilt.mutableLinks() = store.links();
        rebuilt.rebuildLinkIdIndex (generation);
        EXPECT_EQ (store.linkIdToIndex(), rebuilt.linkIdToIndex()) << "trial " << trial;
        EXPECT_EQ (store.slaveLinkIndex(), rebuilt.slaveLinkIndex()) << "trial " << trial;
        EXPECT_EQ (store.masterLinkIndex(), rebuilt.masterLinkIndex()) << "trial " << trial;
    }
}

// Many erases and appends without a rebuild between them: the stable keys'
// search window widens, and every lookup must still match a rebuild.
TEST (SolvedProjectPart, RepeatedErasesAndAppendsKeepTheIndexes)
{
    std::mt19937 rng (123);
    std::atomic<uint64_t> generation { 0 };
    for (int trial = 0; trial < 40; ++trial)
    {
        hy::LinkStore store;
        int32_t nextId = 100;
        // The store lives on through all rounds of a trial, so whatever one erase leaves slightly
        // wrong is carried into the next ones and shows there.
        for (int round = 0; round < 30; ++round)
        {
            for (int i = (int) (rng() % 6); i > 0; --i)
            {
                auto l = hy::blankLink();
                // About one link in ten takes an id between 100 and nextId - 1 again, which may
                // belong to a link still present or to one erased earlier. nextId > 100 keeps the
                // modulo from being zero.
                l.id = rng() % 10 == 0 && nextId > 100 ? 100 + (int32_t) (rng() % (uint32_t) (nextId - 100)) : nextId++;
                l.slaveNoteId = 1 + (int32_t) (rng() % 10);
                l.masterNoteId = 1 + (int32_t) (rng() % 10);
                store.appendLink (l);
            }
            // The erase below takes a modulo by the number of links, which must not be zero.
            if (store.links().empty())
                continue;
            // The two positions come unsorted and may be equal; with one link left both are 0. The
            // store has to erase each position once and shift the others correctly.
            if (rng() % 2 == 0)
                store.eraseLinksAt ({ rng() % store.links().size(), rng() % store.links().size() }, generation);
            else
                store.eraseLinksWhere ([&] (const HarmonicLink&) { return rng() % 4 == 0; }, generation);

            hy::LinkStore rebuilt;
            rebuilt.mutableLinks() = store.links();
            rebuilt.rebuildLinkIdIndex (generation);
            ASSERT_EQ (store.linkIdToIndex(), rebuilt.linkIdToIndex()) << "trial " << trial << " round " << round;
            ASSERT_EQ (store.slaveLinkIndex(), rebuilt.slaveLinkIndex()) << "trial " << trial << " round " << round;
            ASSERT_EQ (store.masterLinkIndex(), rebuilt.masterLinkIndex()) << "trial " << trial << " round " << round;
            // Runs from one below the first id to one above the last one given out, so ids that
            // were erased or never used are compared too, not only those found.
            for (int32_t id = 99; id <= nextId; ++id)
                ASSERT_EQ (store.positionOfLink (id), rebuilt.positionOfLink (id)) << "trial " << trial << " id " << id;
        }
    }
}
