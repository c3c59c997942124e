// The roll's commands that remove or combine notes of the selection: delete
// (clip-pass notes by their timeline address, free notes by id), tiny notes,
// merge, join and sample consolidation. Message thread.

#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/PianoRollDeleteMerge.h"
#include "pianoroll/PianoRollUndo.h"

#include "model/PitchBend.h"
#include "processor/FileExchange.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/VocalTracks.h"

#include <algorithm>
#include <cmath>

namespace pianoroll
{
std::vector<int> tinyNoteIds (const std::vector<Sonvale::Note>& notes)
{
    std::vector<int> ids;
    for (const auto& n : notes)
        if (n.lengthBeats < tinyNoteLength)
            ids.push_back (n.id);
    return ids;
}

// Notes without lyrics are left out before joining, so "la", "" and "lo" give "la lo" with a
// single space and not two.
juce::String joinedLyrics (const std::vector<Sonvale::Note>& notesByStart)
{
    juce::StringArray words;
    for (const auto& n : notesByStart)
        if (n.details().lyrics.isNotEmpty())
            words.add (n.details().lyrics);
    return words.joinIntoString (" ");
}

// Decides the result without touching stored notes: the list is taken by value because it is
// sorted here, and the caller applies the returned plan. Both kinds share the survivor, the lyrics
// and the removed ids; they differ in how the length and the bend are found.
std::optional<CombinedNote> planCombinedNote (std::vector<Sonvale::Note> notes, CombineKind kind)
{
    if (notes.size() < 2)
        return std::nullopt;
    // The front note after this sort becomes the survivor, and the order also sets the sequence of
    // lyrics and removed ids. A stable sort keeps the choice predictable when two notes start
    // together.
    std::stable_sort (notes.begin(), notes.end(),
                      [] (const Sonvale::Note& a, const Sonvale::Note& b) { return a.startBeat < b.startBeat; });
    const auto& first = notes.front();
    // Comparing each note with the first is enough to prove that they all agree. Pitch counts only
    // for a merge, since a join exists to connect different pitches.
    for (const auto& n : notes)
        if (n.trackId != first.trackId || (kind == CombineKind::merge && n.midiNote != first.midiNote))
            return std::nullopt;

    CombinedNote combined;
    combined.survivorId = first.id;
    combined.trackId = first.trackId;
    combined.lyrics = joinedLyrics (notes);
    for (size_t i = 1; i < notes.size(); ++i)
        combined.removedIds.push_back (notes[i].id);
    if (kind == CombineKind::merge)
    {
        // Gaps between the notes are absorbed: the span runs to the latest end.
        float end = first.startBeat + first.lengthBeats;
        // The last note to start need not be the last to end. With notes over beats 0 to 4 and 1
        // to 2 the end stays 4, where taking the last note's end would cut the result to 2.
        for (const auto& n : notes)
            end = std::max (end, n.startBeat + n.lengthBeats);
        combined.lengthBeats = end - first.startBeat;
    }
    else
    {
        float joined = 0.0f;
        // The curve builder also reports the joined length through its second argument, so the
        // length below can be read only after this call. It relies on the notes being in start
        // order.
        combined.bendPoints = Sonvale::buildJoinBendCurve (notes, joined);
        combined.lengthBeats = joined;
        combined.replacesBend = true;
    }
    return combined;
}

// Applies a plan to the stored survivor; the notes in removedIds are not deleted here, that is the
// caller's part. A merge leaves the survivor's own bend points as they were.
bool writeCombinedNote (NoteEdit& edit, const CombinedNote& combined)
{
    auto& notes = edit.notes();
    {
        auto writes = edit.write();
        auto* n = writes.note (combined.survivorId);
        if (n == nullptr)
            return false;
        n->lengthBeats = combined.lengthBeats;
        n->editDetails().lyrics = combined.lyrics;
        // The stored phonemes and their durations belonged to the survivor's former lyrics and
        // length, so both are emptied along with the change.
        n->editDetails().phonemes = {};
        n->editDetails().phonemeDurations.clear();
        if (combined.replacesBend)
            n->pitchBendPoints = combined.bendPoints;
    }
    // The deletions before this write advanced the generation already; a
    // render copy built since then would otherwise keep the old length.
    notes.markNoteLinkDataChanged (true);
    return true;
}

// Continues the undo step already taken instead of beginning another, so the deletions and this
// write are undone together.
bool writeCombinedNote (NotesAndLinks& notes, const CombinedNote& combined)
{
    auto edit = notes.continueLastStep();
    return writeCombinedNote (edit, combined);
}
} // namespace pianoroll

