// Note editing: adding notes (stored or into the clip under their start),
// resolving same-pitch overlaps, deleting notes while keeping the link graph
// sound, clearing, unbouncing and EDO grid snapping. Message thread; every
// list change holds noteLock, which is released before anything that takes
// it again.

#include "processor/NotesAndLinks.h"
#include "processor/NotesAndLinksHooks.h"
#include "editing/ProjectNotes.h"

#include "model/NoteRelocation.h"
#include "editing/EdoGrid.h"
#include "editing/NoteOverlaps.h"
#include "editing/GrooveRegroove.h"
#include "editing/ScopedNoteLock.h"
#include "model/TimelineProjection.h"
#include "log/DebugLog.h"
#include "userdata/ZibroPaths.h"
#include "editing/ClipNoteIdIndex.h"
#include "editing/ClipNoteLocator.h"
#include "editing/NoteStore.h"
#include "editing/TimelineNoteAddress.h"
#include "harmony/HarmonicGraphSolver.h"
#include "harmony/KeptTreeSolve.h"
#include "harmony/LinkRatios.h"
#include "harmony/LinkStore.h"
#include "harmony/SolvedProject.h"
#include "model/Clip.h"
#include "model/ClipNote.h"
#include "model/Note.h"
#include "model/NoteLoop.h"
#include "model/Track.h"
#include "model/ParallelChunks.h"
#include "model/NoteChangeHint.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <unordered_map>

using Sonvale::editing::ScopedNoteLock;

namespace
{
// Adders build a note, give it a fresh id and put it into the store or a clip; deletes follow a
// repeat to its source, then take the stored or the clip path. Deleting a stored note fixes the
// pitches of the notes linked to it, moves its slaves to a remaining master and derives their
// ratios again, through keptTrees where its conditions hold and by solves otherwise. keptTrees and
// the clip note id index answer for one value of noteLinkGeneration, so the order of asking,
// writing, marking and restamping matters.
bool isStoredRepeat (const Sonvale::Note& n) noexcept { return n.loopId >= 0 && (n.loopIteration > 0 || n.loopVerticalOctave != 0); }
// With loopId 4, iteration 0 at octave 0 is the source, while iteration 2 at octave 0 and
// iteration 0 at octave -1 are repeats. With loopId -1 a note is neither.
bool isStoredLoopSource (const Sonvale::Note& n) noexcept
{
    return n.loopId >= 0 && n.loopIteration == 0 && n.loopVerticalOctave == 0;
}
// Unlike the test for stored notes, this one does not look at loopId.
bool isClipRepeat (const Sonvale::ClipNote& n) noexcept { return n.loopIteration > 0 || n.loopVerticalOctave != 0; }

// Deleting a stored note writes stored notes, links and pitches, never a
// clip note's id or source: the clip note ids gathered during it hold through
// every generation it advances, so the next solve does not gather them again.
class ClipNoteIdsHeld
{
public:
    // The start generation is read once and stays fixed, so each carry spans from the beginning of
    // the deletion to the present, however many carries came before.
    ClipNoteIdsHeld (Sonvale::editing::ClipNoteIdIndex& i, const std::atomic<std::uint64_t>& g) noexcept
        : index (i), generation (g), from (g.load())
    {
    }
    // deleteStoredNote declares its holder first, so this runs last there and also covers
    // generations advanced by the closing notices, on the early returns too.
    ~ClipNoteIdsHeld() { carry(); }
    ClipNoteIdsHeld (const ClipNoteIdsHeld&) = delete;
    ClipNoteIdsHeld& operator= (const ClipNoteIdsHeld&) = delete;

