// The pen tool: its press on a note (move, resize, velocity, sample slide)
// and the creation drag on empty space, with the anchors it links the new
// note to and the preview of what its release will make.

#include "pianoroll/NoteCreateModifier.h"
#include "processor/NoteEdit.h"
#include "pianoroll/NoteMoveModifier.h"
#include "pianoroll/PianoRollUndo.h"
#include "pianoroll/PianoRollVoiceCalls.h"
#include "pianoroll/PropertyLineModifier.h"
#include "pianoroll/SampleSlideModifier.h"
#include "pianoroll/VelocityModifier.h"

#include "editing/NoteStore.h"
#include "harmony/LinkRatios.h"
#include "harmony/LinkStore.h"
#include "model/IntervalSets.h"
#include "model/Track.h"
#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "theme/ColorPalette.h"

#include <algorithm>
#include <cmath>

namespace
{
// Works from a track id, so a note can be judged by its track alone. An unknown id counts as not
// vocal, which sends callers to the ordinary note preview.
bool onVocalTrack (ProcessorFacets& p, int trackId)
{
    const auto settings = RollTracks (p);
    const int index = settings.trackIndexForId (trackId);
    if (index < 0)
        return false;
    const auto type = settings.getTracks()[(size_t) index].synthType;
    return type == Sonvale::SynthType::DiffSinger || type == Sonvale::SynthType::Utau;
}


// Equal temperament with 69 at 440 Hz, so 60 gives about 261.63 Hz.
float twelveTetHz (int midi) { return 440.0f * std::pow (2.0f, (float) (midi - 69) / 12.0f); }

// A vocal track is previewed by position and pitch with -1 in place of a note id, any other track
// through the id in previewId.
void previewNewNote (ProcessorFacets& p, const Sonvale::Note& n, int previewId)
{
    if (onVocalTrack (p, n.trackId))
        RollVocal (p).triggerVocalSnippetPreview (n.startBeat, -1, n.midiNote);
    else
        p.getNotePreviews().triggerNotePreview (previewId, -1, 1.0f);
}
} // namespace

// --- the pen's press ---