namespace
{
using Address = Sonvale::TimelineNoteAddress;

// A timeline note matches an address when it is that note (id and track) in
// the same place (kind, clip, clip note and pass).
bool matchesAddress (const Sonvale::Note& note, const Address& address)
{
    if (note.id != address.noteId || note.trackId != address.trackId)
        return false;
    const auto own = PianoRollComponent::makeTimelineNoteAddress (note);
    return own && own->kind == address.kind && own->clipId == address.clipId && own->clipNoteId == address.clipNoteId
        && own->repeatIndex == address.repeatIndex;
}

// Merge and join: the selected stored notes combined into the earliest one,
// as one undo step; a selection that does not qualify changes nothing.
void combineSelectedNotes (PianoRollComponent& roll, pianoroll::CombineKind kind, const juce::String& name)
{
    // Either way of selecting may hold the two notes needed, so the command gives up early only
    // when both the ids and the addresses number fewer than two.
    if (roll.selectedNoteIds.size() < 2 && roll.selectedTimelineAddresses.size() < 2)
        return;
    if (! roll.prepareAddressSelectedClipRepeatsForSelectedNoteMutation (name))
        return;
    auto& p = *roll.getEditProcessor();
    auto& notes = p.getNotesAndLinks();
    std::optional<pianoroll::CombinedNote> plan;
    // The ids are counted again because the first test also lets through two addresses with fewer
    // than two ids. In that case no plan is made.
    if (roll.selectedNoteIds.size() >= 2)
    {
        std::vector<Sonvale::Note> copies;
        // An id without a stored note yields no copy and is skipped, so the plan may receive fewer
        // notes than were selected and refuse them.
        for (const int id : roll.selectedNoteIds)
            if (auto n = notes.copyStoredNote (id))
                copies.push_back (std::move (*n));
        plan = pianoroll::planCombinedNote (std::move (copies), kind);
    }
    // The preparation above has already run, so the projection is committed even though nothing is
    // combined.
    if (! plan)
    {
        roll.commitEditableClipProjectionIfNeeded();
        return;
    }
    // The edit begins only once a plan exists, so a selection that does not qualify leaves no undo
    // step behind. It has to begin before the deletions for them to be part of it.
    auto edit = PianoRollUndo (p).beginEdit ({});
    for (const int id : plan->removedIds)
        notes.deleteNoteById (id);
    pianoroll::writeCombinedNote (edit, *plan);
    p.getVocalTracks().notifyVocalTrackChanged (plan->trackId);

    // The other selected ids were just deleted, so the selection shrinks to the survivor, and the
    // addresses, which may point at removed notes, are dropped.
    roll.selectedNoteIds = { plan->survivorId };
    roll.selectedTimelineAddresses.clear();
    roll.invalidateRelationshipCache();
    roll.commitEditableClipProjectionIfNeeded();
    roll.repaint();
}
} // namespace