    void carry() const noexcept { index.carry (from, generation.load()); }

private:
    Sonvale::editing::ClipNoteIdIndex& index;
    const std::atomic<std::uint64_t>& generation;
    const std::uint64_t from;
};

// Cuts a copied note loose from the clip and source it was projected from. The loop fields stay as
// the caller passed them.
void resetProjectionFields (Sonvale::Note& n) noexcept
{
    n.sourceNoteId = -1;
    n.clipProjectionScratch = false;
    n.fromClipId = -1;
    n.fromClipRepeatIndex = 0;
}

float equalTempered (int midiNote) noexcept
{
    // Key 69 gives 440 Hz, key 81 gives 880 and key 57 gives 220. A note's cents offset plays no
    // part here.
    return 440.0f * std::pow (2.0f, static_cast<float> (midiNote - 69) / 12.0f);
}

// The file lies inside the folder once both are resolved (symbolic links and
// ".." included); a path that cannot be resolved is never inside.
bool isInsideFolder (const juce::String& path, const juce::File& folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto file = fs::canonical (fs::path (path.toStdString()), ec);
    if (ec)
        return false;
    const auto dir = fs::canonical (fs::path (folder.getFullPathName().toStdString()), ec);
    if (ec)
        return false;
    // Compared by path elements, not characters: /a/Bounces2/x.wav is outside /a/Bounces, because
    // the elements Bounces2 and Bounces differ. The whole folder path has to be matched, and the
    // folder itself or a directory below it does not count as a file inside.
    const auto mismatch = std::mismatch (dir.begin(), dir.end(), file.begin(), file.end());
    return mismatch.first == dir.end() && file != dir && fs::is_regular_file (file, ec);
}
// ---- deleting a stored note; each step runs under noteLock. The link
// store is written through its own calls, so only the links written count
// as changed.
using NoteStore = Sonvale::editing::NoteStore;
using LinkStore = Sonvale::harmony::LinkStore;

// The other stored notes linked to this one, directly or not, along links
// whose two ends are stored notes.
std::set<int> storedNotesLinkedTo (const NoteStore& noteStore, const LinkStore& linkStore, int noteId)
{
    const auto all = linkStore.links();
    std::set<int> component;
    std::vector<int> stack { noteId };
    while (! stack.empty())
    {
        const int at = stack.back();
        stack.pop_back();
        // A note can be pushed more than once before it is popped. Only its first visit goes on,
        // which also ends the walk on links that form a circle.
        if (! component.insert (at).second)
            continue;
        // Both directions are followed, so the result holds masters, slaves and the other slaves
        // of a shared master alike.
        for (const auto& positions : { linkStore.linksWithSlave (at), linkStore.linksWithMaster (at) })
            for (const auto p : positions)
            {
                const auto& l = all[p];
                // A link with an end that is no stored note is not crossed: two groups joined only
                // through a clip note stay apart.
                if (noteStore.findNoteById (l.slaveNoteId) == nullptr || noteStore.findNoteById (l.masterNoteId) == nullptr)
                    continue;
                const int next = l.slaveNoteId == at ? l.masterNoteId : l.slaveNoteId;
                if (component.count (next) == 0)
                    stack.push_back (next);
            }
    }
    // The starting note is the one about to be deleted, so the caller gets just the others, whose
    // pitches have to be kept.
    component.erase (noteId);
    return component;
}

// A loop source takes its repeats (and their links) with it. False when the
// source itself is gone afterwards.
bool eraseRepeatsOfLoopSource (NoteStore& noteStore, LinkStore& linkStore, std::vector<Sonvale::NoteLoop>& loops,
                               int noteId, int loopId, std::atomic<std::uint64_t>& generation)
{
    for (auto& loop : loops)
        if (loop.id == loopId)
        {
            loop.sourceNoteIds.erase (noteId);
            break;
        }
    // The ids are gathered before anything is erased, since the link store needs them after the
    // notes are gone.
    std::set<int> repeats;
    for (const auto& n : noteStore.notes())
        if (n.loopId == loopId && isStoredRepeat (n) && n.sourceNoteId == noteId)
            repeats.insert (n.id);
    if (! repeats.empty())
    {
        // Erased through the stores: the indexes move along, and the change records hold what went only.
        noteStore.eraseNotesWhere ([&] (const Sonvale::Note& n) { return repeats.count (n.id) != 0; });
        linkStore.eraseLinksOfNotes (repeats, generation);
    }
    // Repeats are erased by id, so a source sharing its id with one of its repeats goes along with
    // them. The caller then has nothing left to delete.
    return noteStore.findNoteById (noteId) != nullptr;
}

struct LinkPartners
{
    // Sets, so several links to the same partner count once, and the first master is the one with
    // the lowest id.
    std::set<int> masters, slaves;
};

LinkPartners linkPartnersOf (const LinkStore& linkStore, int noteId)
{
    const auto links = linkStore.links();
    LinkPartners partners;
    for (const auto p : linkStore.linksWithSlave (noteId))
        partners.masters.insert (links[p].masterNoteId);
    for (const auto p : linkStore.linksWithMaster (noteId))
        partners.slaves.insert (links[p].slaveNoteId);
    return partners;
}

using SlaveFrequencies = std::vector<std::pair<int, float>>;

// Frequencies the slaves keep: those left with a master only, so no solve at
// all when none is (a root whose slaves hang from it alone).
template <typename Solve>
SlaveFrequencies frequenciesSlavesKeep (const NoteStore& noteStore, const LinkStore& linkStore, int noteId,
                                        const LinkPartners& partners, Solve&& solve)
{
    const auto links = linkStore.links();
    std::vector<int> keeping;
    // A slave has a master left if it has another of its own or takes over one from the deleted
    // note. If note 5 has no master and note 8 hangs from 5 alone, 8 becomes a root and is not
    // listed; if 8 also hangs from 6, or 5 hangs from 2, it is.
    for (const int s : partners.slaves)
    {
        const auto& ofSlave = linkStore.linksWithSlave (s);
        const bool otherMaster = std::any_of (ofSlave.begin(), ofSlave.end(), [&] (size_t p) {
            return links[p].masterNoteId != noteId;
        });
        if ((otherMaster || ! partners.masters.empty()) && noteStore.findNoteById (s) != nullptr)
            keeping.push_back (s);
    }
    SlaveFrequencies remembered;
    if (keeping.empty())
        return remembered;
    // This has to be solved while the old links still stand, because these are the frequencies
    // from before the deletion.
    const auto solved = solve (std::vector<int> (partners.slaves.begin(), partners.slaves.end()));
    for (const int s : keeping)
    {
        const float f = solved.frequencyOf (s);
        // A slave without a usable frequency is left out. It keeps the ratio that
        // relinkSlavesToLowestMaster derives from the keys, as rederiveSlaveRatios never sees it.
        if (f > 0.0f && std::isfinite (f))
            remembered.emplace_back (s, f);
    }
    return remembered;
}

// Slaves move to the lowest master of the deleted note.
void relinkSlavesToLowestMaster (const NoteStore& noteStore, LinkStore& linkStore, const LinkPartners& partners,
                                 const Sonvale::harmony::RatioSearchSettings& settings)
{
    // Without masters the slaves have nowhere to move and lose just their link to the note;
    // without slaves nothing hangs below it.
    if (partners.masters.empty() || partners.slaves.empty())
        return;
    // With masters 3 and 8, the slaves are linked to 3. A slave that already has a link to 3 keeps
    // that one and gets no second.
    const int m0 = *partners.masters.begin();
    for (const int s : partners.slaves)
    {
        const bool linked = linkStore.hasLinkBetween (s, m0);
        // Loaded data may already make s an ancestor of m0; a link
        // closing that cycle is not made.
        if (linked || s == m0 || linkStore.wouldCreateCycle (s, m0))
            continue;
        auto link = Sonvale::harmony::blankLink();
        link.id = linkStore.allocateLinkId();
        link.slaveNoteId = s;
        link.masterNoteId = m0;
        const auto* slaveNote = noteStore.findNoteById (s);
        const auto* masterNote = noteStore.findNoteById (m0);
        // If either end is not a stored note, the link keeps the ratio of a blank link. Otherwise
        // this ratio comes from the keys alone, and rederiveSlaveRatios replaces it for the slaves
        // whose frequency was remembered.
        if (slaveNote != nullptr && masterNote != nullptr)
        {
            const auto r = Sonvale::harmony::searchRatioForKey (settings, equalTempered (masterNote->midiNote),
                                                                slaveNote->midiNote);
            link.slaveHarmonic = r.slaveHarmonic;
            link.masterHarmonic = r.masterHarmonic;
            link.octaveTranspose = r.octaveTranspose;
        }
        linkStore.appendLink (link);
    }
}

void eraseNoteWithItsLinks (NoteStore& noteStore, LinkStore& linkStore, int noteId, std::atomic<std::uint64_t>& generation)
{
    noteStore.eraseNotesWithId (noteId);
    // The positions are copied out of the link index first, since erasing the links changes that
    // index. Links on both sides of the note go in one call.
    auto ends = linkStore.linksWithSlave (noteId).toVector();
    for (const auto p : linkStore.linksWithMaster (noteId))
        ends.push_back (p);
    linkStore.eraseLinksAt (std::move (ends), generation);
}

// The slave's key follows the frequency it sounded at; a bounced sample is
// re-pitched along by its playback rate.
void followKeyOfFrequency (Sonvale::Note& slave, float hz)
{
    // At 660 Hz this gives 12 * log2(1.5) + 69 = 76.02, so key 76. The result is held within the
    // range of keys a linked note may have, so a very low or high frequency ends at the border.
    const int key = std::clamp (static_cast<int> (std::lround (12.0f * std::log2 (hz / 440.0f) + 69.0f)),
                                Sonvale::harmony::lowestLinkedKey, Sonvale::harmony::highestLinkedKey);
    // The factor is taken from the old key, so this has to come before the key is written. Going
    // from 69 to 71 multiplies the rate by 2^(2/12), about 1.122.
    if (slave.bounced && slave.details().samplePath.isNotEmpty() && key != slave.midiNote)
        slave.editDetails().samplePlaybackRate *= static_cast<float> (std::pow (2.0, (key - slave.midiNote) / 12.0));
    slave.midiNote = key;
}

// Ratios re-derived from where the slaves sounded; returns the slaves whose
// links changed.
template <typename Solve>
std::vector<int> rederiveSlaveRatios (NoteStore& noteStore, LinkStore& linkStore, const SlaveFrequencies& remembered,
                                      const Sonvale::harmony::RatioSearchSettings& settings, Solve&& solve)
{
    const auto links = linkStore.links();
    std::vector<int> rederived;
    // Empty until a slave needs it, so no solve is made when nothing was remembered.
    std::optional<Sonvale::harmony::SolvedProject> solved;
    for (const auto& [s, f] : remembered)
    {
        if (noteStore.findNoteById (s) == nullptr)
            continue;
        const auto& ofSlave = linkStore.linksWithSlave (s);
        std::vector<int> seeds;
        for (const auto p : ofSlave)
            if (noteStore.findNoteById (links[p].masterNoteId) != nullptr)
                seeds.push_back (links[p].masterNoteId);
        // The last solve is used again only if it is still there and covers every master of this
        // slave. It survives a slave that changed nothing and is dropped after one that did.
        if (! solved || ! std::all_of (seeds.begin(), seeds.end(), [&] (int id) { return solved->covers (id); }))
            solved.emplace (solve (seeds));
        bool changed = false;
        for (const auto p : ofSlave)
        {
            // The same test as for the seeds: a link to a master that is no stored note keeps its
            // ratio.
            if (noteStore.findNoteById (links[p].masterNoteId) == nullptr)
                continue;
            auto& l = linkStore.linkToWriteNowAt (p);
            const int masterKey = noteStore.findNoteById (l.masterNoteId)->midiNote;
            // The ratio is searched between where the master sounds now, after the deletion, and
            // where the slave sounded before it. The master's key serves where the solve has no
            // usable frequency.
            const float fm = Sonvale::harmony::frequencyOrEqualTempered (solved->frequencyOf (l.masterNoteId), masterKey);
            const auto r = Sonvale::harmony::searchRatioAtFrequency (settings, fm, f);
            l.slaveHarmonic = r.slaveHarmonic;
            l.masterHarmonic = r.masterHarmonic;
            l.octaveTranspose = r.octaveTranspose;
            changed = true;
        }
        if (! changed)
            continue;
        // Found as it is written (the solve above reads the store), as the links are.
        if (auto* slave = noteStore.findNoteForEditNow (s))
            followKeyOfFrequency (*slave, f);
        rederived.push_back (s);
        solved.reset(); // later masters may hang below this slave
    }
    return rederived;
}

// The EDO edits apply to a stored note only while no link drives its pitch;
// true when the note was edited.
template <typename Edit>
bool editUnlinkedStoredNote (Sonvale::editing::NoteStore& store, const Sonvale::harmony::LinkStore& links, int noteId, Edit&& edit)
{
    ScopedNoteLock held (store.lock());
    // Only links in which the note is the slave forbid the edit; a note that is merely a master
    // may be changed. The test and the edit share one hold of the lock, so no link can be added
    // between them.
    if (! links.linksWithSlave (noteId).empty())
        return false;
    auto* n = store.findNoteForEdit (noteId);
    if (n == nullptr)
        return false;
    edit (*n);
    return true;
}
} // namespace

// ---------------------------------------------------------------- adding