void PianoRollComponent::handlePenMouseDown (const juce::MouseEvent& e, juce::Point<int> pos, int midi, float beat)
{
    // On empty space the press starts a creation, or a property line with Alt. On a note the
    // choices are tried in order: sample slide, velocity, left edge, right edge, and a move if
    // none of them fits.
    int id = findNoteAtPosition (pos.x, pos.y, false, true);
    id = prepareEditableClipProjectionForHit (id, pos);
    if (id == -1)
    {
        if (e.mods.isAltDown())
        {
            installDragModifier (std::make_unique<PropertyLineModifier> (*this, pos.toFloat()));
            selectedNoteIds.clear();
            selectedTimelineAddresses.clear();
            selectedLinkId = -1;
            repaint();
            return;
        }
        beginDeferredNoteCreationDrag (e, pos, midi, beat);
        return;
    }

    auto& p = *getEditProcessor();
    const auto found = p.getNotesAndLinks().copyStoredNote (id);
    if (! found)
        return;
    const Sonvale::Note n = *found;
    // Has to be taken before the next line replaces the selection. The set is filled only if the
    // pressed note wasn't part of the selection, and it is handed to the move modifier.
    const auto earlier = selectedNoteIds.count (id) == 0 ? selectedNoteIds.ids() : std::set<int> {};
    selectOnlyTimelineNote (id);
    // Opened before a modifier is installed, so the changes of a drag fall under the undo state of
    // this press.
    saveGestureUndoState();
    const bool ctrl = e.mods.isCtrlDown(), alt = e.mods.isAltDown();

    // Without a sample path, Ctrl+Alt fails this test and ends up as a velocity drag, because the
    // next test looks at Alt alone.
    if (ctrl && alt && n.details().samplePath.isNotEmpty())
    {
        sampleSlideActive = true;
        sampleSlideNoteId = id;
        installDragModifier (std::make_unique<SampleSlideModifier> (*this, id, pos.x, n.details().sampleOffsetSec));
        return;
    }
    if (alt)
    {
        installDragModifier (std::make_unique<VelocityModifier> (*this, id, pos.y, n.velocity));
        return;
    }

    // The grab zones are measured on a body inset by 2 pixels on each side, the same inset the
    // creation drag uses for its crossing test.
    const int x0 = (int) (n.startBeat * pixelsPerBeat) + 2;
    const int w = (int) (n.lengthBeats * pixelsPerBeat);
    const int inner = w - 4;
    // The zones shrink with the note so that room is left to grab the middle: a width of 40 pixels
    // gives 8, 26 gives (26 - 16) / 2 = 5, and 20 gives 2. At 40 pixels, with the note at x 0, the
    // left zone is 2 to 10 and the right one 30 to 38.
    const int edge = inner > 27 ? 8 : w > 21 ? (w - 16) / 2 : 2;
    // Tested first, so on a very narrow note, where the zones overlap, the start is resized.
    if (pos.x >= x0 && pos.x <= x0 + edge)
    {
        beginNoteResizeDrag (id, true);
        return;
    }
    if (pos.x >= x0 + inner - edge && pos.x <= x0 + inner)
    {
        beginNoteResizeDrag (id, false);
        return;
    }

    if (onVocalTrack (p, n.trackId))
        RollVocal (p).triggerVocalSnippetPreview (n.startBeat, n.id, n.midiNote);
    else
        for (const int selected : std::set<int> (selectedNoteIds))
            p.getNotePreviews().triggerNotePreview (selected, -1, 1.0f);
    // The master side of the first link in which this note is the slave. A note without a master
    // is moved with 1.
    int masterHarmonic = 1;
    for (const auto& l : p.getNotesAndLinks().getLinks())
        if (l.slaveNoteId == id)
        {
            masterHarmonic = l.masterHarmonic;
            break;
        }
    auto move = std::make_unique<NoteMoveModifier> (*this, id, pos, false, earlier, masterHarmonic);
    // Called before the modifier is installed, so the first step of the drag is already covered.
    move->suppressVocalRenderWhileDragging();
    installDragModifier (std::move (move));
    repaint();
}

// --- the creation ---

void PianoRollComponent::beginDeferredNoteCreationDrag (const juce::MouseEvent& e, juce::Point<int> pos, int midi,
                                                        float beat)
{
    // Nothing is added to the store at the press. This only picks a first anchor, sets up the
    // members that the preview and the drag read, and installs the modifier whose approval makes
    // the note.
    auto& p = *getEditProcessor();
    saveGestureUndoState();

    int anchor = -1;
    // Stays in use if the selected anchor has no timeline copy to take the pitch from.
    int anchorMidi = 60;
    bool unison = false;
    // With Shift, the first selected note becomes the anchor and the selection is kept.
    const bool keepSelection = e.mods.isShiftDown() && ! selectedNoteIds.empty();
    if (keepSelection)
    {
        anchor = *selectedNoteIds.begin();
        if (const auto n = findTimelineNoteCopyById (anchor))
            anchorMidi = n->midiNote;
    }
    else if (! multiTrackMode)
    {
        const int under = findNoteAtPosition (pos.x, pos.y, true, false);
        // In single-track mode a note of another track may lie under the pointer. It becomes a
        // unison anchor, so the new note is linked to it at 1:1 without a ratio search.
        if (under != -1)
            if (const auto n = p.getNotesAndLinks().copyStoredNote (under); n && n->trackId != getEffectiveSelectedTrackId())
            {
                anchor = under;
                anchorMidi = n->midiNote;
                unison = true;
            }
    }

    const float step = getSnapGridSizeAtBeat (beat);
    // The reset comes first, since it would otherwise wipe the anchor remembered right after it.
    resetCreationDragLinkAnchors (pos);
    if (anchor != -1)
        rememberCreationDragLinkAnchor (anchor, anchorMidi, unison);

    // The constructor takes over gestureEdit, so saveGestureUndoState() must already have run.
    auto create = std::make_unique<NoteCreateModifier> (*this, anchor, pos, beat, midi, step);
    create->suppressVocalRenderWhileDragging();
    installDragModifier (std::move (create));
    creationAnchorNoteId = anchor;
    // Stays -1 for the whole drag. The pending preview is drawn only while this holds, and the
    // release puts the real id in.
    creationNoteId = lastCreatedNoteId = -1;
    noteMoveStartPoint = pos;
    noteCreateDragActive = true;
    noteMoveOriginalPitch = noteMoveCurrentPitch = midi;
    creationGridStep = creationLength = step;
    dragAnchorOriginalStart = beat;

    if (! keepSelection)
    {
        selectedNoteIds.clear();
        selectedTimelineAddresses.clear();
    }
    selectedLinkId = -1;
    isDraggingLinkLine = false;
    linkLineSourceNoteId = -1;
    invalidateRelationshipCache();
    repaint();
}

