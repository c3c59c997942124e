// Root-path tuning: the processor's side of harmony/RootPathTuner. The entry
// (undo step, re-joining split notes, collecting the notes), the anchor track,
// the project edits of an applied run and the commit of its links. Message thread.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"
#include "harmony/LinkRatios.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/UndoSteps.h"
#include "processor/ProjectSession.h"
#include "state/SessionDocumentState.h"

#include "editing/ScopedNoteLock.h"
#include "log/DebugLog.h"
#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "harmony/RootPathTuner.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/Track.h"

#include <numeric>
#include <unordered_set>

using Sonvale::editing::ScopedNoteLock;
namespace rp = Sonvale::harmony::rootpath;

namespace
{
// Either mark is enough: a track on channel 3 with bank 128 counts as drums.
bool isDrumTrack (const Sonvale::Track& t) noexcept { return t.midiChannel == 10 || t.soundfontBank == 128; }

// The anchor track is known by its name alone: the first match in list order wins, and -1 means
// none. Once renamed it is no longer found here.
int anchorTrackIn (const std::vector<Sonvale::Track>& tracks)
{
    for (const auto& t : tracks)
        if (t.name == rp::anchorTrackName)
            return t.id;
    return -1;
}

struct SplitGroupKey
{
    int groupId, midiNote, trackId;
    // The defaulted order (group, then pitch, then track) is what std::map sorts by. Two pitches
    // of one group make two entries and are joined separately.
    auto operator<=> (const SplitGroupKey&) const = default;
};

// Pieces of one held note that an earlier pass split, by group, pitch and
// track; generated anchors, muted, sampled and drum notes are left alone.
std::map<SplitGroupKey, std::vector<Sonvale::Note>> splitGroupsOf (const std::vector<Sonvale::Note>& notes,
                                                                   const std::vector<Sonvale::Track>& tracks)
{
    std::map<SplitGroupKey, std::vector<Sonvale::Note>> groups;
    for (const auto& n : notes)
    {
        // A negative group id marks a note that is not a split piece; joinSplitPieces writes -1
        // back, so a joined note is not gathered again.
        if (n.rootPathSplitGroupId < 0 || n.rootPathGeneratedAnchor || n.muted || n.details().samplePath.isNotEmpty())
            continue;
        // A note whose track is not in the list is still gathered; only a track that is found and
        // holds drums rules it out.
        const auto track = std::find_if (tracks.begin(), tracks.end(), [&n] (const auto& t) { return t.id == n.trackId; });
        if (track != tracks.end() && isDrumTrack (*track))
            continue;
        // The groups hold copies, so the caller can delete notes from the store while it walks
        // them.
        groups[{ n.rootPathSplitGroupId, n.midiNote, n.trackId }].push_back (n);
    }
    return groups;
}

// The first piece (by start, then id) is joined back to span them all; the
// others and their links go.
void joinSplitPieces (ProcessorFacets& processor, std::vector<Sonvale::Note>& pieces)
{
    // Starts are compared as whole steps of the tolerance. A plain "closer than the tolerance"
    // test is not transitive, which std::sort needs. With a tolerance of 0.01, starts 1.001 and
    // 1.002 both round to step 100, so the lower id goes first.
    std::sort (pieces.begin(), pieces.end(), [] (const auto& a, const auto& b) {
        const auto ka = std::llround ((double) a.startBeat / rp::beatTolerance);
        const auto kb = std::llround ((double) b.startBeat / rp::beatTolerance);
        return ka != kb ? ka < kb : a.id < b.id;
    });
    // Needs at least one piece, which holds because a group comes into being only when a note is
    // pushed into it.
    const float s = pieces.front().startBeat;
    float e = s;
    // The furthest end counts, not the last piece's: pieces over beats 0 to 3 and 1 to 2 give an
    // end of 3.
    for (const auto& n : pieces)
        e = std::max (e, n.startBeat + n.lengthBeats);
    for (size_t i = 1; i < pieces.size(); ++i)
    {
        processor.getNotesAndLinks().removeAllLinksForNote (pieces[i].id);
        processor.getNotesAndLinks().deleteNoteById (pieces[i].id);
    }
    // The pieces are copies, so the surviving note is looked up by id once the deletions are done,
    // and the lock is held while its fields are written.
    auto held = processor.getNotesAndLinks().lockNotes();
    if (auto* first = processor.getNotesAndLinks().findNoteForEdit (pieces.front().id))
    {
        // A group with a single piece left keeps its start and length and only loses its group
        // mark.
        if (pieces.size() > 1)
        {
            first->startBeat = s;
            first->lengthBeats = std::max (e - s, 0.01f);
        }
        first->rootPathSplitGroupId = -1;
    }
}

// Uses the same drum test as splitGroupsOf, so re-joining and tuning agree on which tracks are
// drums.
rp::TrackFacts trackFactsOf (const std::vector<Sonvale::Track>& tracks, const std::set<int>& auxTrackIds)
{
    rp::TrackFacts facts;
    facts.auxTrackIds = auxTrackIds;
    for (const auto& t : tracks)
        if (isDrumTrack (t))
            facts.drumTrackIds.insert (t.id);
    return facts;
}

// The anchor track when there is one, else the track the tuner picks for it.
int virtualRootTrackFor (const std::vector<Sonvale::Track>& tracks, const std::vector<Sonvale::Note>& notes)
{
    if (const int existing = anchorTrackIn (tracks); existing >= 0)
        return existing;
    std::vector<int> trackOrder;
    for (const auto& t : tracks)
        trackOrder.push_back (t.id);
    // The tuner gets track ids in list order, not indexes. An empty track list gives 0.
    return trackOrder.empty() ? 0 : rp::RootPathTuner::fallbackVirtualRootTrack (notes, trackOrder);
}

// The links of every considered slave go, and only the roots the run used
// stay roots; returns the slaves that lost links.
std::set<int> dropLinksOfConsidered (Sonvale::editing::NoteStore& noteStore, Sonvale::harmony::LinkStore& linkStore,
                                     const std::set<int>& considered, const std::set<int>& usedRoots,
                                     std::atomic<std::uint64_t>& generation)
{
    std::set<int> changedSlaves;
    // Held to the end of the function, so others who take the lock see the links, the id index and
    // the root flags change as one step.
    ScopedNoteLock held (noteStore.lock());
    linkStore.eraseLinksWhere (
        [&] (const Sonvale::HarmonicLink& l) {
            // Only the slave side decides: a link from a note outside the run to a considered
            // master stays.
            if (considered.count (l.slaveNoteId) == 0)
                return false;
            changedSlaves.insert (l.slaveNoteId);
            return true;
        },
        generation);
    linkStore.rebuildLinkIdIndex (generation);
    // Clearing comes before setting, because a used root may itself be a considered note; the
    // other way round would wipe its new flag. Ids with no note left are skipped.
    for (const int id : considered)
        if (auto* n = noteStore.findNoteForEdit (id))
            n->isRoot = false;
    for (const int id : usedRoots)
        if (auto* n = noteStore.findNoteForEdit (id))
            n->isRoot = true;
    return changedSlaves;
}

// The run's links between two present notes, one per pair, with reduced
// ratios that fit; counted in the result. Held under noteLock. True when any
// was added.
bool appendPendingLinks (const Sonvale::editing::NoteStore& noteStore, Sonvale::harmony::LinkStore& linkStore,
                         const std::vector<rp::PendingAppliedLink>& pending, rp::RootPathTuneResult& result,
                         std::set<int>& changedSlaves)
{
    std::unordered_set<uint64_t> pairs;
    pairs.reserve (pending.size() + linkStore.links().size());
    const auto pairKey = [] (int slave, int master) {
        // Going through uint32_t keeps a negative id from spreading its sign into the other half.
        // Direction matters: slave 1 with master 2 gives 0x100000002, slave 2 with master 1 gives
        // 0x200000001.
        return ((uint64_t) (uint32_t) slave << 32) ^ (uint64_t) (uint32_t) master;
    };
    // Seeded with the links already there, so a pair that is still linked keeps its old link and
    // the pending one is passed over.
    for (const auto& l : linkStore.links())
        pairs.insert (pairKey (l.slaveNoteId, l.masterNoteId));
    bool added = false;
    for (const auto& p : pending)
    {
        // The insert stands last, so a pair is recorded only when its ids are valid and both notes
        // exist. It fails for a pair already seen, which drops duplicates.
        if (p.slaveNoteId < 0 || p.masterNoteId < 0 || p.slaveNoteId == p.masterNoteId
            || noteStore.findNoteById (p.slaveNoteId) == nullptr || noteStore.findNoteById (p.masterNoteId) == nullptr
            || ! pairs.insert (pairKey (p.slaveNoteId, p.masterNoteId)).second)
            continue;
        const int linkId = linkStore.allocateLinkId(); // taken even by a link whose ratio is refused
        if (p.slaveHarmonic <= 0 || p.masterHarmonic <= 0)
            continue;
        // Both terms are above zero here, so the divisor is at least 1. Harmonics 6 and 4 give 2
        // and are stored as 3 and 2.
        const int g = std::gcd (p.slaveHarmonic, p.masterHarmonic);
        const Sonvale::HarmonicLink link { linkId, p.slaveNoteId, p.masterNoteId,
                                           p.slaveHarmonic / g, p.masterHarmonic / g, p.octaveTranspose };
        // The limit applies to the reduced terms: 65534 and 32768 become 32767 and 16384 and pass.
        if (link.slaveHarmonic > 32767 || link.masterHarmonic > 32767)
            continue;
        linkStore.appendLink (link);
        changedSlaves.insert (link.slaveNoteId);
        ++(p.isRootLink ? result.rootLinksCreated : result.noteLinksCreated);
        added = true;
    }
    return added;
}

// The considered slaves' links give way to the run's; the slaves whose links
// changed are told.
void commitTunedLinks (ProcessorFacets& processor, Sonvale::editing::NoteStore& noteStore,
                       Sonvale::harmony::LinkStore& linkStore, rp::RootPathTuner& tuner, rp::RootPathHost& host,
                       std::atomic<std::uint64_t>& generation)
{
    // The old links must go first, since appendPendingLinks refuses a pair that is still linked,
    // and a new ratio for the same two notes would be lost.
    auto changedSlaves = dropLinksOfConsidered (noteStore, linkStore, tuner.consideredIds(), tuner.usedRootIds(), generation);
    // Worked out between the two locked steps, with no lock held here: the host is passed in, and
    // its addAnchorNote takes the note lock itself.
    const auto pending = tuner.pendingLinks (host);
    if (! pending.empty())
    {
        ScopedNoteLock held (noteStore.lock());
        if (appendPendingLinks (noteStore, linkStore, pending, tuner.result(), changedSlaves))
        {
            linkStore.rebuildLinkIdIndex (generation);
            processor.getNotesAndLinks().markNoteLinkDataChanged (true);
        }
    }
    // Told after the lock's scope has closed. The set lists each slave once, including those that
    // lost links and gained none.
    if (! changedSlaves.empty())
        processor.getNotesAndLinks().onHarmonicLinksChanged (std::vector<int> (changedSlaves.begin(), changedSlaves.end()));
}

// What an applied run changes in the project. The anchor track is made on
// the first anchor, so a run that needs none leaves the track list alone.
class ProcessorRootPathHost final : public rp::RootPathHost
{
public:
    ProcessorRootPathHost (ProcessorFacets& p, int fallbackTrack) : processor (p), trackId (fallbackTrack) {}

