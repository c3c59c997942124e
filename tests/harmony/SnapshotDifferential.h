#pragma once

// The differential driver of the render snapshot builder: a project of
// about 2,000 timeline notes in the stores the program keeps (the note store,
// the link store, the track list, an undo history over them), edits made
// through the stores' own calls and the editing steps of editing/, and after
// each edit the incremental builder's snapshot held to a from-scratch build
// of the same inputs. Edits are values (a kind and random words read against
// the project as it is when they run), so any subsequence of a run still
// runs: a failure shrinks to a short sequence by dropping edits.

#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/Track.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace Sonvale::harmony
{
struct FrequencySnapshot;
class RenderSnapshotBuilder;
} // namespace Sonvale::harmony

namespace snapshotdiff
{
using namespace Sonvale;

// The project's stores and their undo seam (SnapshotDifferentialSession.h).
class Session;

// X (kind, weight): how often a random run picks it.
#define ZIBRO_DIFF_EDITS(X)  \
    X (addNote, 32)          \
    X (deleteNote, 24)       \
    X (moveNote, 32)         \
    X (retimeNote, 20)       \
    X (editNote, 24)         \
    X (addChord, 8)          \
    X (addLink, 24)          \
    X (chainLink, 12)        \
    X (deleteLink, 16)       \
    X (changeRatio, 24)      \
    X (relinkEnds, 8)        \
    X (addTrack, 2)          \
    X (removeTrack, 1)       \
    X (reorderTracks, 4)     \
    X (muteTrack, 4)         \
    X (soloTrack, 4)         \
    X (addClip, 8)           \
    X (moveClip, 12)         \
    X (loopClip, 12)         \
    X (splitClip, 8)         \
    X (addClipNote, 12)      \
    X (deleteClipNote, 8)    \
    X (moveClipNote, 16)     \
    X (undo, 20)             \
    X (redo, 12)             \
    X (loadProject, 0)

enum class Kind : uint8_t
{
#define ZIBRO_DIFF_KIND(kind, weight) kind,
    ZIBRO_DIFF_EDITS (ZIBRO_DIFF_KIND)
#undef ZIBRO_DIFF_KIND
};

struct Edit
{
    Kind kind = Kind::addNote;
    uint32_t r[4] {}; // read modulo what the project holds when the edit runs
};

inline const char* nameOf (Kind kind)
{
    switch (kind)
    {
#define ZIBRO_DIFF_NAME(kind, weight) \
    case Kind::kind: return #kind;
        ZIBRO_DIFF_EDITS (ZIBRO_DIFF_NAME)
#undef ZIBRO_DIFF_NAME
    }
    return "?";
}

// One in this many edits of a random run loads another project.
constexpr uint32_t loadEvery = 5000;

std::vector<Edit> randomEdits (uint64_t seed, size_t count);

// A project of about `timelineNotes` notes: free notes on every track,
// clips (some looped) with their notes, and links as chords, long chains,
// trees, links among clip notes, to later passes and to no note.
struct ProjectRecipe
{
    std::vector<Note> notes;
    std::vector<HarmonicLink> links;
    std::vector<Track> tracks;
    int nextNote = 1, nextLink = 1;
};

ProjectRecipe makeProject (uint64_t seed, size_t timelineNotes = 2000);

// Where a run failed, and what differed.
struct Failure
{
    size_t at = 0;
    std::string what;
};

// A session made from a seed's project and edited; after each edit the
// incremental builder takes the stores as the program's render updater does
// (under the note lock, with both change hints) and its snapshot is held to
// a from-scratch build of the same inputs.
class EditRun
{
    // Owned here so that a reader of the run needs neither the stores' nor the builder's header.
    std::unique_ptr<Session> ownSession;
    std::unique_ptr<harmony::RenderSnapshotBuilder> ownIncremental, ownScratch;

public:
    explicit EditRun (uint64_t seed);
    ~EditRun();
    EditRun (const EditRun&) = delete;
    EditRun& operator= (const EditRun&) = delete;

