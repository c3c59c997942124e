/*
 * Every selection change here updates selectedTimelineAddresses and selectedNoteIds together, so
 * an address never stands without its id. The reverse can happen: an id may be selected with no
 * address, and the readers then fall back to the id alone or scan the timeline for it. Addresses
 * are built from notes by makeTimelineNoteAddress, stored under keyOf, and added or erased by a
 * pair of methods that the box selection also goes through. lastHitTimelineAddress, the note last
 * hit, settles which repeat is meant when several share one id.
 */
#include "pianoroll/PianoRollComponent.h"

#include "harmony/ResolvedNoteGeometry.h"
#include "pianoroll/PianoRollNoteEdits.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "processor/TunedOutput.h"

// The selection twice over: note ids, which every edit command reads, and
// timeline addresses, which tell which repeat of a clip note is meant (the
// repeats of one clip note may share an id). Every address's note id is kept
// in selectedNoteIds. Lookups go to the edit processor, so a hit on a remote
// instance's note never names a note of this one.

bool PianoRollComponent::forgetNotes (const std::set<int>& gone)
{
    // Becomes true when at least one reference to a gone note was dropped, so the caller learns
    // whether its ids touched the roll's state at all.
    bool held = false;
    const auto drop = [&gone, &held] (std::set<int>& ids) {
        for (auto it = ids.begin(); it != ids.end();)
            if (gone.count (*it) > 0)
            {
                // The erased iterator is dead, so the loop goes on from the one erase returns and
                // advances by itself only when nothing was erased.
                it = ids.erase (it);
                held = true;
            }
            else
                ++it;
    };
    drop (selectedNoteIds);
    drop (boxBaseSelectedNoteIds);
    drop (previewMarkedNoteIds);
    // The addresses must go along with the ids: one left behind would bring the gone id back at
    // the next rebuildLegacySelectionFromTimelineAddresses.
    for (auto it = selectedTimelineAddresses.begin(); it != selectedTimelineAddresses.end();)
        if (gone.count (it->second.noteId) > 0)
        {
            it = selectedTimelineAddresses.erase (it);
            held = true;
        }
        else
            ++it;
    if (gone.count (hoveredPhonemeNoteId) > 0)
    {
        hoveredPhonemeNoteId = hoveredPhonemeBoundaryIndex = -1;
        held = true;
    }
    return held;
}

std::optional<Sonvale::TimelineNoteAddress> PianoRollComponent::makeTimelineNoteAddress (const Sonvale::Note& note)
{
    Sonvale::TimelineNoteAddress a;
    a.noteId = note.id;
    a.trackId = note.trackId;
    // A clip id of 0 or more marks a note that a clip put on the timeline. It gets an address even
    // when its own id is negative, because clip, source note and repeat identify it.
    if (note.fromClipId >= 0)
    {
        a.kind = Sonvale::TimelineNoteAddress::kindClipNote;
        a.clipId = note.fromClipId;
        // Without a source note the note's own id stands in, and an unset repeat counts as the
        // first: id 12 from clip 4 with source -1 and repeat -1 becomes clip note 12, repeat 0.
        a.clipNoteId = note.sourceNoteId >= 0 ? note.sourceNoteId : note.id;
        a.repeatIndex = std::max (note.fromClipRepeatIndex, 0);
        return a;
    }
    // A note from no clip has only its id to be found by, so a negative id yields no address and
    // callers must test the result.
    if (note.id < 0)
        return std::nullopt;
    return a;
}

// The repeat index is part of the key, so two repeats of a clip note that share id 12 take two
// entries in the map instead of overwriting each other.
Sonvale::TimelineNoteAddressKey PianoRollComponent::keyOf (const Sonvale::TimelineNoteAddress& a) noexcept
{
    Sonvale::TimelineNoteAddressKey key;
    key.isClipNote = a.kind;
    key.noteId = a.noteId;
    key.trackId = a.trackId;
    key.clipId = a.clipId;
    key.clipNoteId = a.clipNoteId;
    key.repeatIndex = a.repeatIndex;
    return key;
}

bool PianoRollComponent::sameInstance (const Sonvale::TimelineNoteAddress& a,
                                       const Sonvale::TimelineNoteAddress& b) noexcept
{
    return a.kind == b.kind && a.trackId == b.trackId && a.clipId == b.clipId && a.clipNoteId == b.clipNoteId
        && a.repeatIndex == b.repeatIndex;
}