void PianoRollComponent::resetCreationDragLinkAnchors (juce::Point<int> pressPoint)
{
    creationLinkAnchorIds.clear();
    creationUnisonAnchorIds.clear();
    creationAnchorPitchClasses.clear();
    // The first drag segment starts at the press point, so notes crossed before the first drag
    // event are found as well.
    creationDragLastPoint = pressPoint;
}

// The pitch class is stored with the id, so the path test can pass over further notes of the same
// class.
void PianoRollComponent::rememberCreationDragLinkAnchor (int noteId, int midiNote, bool unison)
{
    creationLinkAnchorIds.insert (noteId);
    if (unison)
        creationUnisonAnchorIds.insert (noteId);
    creationAnchorPitchClasses.insert (getCreationAnchorPitchClass (midiNote));
}

// Shared by cancel and by the exits of approve. lastCreatedNoteId is left alone, so it still names
// the created note after the gesture is over.
void PianoRollComponent::resetCreationMembers()
{
    noteCreateDragActive = false;
    creationNoteId = creationAnchorNoteId = -1;
    creationLinkAnchorIds.clear();
    creationUnisonAnchorIds.clear();
    creationAnchorPitchClasses.clear();
    creationLength = creationGridStep;
}

void PianoRollComponent::handleNoteCreateDrag (const juce::MouseEvent& e)
{
    // Converted to the roll's own coordinates, since the event may have been reported relative to
    // another component.
    const auto pos = e.getEventRelativeTo (this).getPosition();
    const float length = snapBeatToGrid (xToBeat (pos.x) - dragAnchorOriginalStart);
    const float minimum = std::max (getSnapGridSizeAtBeat (dragAnchorOriginalStart), MIN_NOTE_LENGTH);
    // The start never moves. A pointer left of it gives a negative length, which is raised to the
    // minimum: with the start at 2 and the pointer at 1.5, the note stays one grid step long, or
    // MIN_NOTE_LENGTH if that is more.
    creationLength = std::max (length, minimum);
    // Tests the line from the previous point rather than the pointer alone, so a fast drag doesn't
    // jump over notes between two events.
    if (addCreationDragLinksAlongPath (creationDragLastPoint, pos))
        invalidateRelationshipCache();
    creationDragLastPoint = pos;
    repaint();
}