int NotesAndLinks::resolveAdderTrackId (int requestedTrackId) const
{
    // The requested track comes first, then the selected one, then the first, and 0 stands for no
    // tracks at all. With tracks 2 and 5, a request for 9 while 5 is selected gives 5; if the
    // selection is unknown too, it gives 2.
    for (const auto& t : model.tracks)
        if (t.id == requestedTrackId)
            return t.id;
    for (const auto& t : model.tracks)
        if (t.id == hooks.selectedTrackId())
            return t.id;
    return model.tracks.empty() ? 0 : model.tracks.front().id;
}

void NotesAndLinks::storeNewStoredNote (Sonvale::Note note) { appendStoredNote (std::move (note)); }

// The id is not returned: cutNotes reads it from the last stored note right after the call, so the
// new note has to be appended at the end. The length is the last one set by setLastNoteLength, and
// no grid snap is applied.
void NotesAndLinks::addNote (int midiNote, float startBeat)
{
    int trackId = model.tracks.empty() ? 0 : model.tracks.front().id;
    for (const auto& t : model.tracks)
        if (t.id == hooks.selectedTrackId())
            trackId = t.id;
    Sonvale::Note n;
    n.id = model.noteStore.allocateNoteId();
    n.midiNote = midiNote;
    n.startBeat = startBeat;
    n.lengthBeats = model.noteStore.lastNoteLength;
    n.velocity = 100;
    n.trackId = trackId;
    storeNewStoredNote (std::move (n));
}

int NoteFrequencies::getEdoStepsPerOctave() const { return hooks.edoStepsPerOctave(); }

// Builds the note without storing it or giving it an id; addNoteWithParams and
// addNotesResolvingOverlaps allocate the id themselves. Twelve steps per octave leave the note on
// its key, any other count snaps it.
Sonvale::Note NotesAndLinks::makeParamNote (int midiNote, float startBeat, float lengthBeats, int velocity, int trackId) const
{
    Sonvale::Note n;
    n.midiNote = midiNote;
    n.startBeat = startBeat;
    n.lengthBeats = lengthBeats;
    n.velocity = velocity;
    n.trackId = resolveAdderTrackId (trackId);
    if (const int steps = getEdoStepsPerOctave(); steps != 12)
        Sonvale::editing::applyEdoGridSnapToNote (n, steps);
    return n;
}

int NotesAndLinks::addNoteWithParams (int midiNote, float startBeat, float lengthBeats, int velocity, int trackId)
{
    const int id = model.noteStore.allocateNoteId();
    Sonvale::Note n = makeParamNote (midiNote, startBeat, lengthBeats, velocity, trackId);
    n.id = id;
    storeNewStoredNote (std::move (n));
    return id;
}

// The note keeps the pitch it came with, as no grid snap is applied here. A negative length
// becomes 0.
int NotesAndLinks::addFreeformTimelineNote (const Sonvale::Note& note, float startBeat, int trackId)
{
    Sonvale::Note n = note;
    n.id = model.noteStore.allocateNoteId();
    n.startBeat = startBeat;
    n.trackId = resolveAdderTrackId (trackId);
    n.lengthBeats = std::max (n.lengthBeats, 0.0f);
    resetProjectionFields (n);
    const int id = n.id;
    storeNewStoredNote (std::move (n));
    return id;
}

// Tries the clip under the start first and stores the note on the track otherwise. The result
// names the track and the new id in both cases; wroteToClip, clipId and repeatIndex are filled
// only when a clip took the note.
NotesAndLinks::TimelineNoteInsertResult
    NotesAndLinks::addTimelineNoteTargetingClipByStart (const Sonvale::Note& note, float startBeat, int trackId)
{
    TimelineNoteInsertResult result;
    const int targetTrackId = resolveAdderTrackId (trackId);
    result.trackId = targetTrackId;

    bool wroteToClip = false;
    {
        ScopedNoteLock held (model.noteStore.lock());
        auto track = std::find_if (model.tracks.begin(), model.tracks.end(), [&] (const Sonvale::Track& t) { return t.id == targetTrackId; });
        if (track != model.tracks.end())
        {
            // An empty plan means that no clip takes the note. The track is searched again under
            // the lock, because its id was resolved before the lock was taken.
            if (const auto plan = Sonvale::editing::planClipInsertByStart (*track, startBeat, note.lengthBeats))
            {
                auto& clip = track->clips[plan->clipIndex];
                Sonvale::Note working = note;
                // An id is allocated only once a plan exists, so whichever way the note goes, one
                // id is used for it.
                working.id = model.noteStore.allocateNoteId();
                working.startBeat = startBeat;
                working.trackId = targetTrackId;
                working.lengthBeats = std::max (working.lengthBeats, 0.0f);
                resetProjectionFields (working);
                // The plan may ask for another clip or loop length, so both are written together
                // with the note. The note itself is placed by the clip's local beats, not by the
                // beat on the timeline.
                clip.lengthBeats = plan->clipLength;
                clip.loopLengthBeats = plan->loopLength;
                // Read before edit() touches the notes: the locator and the sample names get the
                // revision from before together with the one note added.
                const auto before = clip.notes.revision();
                clip.notes.edit().push_back (Sonvale::makeClipNoteFromTimelineNote (working, plan->localStart,
                                                                             plan->localStart + plan->localLength, 0.0f,
                                                                             working.id));
                model.clipNoteLocator.appended (before, clip.notes);
                model.clipSampleNames.changed (before, clip.notes, 0, clip.notes.back().details().samplePath.isNotEmpty() ? 1 : 0);
                result.noteId = working.id;
                result.wroteToClip = true;
                result.clipId = clip.id;
                result.repeatIndex = plan->repeatIndex;
                wroteToClip = true;
                markNoteLinkDataChanged (true);
            }
        }
    }

    // Loading the samples and calling the hook wait until the lock is released, which is why the
    // outcome is carried out of the block in a flag.
    if (wroteToClip)
    {
        loadTimelineSamples();
        if (! model.noteStore.suppressVocalNotify)
            hooks.vocalTrackChanged (targetTrackId);
        return result;
    }

    Sonvale::Note n = note;
    n.id = model.noteStore.allocateNoteId();
    n.startBeat = startBeat;
    n.trackId = targetTrackId;
    resetProjectionFields (n);
    result.noteId = n.id;
    storeNewStoredNote (std::move (n));
    return result;
}

NotesAndLinks::TimelineNoteInsertResult NotesAndLinks::addNoteWithParamsTargetingClipByStart (
    int midiNote, float startBeat, float lengthBeats, int velocity, int trackId)
{
    Sonvale::Note n;
    n.midiNote = midiNote;
    n.startBeat = startBeat;
    n.lengthBeats = lengthBeats;
    n.velocity = velocity;
    n.trackId = resolveAdderTrackId (trackId);
    if (const int steps = getEdoStepsPerOctave(); steps != 12)
        Sonvale::editing::applyEdoGridSnapToNote (n, steps);
    return addTimelineNoteTargetingClipByStart (n, startBeat, trackId);
}

// Shortens or deletes what overlaps the note at its pitch, following planNoteOverlaps over the
// whole list; protectedIds goes to the plan unchanged. An unknown id does nothing.
void NotesAndLinks::resolveNoteOverlaps (int noteId, const std::set<int>& protectedIds)
{
    Sonvale::editing::OverlapPlan plan;
    int trackId = 0;
    {
        ScopedNoteLock held (model.noteStore.lock());
        const auto* a = model.noteStore.findNoteById (noteId);
        if (a == nullptr)
            return;
        // Kept for the notice below, which runs after the lock is released and the note may be
        // gone.
        trackId = a->trackId;
        plan = Sonvale::editing::planNoteOverlaps (model.noteStore.notes(), noteId, protectedIds);
        for (const auto& [id, length] : plan.cuts)
            if (auto* b = model.noteStore.findNoteForEdit (id))
                b->lengthBeats = length;
        // The plan can shorten the edited note too. It is looked up again for writing, as the
        // first lookup gave read access only.
        if (plan.editedLength)
            if (auto* again = model.noteStore.findNoteForEdit (noteId))
                again->lengthBeats = *plan.editedLength;
    }
    // Deletions wait until the lock is released, because deleteNoteById takes it itself and may
    // end up at a loop source, taking its repeats too.
    for (const int id : plan.deleteIds)
        deleteNoteById (id);
    // Deletions announce themselves, so a notice is owed here only for lengths that were written.
    if (! plan.cuts.empty() || plan.editedLength)
    {
        markNoteLinkDataChanged (true);
        if (! model.noteStore.suppressVocalNotify)
            hooks.vocalTrackChanged (trackId);
    }
}