    int anchorTrackId() override
    {
        if (resolved)
            return trackId;
        // Set before the work, so the first answer stands for the whole run, even when it is the
        // fallback track.
        resolved = true;
        if (const int existing = anchorTrackIn (processor.getTrackSettings().getTracks()); existing >= 0)
            return trackId = existing;
        if (processor.getNotesAndLinks().is12TETOnlyEffective())
            return trackId;
        // Adding a track may move the selection, so it is noted here and put back below.
        const int selected = processor.getTrackSettings().getSelectedTrackId();
        const int id = processor.getTrackSettings().addTrack (false);
        if (id < 0)
            return trackId;
        processor.getTrackSettings().setTrackName (id, rp::anchorTrackName);
        processor.getTrackSettings().setTrackMuted (id, true);
        for (auto& t : processor.getTrackSettings().getTracksForEdit())
            if (t.id == id)
                t.useExternalInstrument = true;
        if (processor.getTrackSettings().getSelectedTrackId() != selected)
            processor.getTrackSettings().setSelectedTrackId (selected);
        appendDebugLog ("[ROOT PATH TUNE] added virtual root track id=" + juce::String (id));
        return trackId = id;
    }
    int addAnchorNote (int midiNote, float startBeat, float lengthBeats, int velocity, int track) override
    {
        const int id = processor.getNotesAndLinks().addNoteWithParams (midiNote, startBeat, lengthBeats, velocity, track);
        if (id < 0)
            return id;
        auto held = processor.getNotesAndLinks().lockNotes();
        if (auto* n = processor.getNotesAndLinks().findNoteForEdit (id))
        {
            // Either flag keeps the anchor out of splitGroupsOf on a later run.
            n->muted = true;
            n->rootPathGeneratedAnchor = true;
        }
        return id;
    }
    void deleteNote (int noteId) override { processor.getNotesAndLinks().deleteNoteById (noteId); }
    void removeAllLinksForNote (int noteId) override { processor.getNotesAndLinks().removeAllLinksForNote (noteId); }
    float actualFrequency (int noteId) override { return processor.getNotesAndLinks().getActualNoteFrequency (noteId, 0); }

private:
    ProcessorFacets& processor;
    int trackId;
    bool resolved = false;
};
} // namespace