// Collects the stored notes that the segment crosses as link anchors, at most one new anchor per
// pitch class, in the order the pointer met them. Returns true if one was added, so the caller
// knows that the relationship cache is out of date.
bool PianoRollComponent::addCreationDragLinksAlongPath (juce::Point<int> from, juce::Point<int> to)
{
    if (! noteCreateDragActive)
        return false;
    auto& notes = getEditProcessor()->getNotesAndLinks();
    // In this mode commitCreationLink refuses to make links, so no anchors are collected either.
    if (notes.is12TETOnlyEffective())
        return false;

    // The segment's own box rejects most notes before their height is asked for.
    const float fx = (float) from.x, fy = (float) from.y;
    const float dx = (float) (to.x - from.x), dy = (float) (to.y - from.y);
    const float minX = (float) std::min (from.x, to.x), maxX = (float) std::max (from.x, to.x);
    const float minY = (float) std::min (from.y, to.y), maxY = (float) std::max (from.y, to.y);
    // The list below holds bare pointers into this snapshot, so it has to stay alive until the
    // function ends.
    const auto timeline = notes.getTimelineNotesShared();
    PaintGeometryCache geometry (*this);
    const bool anyTrack = multiTrackMode || showGhostNotes;
    const bool hiddenSources = ! linkedProjectionEdits.empty();

    // One axis of the slab test: narrows [t0, t1]; false when the segment misses the span.
    const auto slab = [] (float start, float extent, float lo, float hi, float& t0, float& t1)
    {
        // Without movement on this axis there is nothing to divide by: the segment either lies
        // within the span all along or misses it.
        if (std::abs (extent) < 0.0001f)
            return start >= lo && start <= hi;
        // The fractions of the segment at which it meets both bounds. Starting at 100 and running
        // 50 to the right, the span from 110 to 130 is met at 0.2 and left at 0.6; moving the
        // other way reverses them, hence the swap.
        float a = (lo - start) / extent, b = (hi - start) / extent;
        if (a > b)
            std::swap (a, b);
        t0 = std::max (t0, a);
        t1 = std::min (t1, b);
        return t0 <= t1;
    };

    std::vector<std::pair<float, const Sonvale::Note*>> crossed;
    for (const auto& n : *timeline)
    {
        if (n.id == creationNoteId || creationLinkAnchorIds.count (n.id) != 0)
            continue;
        // Filters against the anchors known before this segment. Classes added by the segment
        // itself are caught by the second test below.
        if (creationAnchorPitchClasses.count (getCreationAnchorPitchClass (n.midiNote)) != 0)
            continue;
        float x = (float) (int) (n.startBeat * pixelsPerBeat);
        float w = std::max (1.0f, n.lengthBeats * pixelsPerBeat);
        if (x + w < minX - 1.0f || x > maxX + 1.0f)
            continue;
        if (! isNoteVisibleInFilter (n.trackId) || (! anyTrack && ! isTrackSelectedForSingleMode (n.trackId)))
            continue;
        if (hiddenSources && isLinkedProjectionSourceNoteSuppressed (n))
            continue;
        float y = geometry.getVisualY (n.id, n.midiNote);
        float h = noteHeight;
        if (y + h < minY - 1.0f || y > maxY + 1.0f)
            continue;
        // Only the inner body counts, so brushing a note's border doesn't link it. Notes of 4
        // pixels or less on either side keep their full size, or nothing would be left of them.
        if (w > 4.0f && h > 4.0f)
        {
            x += 2.0f;
            y += 2.0f;
            w -= 4.0f;
            h -= 4.0f;
        }
        if (w <= 0.0f || h <= 0.0f)
            continue;
        // Both axes narrow the same interval, so the segment hits only if it is within the note's
        // width and height at the same time.
        float t0 = 0.0f, t1 = 1.0f;
        if (! slab (fx, dx, x, x + w, t0, t1) || ! slab (fy, dy, y, y + h, t0, t1))
            continue;
        crossed.emplace_back (t0, &n);
    }
    // Sorted by the point of entry; notes entered at the same point keep their timeline order.
    std::stable_sort (crossed.begin(), crossed.end(),
                      [] (const auto& a, const auto& b) { return a.first < b.first; });

    bool added = false;
    for (const auto& [t, n] : crossed)
    {
        juce::ignoreUnused (t);
        const int pitchClass = getCreationAnchorPitchClass (n->midiNote);
        // Checked again because this loop adds classes as it goes: of two crossed notes of one
        // class, only the one met first becomes an anchor.
        if (creationAnchorPitchClasses.count (pitchClass) != 0 || creationLinkAnchorIds.count (n->id) != 0)
            continue;
        // commitCreationLink needs a stored copy of the anchor, so timeline notes without one are
        // skipped. They don't take up their pitch class, so a later stored note can still claim
        // it.
        const bool stored = notes.read().find (n->id) != nullptr;
        if (! stored)
            continue;
        creationLinkAnchorIds.insert (n->id);
        creationAnchorPitchClasses.insert (pitchClass);
        if (creationAnchorNoteId == -1)
            creationAnchorNoteId = n->id;
        added = true;
    }
    return added;
}