// Adds the notes one after another, each settling its overlaps before the next is stored, and
// returns their ids in the order of the batch. A later note can cut or delete an earlier one, so a
// returned id may no longer name a note.
std::vector<int> NotesAndLinks::addNotesResolvingOverlaps (const std::vector<NoteToAdd>& batch)
{
    std::vector<int> ids;
    ids.reserve (batch.size());
    const auto markRoot = [this] (int id) {
        ScopedNoteLock held (model.noteStore.lock());
        if (auto* n = model.noteStore.findNoteForEdit (id))
            n->isRoot = true;
    };
    // Shared ids (loaded data) make a lookup name one of several notes: one
    // note at a time, over the whole list.
    if (! model.noteStore.idsUnique())
    {
        for (const auto& b : batch)
        {
            const int id = addNoteWithParams (b.midiNote, b.startBeat, b.lengthBeats, b.velocity, b.trackId);
            resolveNoteOverlaps (id, {});
            if (b.isRoot)
                markRoot (id);
            ids.push_back (id);
        }
        return ids;
    }

    std::vector<Sonvale::Note> made;
    made.reserve (batch.size());
    // The index holds only the pairs of track and key the batch touches. The keys are taken from
    // the finished notes, since the track is resolved and the grid snap applied by then.
    std::set<std::pair<int32_t, int32_t>> keys;
    for (const auto& b : batch)
    {
        made.push_back (makeParamNote (b.midiNote, b.startBeat, b.lengthBeats, b.velocity, b.trackId));
        keys.insert ({ made.back().trackId, made.back().midiNote });
    }
    Sonvale::editing::SamePitchNoteIndex index;
    const auto rebuild = [&] {
        ScopedNoteLock held (model.noteStore.lock());
        index.build (model.noteStore.notes(), keys);
    };
    rebuild();

    for (std::size_t i = 0; i < made.size(); ++i)
    {
        const int id = model.noteStore.allocateNoteId();
        made[i].id = id;
        // made[i] is empty after the move, so the root flag below is read from the batch.
        storeNewStoredNote (std::move (made[i]));

        // The new note goes into the index as well, so two notes of the batch at the same pitch
        // see each other. True means that deletions may have changed more than the index knows,
        // and it has to be built again before the next note is planned.
        if (resolveOverlapsThroughIndex (id, index, nullptr, true))
            rebuild();
        if (batch[i].isRoot)
            markRoot (id);
        ids.push_back (id);
    }
    return ids;
}

// Does the work of resolveNoteOverlaps through an index instead of a pass over all notes. The
// index must already hold the notes of this track and key; the return value tells whether the
// caller has to build it again.
bool NotesAndLinks::resolveOverlapsThroughIndex (int noteId, Sonvale::editing::SamePitchNoteIndex& index,
                                                 const std::set<int>* protectedIds, bool addToIndex)
{
    // Takes no lock of its own: the plan calls it while the lock below is held.
    const auto lookup = [this] (int32_t id) { return model.noteStore.findNoteById (id); };
    Sonvale::editing::OverlapPlan plan;
    int trackId = 0;
    {
        ScopedNoteLock held (model.noteStore.lock());
        const auto* a = model.noteStore.findNoteById (noteId);
        if (a == nullptr)
            return false;
        trackId = a->trackId;
        plan = index.plan (*a, lookup, protectedIds);
        for (const auto& [cut, length] : plan.cuts)
            if (auto* b = model.noteStore.findNoteForEdit (cut))
                b->lengthBeats = length;
        if (plan.editedLength)
            if (auto* again = model.noteStore.findNoteForEdit (noteId))
                again->lengthBeats = *plan.editedLength;
        // Added after its length is final, so the index gets the length the note ends up with. The
        // note is there, as it was found under the same hold of the lock.
        if (addToIndex)
            index.add (*model.noteStore.findNoteById (noteId));
    }
    // Erasing a linked note may retune its linked notes, and erasing a
    // loop source its repeats: the index is read again after those.
    bool readAgain = false;
    for (const int gone : plan.deleteIds)
    {
        std::size_t countBefore = 0;
        {
            ScopedNoteLock held (model.noteStore.lock());
            // Asked before the erase, while the links still exist; afterwards nothing would tell
            // that the note had any.
            if (const auto* n = model.noteStore.findNoteById (gone))
                readAgain = readAgain || n->loopId >= 0 || ! model.linkStore.linksWithSlave (gone).empty()
                            || ! model.linkStore.linksWithMaster (gone).empty();
            countBefore = model.noteStore.notes().size();
        }
        deleteNoteById (gone);
        {
            ScopedNoteLock held (model.noteStore.lock());
            // A plain deletion takes exactly one note: 10 before and 9 after give 9 + 1 = 10, and
            // the index stays good. Any other count means that repeats went along or nothing went.
            readAgain = readAgain || model.noteStore.notes().size() + 1 != countBefore || ! model.noteStore.idsUnique();
        }
        index.remove (gone);
    }
    if (! plan.cuts.empty() || plan.editedLength)
    {
        markNoteLinkDataChanged (true);
        if (! model.noteStore.suppressVocalNotify)
            hooks.vocalTrackChanged (trackId);
    }
    return readAgain;
}

// ---------------------------------------------------------------- deleting

void NotesAndLinks::deleteNoteById (int noteId)
{
    // A repeat stands for its source: deleting it deletes the source and with
    // it every repeat. Followed iteratively so crafted sources that point at
    // each other end the walk.
    std::set<int> seen { noteId };
    int id = noteId;
    for (;;)
    {
        int redirect = -1;
        {
            ScopedNoteLock held (model.noteStore.lock());
            // Stored notes are looked up first, so a stored note comes before a clip note with the
            // same id. The lock is held for one step of the walk at a time.
            if (const auto* n = model.noteStore.findNoteById (id))
            {
                if (isStoredRepeat (*n) && n->sourceNoteId >= 0)
                    redirect = n->sourceNoteId;
            }
            else if (Sonvale::editing::ClipNoteLocator::Place at; model.clipNoteLocator.find (model.tracks, id, at))
            {
                const auto& cn = model.tracks[at.track].clips[at.clip].notes[at.position];
                if (isClipRepeat (cn) && cn.sourceNoteId >= 0)
                    redirect = cn.sourceNoteId;
            }
        }
        if (redirect < 0 || ! seen.insert (redirect).second)
            break;
        id = redirect;
    }

    // Looked up again, since the walk ended outside the lock. An id found in neither place goes to
    // deleteClipNote, which returns without a change.
    bool stored = false;
    {
        ScopedNoteLock held (model.noteStore.lock());
        stored = model.noteStore.findNoteById (id) != nullptr;
    }
    if (stored)
        deleteStoredNote (id);
    else
        deleteClipNote (id);
}

// Runs in two holds of the lock: first the pitches of the linked notes are fixed, then the links
// and the note go. The lock is free between them for materializeResolvedPitchForNotes, and the
// note is looked up again after it.
void NotesAndLinks::deleteStoredNote (int noteId)
{
    const ClipNoteIdsHeld clipIds (model.clipNoteIdIndex, model.noteLinkGeneration);
    // The steps before a solve advance the generation, so the clip note ids are carried up to it
    // first; otherwise the solve would gather them again.
    const auto solve = [&] (const std::vector<int>& seeds) {
        clipIds.carry();
        return solveAround (seeds);
    };
    std::set<int> component;
    {
        ScopedNoteLock held (model.noteStore.lock());
        if (model.noteStore.findNoteById (noteId) == nullptr)
            return;
        clipIds.carry();
        // When the kept group's pitches were written directly, component stays empty and the call
        // below has no notes left to write.
        if (! materializeKeptGroupOf (noteId))
            component = storedNotesLinkedTo (model.noteStore, model.linkStore, noteId);
    }

    // They keep sounding where they do once the links change.
    materializeResolvedPitchForNotes (component, 0);

    std::vector<int> rederived;
    int trackId = -1;
    juce::String vocalSamplePath;
    {
        ScopedNoteLock held (model.noteStore.lock());
        const auto* note = model.noteStore.findNoteById (noteId);
        if (note == nullptr)
            return;
        // Track and sample path are copied now, because the hooks that need them run after the
        // note is erased.
        trackId = note->trackId;
        if (note->details().sampleMode == 2)
            vocalSamplePath = note->details().samplePath;
        // A loop source takes its repeats first. If the source went with them, the deletion ends
        // here and the steps for its links are skipped.
        if (isStoredLoopSource (*note)
            && ! eraseRepeatsOfLoopSource (model.noteStore, model.linkStore, model.noteLoops, noteId, note->loopId, model.noteLinkGeneration))
            return;

        // eraseKeptStoredNote asks the clip note id index at the current generation, which
        // materializing the pitches may have advanced.
        clipIds.carry();
        if (! eraseKeptStoredNote (noteId, rederived))
        {
            // The order matters. If note 5 hangs from 2 and has slaves 8 and 9, their frequencies
            // are read while 5 still links them, 8 and 9 are linked to 2, 5 goes with its links,
            // and the ratios from 2 are then searched so that both sound as before. Solving later
            // would read frequencies of the changed links.
            const auto partners = linkPartnersOf (model.linkStore, noteId);
            const auto remembered = frequenciesSlavesKeep (model.noteStore, model.linkStore, noteId, partners, solve);
            const auto settings = getRatioSearchSettings();
            relinkSlavesToLowestMaster (model.noteStore, model.linkStore, partners, settings);
            eraseNoteWithItsLinks (model.noteStore, model.linkStore, noteId, model.noteLinkGeneration);
            rederived = rederiveSlaveRatios (model.noteStore, model.linkStore, remembered, settings, solve);
            markNoteLinkDataChanged (true);
        }
    }

    if (vocalSamplePath.isNotEmpty())
        hooks.vocalSampleChanged (vocalSamplePath);
    if (! rederived.empty())
        onHarmonicLinksChanged (rederived);
    if (trackId >= 0 && ! model.noteStore.suppressVocalNotify)
        hooks.vocalTrackChanged (trackId);
}

