#pragma once

// The differential driver of the render snapshot builder: a project of
// about 2,000 timeline notes in the stores the program keeps (the note store,
// the link store, the track list, an undo history over them), edits made
// through the stores' own calls and the editing steps of editing/, and after
// each edit the incremental builder's snapshot held to a from-scratch build
// of the same inputs. Edits are values (a kind and random words read against
// the project as it is when they run), so any subsequence of a run still
// runs: a failure shrinks to a short sequence by dropping edits.

#include "SnapshotComparison.h"
#include "editing/ClipIds.h"
#include "editing/ClipLinkRemap.h"
#include "editing/ClipRanges.h"
#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "model/TimelineProjection.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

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

namespace snapshotdiff
{
using namespace Sonvale;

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

// The project's stores, and the undo seam over them as the processor's is:
// a capture compares only what the stores' change records name against the
// copy taken last; a restore writes only what differs, telling the note
// store what it wrote.
class Session : public UndoModel
{
public:
    std::atomic<uint64_t> generation { 1 };
    editing::NoteStore notes { generation };
    harmony::LinkStore links;
    std::vector<Track> tracks;
    int nextTrackId = 0;
    UndoHistory history;

    void lockState() override { held.emplace (notes.lock()); }
    void unlockState() override { held.reset(); }
    StateSnapshot captureState() override { return capture (nullptr); }
    StateSnapshot captureStateLike (const StateSnapshot& similar) override { return capture (&similar); }

    void restoreState (const StateSnapshot& s) override;
    void serializeSession (zibro::state::DocumentPieces&) override {}
    void deserializeSession (const zibro::state::DocumentPieces&) override {}
    bool pauseAudio() override { return true; }
    void resumeAudio() override {}
    void restored (bool) override { generation.fetch_add (1); }

    // Before an edit, as the program's edits save their undo step.
    void saveUndoStep() { history.save (*this, false, false); }

    // The whole model replaced, as a project load does.
    void load (std::vector<Note> stored, std::vector<HarmonicLink> linked, std::vector<Track> trackList, int nextNote, int nextLink);

private:
    std::optional<juce::SpinLock::ScopedLockType> held;
    UndoNoteRuns noteReference;
    UndoRecordRuns<HarmonicLink> linkReference;
    bool linksAreReference = false;

    StateSnapshot capture (const StateSnapshot* similar);
};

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
public:
    explicit EditRun (uint64_t seed) : projectSeed (seed) { loadProject (seed); }

    Session session;
    harmony::RenderSnapshotBuilder incremental, scratch;
    size_t reusedBuilds = 0;
    // For a test of the driver itself: from this edit on, the incremental
    // side is built from the project as it was then.
    size_t staleAfter = SIZE_MAX;
    // Called after each build found equal with both snapshots (incremental,
    // from scratch) and the edit's index; it may take them (to publish them).
    std::function<std::string (std::unique_ptr<harmony::FrequencySnapshot>&, std::unique_ptr<harmony::FrequencySnapshot>&, size_t)> alsoCheck;

    std::optional<Failure> apply (const std::vector<Edit>& edits, std::string* log = nullptr)
    {
        for (size_t i = 0; i < edits.size(); ++i)
        {
            const auto what = applyOne (edits[i], log != nullptr);
            if (log != nullptr)
                *log += "  " + std::to_string (i) + ": " + what + "\n";
            if (auto difference = check (i); ! difference.empty())
                return Failure { i, std::move (difference) };
        }
        return std::nullopt;
    }

    // Applies one edit; with `say`, what it did, read against the project.
    std::string applyOne (const Edit& e, bool say);

    // The snapshot of the project as it is, built from scratch.
    std::unique_ptr<harmony::FrequencySnapshot> buildFromScratch (uint64_t generation)
    {
        const std::vector<HarmonicLink> linkList (session.links.links().begin(), session.links.links().end());
        scratch.reset();
        scratch.take (session.notes.notes(), session.tracks, linkList);
        return scratch.build (generation);
    }

    // Every this many edits, what a block asks of each snapshot is compared too.
    size_t answersEvery = 100;