// --- the modifier ---

PianoRollComponent::NoteCreateModifier::NoteCreateModifier (PianoRollComponent& roll, int anchor,
                                                            juce::Point<int> press, float beat, int midi, float step)
    : DragModifier (roll), anchorNoteId (anchor), pressPoint (press), pressBeat (beat), pressMidiNote (midi),
      gridStep (step)
{
    // No note exists before the release: a cancel only drops the step.
    edit = std::move (owner.gestureEdit);
    // Read from the edit now held here, as the owner's pointer is empty after the move. It is 0 if
    // the press left no edit.
    undoSerial = edit != nullptr ? edit->undoSerial() : 0;
}

void PianoRollComponent::NoteCreateModifier::update (const juce::MouseEvent& event)
{
    // Lets approve tell a drag from a plain click.
    moved = true;
    owner.handleNoteCreateDrag (event);
}

void PianoRollComponent::NoteCreateModifier::clearLegacyFlags() { owner.resetCreationMembers(); }

void PianoRollComponent::NoteCreateModifier::cancel()
{
    restorePressState();
    target.getNotesAndLinks().markNoteLinkDataChanged (true);
    owner.resetCreationMembers();
}

// Makes the note first and then finishes according to where it went: into a clip, nowhere, or into
// the store as a free note. The owner's creation members are reset last on each path, because the
// steps before still read the anchors.
void PianoRollComponent::NoteCreateModifier::approve()
{
    commitDeferredNote();
    auto& notes = target.getNotesAndLinks();
    const int id = createdNoteId;
    // A note written into a clip is selected and its velocity remembered, but overlaps, the last
    // note length and the swing anchors are left untouched.
    if (createdIntoClip)
    {
        if (id >= 0)
            owner.selectedNoteIds.insert (id);
        owner.rememberVelocityForNewNotes (owner.newNoteVelocity, id);
        notes.markNoteLinkDataChanged (true);
        owner.resetCreationMembers();
        return;
    }
    const auto made = id >= 0 ? target.getNotesAndLinks().copyStoredNote (id) : std::nullopt;
    if (! made)
    {
        clearLegacyFlags();
        return;
    }
    // Only a drag sets the remembered note length; a plain click leaves it as it was.
    if (moved)
    {
        auto writes = currentEdit().write();
        writes.store().lastNoteLength = made->lengthBeats;
    }
    // Anchors and notes linked to the new one in either direction may overlap it. Without the
    // exemption, drawing across a note in order to link to it could cut that very note.
    std::set<int> exempt (owner.creationLinkAnchorIds);
    for (const auto& l : notes.getLinks())
    {
        if (l.slaveNoteId == id)
            exempt.insert (l.masterNoteId);
        if (l.masterNoteId == id)
            exempt.insert (l.slaveNoteId);
    }
    notes.resolveNoteOverlaps (id, exempt);
    owner.selectedNoteIds.insert (id);
    owner.rememberVelocityForNewNotes (made->velocity, id);
    owner.refreshSwingMorphAnchorsForCurrentNotes (&owner.selectedNoteIds.ids());
    notes.markNoteLinkDataChanged (true);
    owner.resetCreationMembers();
}