namespace
{
// What materializeResolvedPitchForNotes writes for a note sounding at hz, if anything.
bool pitchToWrite (float hz, int key, float cents, int& newKey, float& newCents) noexcept
{
    // Written as a negated condition so that NaN fails it too; comparing with <= 0 would let NaN
    // through.
    if (! (hz > 0.0f && std::isfinite (hz)))
        return false;
    // At 450 Hz this is 69.39: the nearest key is 69 and the cents are 38.9.
    const float x = 12.0f * std::log2 (hz / 440.0f) + 69.0f;
    const float nearest = std::round (x);
    newCents = (x - nearest) * 100.0f;
    newKey = static_cast<int> (std::clamp (nearest, 0.0f, 127.0f));
    // Differences up to 0.001 cent count as rounding and cause no write.
    return newKey != key || std::abs (newCents - cents) > 0.001f;
}

// A stored note's pitch written as setPitchForLinkMutation writes it; true
// when it changed.
bool writeStoredPitch (Sonvale::Note& target, int key, float cents)
{
    // The old key is kept for the rate: a bounced sample going up 12 keys plays at twice its rate.
    // It also decides the return value once the key is overwritten.
    const int old = target.midiNote;
    if (target.bounced && target.details().samplePath.isNotEmpty() && key != old)
        target.editDetails().samplePlaybackRate = static_cast<float> (target.details().samplePlaybackRate * std::pow (2.0, (key - old) / 12.0));
    target.midiNote = key;
    const float oldCents = target.centsOffset;
    target.centsOffset = cents;
    return key != old || std::abs (oldCents - cents) > 0.001f;
}

// writeStoredPitch on the stored note at `at`: through the store's write of a
// pitch alone, which the snapshot's next reading takes without reading the
// note, unless a bounced sample's rate follows a new key.
bool writeStoredPitchAt (Sonvale::editing::NoteStore& store, size_t at, int key, float cents)
{
    const auto& note = store.notes()[at];
    if (key != note.midiNote && note.bounced && note.details().samplePath.isNotEmpty())
        return writeStoredPitch (store.noteForEdit (at), key, cents);
    // Worked out before the write, since note refers to the stored note that writePitch is about
    // to change.
    const bool changed = key != note.midiNote || std::abs (note.centsOffset - cents) > 0.001f;
    store.writePitch (at, key, cents);
    return changed;
}
} // namespace

// Writes the pitches of the whole kept group except the note itself, reading the frequencies from
// keptTrees instead of solving. Every return of false comes before the first write, so the caller
// can then take the general way. Runs under the caller's lock, and on success leaves keptTrees
// either stamped with the new generation or cleared.
bool NotesAndLinks::materializeKeptGroupOf (int noteId)
{
    namespace hy = Sonvale::harmony;
    // Every member of the kept group a plain stored note: no clip note to
    // share an id with or stand in the group (a clip index names negative
    // ids exactly when some clip holds a note), so the group is the note's
    // linked stored notes.
    if (! partialLinkSolves || ! isPlainFreeNote (noteId) || model.clipNoteIdIndex.mayName (model.tracks, -1, model.noteLinkGeneration.load())
        || ! keptTreesAnswer())
        return false;
    const auto slot = keptTrees.slotOf (noteId);
    if (slot == hy::KeptTreeSolve::none)
        return false;
    // As the solve that materializeResolvedPitchForNotes reads: every
    // frequency taken before any pitch is written.
    struct Write
    {
        uint32_t slot;
        int key;
        float cents;
    };
    std::vector<Write> writes;
    // At most one a member: the room of a whole tree's, taken once (pages
    // never written cost nothing).
    writes.reserve (keptTrees.slotCount());
    keptTrees.forEachPitchUnchecked (keptTrees.rootAt (slot), [&] (uint32_t s) {
        if (s == slot)
            return true; // the note itself goes
        Write w { s, 0, 0.0f };
        // Only notes whose pitch would really change are collected, so a group that already stands
        // where it sounds ends with nothing to write.
        if (! pitchToWrite (keptTrees.frequencyAt (s), keptTrees.keyAt (s), keptTrees.centsAt (s), w.key, w.cents))
            return false;
        writes.push_back (w);
        return true;
    });
    bool changed = false;
    // Many notes (after an edit that retuned the group): their places found
    // by one pass over the store rather than an id lookup each.
    std::vector<std::pair<size_t, uint32_t>> places; // store position, write
    bool placesKnown = false;
    // From a quarter of the stored notes upwards, writing by position is chosen: with 1000 notes
    // that is 250 writes or more. Fewer writes look up each note by id.
    if (writes.size() * 4 >= model.noteStore.notes().size())
    {
        // Where a cascade last found each note: each checked as it is written.
        placesKnown = true;
        const auto count = model.noteStore.notes().size();
        for (const auto& w : writes)
            placesKnown = placesKnown && keptTrees.placeAt (w.slot) < count;
    }
    if (! placesKnown && writes.size() * 4 >= model.noteStore.notes().size())
    {
        uint32_t slots = 0;
        for (const auto& w : writes)
            slots = std::max (slots, w.slot + 1);
        // Maps a slot to its write. Writes for slots 3 and 7 make a table of 8 entries with 0 at
        // 3, 1 at 7 and UINT32_MAX elsewhere.
        std::vector<uint32_t> writeOf (slots, UINT32_MAX);
        for (uint32_t k = 0; k < writes.size(); ++k)
            writeOf[writes[k].slot] = k;
        places.reserve (writes.size());
        model.noteStore.notes().forEachSpan ([&] (const Sonvale::Note* first, const Sonvale::Note* last, std::size_t at) {
            for (auto* n = first; n != last; ++n, ++at)
                if (const auto s = keptTrees.slotOf (n->id); s < slots && writeOf[s] != UINT32_MAX)
                {
                    places.emplace_back (at, writeOf[s]);
                    // Remembered in keptTrees, so a later cascade can start from these places
                    // without another pass.
                    keptTrees.placed (s, static_cast<uint32_t> (at));
                }
        });
        // Fewer or more places than writes means that a note was missing or an id occurred twice.
        // The places are dropped and the last loop goes by id.
        if (places.size() != writes.size())
            places.clear();
    }
    // Many notes at the places found before, each a plain write of its own
    // note and slot: a few threads write them, the store recording them as
    // the loop below would.
    if (placesKnown && writes.size() >= 2 * hy::KeptTreeSolve::slotsPerPitchChunk)
    {
        const auto parts = hy::KeptTreeSolve::pitchChunksFor (writes.size());
        std::vector<Sonvale::NoteChangeHint::PitchWrite> pitches (writes.size());
        for (size_t i = 0; i < writes.size(); ++i)
            pitches[i] = { keptTrees.placeAt (writes[i].slot), writes[i].key, writes[i].cents };
        // Each write its own slot's alone, or none made so. A note found
        // elsewhere, or a bounced sample whose rate follows a new key, is
        // left to the loop's steps after: the store records those writes
        // as by other means, in no order of theirs with the rest.
        std::vector<size_t> left;
        const auto written = model.noteStore.writePitchesTaken (
            pitches, parts,
            [&] (size_t i, const Sonvale::Note& note) {
                const auto& w = writes[i];
                // Refuse gives up the whole batch, leave puts this one write into the list for
                // later, and 1 or 0 says whether the pitch changes.
                if (! keptTrees.pitchWritesAlone (w.slot))
                    return Sonvale::editing::NoteStore::refuse;
                if (note.id != keptTrees.idAt (w.slot) || (w.key != note.midiNote && note.bounced && note.details().samplePath.isNotEmpty()))
                    return Sonvale::editing::NoteStore::leave;
                return w.key != note.midiNote || std::abs (note.centsOffset - w.cents) > 0.001f ? 1 : 0;
            },
            left);
        // After a refusal nothing was written this way, and the loops below do all of the work.
        if (written != Sonvale::editing::NoteStore::refuse)
        {
            changed = written > 0;
            for (const auto k : left)
            {
                const auto& w = writes[k];
                const auto notes = model.noteStore.notes();
                const auto at = static_cast<size_t> (keptTrees.placeAt (w.slot));
                const int id = keptTrees.idAt (w.slot);
                // The write stands before the || so that it is made even when changed is already
                // true; the other way round, the first change would stop all later writes.
                changed = (at < notes.size() && notes[at].id == id ? writeStoredPitchAt (model.noteStore, at, w.key, w.cents)
                                                                   : setPitchForLinkMutation (id, w.key, w.cents, nullptr))
                          || changed;
            }
            // The slots are updated only after the store holds the pitches. Each chunk covers its
            // own range of writes, so no two threads touch the same slot.
            Sonvale::runChunks (parts, [&] (size_t part) {
                const auto [first, last] = Sonvale::chunkRange (writes.size(), parts, part);
                for (auto i = first; i < last; ++i)
                    keptTrees.pitchWrittenAlone (writes[i].slot, writes[i].key, writes[i].cents);
            });
            // With the flag down and the list empty, none of the three ways below finds anything
            // to do.
            placesKnown = false;
            writes.clear();
        }
    }
    if (placesKnown || ! places.empty())
        model.noteStore.reservePitchWrites (writes.size());
    if (placesKnown)
        for (size_t i = 0; i < writes.size(); ++i)
        {
            // The notes lie hundreds of bytes apart: each is fetched a few ahead.
            constexpr size_t ahead = 16;
            const auto notes = model.noteStore.notes();
            if (i + ahead < writes.size())
                if (const auto next = static_cast<size_t> (keptTrees.placeAt (writes[i + ahead].slot)); next < notes.size())
                {
                    __builtin_prefetch (&notes[next].midiNote, 1);
                    __builtin_prefetch (&notes[next].bounced, 1);
                }
            const auto& w = writes[i];
            const auto at = static_cast<size_t> (keptTrees.placeAt (w.slot));
            const int id = keptTrees.idAt (w.slot);
            // The remembered place is used only if the note there has the expected id. A note that
            // has moved is found by its id instead.
            changed = (at < notes.size() && notes[at].id == id ? writeStoredPitchAt (model.noteStore, at, w.key, w.cents)
                                                               : setPitchForLinkMutation (id, w.key, w.cents, nullptr))
                      || changed;
            keptTrees.pitchWritten (w.slot, w.key, w.cents);
        }
    else if (! places.empty())
        for (const auto& [at, k] : places)
        {
            changed = writeStoredPitchAt (model.noteStore, at, writes[k].key, writes[k].cents) || changed;
            keptTrees.pitchWritten (writes[k].slot, writes[k].key, writes[k].cents);
        }
    else
        for (const auto& w : writes)
        {
            changed = setPitchForLinkMutation (keptTrees.idAt (w.slot), w.key, w.cents, nullptr) || changed;
            keptTrees.pitchWritten (w.slot, w.key, w.cents);
        }
    // Asked before the mark advances the generation, because afterwards the trees would look
    // outdated even though their slots followed every write.
    const bool kept = keptTrees.answersAt (model.noteLinkGeneration.load());
    if (changed)
        markNoteLinkDataChanged (true);
    // Trees that answered up to here get the new generation, so that eraseKeptStoredNote can use
    // them next. Otherwise they are cleared rather than left to answer wrongly.
    if (kept)
        keptTrees.restamp (model.noteLinkGeneration.load());
    else
        keptTrees.clear();
    return true;
}