// Works in two passes. Clip notes with a selected address are deleted by that address first, and
// the ids not dealt with there are then deleted one at a time, by timeline address where available
// and otherwise by id.
void PianoRollComponent::deleteSelectedNotes()
{
    auto& notes = getEditProcessor()->getNotesAndLinks();
    std::set<int> deleted;
    if (! selectedTimelineAddresses.empty())
    {
        // The start beat is kept next to the address because it still helps to find the note when
        // the address itself no longer fits.
        struct TimelineDeleteTarget
        {
            Address address;
            float startBeat = 0.0f;
        };
        std::vector<TimelineDeleteTarget> targets;
        {
            const auto timeline = notes.getTimelineNotesShared();
            for (const auto& [key, address] : selectedTimelineAddresses)
            {
                // An address whose note id is no longer selected is stale and must not cause a
                // deletion.
                if (selectedNoteIds.count (address.noteId) == 0)
                    continue;
                TimelineDeleteTarget target { address, 0.0f };
                for (const auto& n : *timeline)
                    if (matchesAddress (n, address))
                    {
                        target.startBeat = n.startBeat;
                        break;
                    }
                targets.push_back (target);
            }
        }
        // All targets were collected before the first deletion, since each deletion may change the
        // timeline that the start beats are read from.
        for (const auto& target : targets)
        {
            if (target.address.kind != Address::kindClipNote)
                continue;
            bool gone = notes.deleteTimelineNoteByAddress (target.address);
            if (! gone)
            {
                // An earlier delete may have re-projected the clip: the same
                // note found again by track, id and start.
                std::optional<Address> again;
                {
                    const auto timeline = getEditProcessor()->getNotesAndLinks().getTimelineNotesShared();
                    // The tolerance absorbs small float differences: a note recorded at beat 4.0
                    // is still found at 4.0004, but not at 4.001. Requiring a clip id of zero or
                    // more keeps free notes out of the match.
                    for (const auto& n : *timeline)
                        if (n.trackId == target.address.trackId && n.id == target.address.noteId && n.fromClipId >= 0
                            && std::abs (n.startBeat - target.startBeat) <= 0.0005f)
                        {
                            again = makeTimelineNoteAddress (n);
                            break;
                        }
                }
                if (again)
                    gone = notes.deleteTimelineNoteByAddress (*again);
            }
            // Only successful deletions are recorded, so a note that could not be removed by
            // address gets another try in the second pass.
            if (gone)
                deleted.insert (target.address.noteId);
        }
    }
    // The loop walks a copy, so a change to the selection during a deletion cannot invalidate the
    // iteration.
    for (const int id : std::set<int> (selectedNoteIds))
        if (deleted.count (id) == 0 && ! deleteTimelineAddressForNoteIfAvailable (id))
            notes.deleteNoteById (id);

    selectedNoteIds.clear();
    selectedTimelineAddresses.clear();
    invalidateRelationshipCache();
    repaint();
}

void PianoRollComponent::deleteTinyNotes()
{
    auto& notes = getEditProcessor()->getNotesAndLinks();
    // getNotes copies under the note lock; the deletes take it themselves.
    const auto tiny = pianoroll::tinyNoteIds (notes.getNotes());
    for (const int id : tiny)
    {
        // The id leaves the selection together with the note, so later commands on the selection
        // do not meet an id that is gone.
        notes.deleteNoteById (id);
        selectedNoteIds.erase (id);
    }
    if (! tiny.empty())
    {
        invalidateRelationshipCache();
        repaint();
    }
}

void PianoRollComponent::mergeSelectedNotes()
{
    combineSelectedNotes (*this, pianoroll::CombineKind::merge, "Merge Notes");
}

void PianoRollComponent::joinSelectedNotes()
{
    combineSelectedNotes (*this, pianoroll::CombineKind::join, "Join Notes");
}

// Consolidates note by note and counts the successes. Notes without a sample path are passed over,
// and an empty path returned by the consolidation is not counted, so three selected notes of which
// one has no sample can give at most two.
void PianoRollComponent::consolidateSelectedSamples()
{
    if (selectedNoteIds.empty() && selectedTimelineAddresses.empty())
        return;
    if (! prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("Consolidate Sample"))
        return;
    auto& p = *getEditProcessor();
    int consolidated = 0;
    // A copy of the ids is walked, so the loop does not depend on the selection staying unchanged
    // while samples are consolidated.
    for (const int id : std::set<int> (selectedNoteIds))
    {
        const auto n = p.getNotesAndLinks().copyStoredNote (id);
        if (n && n->details().samplePath.isNotEmpty() && p.getFileExchange().consolidateNoteSample (id).isNotEmpty())
            ++consolidated;
    }
    if (consolidated > 0)
    {
        logLine ("[UI] Consolidated " + juce::String (consolidated) + " sample(s)");
        repaint();
    }
    commitEditableClipProjectionIfNeeded();
}
