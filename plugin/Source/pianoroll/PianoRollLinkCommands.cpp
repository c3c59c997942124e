// The link commands on the selection: link to a chosen master, auto link,
// chain masters, untangle, deleting the selection's links, and the link ends
// that a note of a repeated clip shares with its clip note. The ratio steps
// are pure (HarmonicLinkSteps); here the notes are gathered and the links
// made through the processor. Message thread.

#include "pianoroll/HarmonicLinkSteps.h"
#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/PianoRollUndo.h"

#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "processor/HarmonyTools.h"
#include "processor/NotesAndLinks.h"
#include "pianoroll/PianoRollNoteEdits.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace ls = pianoroll::linksteps;

namespace
{
// Ids and addresses are counted separately, so one of each is not enough. It is a cheap test made
// before the selection is prepared, and the commands count `selectedNoteIds` again afterwards.
bool selectionHasTwo (const PianoRollComponent& roll)
{
    return roll.selectedNoteIds.size() > 1 || roll.selectedTimelineAddresses.size() > 1;
}

// Ids of the links the store holds between the given notes, read under the note lock.
template <typename Pick>
std::vector<int> linkIdsWhere (const RollNotes& notes, const std::set<int>& ends, Pick pick)
{
    std::vector<size_t> positions;
    const auto reads = notes.read();
    const auto& store = reads.links();
    for (const int id : ends)
    {
        for (const auto p : store.linksWithSlave (id))
            positions.push_back (p);
        for (const auto p : store.linksWithMaster (id))
            positions.push_back (p);
    }
    // A link with both ends in `ends` is found twice, once through its slave and once through its
    // master. Positions 4, 7, 4 become 4, 7, so a caller gets each id once and in the store's
    // order.
    std::sort (positions.begin(), positions.end());
    positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
    // Ids, not positions, go back: the read ends with this function, and callers delete links
    // while walking the result, which could shift positions.
    std::vector<int> ids;
    for (const auto p : positions)
        if (const auto& link = store.links()[p]; pick (link))
            ids.push_back (link.id);
    return ids;
}
} // namespace

// The frequency a link ratio is computed from. The note's actual frequency comes first; if that is
// zero, negative, NaN or infinite, the equal-tempered pitch of the stored key stands in. An empty
// result tells the caller to leave the note out.
std::optional<float> PianoRollComponent::linkCommandFrequency (int noteId) const
{
    const RollNotes notes (*getEditProcessor());
    if (const float f = notes.getActualNoteFrequency (noteId, 0); f > 0.0f && std::isfinite (f))
        return f;
    if (const auto stored = notes.copyStoredNote (noteId))
        if (const float f = ls::twelveTetHz (stored->midiNote); f > 0.0f)
            return f;
    return std::nullopt;
}

// Reads the search settings anew on each call. Loops over several notes read them once and call
// linkNoteToMasterWith directly.
void PianoRollComponent::linkNoteToMaster (int slaveId, int masterId, float slaveFreq, float masterFreq)
{
    linkNoteToMasterWith (RollNotes (*getEditProcessor()).getRatioSearchSettings(), slaveId, masterId,
                          slaveFreq, masterFreq);
}

// Makes the slave's link to this master its sole incoming one: links in which it is the slave are
// deleted first, while links in which it is the master stay. It opens no undo step itself; the
// commands below begin one before they call it.
void PianoRollComponent::linkNoteToMasterWith (const Sonvale::harmony::RatioSearchSettings& settings, int slaveId,
                                               int masterId, float slaveFreq, float masterFreq)
{
    const RollNotes notes (*getEditProcessor());
    std::vector<int> earlier;
    {
        // The ids are copied inside this block so that the read has ended before the deletions
        // start to change the store.
        const auto reads = notes.read();
        const auto& store = reads.links();
        for (const auto p : store.linksWithSlave (slaveId))
            earlier.push_back (store.links()[p].id);
    }
    for (const int id : earlier)
        pianoroll::deleteLinkById (*getEditProcessor(), id);
    // The ratio comes from the frequencies handed in, not from a new read, so a caller can fix the
    // pitches before a series of edits changes them.
    const auto ratio = ls::chooseLinkRatio (settings, slaveFreq, masterFreq);
    pianoroll::createLinkWithRatio (*getEditProcessor(), slaveId, masterId, ratio.num, ratio.den, true, true);
}