// Deletes the note and hangs its slaves from its master through keptTrees, without a solve. Every
// return of false comes before the first change, so deleteStoredNote can go the general way. Runs
// under the caller's lock; rederived receives the slaves whose ratio was derived again.
bool NotesAndLinks::eraseKeptStoredNote (int noteId, std::vector<int>& rederived)
{
    namespace hy = Sonvale::harmony;
    if (! partialLinkSolves || ! keptTrees.answersAt (model.noteLinkGeneration.load()) || ! isPlainFreeNote (noteId)
        || model.clipNoteIdIndex.mayName (model.tracks, -1, model.noteLinkGeneration.load()) || ! model.linkStore.linkIdsUnique())
        return false;
    const auto slot = keptTrees.slotOf (noteId);
    if (slot == hy::KeptTreeSolve::none)
        return false;
    const auto& links = model.linkStore.links();
    // The note's master, if any: the kept one, and the note off its
    // group's start path, so that the group keeps where it is summed from.
    const auto asSlave = model.linkStore.linksWithSlave (noteId);
    int master = -1;
    auto masterSlot = hy::KeptTreeSolve::none;
    // With several masters, the lowest would have to be chosen and the slaves' pitch is not
    // settled by one path, so this is left to the general way.
    if (asSlave.size() > 1)
        return false;
    if (asSlave.size() == 1)
    {
        master = links[asSlave.front()].masterNoteId;
        masterSlot = keptTrees.slotOf (master);
        if (masterSlot == hy::KeptTreeSolve::none || keptTrees.masterAt (slot) != masterSlot || ! keptTrees.retunesBelow (slot)
            || model.noteStore.findNoteById (master) == nullptr)
            return false;
    }
    // Its slaves, each linked to it alone, by id as the set of partners holds them.
    struct Slave
    {
        int id;
        uint32_t slot;
        size_t link = 0; // its new link's position
    };
    std::vector<Slave> slaves;
    for (const auto p : model.linkStore.linksWithMaster (noteId))
    {
        const int s = links[p].slaveNoteId;
        const auto at = keptTrees.slotOf (s);
        // A slave with another master besides this note, or one that is no stored note, also sends
        // the whole deletion the general way.
        if (at == hy::KeptTreeSolve::none || keptTrees.masterAt (at) != slot || model.linkStore.linksWithSlave (s).size() != 1
            || model.noteStore.findNoteById (s) == nullptr
            // A new key there may change where the group is summed from.
            || (master >= 0 && keptTrees.startsWithItsGroup (at)))
            return false;
        slaves.push_back ({ s, at });
    }
    // The general way walks a set of ids in rising order. The same order here gives the new links
    // the same ids and positions.
    std::sort (slaves.begin(), slaves.end(), [] (const Slave& a, const Slave& b) { return a.id < b.id; });

    if (master < 0 || slaves.empty())
    {
        // A root's slaves become roots of their own groups; a leaf just goes.
        eraseNoteWithItsLinks (model.noteStore, model.linkStore, noteId, model.noteLinkGeneration);
        const bool kept = keptTrees.erase (slot);
        markNoteLinkDataChanged (true);
        // If the slot could not be erased, the trees are not restamped, and the generation
        // advanced by the mark no longer matches theirs.
        if (kept)
            keptTrees.restamp (model.noteLinkGeneration.load());
        return true;
    }

    // The slaves move to the master: first at the ratio of their keys, then
    // at the ratio to where they sounded, as relinkSlavesToLowestMaster and
    // rederiveSlaveRatios make them. The master's frequency stays: it lies
    // above the note.
    const auto settings = getRatioSearchSettings();
    const auto* masterNote = model.noteStore.findNoteById (master);
    for (const auto& s : slaves)
    {
        auto link = hy::blankLink();
        link.id = model.linkStore.allocateLinkId();
        link.slaveNoteId = s.id;
        link.masterNoteId = master;
        const auto r = hy::searchRatioForKey (settings, equalTempered (masterNote->midiNote), model.noteStore.findNoteById (s.id)->midiNote);
        link.slaveHarmonic = r.slaveHarmonic;
        link.masterHarmonic = r.masterHarmonic;
        link.octaveTranspose = r.octaveTranspose;
        model.linkStore.appendLink (link);
    }
    // Erased after the new links were appended, as in the general way, so the link ids are
    // allocated in the same order.
    eraseNoteWithItsLinks (model.noteStore, model.linkStore, noteId, model.noteLinkGeneration);
    // The master is looked up again, since erasing a note may have moved the others in the store.
    const float masterHz = hy::frequencyOrEqualTempered (keptTrees.frequencyAt (masterSlot), model.noteStore.findNoteById (master)->midiNote);
    bool usable = true;
    for (auto& s : slaves)
    {
        const auto& ofSlave = model.linkStore.linksWithSlave (s.id);
        // Each slave had one link, to the deleted note, and that is erased now. What is left is
        // the new link.
        s.link = ofSlave.front();
        const float hz = keptTrees.frequencyAt (s.slot);
        // A slave without a usable frequency keeps the ratio of the keys set above, and its key is
        // not touched.
        if (hz > 0.0f && std::isfinite (hz))
        {
            const auto r = hy::searchRatioAtFrequency (settings, masterHz, hz);
            // Written at once: the snapshot's next reading need not hold it as handed out.
            auto* l = model.linkStore.linkToWriteNow (model.linkStore.links()[s.link].id);
            l->slaveHarmonic = r.slaveHarmonic;
            l->masterHarmonic = r.masterHarmonic;
            l->octaveTranspose = r.octaveTranspose;
            followKeyOfFrequency (*model.noteStore.findNoteForEdit (s.id), hz);
            rederived.push_back (s.id);
        }
        const auto& now = model.linkStore.links()[s.link];
        // A harmonic of 0 or less has no logarithm to sum, so the trees are then cleared instead
        // of rehung.
        usable = usable && now.slaveHarmonic > 0 && now.masterHarmonic > 0;
    }
    // The sums follow: each slave's notes summed again below the master.
    if (usable)
    {
        // The slaves are hung below the master while the note's slot still exists; that slot is
        // erased only when nothing hangs from it any more.
        for (const auto& s : slaves)
        {
            keptTrees.rehang (s.slot, masterSlot, hy::linkRatioLog (model.linkStore.links()[s.link]));
            keptTrees.keyWritten (s.slot, model.noteStore.findNoteById (s.id)->midiNote);
        }
        // Stamped with the erasure's generation, it answers unless a key written ties with a start.
        keptTrees.restamp (model.noteLinkGeneration.load());
        usable = keptTrees.erase (slot) && keptTrees.answersAt (model.noteLinkGeneration.load());
    }
    markNoteLinkDataChanged (true);
    if (usable)
        keptTrees.restamp (model.noteLinkGeneration.load());
    else
        keptTrees.clear();
    return true;
}