std::optional<Sonvale::Note> PianoRollComponent::findTimelineNoteCopyById (int id) const
{
    RollNotes notes (*getEditProcessor());
    // The stored note wins when the id is known to both lookups; the timeline is asked only for
    // ids the store lacks.
    if (auto stored = notes.copyStoredNote (id))
        return stored;
    return notes.findTimelineNoteById (id);
}

bool PianoRollComponent::isTimelineNoteSelected (const Sonvale::Note& note) const
{
    // The id is the cheap first gate. It decides alone for a note from no clip, or when no
    // addresses are held; otherwise the exact repeat must be selected. With repeats 0 and 1
    // sharing id 12 and only repeat 1 addressed, repeat 0 answers false here.
    if (selectedNoteIds.count (note.id) == 0)
        return false;
    if (note.fromClipId < 0 || selectedTimelineAddresses.empty())
        return true;
    return selectedTimelineAddresses.count (Sonvale::TimelineNoteAddressKey::fromNote (note)) != 0;
}

bool PianoRollComponent::isCurrentHitTimelineNoteSelected (int noteId) const
{
    if (lastHitTimelineAddress && lastHitTimelineAddress->noteId == noteId)
    {
        if (selectedTimelineAddresses.count (keyOf (*lastHitTimelineAddress)) != 0
            && selectedNoteIds.count (noteId) != 0)
            return true;
        // The repeat under the mouse is not selected though addresses exist, so the id must not
        // answer for it: it may be in the set only because of another repeat.
        if (lastHitTimelineAddress->kind == Sonvale::TimelineNoteAddress::kindClipNote
            && ! selectedTimelineAddresses.empty())
            return false;
    }
    return selectedNoteIds.count (noteId) != 0;
}

bool PianoRollComponent::selectedTimelineAddressesContainNoteId (int noteId) const
{
    return getSelectedTimelineAddressForNoteId (noteId).has_value();
}

std::optional<Sonvale::TimelineNoteAddress> PianoRollComponent::getSelectedTimelineAddressForNoteId (int noteId) const
{
    // With several selected repeats sharing the id, the first in key order is returned, which need
    // not be the one last hit.
    for (const auto& [key, address] : selectedTimelineAddresses)
        if (address.noteId == noteId)
            return address;
    return std::nullopt;
}

void PianoRollComponent::addTimelineSelectionAddress (const Sonvale::TimelineNoteAddress& address)
{
    selectedTimelineAddresses.insert_or_assign (keyOf (address), address);
    selectedNoteIds.insert (address.noteId);
}

bool PianoRollComponent::eraseTimelineSelectionAddress (const Sonvale::TimelineNoteAddress& address)
{
    // The address has to leave before the check below, which would otherwise find it and keep the
    // id for good.
    selectedTimelineAddresses.erase (keyOf (address));
    // Another selected repeat still needs the id. False therefore means the id was kept or was not
    // selected, not that the address was missing.
    if (selectedTimelineAddressesContainNoteId (address.noteId))
        return false;
    return selectedNoteIds.erase (address.noteId) != 0;
}

void PianoRollComponent::rebuildLegacySelectionFromTimelineAddresses()
{
    // Ids that were selected without an address are lost here.
    selectedNoteIds.clear();
    for (const auto& [key, address] : selectedTimelineAddresses)
        selectedNoteIds.insert (address.noteId);
}

void PianoRollComponent::clearSelection()
{
    selectedNoteIds.clear();
    selectedTimelineAddresses.clear();
    selectedLinkId = -1;
    isDraggingLinkLine = false;
    linkLineSourceNoteId = -1;
}

void PianoRollComponent::selectOnlyTimelineNote (int noteId)
{
    // Copied out before the map is cleared. The last hit is preferred to a selected address, so
    // that clicking repeat 2 selects repeat 2 and not an earlier one with the same id.
    std::optional<Sonvale::TimelineNoteAddress> kept;
    if (lastHitTimelineAddress && lastHitTimelineAddress->noteId == noteId)
        kept = lastHitTimelineAddress;
    else
        kept = getSelectedTimelineAddressForNoteId (noteId);
    selectedNoteIds = { noteId };
    selectedTimelineAddresses.clear();
    if (kept)
        selectedTimelineAddresses.emplace (keyOf (*kept), *kept);

    auto& P = *getEditProcessor();
    if (P.getTunedOutput().isChordCursorEnabled())
        if (const auto note = RollNotes (P).findTimelineNoteById (noteId))
            P.getTunedOutput().setChordCursorPosition (note->startBeat);
}