HarmonyTools::RootPathTuneResult HarmonyTools::optimizeRootPathTune (const std::set<int>& selectedNoteIds)
{
    return optimizeRootPathTune (selectedNoteIds, RootPathTuneOptions {});
}

HarmonyTools::RootPathTuneResult HarmonyTools::optimizeRootPathTune (const std::set<int>& selection,
                                                                           const RootPathTuneOptions& options)
{
    const auto started = rp::RootPathTuner::Clock::now();
    // An empty selection means every note.
    const auto selected = [&selection] (int id) { return selection.empty() || selection.count (id) != 0; };

    bool snapshotTaken = false;
    if (options.apply && ! owner.getNotesAndLinks().is12TETOnlyEffective())
    {
        if (options.saveUndoSnapshot)
        {
            // Saved before the pieces are joined, so that undo brings the split notes back.
            owner.getUndoSteps().saveUndoState ("Root Path Tune");
            snapshotTaken = true;
        }
        // One selected piece is enough to join its whole group, unselected pieces included.
        for (auto& [key, pieces] : splitGroupsOf (owner.getNotesAndLinks().getNotes(), model.tracks))
            if (std::any_of (pieces.begin(), pieces.end(), [&] (const auto& n) { return selected (n.id); }))
                joinSplitPieces (owner, pieces);
        owner.getNotesAndLinks().markNoteLinkDataChanged (true);
    }

    rp::RootPathTuner tuner (options, owner.getNotesAndLinks().getRatioSearchSettings(), rootPathChordTemplates,
                             [] (const std::string& line) { appendDebugLog (juce::String (line)); }, started);

    // A copy taken after the re-joining, so the tuner sees whole notes instead of their pieces.
    const auto notesNow = owner.getNotesAndLinks().getNotes();
    tuner.collect (notesNow, owner.getNotesAndLinks().getLinks(), trackFactsOf (model.tracks, owner.getTrackSettings().getAuxTrackIds()), selection);
    if (tuner.notes().size() < 2)
        return tuner.result();

    const int virtualRootTrack = virtualRootTrackFor (model.tracks, notesNow);
    if (! tuner.analyse (virtualRootTrack))
        return tuner.result();

    // A run without apply ends here with its analysis; the re-joining above was skipped for it
    // too.
    if (! options.apply)
        return tuner.result();
    if (owner.getNotesAndLinks().is12TETOnlyEffective())
    {
        appendDebugLog ("[ROOT PATH TUNE] skipped apply because 12-TET-only mode is enabled");
        return tuner.result();
    }

    const bool wasPlaying = owner.getTransport().isPreviewPlaying();
    const double position = owner.getTransport().getPreviewPlayheadBeat();
    if (wasPlaying)
        owner.getTransport().stopPreviewTransport (false);
    // The earlier value is kept and put back, so a caller that had already set the flag finds it
    // still set.
    const bool suppressBefore = model.noteStore.suppressVocalNotify;
    model.noteStore.suppressVocalNotify = true;
    if (! snapshotTaken && options.saveUndoSnapshot)
        owner.getUndoSteps().saveUndoState ("Root Path Tune");

    ProcessorRootPathHost host (owner, virtualRootTrack);
    tuner.applyRoots (host);

    // A reference, so the link counts that commitTunedLinks adds are in the result returned at the
    // end.
    auto& result = tuner.result();
    // The mode is checked before the old links go: a run that may not write
    // links keeps the ones it found.
    if (owner.getNotesAndLinks().is12TETOnlyEffective())
        appendDebugLog ("[ROOT PATH TUNE] kept the old links because 12-TET-only mode is enabled");
    else
        commitTunedLinks (owner, model.noteStore, model.linkStore, tuner, host, model.noteLinkGeneration);
    owner.getNotesAndLinks().markNoteLinkDataChanged (true);

    model.noteStore.suppressVocalNotify = suppressBefore;
    appendDebugLog (juce::String (tuner.finalLogLine (owner.getProjectSession().documentState.frame.tuningPresetName)));
    if (wasPlaying)
    {
        // The beat read before the stop is put back and the resync requested before the transport
        // starts, so playback resumes where it was.
        owner.getTransport().previewStartBeat.store (position);
        owner.getTransport().setPreviewPlayheadBeat (position);
        owner.getTransport().previewResyncPending.store (true);
        owner.getTransport().startPreviewTransport (false);
    }
    return result;
}