// Removes the note with its links from the clip that holds it, then tells the notes it was linked
// to. The stored path's search for new ratios has no part here: the slaves simply lose this link.
void NotesAndLinks::deleteClipNote (int noteId)
{
    std::vector<int> partners;
    int trackId = -1;
    juce::String vocalSamplePath;
    {
        ScopedNoteLock held (model.noteStore.lock());
        Sonvale::editing::ClipNoteLocator::Place place;
        if (! model.clipNoteLocator.find (model.tracks, noteId, place))
            return;
        auto* clip = &model.tracks[place.track].clips[place.clip];
        const auto at = place.position;
        trackId = model.tracks[place.track].id;

        const auto clipNote = clip->notes[at];
        if (clipNote.details().sampleMode == 2)
            vocalSamplePath = clipNote.details().samplePath;

        // The note's links, found by the link indexes rather than a pass over every link.
        const auto& links = model.linkStore.links();
        const auto asSlave = model.linkStore.linksWithSlave (noteId);
        const auto asMaster = model.linkStore.linksWithMaster (noteId);
        // A set, so a partner joined by two links is told once. A link of the note to itself names
        // no partner.
        std::set<int> partnerSet;
        for (const auto p : asSlave)
            if (links[p].masterNoteId != noteId)
                partnerSet.insert (links[p].masterNoteId);
        for (const auto p : asMaster)
            if (links[p].slaveNoteId != noteId)
                partnerSet.insert (links[p].slaveNoteId);
        // Positions are copied before the erase below changes the indexes they came from.
        auto ends = asSlave.toVector();
        for (const auto p : asMaster)
            ends.push_back (p);
        partners.assign (partnerSet.begin(), partnerSet.end());

        // The note goes with every note of the clip sharing its id, and a loop
        // source with its repeats: found by a pass over the clip only then.
        std::vector<std::size_t> gone;
        const bool loopSource = clipNote.loopId >= 0 && clipNote.sourceNoteId == -1;
        if (loopSource)
            for (auto& loop : model.noteLoops)
                if (loop.id == clipNote.loopId)
                {
                    loop.sourceNoteIds.erase (noteId);
                    break;
                }
        if (loopSource || model.clipNoteLocator.sharesIds (clip->notes))
        {
            for (std::size_t i = 0; i < clip->notes.size(); ++i)
            {
                // The pass runs upwards, so the positions to erase are in rising order. A repeat
                // has to match both the loop and the source id, which keeps the repeats of other
                // sources in the same loop.
                const auto& n = clip->notes[i];
                if (n.id == noteId || (loopSource && n.loopId == clipNote.loopId && n.sourceNoteId == noteId && isClipRepeat (n)))
                    gone.push_back (i);
            }
        }
        else
            gone.push_back (at);
        // Ids and the count of notes naming a sample are read before the erase; afterwards the
        // positions point at other notes.
        std::vector<std::int32_t> goneIds;
        goneIds.reserve (gone.size());
        for (const auto p : gone)
            goneIds.push_back (clip->notes[p].id);
        std::size_t namingLost = 0;
        for (const auto p : gone)
            namingLost += clip->notes[p].details().samplePath.isNotEmpty() ? 1 : 0;
        // As with an added note, the revision from before the change goes to the locator and the
        // sample names, so it has to be read before edit().
        const auto before = clip->notes.revision();
        clip->notes.edit().erase (gone);
        model.clipNoteLocator.erased (before, clip->notes, gone, goneIds);
        model.clipSampleNames.erased (before, clip->notes, namingLost);
        // Patches the indexes for the erased links only (and advances the
        // generation, as a rebuild does).
        model.linkStore.eraseLinksAt (std::move (ends), model.noteLinkGeneration);
        markNoteLinkDataChanged (true);
    }

    if (vocalSamplePath.isNotEmpty())
        hooks.vocalSampleChanged (vocalSamplePath);
    // The former partners may sound elsewhere without this link, so they are announced once the
    // lock is released.
    if (! partners.empty())
        onHarmonicLinksChanged (partners);
    loadTimelineSamples();
    if (trackId >= 0 && ! model.noteStore.suppressVocalNotify)
        hooks.vocalTrackChanged (trackId);
}

// Returns false, with nothing changed, when the address names no existing note. For a repeat,
// deleteNoteById goes on to delete its source, and with it the other repeats.
bool NotesAndLinks::deleteTimelineNoteByAddress (const Sonvale::TimelineNoteAddress& address)
{
    if (address.kind == Sonvale::TimelineNoteAddress::kindStoredNote)
    {
        bool found = false;
        {
            ScopedNoteLock held (model.noteStore.lock());
            found = address.noteId >= 0 && model.noteStore.findNoteById (address.noteId) != nullptr;
        }
        if (! found)
            return false;
        deleteNoteById (address.noteId);
        return true;
    }
    if (address.kind != Sonvale::TimelineNoteAddress::kindClipNote || address.clipId < 0 || address.clipNoteId < 0)
        return false;
    bool found = false;
    {
        ScopedNoteLock held (model.noteStore.lock());
        for (const auto& t : model.tracks)
        {
            if (t.id != address.trackId)
                continue;
            std::size_t at = 0;
            // Only a MIDI clip of positive length on the addressed track counts, so the address of
            // an emptied or replaced clip finds nothing.
            for (const auto& c : t.clips)
                if (c.id == address.clipId && c.kind == Sonvale::Clip::kindMidi && c.lengthBeats > 0.0f)
                    found = found || model.clipNoteLocator.findIn (c.notes, address.clipNoteId, at);
            break;
        }
    }
    if (! found)
        return false;
    deleteNoteById (address.clipNoteId);
    return true;
}