std::map<Sonvale::TimelineNoteAddressKey, Sonvale::TimelineNoteAddress>
    PianoRollComponent::captureSelectedTimelineAddresses() const
{
    std::map<Sonvale::TimelineNoteAddressKey, Sonvale::TimelineNoteAddress> captured;
    for (const auto& [key, address] : selectedTimelineAddresses)
        if (selectedNoteIds.count (address.noteId) != 0)
            captured.emplace (key, address);
    // Ids are selected but none has an address, so the timeline supplies them. Each repeat that
    // shares a selected id is then captured, since nothing tells them apart.
    if (! captured.empty() || selectedNoteIds.empty())
        return captured;
    const auto timeline = RollNotes (*getEditProcessor()).getTimelineNotesShared();
    for (const auto& note : *timeline)
        if (selectedNoteIds.count (note.id) != 0)
            if (const auto address = makeTimelineNoteAddress (note))
                captured.insert_or_assign (keyOf (*address), *address);
    return captured;
}

bool PianoRollComponent::deleteTimelineAddressForNoteIfAvailable (int noteId)
{
    auto address = getSelectedTimelineAddressForNoteId (noteId);
    if (! address && lastHitTimelineAddress && lastHitTimelineAddress->noteId == noteId)
        address = lastHitTimelineAddress;
    // False also covers plain notes, which this path doesn't delete; the caller has to handle them
    // by id.
    if (! address || address->kind != Sonvale::TimelineNoteAddress::kindClipNote)
        return false;
    if (! pianoroll::deleteTimelineNoteByAddress (*getEditProcessor(), *address))
        return false;
    // The selection is touched only once the delete has succeeded, so a refused delete leaves it
    // as it was.
    eraseTimelineSelectionAddress (*address);
    if (lastHitTimelineAddress && lastHitTimelineAddress->noteId == noteId)
        lastHitTimelineAddress.reset();
    return true;
}

void PianoRollComponent::updateSelectionFromBox()
{
    if (! isBoxSelecting)
        return;
    // Each update starts again from the selection held before the box, so notes the box has moved
    // off are released and an additive toggle isn't flipped again at every mouse move.
    selectedTimelineAddresses = boxBaseTimelineAddresses;
    rebuildLegacySelectionFromTimelineAddresses();
    if (selectionBox.getWidth() <= 0 || selectionBox.getHeight() <= 0)
        return;

    RollNotes notes (*getEditProcessor());
    const auto timeline = notes.getTimelineNotesShared();
    const auto geometry = notes.getResolvedNoteGeometrySnapshot();
    // Whether a track is visible and editable, asked once per track of the pass.
    std::unordered_map<int, bool> editable;
    const auto trackEditable = [&] (int trackId) {
        const auto [it, fresh] = editable.try_emplace (trackId, false);
        if (fresh)
            it->second = isTrackEditableInCurrentMode (trackId);
        return it->second;
    };
    const int boxLeft = selectionBox.getX(), boxRight = selectionBox.getRight();
    const int boxTop = selectionBox.getY(), boxBottom = selectionBox.getBottom();
    const int h = (int) noteHeight;
    for (const auto& note : *timeline)
    {
        const int x = (int) (note.startBeat * pixelsPerBeat);
        const int w = (int) (note.lengthBeats * pixelsPerBeat);
        // Edges that merely touch don't count: a note from x 100 to 140 is outside a box whose
        // left is 140.
        if (w <= 0 || h <= 0 || x >= boxRight || x + w <= boxLeft)
            continue;
        float y = (float) midiNoteToY (note.midiNote);
        // The box tests the note where its tuning offset puts it: 50 cents at a note height of 20
        // raises it by 10 pixels.
        if (geometry != nullptr)
            if (const auto entry = geometry->find (note.id))
                y -= entry->visualCentsOffset / 100.0f * noteHeight;
        const int top = (int) y;
        if (top >= boxBottom || top + h <= boxTop || ! trackEditable (note.trackId))
            continue;
        const auto address = makeTimelineNoteAddress (note);
        if (! address)
            continue;
        // An additive box toggles, taking out notes that were already selected, while a plain box
        // only adds.
        if (boxSelectAdditive && selectedTimelineAddresses.count (keyOf (*address)) != 0)
            eraseTimelineSelectionAddress (*address);
        else
            addTimelineSelectionAddress (*address);
    }
}