    // The frequency a block's query gets for every note id, group key and
    // source id either snapshot knows (and ids of no note), bit for bit.
    static std::string sameAnswers (const harmony::FrequencySnapshot& got, const harmony::FrequencySnapshot& want)
    {
        std::vector<int32_t> ids { 0, -1, 900000, 987654 };
        for (const auto* s : { &got, &want })
        {
            s->noteIndex.forEach ([&ids] (int32_t id, size_t) { ids.push_back (id); });
            for (const auto& [key, members] : s->noteGroups)
                ids.push_back (key);
            for (const auto& n : s->notes)
                ids.push_back (n.sourceNoteId);
        }
        for (const auto id : ids)
            if (zibrotest::bitsOf (harmony::frequencyIn (got, id)) != zibrotest::bitsOf (harmony::frequencyIn (want, id)))
                return "query answer for id " + std::to_string (id) + ": " + std::to_string (harmony::frequencyIn (got, id)) + " != "
                       + std::to_string (harmony::frequencyIn (want, id));
        return {};
    }

private:
    uint64_t projectSeed;
    std::vector<Note> staleNotes;
    std::vector<HarmonicLink> staleLinks;
    std::vector<Track> staleTracks;

    void loadProject (uint64_t seed)
    {
        auto p = makeProject (seed);
        session.load (std::move (p.notes), std::move (p.links), std::move (p.tracks), p.nextNote, p.nextLink);
    }

    std::string check (size_t at)
    {
        const auto generation = session.generation.load();
        std::unique_ptr<harmony::FrequencySnapshot> got;
        if (at >= staleAfter)
        {
            if (at == staleAfter)
            {
                staleNotes = session.notes.notes().toVector();
                staleLinks.assign (session.links.links().begin(), session.links.links().end());
                staleTracks = session.tracks;
            }
            incremental.take (staleNotes, staleTracks, staleLinks);
        }
        else
        {
            const juce::SpinLock::ScopedLockType lock (session.notes.lock());
            const auto hint = session.notes.takeChangeHint();
            incremental.take (session.notes.notes(), session.tracks, session.links, &hint, session.links.takeLinkChangeHint());
        }
        got = incremental.build (generation);
        reusedBuilds += incremental.lastBuildReused() ? 1 : 0;
        auto want = buildFromScratch (generation);
        if (got == nullptr || want == nullptr)
            return "no snapshot built";
        auto difference = zibrotest::snapshotDifference (*got, *want, zibrotest::GroupOrder::any);
        if (difference.empty() && at % answersEvery == 0)
            difference = sameAnswers (*got, *want);
        if (difference.empty() && alsoCheck)
            difference = alsoCheck (got, want, at);
        return difference;
    }

    // Picks, read modulo what there is (nullopt: nothing to pick).
    static size_t below (uint32_t word, size_t n) { return static_cast<size_t> (word % static_cast<uint32_t> (n)); }
    static float gridBeat (uint32_t word, int steps) { return static_cast<float> (word % static_cast<uint32_t> (steps)) * 0.25f; }

    struct ClipAt
    {
        size_t track, clip;
    };
    std::optional<ClipAt> someClip (uint32_t word) const
    {
        size_t count = 0;
        for (const auto& t : session.tracks)
            count += t.clips.size();
        if (count == 0)
            return std::nullopt;
        auto k = below (word, count);
        for (size_t t = 0; t < session.tracks.size(); ++t)
        {
            if (k < session.tracks[t].clips.size())
                return ClipAt { t, k };
            k -= session.tracks[t].clips.size();
        }
        return std::nullopt;
    }
    // A note id to link: a free note, a clip note, a later pass's copy, or no note.
    int32_t someEnd (uint32_t word, uint32_t other) const
    {
        const auto stored = session.notes.notes();
        switch (other % 8)
        {
            case 0:
            case 1:
            case 2:
            case 3:
                if (stored.size() > 0)
                    return stored[below (word, stored.size())].id;
                [[fallthrough]];
            case 4:
            case 5:
            case 6:
                if (const auto at = someClip (word); at && ! clip (*at).notes.empty())
                {
                    const auto& c = clip (*at);
                    const auto& n = c.notes[below (other >> 3, c.notes.size())];
                    return (other % 8) == 6 ? projectedClipNoteId (c.id, n.id, 1) : n.id;
                }
                [[fallthrough]];
            default: return 900000 + static_cast<int32_t> (word % 4);
        }
    }
    const Clip& clip (ClipAt at) const { return session.tracks[at.track].clips[at.clip]; }
    Clip& clip (ClipAt at) { return session.tracks[at.track].clips[at.clip]; }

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