// Stored notes, all links and all loops go; the notes inside clips stay.
void NotesAndLinks::clearAllNotes()
{
    std::set<int> removedIds, trackIds;
    {
        ScopedNoteLock held (model.noteStore.lock());
        for (const auto& n : model.noteStore.notes())
        {
            removedIds.insert (n.id);
            // A note can name a track that no longer exists; such a track gets no notice.
            if (std::any_of (model.tracks.begin(), model.tracks.end(), [&] (const Sonvale::Track& t) { return t.id == n.trackId; }))
                trackIds.insert (n.trackId);
        }
        model.noteStore.replaceAllNotes ({});
        model.linkStore.mutableLinks().clear();
        model.noteLoops.clear();
        // The lists were replaced and cleared directly, past the calls that keep the id indexes in
        // step, so both indexes are built anew before the lock is released.
        model.noteStore.rebuildNoteIdIndex();
        model.linkStore.rebuildLinkIdIndex (model.noteLinkGeneration);
        markNoteLinkDataChanged (true);
    }
    if (! removedIds.empty())
        for (const int t : trackIds)
        {
            if (model.noteStore.suppressVocalNotify)
                break;
            hooks.vocalTrackChanged (t);
        }
    // Sent even when there was no note to remove.
    hooks.nonParameterStateChanged();
}

juce::File NotesAndLinks::getBounceDirectory()
{
    return ZibroPaths::getDataDirectory().getChildFile ("Bounces");
}

// Puts a bounced note back to rendering: its sample fields return to their defaults, and its file
// goes when nothing else needs it. False means that the note is missing or was not bounced.
bool NotesAndLinks::unbounceNote (int noteId)
{
    const auto* note = model.noteStore.findNoteById (noteId);
    if (note == nullptr)
    {
        appendDebugLog ("[Unbounce] Note " + juce::String (noteId) + " not found");
        return false;
    }
    if (! note->bounced)
    {
        appendDebugLog ("[Unbounce] Note " + juce::String (noteId) + " is not bounced");
        return false;
    }

    hooks.saveUndoState ("Unbounce");
    // Looked up again, because the pointer from before the undo hook need not hold any longer.
    note = model.noteStore.findNoteById (noteId);
    if (note == nullptr)
        return false;
    const int trackId = note->trackId;
    // A copy, as the note's own path is emptied further down.
    const juce::String path = note->details().samplePath;

    // The path comes from project data: only our own bounce files are
    // deleted, and only when neither another note nor an undo step needs it.
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && isInsideFolder (path, getBounceDirectory()))
    {
        // Asked after the undo entry was saved, so that entry belongs to the history asked about.
        // One further use in a stored or clip note is enough to keep the file.
        bool stillUsed = hooks.undoHistoryRefersTo (path);
        {
            ScopedNoteLock held (model.noteStore.lock());
            for (const auto& n : model.noteStore.notes())
                stillUsed = stillUsed || (n.id != noteId && n.details().samplePath == path);
            for (const auto& t : model.tracks)
                for (const auto& c : t.clips)
                    for (const auto& cn : c.notes)
                        stillUsed = stillUsed || cn.details().samplePath == path;
        }
        if (! stillUsed)
            juce::File (path).deleteFile(); // a failure leaves the file; the note is still returned to rendering
    }

    {
        ScopedNoteLock held (model.noteStore.lock());
        if (auto* n = model.noteStore.findNoteForEdit (noteId))
        {
            n->editDetails().samplePath = {};
            n->bounced = false;
            n->editDetails().sampleOffsetSec = 0.0;
            n->editDetails().samplePlaybackRate = 1.0f;
            n->editDetails().sampleReferencePitch = -1;
            // Has to follow the resets above: the details can be dropped only once they hold
            // nothing but defaults.
            n->sharedDetails.dropIfDefault(); // a plain note again
        }
        markNoteLinkDataChanged (true);
    }
    // Runs after the note's path was emptied, so the list passed on no longer names the sample for
    // this note.
    hooks.purgeSamplesUnnamedBy (getNotes());
    if (! model.noteStore.suppressVocalNotify)
        hooks.vocalTrackChanged (trackId);
    appendDebugLog ("[Unbounce] Note " + juce::String (noteId) + " returned to vocal render");
    return true;
}

// Returns the number of notes moved, 0 for an empty set and -1 for an unknown track. Ids of notes
// that are not stored are passed over and not counted. The undo entry is saved only after both
// checks, so a call that is turned away leaves no step.
int NotesAndLinks::moveNotesToTrack (const std::set<int>& noteIds, int trackId)
{
    if (noteIds.empty())
        return 0;
    const bool known = std::any_of (model.tracks.begin(), model.tracks.end(),
                                    [trackId] (const Sonvale::Track& t) { return t.id == trackId; });
    if (! known)
        return -1;
    hooks.saveUndoState ("Move Notes to Track");
    int moved = 0;
    {
        ScopedNoteLock held (model.noteStore.lock());
        for (int id : noteIds)
            if (auto* n = model.noteStore.findNoteForEdit (id))
            {
                n->trackId = trackId;
                ++moved;
            }
    }
    markNoteLinkDataChanged (true);
    return moved;
}

// Moves the stored notes from the old groove to the new one and returns how many changed. Notes in
// clips are not touched, and without a change no notice is sent.
int NotesAndLinks::regrooveStoredNotes (const Sonvale::editing::GrooveGrid& oldGrid,
                                        const Sonvale::editing::GrooveGrid& newGrid)
{
    constexpr float epsilon = 1.0e-4f;
    int changed = 0;
    {
        ScopedNoteLock held (model.noteStore.lock());
        const auto notes = model.noteStore.notes();
        for (std::size_t i = 0; i < notes.size(); ++i)
        {
            const auto& n = notes[i];
            // A copy of the old placement, so that the comparisons do not depend on the note once
            // it is written.
            const Sonvale::editing::GroovePlacement was { n.startBeat, n.hasSwingBase, n.swingBaseStartBeat };
            const auto next = Sonvale::editing::regroovedPlacement (was, oldGrid, newGrid);
            // A move from 1.0 to 1.00005 lies below the limit of 0.0001 and counts as rounding.
            // Such a note is never opened for writing, so it does not count as changed.
            const bool startMoves = std::abs (next.startBeat - was.startBeat) > epsilon;
            const bool baseChanges = next.hasSwingBase != was.hasSwingBase
                                     || (next.hasSwingBase && std::abs (next.swingBaseStartBeat - was.swingBaseStartBeat) > epsilon);
            if (! startMoves && ! baseChanges)
                continue;
            auto& note = model.noteStore.noteForEdit (i);
            if (startMoves)
                note.startBeat = next.startBeat;
            if (baseChanges)
            {
                note.hasSwingBase = next.hasSwingBase;
                // A note that loses its swing base gets 0 here, so no old beat stays behind the
                // cleared flag.
                note.swingBaseStartBeat = next.hasSwingBase ? next.swingBaseStartBeat : 0.0f;
            }
            ++changed;
        }
    }
    if (changed > 0)
        markNoteLinkDataChanged (true);
    return changed;
}

// ---------------------------------------------------------------- EDO grid

void NotesAndLinks::snapNoteToActiveGrid (int noteId)
{
    const int steps = getEdoStepsPerOctave();
    // With twelve steps the edit is not even tried. A note that hangs from a master is left alone,
    // and the notice goes out only if a note was edited.
    if (steps != 12 && editUnlinkedStoredNote (model.noteStore, model.linkStore, noteId, [&] (Sonvale::Note& note) { Sonvale::editing::applyEdoGridSnapToNote (note, steps); }))
        markNoteLinkDataChanged (true);
}

// The same conditions as for snapNoteToActiveGrid: a grid other than twelve steps and a stored
// note without a master. Otherwise the call does nothing and reports nothing.
void NotesAndLinks::setNoteToEdoStep (int noteId, int step)
{
    const int steps = getEdoStepsPerOctave();
    if (steps != 12 && editUnlinkedStoredNote (model.noteStore, model.linkStore, noteId, [&] (Sonvale::Note& note) { Sonvale::editing::setNoteToEdoStepValue (note, step, steps); }))
        markNoteLinkDataChanged (true);
}

void NotesAndLinks::setNoteEdoMicroCents (int noteId, float microCents)
{
    const int steps = getEdoStepsPerOctave();
    if (steps != 12 && editUnlinkedStoredNote (model.noteStore, model.linkStore, noteId, [&] (Sonvale::Note& note) { Sonvale::editing::setNoteEdoMicroCentsValue (note, microCents, steps); }))
        markNoteLinkDataChanged (true);
}

// Read by addNote alone in this class's adders here; the others take their length from the caller.
void NotesAndLinks::setLastNoteLength (float beats) noexcept { model.noteStore.lastNoteLength = beats; }
