// Random edits of a 2,000-note project, made the way the program makes them
// (the note store with its change hints, the link store with its hints, the
// track list, the undo seam's captures and restores), with the incremental
// snapshot held after every edit to a from-scratch build of the same inputs,
// field by field. A failure names the seed and the edit, and shrinks the
// edits to a short sequence that still fails.
//
// Every 100th edit both snapshots are played for a few blocks (DAW
// playback into MIDI, voices and tuning) and the output must be the same;
// fifty edits later each is rendered for a block by a processor of its own,
// and the samples must be the same, bit for bit.
//
// ZIBRO_DIFF_EDITS: edits in all, shared by the cases (default 100,000).
// ZIBRO_DIFF_SEED: the first seed (default 1); case k runs seed + k.

#include "SnapshotFieldLists.h"
#include "SnapshotDifferential.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
using namespace snapshotdiff;

// Cases over consecutive seeds, each a share of the edits, so ctest -j runs them side by side.
constexpr int cases = 8;
// Every this many edits a block of audio of each snapshot.
constexpr size_t audioEvery = 100;

long envOr (const char* name, long fallback)
{
    const char* text = std::getenv (name);
    if (text == nullptr || *text == '\0')
        return fallback;
    return std::strtol (text, nullptr, 10);
}

class SnapshotDifferential : public testing::TestWithParam<int>
{
};

TEST_P (SnapshotDifferential, IncrementalBuildsEqualBuildsFromScratch)
{
    const auto total = envOr ("ZIBRO_DIFF_EDITS", 100000);
    const auto seed = static_cast<uint64_t> (envOr ("ZIBRO_DIFF_SEED", 1) + GetParam());
    const auto count = static_cast<size_t> (std::max (1L, total / cases));
    const auto edits = randomEdits (seed, count);

    const auto began = std::chrono::steady_clock::now();
    EditRun run (seed);
    size_t played = 0, messages = 0, rendered = 0, sounding = 0;
    playAlong (run, &played, &messages);
    soundAlong (run, audioEvery, audioEvery / 2, &rendered, &sounding);
    const auto failure = run.apply (edits);
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count();
    std::printf ("seed %llu: %zu edits in %.1f s (%zu incremental builds reused the projection; %zu playbacks, %zu MIDI messages; "
                 "%zu blocks rendered, %zu sounding)\n",
                 static_cast<unsigned long long> (seed), failure ? failure->at + 1 : edits.size(), seconds, run.reusedBuilds, played, messages,
                 rendered, sounding);
    if (! failure)
    {
        EXPECT_GT (messages, played); // the blocks played notes
        if (rendered >= 10)
        {
            EXPECT_GT (sounding, rendered / 2); // and sounded them
        }
        return;
    }
    const RunSetUp setUp = [] (EditRun& again) {
        playAlong (again);
        soundAlong (again, audioEvery, audioEvery / 2);
    };
    const auto shortest = shrink (seed, edits, *failure, setUp);
    ADD_FAILURE() << "seed " << seed << ", edit " << failure->at << " (" << describe (edits[failure->at]) << "): " << failure->what
                  << "\nshrunk to " << shortest.size() << " edits:\n"
                  << replay (seed, shortest, setUp);
}

INSTANTIATE_TEST_SUITE_P (Seeds, SnapshotDifferential, testing::Range (0, cases));

// The driver sees a difference: a builder left reading the project as it
// was before an edit differs from the build of the edited project.
TEST (SnapshotDifferentialDriver, FindsABuildOfOtherInputs)
{
    const auto edits = randomEdits (3, 60);
    EditRun run (3);
    run.staleAfter = 40;
    const auto failure = run.apply (edits);
    ASSERT_TRUE (failure.has_value());
    EXPECT_GE (failure->at, 40u);
}

// Shrinking keeps just the edits a failure needs: here one that fails when
// a split comes after an undo, somewhere among 400.
TEST (SnapshotDifferentialDriver, ShrinksToTheEditsTheFailureNeeds)
{
    auto edits = randomEdits (5, 400);
    for (auto& e : edits)
        if (e.kind == Kind::undo || e.kind == Kind::splitClip)
            e.kind = Kind::addNote;
    edits[123].kind = Kind::undo;
    edits[321].kind = Kind::splitClip;
    const auto fails = [] (const std::vector<Edit>& tried) {
        const auto undo = std::find_if (tried.begin(), tried.end(), [] (const Edit& e) { return e.kind == Kind::undo; });
        return std::any_of (undo, tried.end(), [] (const Edit& e) { return e.kind == Kind::splitClip; });
    };
    const auto shortest = shrinkSequence (edits, fails);
    ASSERT_EQ (shortest.size(), 2u);
    EXPECT_EQ (shortest[0].kind, Kind::undo);
    EXPECT_EQ (shortest[1].kind, Kind::splitClip);
}
// The snapshot's field list is laid out to its size and offsets at compile
// time; a member put into a padding hole between listed ones would not move
// them. Such a member is written when a snapshot is made: the bytes no listed
// field holds keep what the memory held before.
TEST (SnapshotFieldList, LeavesNoMemberOfTheSnapshotOut)
{
    using Sonvale::harmony::FrequencySnapshot;
    const auto& layout = zibrotest::fields::snapshotLayout;
    const auto& shapes = zibrotest::fields::snapshotShapes;
    std::vector<bool> listed (sizeof (FrequencySnapshot), false);
    for (size_t i = 0; i < shapes.size(); ++i)
        for (size_t b = 0; b < shapes[i].size; ++b)
            listed[layout.offsets[i] + b] = true;
    for (const unsigned char fill : { 0x00, 0xFF })
    {
        alignas (FrequencySnapshot) unsigned char memory[sizeof (FrequencySnapshot)];
        std::memset (memory, fill, sizeof memory);
        auto* made = new (memory) FrequencySnapshot();
        std::vector<unsigned char> bytes (memory, memory + sizeof memory);
        made->~FrequencySnapshot();
        for (size_t b = 0; b < bytes.size(); ++b)
            if (! listed[b])
            {
                EXPECT_EQ (bytes[b], fill) << "byte " << b << " of the snapshot is no listed field's";
            }
    }
}
} // namespace