    Session& session;
    harmony::RenderSnapshotBuilder& incremental;
    harmony::RenderSnapshotBuilder& scratch;
    size_t reusedBuilds = 0;
    // For a test of the driver itself: from this edit on, the incremental
    // side is built from the project as it was then.
    size_t staleAfter = SIZE_MAX;
    // Called after each build found equal with both snapshots (incremental,
    // from scratch) and the edit's index; it may take them (to publish them).
    std::function<std::string (std::unique_ptr<harmony::FrequencySnapshot>&, std::unique_ptr<harmony::FrequencySnapshot>&, size_t)> alsoCheck;

    std::optional<Failure> apply (const std::vector<Edit>& edits, std::string* log = nullptr);

    // Applies one edit; with `say`, what it did, read against the project.
    std::string applyOne (const Edit& e, bool say);

    // The snapshot of the project as it is, built from scratch.
    std::unique_ptr<harmony::FrequencySnapshot> buildFromScratch (uint64_t generation);

    // The session's track list, for a player of its snapshots.
    const std::vector<Track>& tracks() const;

    // Every this many edits, what a block asks of each snapshot is compared too.
    size_t answersEvery = 100;

    // The frequency a block's query gets for every note id, group key and
    // source id either snapshot knows (and ids of no note), bit for bit.
    static std::string sameAnswers (const harmony::FrequencySnapshot& got, const harmony::FrequencySnapshot& want);

private:
    uint64_t projectSeed;
    std::vector<Note> staleNotes;
    std::vector<HarmonicLink> staleLinks;
    std::vector<Track> staleTracks;

    void loadProject (uint64_t seed);
    std::string check (size_t at);

    // Picks, read modulo what there is (nullopt: nothing to pick).
    static size_t below (uint32_t word, size_t n) { return static_cast<size_t> (word % static_cast<uint32_t> (n)); }
    static float gridBeat (uint32_t word, int steps) { return static_cast<float> (word % static_cast<uint32_t> (steps)) * 0.25f; }

    struct ClipAt
    {
        size_t track, clip;
    };
    std::optional<ClipAt> someClip (uint32_t word) const;
    // A note id to link: a free note, a clip note, a later pass's copy, or no note.
    int32_t someEnd (uint32_t word, uint32_t other) const;
    const Clip& clip (ClipAt at) const;
    Clip& clip (ClipAt at);

    std::string addLinkBetween (int32_t slave, int32_t master, uint32_t ratioWord);
    std::string splitClip (ClipAt at, uint32_t where);
};


// As the clip editor splits a MIDI clip: two clips with the notes each half
// plays under new ids, and the links of the old notes following them.


std::string describe (const Edit& e);

// The edits as a replay shows them: each as a value, and what it did.
// setUp: what the run checks beside the snapshots (its alsoCheck).
using RunSetUp = std::function<void (EditRun&)>;

std::string replay (uint64_t seed, const std::vector<Edit>& edits, const RunSetUp& setUp = {});

// The run plays both snapshots for three blocks every 100th edit, somewhere
// in the project's first 256 beats (where its notes are), and needs the
// same output. The counts, when given, add up the playbacks and messages.
void playAlong (EditRun& run, size_t* playbacks = nullptr, size_t* messages = nullptr);

// The run renders one block of each snapshot every `every`th edit (from
// the offset on, so as not to meet the MIDI playback's edits), somewhere in
// the project's first 256 beats, and needs the same samples. The counts,
// when given, add up the blocks and those that sounded.
void soundAlong (EditRun& run, size_t every, size_t offset, size_t* blocks = nullptr, size_t* sounding = nullptr);

// Delta debugging: the shortest sequence found (by dropping runs of edits,
// then single edits) for which `fails` still holds, within `budget` (a long
// run's replays cost its length each: the shortest found by then stands).
std::vector<Edit> shrinkSequence (std::vector<Edit> edits, const std::function<bool (const std::vector<Edit>&)>& fails,
                                  std::chrono::seconds budget = std::chrono::seconds (180));

// The failing run's edits up to the failure, shrunk.
std::vector<Edit> shrink (uint64_t seed, const std::vector<Edit>& edits, const Failure& failure, const RunSetUp& setUp = {});
} // namespace snapshotdiff