// Chooses between two ways of adding the note. With anchors it becomes a free note and is linked;
// without them it may land in a clip that covers its start, and then none of the later steps run.
void PianoRollComponent::NoteCreateModifier::commitDeferredNote()
{
    auto& notes = target.getNotesAndLinks();
    const int trackId = owner.getEffectiveSelectedTrackId();
    const int velocity = juce::jlimit (1, 127, owner.newNoteVelocity);
    const float length = getCommitLength();
    const bool anchored = ! owner.creationLinkAnchorIds.empty() || ! owner.creationUnisonAnchorIds.empty()
                          || ! owner.creationAnchorPitchClasses.empty();
    int id = -1;
    if (anchored)
    {
        // A free note whatever lies under it, so that it can be linked.
        id = notes.addNoteWithParams (pressMidiNote, pressBeat, length, velocity, trackId);
    }
    else
    {
        const auto result = notes.addNoteWithParamsTargetingClipByStart (pressMidiNote, pressBeat, length, velocity,
                                                                         trackId);
        id = result.noteId;
        createdIntoClip = result.wroteToClip;
        if (createdIntoClip)
        {
            // The ids are set before the early return, since approve reads createdNoteId to select
            // the note.
            createdNoteId = owner.creationNoteId = owner.lastCreatedNoteId = id;
            if (const auto instance = notes.findTimelineNoteById (id))
                previewNewNote (target, *instance, id);
            return;
        }
    }
    createdNoteId = owner.creationNoteId = owner.lastCreatedNoteId = id;
    // The negative id is already stored, so approve finds no note and only clears the flags.
    if (id < 0)
        return;

    {
        // The block ends the write before the change is announced and the links are made.
        auto writes = currentEdit().write();
        auto* n = writes.note (id);
        if (n == nullptr)
            return;
        // If the track filter would hide the new note, it moves to the first track the filter
        // shows, so that what was just drawn stays visible.
        if (owner.trackFilterActive && ! owner.trackFilterIds.empty() && owner.trackFilterIds.count (n->trackId) == 0)
            n->trackId = *owner.trackFilterIds.begin();
        n->lengthBeats = length;
        owner.applyNewNoteCreationVelocity (*n);
    }
    notes.markNoteLinkDataChanged (false);

    bool linked = false;
    for (const int anchor : std::set<int> (owner.creationLinkAnchorIds))
        linked = commitCreationLink (id, anchor) || linked;
    // The pitch is resolved once, after all links exist, instead of once per anchor.
    if (linked)
    {
        notes.materializeResolvedPitchForNotes ({ id }, 0);
        notes.onHarmonicLinksChanged ({ id });
    }
    // Copied again so that the preview is given the note as it stands after linking.
    if (const auto made = target.getNotesAndLinks().copyStoredNote (id))
        previewNewNote (target, *made, id);
    owner.tryAddNoteToLoop (id);
}

// Links the new note as slave to one anchor, with a ratio that comes close to the drawn pitch, and
// then shifts the link by whole octaves. Returns false if links aren't allowed, if one of the
// notes isn't stored or if the link is refused.
bool PianoRollComponent::NoteCreateModifier::commitCreationLink (int newNoteId, int anchorId)
{
    auto& notes = target.getNotesAndLinks();
    if (notes.is12TETOnlyEffective())
        return false;
    const auto made = target.getNotesAndLinks().copyStoredNote (newNoteId);
    const auto anchor = target.getNotesAndLinks().copyStoredNote (anchorId);
    if (! made || ! anchor)
        return false;
    float f = notes.getActualNoteFrequency (anchorId, 0);
    // Written as a negation so that NaN fails it too. Zero, negative and infinite values also fall
    // back to the equal-tempered pitch of the anchor.
    if (! (f > 0.0f) || ! std::isfinite (f))
        f = twelveTetHz (anchor->midiNote);
    float t = twelveTetHz (made->midiNote);
    if (made->centsOffset != 0.0f)
        t *= std::pow (2.0f, made->centsOffset / 1200.0f);

    int slaveHarmonic = 1, masterHarmonic = 1;
    // A unison anchor keeps 1:1. For the others the ratio is searched from the anchor's pitch to
    // the drawn one: with 440 Hz and 659.26 Hz, 3:2 comes close at 660 Hz.
    if (owner.creationUnisonAnchorIds.count (anchorId) == 0)
    {
        const auto s = notes.getRatioSearchSettings();
        const auto match = s.useIntervalSnapping
                               ? Sonvale::findIntervalAtFrequency (f, t, s.useAutoSubIntervals, s.activeIntervals,
                                                                   s.subIntervals)
                               : Sonvale::findHarmonicAtFrequency (f, t, s.maxHarmonics, s.naturalIntervalsOnly);
        slaveHarmonic = match.numerator;
        masterHarmonic = match.denominator;
    }
    if (! notes.createLinkWithRatio (newNoteId, anchorId, slaveHarmonic, masterHarmonic, false, false))
        return false;
    const float r = (float) slaveHarmonic / (float) masterHarmonic * f;
    if (r > 0.0f && t > 0.0f)
    {
        auto writes = currentEdit().write();
        auto& links = writes.links();
        for (const auto position : links.linksWithSlave (newNoteId))
            if (links.links()[position].masterNoteId == anchorId)
            {
                // The whole octaves between the ratio's pitch and the drawn one: an anchor at 220
                // Hz with 3:2 gives 330 Hz, and for a drawn 659.26 Hz the logarithm is about
                // 0.998, so the link goes up one octave.
                writes.linkAt (position).octaveTranspose = (int) std::round (std::log2 (t / r));
                break;
            }
    }
    return true;
}