void PianoRollComponent::autoLinkSelectedNotes()
{
    auto& p = *getEditProcessor();
    ++p.getHarmonyTools().autoLinkCount;
    if (! selectionHasTwo (*this) || ! prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("Auto Link"))
        return;
    // Preparing the selection can change `selectedNoteIds`, so the count is taken again. From here
    // on, each way out commits the clip projection that the preparation may have opened.
    if (selectedNoteIds.size() < 2)
    {
        commitEditableClipProjectionIfNeeded();
        return;
    }
    auto edit = PianoRollUndo (p).beginEdit ("Auto link");

    // All frequencies are gathered before the first link is made, so the steps rest on the pitches
    // as they were at the start. A note without a usable frequency takes no part.
    std::vector<ls::PitchedNote> pitched;
    for (const int id : selectedNoteIds)
        if (const auto f = linkCommandFrequency (id))
            pitched.push_back ({ id, *f });
    const auto settings = RollNotes (p).getRatioSearchSettings();
    for (const auto& step : ls::autoLinkSteps (std::move (pitched), p.getProjectSession().isLinkModeChained()))
        linkNoteToMasterWith (settings, step.slaveId, step.masterId, step.slaveHz, step.masterHz);

    invalidateRelationshipCache();
    commitEditableClipProjectionIfNeeded();
    repaint();
}

// Makes the chosen note the master of the other selected notes, in this order: find the master
// again after the preparation, move links that cross the selection's border onto it, drop its own
// links to selected masters, then link the rest. The order matters because each link edit can
// change pitches and the link list.
void PianoRollComponent::linkSelectedToMaster (int masterId)
{
    auto& p = *getEditProcessor();
    const RollNotes notes (p);
    ++p.getHarmonyTools().autoLinkCount;
    ++p.getHarmonyTools().linkToMasterCount;
    if (! selectionHasTwo (*this))
        return;

    // Where the master sits, before its clip pass may be split off under new ids.
    std::optional<Sonvale::TimelineNoteAddress> masterAddress;
    // The note last hit wins over the selection's address for the same id. The timeline note found
    // through the address is tried first, the stored note second, and both are copies that outlast
    // the preparation below.
    if (lastHitTimelineAddress && lastHitTimelineAddress->noteId == masterId)
        masterAddress = lastHitTimelineAddress;
    else
        masterAddress = getSelectedTimelineAddressForNoteId (masterId);
    std::optional<Sonvale::Note> masterNote;
    if (masterAddress)
        masterNote = notes.findTimelineNoteById (masterAddress->noteId);
    if (! masterNote)
        masterNote = notes.copyStoredNote (masterId);

    if (! prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("Auto Link"))
        return;
    // Used for the exits after the preparation, so that the projection is committed even when no
    // link is made.
    const auto stop = [this] { commitEditableClipProjectionIfNeeded(); };
    if (selectedNoteIds.size() < 2)
        return stop();

    int master = masterId;
    // The preparation may have replaced the master's id. If it is no longer selected, a selected
    // note takes its place, chosen by closeness to the key and start beat remembered above.
    if (selectedNoteIds.count (master) == 0)
    {
        if (! masterNote)
            return stop();
        std::vector<ls::MasterCandidate> candidates;
        for (const int id : selectedNoteIds)
            if (const auto stored = notes.copyStoredNote (id))
                candidates.push_back ({ id, stored->midiNote, stored->startBeat });
        master = ls::nearestMasterStandIn (candidates, masterNote->midiNote, masterNote->startBeat);
        if (selectedNoteIds.count (master) == 0)
            return stop();
    }

    auto edit = PianoRollUndo (p).beginEdit ("Link to master");
    const auto masterFreq = linkCommandFrequency (master);
    if (! masterFreq)
        return stop();

    // The crossing links, in list order, found through the selected notes' index entries.
    std::vector<Sonvale::HarmonicLink> touching;
    {
        // The links are copied out, because the deletions below would make positions or references
        // into the store stale. Sorting and removing repeats keeps a link between two selected
        // notes from being listed twice.
        std::vector<size_t> positions;
        const auto reads = notes.read();
        const auto& store = reads.links();
        for (const int id : selectedNoteIds)
        {
            for (const auto at : store.linksWithSlave (id))
                positions.push_back (at);
            for (const auto at : store.linksWithMaster (id))
                positions.push_back (at);
        }
        std::sort (positions.begin(), positions.end());
        positions.erase (std::unique (positions.begin(), positions.end()), positions.end());
        for (const auto at : positions)
            touching.push_back (store.links()[at]);
    }
    const auto migrations = ls::crossingMigrations (touching, selectedNoteIds, master);

    // Every pitch as it sounds now, read once: each link edit below re-solves.
    std::map<int, std::optional<float>> heard;
    // The master's frequency is reused rather than read again, so the same value serves each
    // ratio. Notes outside the selection are added next, and an id already present keeps its first
    // reading.
    for (const int id : selectedNoteIds)
        heard[id] = id == master ? masterFreq : linkCommandFrequency (id);
    for (const auto& m : migrations)
        if (heard.count (m.outsideId) == 0)
            heard[m.outsideId] = linkCommandFrequency (m.outsideId);

    const auto settings = notes.getRatioSearchSettings();
    for (const auto& m : migrations)
    {
        const int outside = m.outsideId;
        // Removes the outside note's links to selected notes other than the master, which the link
        // made below replaces. Links from it to other unselected notes stay.
        for (const int id : linkIdsWhere (notes, { outside }, [&] (const Sonvale::HarmonicLink& l) {
                 const int other = l.slaveNoteId == outside ? l.masterNoteId : l.slaveNoteId;
                 return other != master && selectedNoteIds.count (other) != 0;
             }))
            pianoroll::deleteLinkById (*getEditProcessor(), id);
        const auto f = heard[outside];
        if (! f)
            continue;
        // The direction is kept: an outside slave becomes a slave of the master, and an outside
        // master becomes the master's own master.
        if (m.outsideIsSlave)
            linkNoteToMasterWith (settings, outside, master, *f, *masterFreq);
        else
            linkNoteToMasterWith (settings, master, outside, *masterFreq, *f);
    }

    // If the master is itself a slave of a selected note, that link has to go first. With master 5
    // a slave of note 8, the loop below would otherwise make 8 a slave of 5 and close a circle.
    for (const int id : linkIdsWhere (notes, { master }, [&] (const Sonvale::HarmonicLink& l) {
             return l.slaveNoteId == master && selectedNoteIds.count (l.masterNoteId) != 0;
         }))
        pianoroll::deleteLinkById (*getEditProcessor(), id);

    // Links that a selected note had to other masters disappear here, since linkNoteToMasterWith
    // clears them before it makes the new one.
    for (const int id : selectedNoteIds)
        if (id != master)
            if (const auto f = heard[id])
                linkNoteToMasterWith (settings, id, master, *f, *masterFreq);

    invalidateRelationshipCache();
    stop();
    repaint();
}

