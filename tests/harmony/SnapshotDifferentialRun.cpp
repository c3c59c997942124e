// The run's builds after each edit, held to a build from scratch.

#include "SnapshotComparison.h"
#include "SnapshotDifferential.h"
#include "SnapshotDifferentialSession.h"
#include "harmony/FullSnapshotBuild.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "model/TimelineProjection.h"

#include <memory>
#include <string>
#include <vector>

namespace snapshotdiff
{
// The references are bound to what the owning pointers hold, so each owner has to be initialised
// before its reference. C++ goes by the order in which the class declares its members, not by the
// order written here.
EditRun::EditRun (uint64_t seed)
    : ownSession (std::make_unique<Session>()),
      ownIncremental (std::make_unique<harmony::RenderSnapshotBuilder>()),
      ownScratch (std::make_unique<harmony::RenderSnapshotBuilder>()),
      session (*ownSession),
      incremental (*ownIncremental),
      scratch (*ownScratch),
      projectSeed (seed)
{
    loadProject (seed);
}

// Defaulted here, where Session and RenderSnapshotBuilder are complete types, as unique_ptr needs
// to delete them.
EditRun::~EditRun() = default;

// Stops at the first edit whose check finds a difference, so the index in the Failure is the
// earliest. The log line is written before the check, so the failing edit is in the log too.
std::optional<Failure> EditRun::apply (const std::vector<Edit>& edits, std::string* log)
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

// The reset comes before the take so that nothing of the last build can carry over, and no change
// hints are passed. It reads the live session, also when the incremental builder is being fed
// stale copies.
std::unique_ptr<harmony::FrequencySnapshot> EditRun::buildFromScratch (uint64_t generation)
{
    const std::vector<HarmonicLink> linkList (session.links.links().begin(), session.links.links().end());
    scratch.reset();
    scratch.take (session.notes.notes(), session.tracks, linkList);
    return scratch.build (generation);
}

const std::vector<Track>& EditRun::tracks() const
{
    return session.tracks;
}

// Asks both snapshots for the ids found in either one, so an id that just one of them knows is
// asked of the other as well. The fixed ids add queries that may name no note.
std::string EditRun::sameAnswers (const harmony::FrequencySnapshot& got, const harmony::FrequencySnapshot& want)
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

void EditRun::loadProject (uint64_t seed)
{
    auto p = makeProject (seed);
    session.load (std::move (p.notes), std::move (p.links), std::move (p.tracks), p.nextNote, p.nextLink);
}

// An empty string means the two builds agree. The generation is read once and given to both
// builds, since it is one of the compared fields.
std::string EditRun::check (size_t at)
{
    const auto generation = session.generation.load();
    std::unique_ptr<harmony::FrequencySnapshot> got;
    if (at >= staleAfter)
    {
        // apply makes the edit before it checks, so the copy already holds edit number staleAfter.
        // With 40, the first edit the builder misses is 41.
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
        // Notes and hints are taken under one hold of the lock, so the hint belongs to the notes
        // passed with it. The lock is released before the build.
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

std::optional<EditRun::ClipAt> EditRun::someClip (uint32_t word) const
{
    size_t count = 0;
    for (const auto& t : session.tracks)
        count += t.clips.size();
    if (count == 0)
        return std::nullopt;
    // k counts through the clips of the tracks in turn. With 2, 0 and 3 clips, k = 3 becomes 1
    // after the first track, stays 1 after the second and gives track 2, clip 1.
    auto k = below (word, count);
    for (size_t t = 0; t < session.tracks.size(); ++t)
    {
        if (k < session.tracks[t].clips.size())
            return ClipAt { t, k };
        k -= session.tracks[t].clips.size();
    }
    return std::nullopt;
}

int32_t EditRun::someEnd (uint32_t word, uint32_t other) const
{
    const auto stored = session.notes.notes();
    // Half of the values ask for a stored note, two for a clip note, one for a clip note's
    // projected id and one for an id from 900000 to 900003. A kind with nothing to pick from falls
    // through to the next, so an empty project still gets an end.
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
                // The shift drops the three bits that chose the kind: other = 14 is kind 6 and
                // passes 1 on.
                const auto& n = c.notes[below (other >> 3, c.notes.size())];
                return (other % 8) == 6 ? projectedClipNoteId (c.id, n.id, 1) : n.id;
            }
            [[fallthrough]];
        default: return 900000 + static_cast<int32_t> (word % 4);
    }
}

// Neither index is checked, so a ClipAt must be used before an edit removes or moves clips or
// tracks.
const Clip& EditRun::clip (ClipAt at) const
{
    return session.tracks[at.track].clips[at.clip];
}

Clip& EditRun::clip (ClipAt at)
{
    return session.tracks[at.track].clips[at.clip];
}
} // namespace snapshotdiff