// --- the preview of a running creation ---

void PianoRollComponent::drawPendingCreationLinkPreview (juce::Graphics& g, const std::vector<Sonvale::Note>& notes)
{
    // Draws only between the press and the release: as soon as creationNoteId is set, the real
    // note takes the preview's place.
    if (! noteCreateDragActive || creationNoteId != -1)
        return;
    // The box sits at the beat and row of the press; the drag changes only its width, which never
    // drops below 4 pixels.
    const float bx = (float) beatToX (dragAnchorOriginalStart);
    const float by = (float) midiNoteToY (noteMoveOriginalPitch);
    float bw = creationLength * pixelsPerBeat;
    if (bw <= 4.0f)
        bw = 4.0f;
    const juce::Point<float> from (bx + bw / 2.0f, by + noteHeight / 2.0f);
    PaintGeometryCache geometry (*this);
    for (const auto& n : notes)
    {
        if (creationLinkAnchorIds.count (n.id) == 0 || ! isNoteVisibleInFilter (n.trackId))
            continue;
        // The same rule as in the crossing test: in single-track mode, anchors on other tracks
        // show only while ghost notes are on.
        if (! multiTrackMode && ! isTrackSelectedForSingleMode (n.trackId) && ! showGhostNotes)
            continue;
        const float nx = (float) beatToX (n.startBeat);
        const float nw = std::max (1.0f, n.lengthBeats * pixelsPerBeat);
        // Uses the height at which the note is displayed, which its midi number alone doesn't
        // give, so the line ends on the visible note.
        const float ny = geometry.getVisualY (n.id, n.midiNote);
        const juce::Point<float> to (nx + nw / 2.0f, ny + noteHeight / 2.0f);
        g.setColour (ColorPalette::accentOrange.withAlpha (0.42f));
        g.drawLine ({ from, to }, 2.0f);
        const juce::Rectangle<float> frame (nx - 3.0f, ny - 2.0f, std::max (0.0f, nw + 6.0f),
                                            std::max (0.0f, noteHeight + 4.0f));
        g.setColour (ColorPalette::accentGreen.withAlpha (0.22f));
        g.fillRoundedRectangle (frame, 4.0f);
        g.setColour (ColorPalette::accentGreen.withAlpha (0.95f));
        g.drawRoundedRectangle (frame, 4.0f, 2.0f);
        // A larger dot marks an anchor that will be linked in unison.
        const float radius = creationUnisonAnchorIds.count (n.id) != 0 ? 4.5f : 3.5f;
        g.setColour (ColorPalette::accentOrange.withAlpha (0.95f));
        g.fillEllipse (to.x - radius, to.y - radius, radius * 2.0f, radius * 2.0f);
        if (onPendingPreviewAnchor)
            onPendingPreviewAnchor (n.id, to, radius);
    }
    // Painted after the links, so the box lies over the ends of the lines that start at its
    // centre.
    const juce::Rectangle<float> box (bx, by, bw, noteHeight);
    g.setColour (ColorPalette::accentBlue.withAlpha (0.22f));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (ColorPalette::accentBlue.withAlpha (0.9f));
    g.drawRoundedRectangle (box, 4.0f, 1.5f);
    if (onPendingPreviewBox)
        onPendingPreviewBox (box);
}