// Joins separate link trees by linking their roots to each other, leaving the links inside each
// tree as they are.
void PianoRollComponent::chainMastersSelectedNotes()
{
    auto& p = *getEditProcessor();
    const RollNotes notes (p);
    if (! selectionHasTwo (*this) || ! prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("Chain Masters"))
        return;
    if (selectedNoteIds.size() < 2)
        return commitEditableClipProjectionIfNeeded();
    auto edit = PianoRollUndo (p).beginEdit ("Chain masters");

    std::vector<ls::TimedNote> roots;
    {
        const auto reads = notes.read();
        const auto& store = reads.links();
        // A root is a master of something and a slave of nothing. In a chain where 1 is the master
        // of 2 and 2 the master of 3, only 1 counts; a note without links is left out. The pitch
        // used is that of the stored key, not the actual frequency.
        for (const int id : selectedNoteIds)
            if (! store.linksWithMaster (id).empty() && store.linksWithSlave (id).empty())
                if (const auto* n = reads.find (id))
                    roots.push_back ({ id, n->startBeat, ls::twelveTetHz (n->midiNote) });
    }
    const auto steps = ls::chainRootSteps (std::move (roots));
    if (steps.empty())
        return commitEditableClipProjectionIfNeeded();
    const auto settings = notes.getRatioSearchSettings();
    for (const auto& step : steps)
        linkNoteToMasterWith (settings, step.slaveId, step.masterId, step.slaveHz, step.masterHz);

    invalidateRelationshipCache();
    commitEditableClipProjectionIfNeeded();
    repaint();
}

// Takes the octave transposition off one link by moving the slave to the key that its master's key
// and the two harmonics give. It returns false and changes nothing if the link or a note is
// missing, the transposition is already zero, or no key results.
bool PianoRollComponent::untangleStoredLink (NoteEdit::Writes& writes, int linkId)
{
    // The checks go through const access, and writable access to the note is asked for once a
    // target key is known.
    const auto* link = std::as_const (writes.links()).findLinkById (linkId);
    if (link == nullptr || link->octaveTranspose == 0)
        return false;
    const auto* master = writes.find (link->masterNoteId);
    const auto* slaveNote = writes.find (link->slaveNoteId);
    if (master == nullptr || slaveNote == nullptr)
        return false;
    const auto target = ls::untangledSlaveKey (master->midiNote, link->slaveHarmonic, link->masterHarmonic);
    if (! target)
        return false;
    auto* slave = writes.note (link->slaveNoteId);
    if (slave == nullptr)
        return false;
    // This has to come before the key is overwritten, because the new playback rate is derived
    // from the old key and the target. It concerns bounced notes with a sample whose key really
    // changes.
    if (slave->bounced && slave->details().samplePath.isNotEmpty() && *target != slave->midiNote)
        slave->editDetails().samplePlaybackRate = ls::transposedPlaybackRate (slave->details().samplePlaybackRate, slave->midiNote, *target);
    slave->midiNote = *target;
    // With the transposition at zero, a second call for the same link stops at the first check.
    // The lookup above has already shown that the link exists.
    writes.link (linkId)->octaveTranspose = 0;
    return true;
}

void PianoRollComponent::untangleLink (int linkId)
{
    const RollNotes notes (*getEditProcessor());
    // Into the step the caller took.
    auto edit = getEditProcessor()->getNotesAndLinks().continueLastStep();
    {
        // The block ends the write before the change is announced below.
        auto writes = edit.write();
        untangleStoredLink (writes, linkId);
    }
    notes.markNoteLinkDataChanged (true);
}

void PianoRollComponent::untangleSelectedNotes()
{
    auto& p = *getEditProcessor();
    const RollNotes notes (p);
    if (selectedNoteIds.empty() && selectedTimelineAddresses.empty())
        return;
    if (! prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("Untangle"))
        return;
    if (selectedNoteIds.empty())
        return commitEditableClipProjectionIfNeeded();
    auto edit = PianoRollUndo (p).beginEdit ("Untangle");
    {
        auto writes = edit.write();
        const auto& store = writes.links();
        std::vector<size_t> positions;
        for (const int id : selectedNoteIds)
            for (const auto at : store.linksWithSlave (id))
                positions.push_back (at);
        // Follows the store's order, not that of the ids. It matters where a note is both slave
        // and master, since each target is computed from the master's key at that moment. Repeats
        // need no removal, because a link is gathered through its slave end alone.
        std::sort (positions.begin(), positions.end());
        std::vector<int> ids;
        for (const auto at : positions)
            ids.push_back (store.links()[at].id);
        for (const int id : ids)
            untangleStoredLink (writes, id);
    }
    notes.markNoteLinkDataChanged (true);
    invalidateRelationshipCache();
    commitEditableClipProjectionIfNeeded();
    repaint();
}

// --- link ends of repeated clips ---

std::set<int> PianoRollComponent::harmonicEndpointAliasesForNoteId (int noteId) const
{
    return getEditProcessor()->getNotesAndLinks().linkEndAliases (noteId);
}

// Replaces two ids of repeated notes by those of their source notes, if both come from the same
// pass of the same clip. Ids 900 and 901, both from clip 5 in pass 2 with sources 12 and 14,
// become 12 and 14. Otherwise it returns false and both ids stay untouched, so the pair is never
// half converted.
bool PianoRollComponent::canonicalizeSameClipRepeatLinkEndpoints (int& slaveId, int& masterId) const
{
    const auto slave = findTimelineNoteCopyById (slaveId);
    const auto master = slave ? findTimelineNoteCopyById (masterId) : std::nullopt;
    if (! slave || ! master || slave->fromClipId < 0 || slave->fromClipId != master->fromClipId
        || slave->fromClipRepeatIndex != master->fromClipRepeatIndex || slave->sourceNoteId < 0
        || master->sourceNoteId < 0)
        return false;
    slaveId = slave->sourceNoteId;
    masterId = master->sourceNoteId;
    return true;
}

bool PianoRollComponent::hasIncomingHarmonicLink (int noteId) const
{
    return getEditProcessor()->getNotesAndLinks().hasIncomingLink (noteId);
}

int PianoRollComponent::copyHarmonicLinkToNewPair (const Sonvale::HarmonicLink& link, int newSlaveId, int newMasterId)
{
    return getEditProcessor()->getNotesAndLinks().copyLinkToPair (link, newSlaveId, newMasterId);
}

// Unlike the other commands on the selection, this one does not prepare clip repeats. It widens
// the set of link ends instead, by the aliases of the selected ids and by the addresses, and
// deletes each link that touches one of them, whichever end it is.
void PianoRollComponent::deleteLinksForSelectedNotes()
{
    if (selectedNoteIds.empty() && selectedTimelineAddresses.empty())
        return;
    std::set<int> ends;
    for (const int id : selectedNoteIds)
    {
        const auto aliases = harmonicEndpointAliasesForNoteId (id);
        ends.insert (aliases.begin(), aliases.end());
    }
    for (const auto& [key, a] : selectedTimelineAddresses)
    {
        ends.insert (a.noteId);
        // An address of a clip note adds its clip note id as well, since a link may be stored
        // under either id.
        if (a.kind == Sonvale::TimelineNoteAddress::kindClipNote && a.clipNoteId >= 0)
            ends.insert (a.clipNoteId);
    }
    if (ends.empty())
        return;
    auto& p = *getEditProcessor();
    const RollNotes notes (p);
    auto edit = PianoRollUndo (p).beginEdit ("Delete links");
    for (const int id : linkIdsWhere (notes, ends, [] (const Sonvale::HarmonicLink&) { return true; }))
        pianoroll::deleteLinkById (*getEditProcessor(), id);
    invalidateRelationshipCache();
    repaint();
}
