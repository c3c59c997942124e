/*
 * Turns key presses into edits of the piano roll. keyPressed settles small commands in place and
 * passes fine tuning, arrow moves and octave shifts to the methods before it, which work on the
 * shared set of selected note ids. An edit of selected notes usually asks first whether clip
 * repeats can be prepared, opens an undo step, writes in a short scope, and calls the pianoroll
 * functions once that scope has closed. The lyric field is a child editor with its own life:
 * startLyricsEdit opens it, and commitLyricsEdit or Escape closes it. The play key is latched
 * between keyPressed and keyStateChanged.
 */
#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/PianoRollUndo.h"
#include "pianoroll/PianoRollVoiceCalls.h"
#include "pianoroll/TransformDialogs.h"

#include "analysis/AudioImportDialog.h"
#include "arranger/BeatRulerComponent.h"
#include "harmony/LinkStore.h"
#include "model/Track.h"
#include "pianoroll/PerChordTransform.h"
#include "processor/NotePreviews.h"
#include "pianoroll/PianoRollNoteEdits.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/ProjectSession.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "settings/ShortcutManager.h"

#include <algorithm>
#include <cmath>
#include <utility>

// The roll's keys: open text fields and dialogs take a key first, then the
// action ids bound in the shortcut map are tried in a fixed order and the
// first that matches runs. Keys that edit notes in place write under the
// note lock, then advance the note and link generation so playback follows.

namespace
{
// Decides whether keyPressed tries the vocal tool bindings. For other synth types those keys fall
// through to the later bindings.
bool isVocalSynth (Sonvale::SynthType t) { return t == Sonvale::SynthType::DiffSinger || t == Sonvale::SynthType::Utau; }
} // namespace

// Lets the deselect key tell a drag in progress from an idle roll: idle clears the selection, a
// drag is cancelled instead. A new kind of drag needs its flag here, or deselect pressed in the
// middle of it would clear the selection under the mouse.
bool PianoRollComponent::mouseGestureInProgress() const
{
    return activeDragModifier != nullptr || noteCreateDragActive || isBoxSelecting || isDrawingBendStroke
        || isCreatingLoop || isResizingLoopHorizontally || isResizingLoopVertically || isDraggingLoopRepetitions
        || isDraggingLoopVerticalRepetitions || isMovingLoop || isDraggingBendPoint || isDraggingPhonemeBoundary
        || isDraggingVibratoHandle || isShiftingVocalPitch || isDrawingVocalPitch || isVocalToolDragging
        || isDraggingLinkRatio || isDraggingLinkLine || isTimeSelecting || isStretchingSelection || isViewDragging;
}

// --- the lyric field ---

void PianoRollComponent::startLyricsEdit (int noteId)
{
    // Works from a copy of the note. An id that finds nothing leaves a field that is already open
    // as it was.
    const auto note = findTimelineNoteCopyById (noteId);
    if (! note)
        return;
    // Text in a field that is still open is dropped here, not stored. A caller that wants to keep
    // it must run commitLyricsEdit first, as the Tab handling does.
    if (lyricsEditor != nullptr)
        removeChildComponent (lyricsEditor.get());
    lyricsEditNoteId = noteId;
    lyricsEditor = std::make_unique<juce::TextEditor>();
    lyricsEditor->setText (note->details().lyrics, false);
    // The field covers the note's rectangle but keeps a usable size: half a beat at 60 pixels per
    // beat would be 30 wide and is raised to 40.
    lyricsEditor->setBounds (beatToX (note->startBeat), midiNoteToY (note->midiNote),
                             std::max (40, (int) (note->lengthBeats * pixelsPerBeat)), std::max (16, (int) noteHeight));
    addAndMakeVisible (*lyricsEditor);
    lyricsEditor->selectAll();
    repaint();
}

void PianoRollComponent::commitLyricsEdit()
{
    if (lyricsEditNoteId < 0 || lyricsEditor == nullptr)
        return;
    auto& P = *getEditProcessor();
    const RollNotes notes (P);
    // The text is taken out before the editor is destroyed further down.
    const auto text = lyricsEditor->getText();
    auto edit = PianoRollUndo (P).beginEdit ("Edit lyrics");
    {
        auto writes = edit.write();
        // The note may have gone while the field was open. The text is then lost, but the field
        // still closes and the edit id is still reset.
        if (auto* n = writes.note (lyricsEditNoteId))
            n->editDetails().lyrics = text;
    }
    notes.markNoteLinkDataChanged (true);
    lyricsEditNoteId = -1;
    removeChildComponent (lyricsEditor.get());
    lyricsEditor.reset();
    repaint();
}

// --- fine tuning ---

bool PianoRollComponent::fineTuneSelectedNotes (double centsDelta, const juce::String& label)
{
    // False means there was nothing to tune and the key may go elsewhere. A refusal from the clip
    // repeat check below returns true, because the key was meant for this command and should not
    // reach another handler.
    if (selectedNoteIds.empty())
        return false;
    if (! prepareAddressSelectedClipRepeatsForSelectedNoteMutation (label))
        return true;
    auto& P = *getEditProcessor();
    const RollNotes notes (P);
    auto edit = PianoRollUndo (P).beginEdit (label);
    // A free note on an equal division keeps its step and moves its offset
    // from it, as the fine drag does; other notes move their cents.
    const bool edo = notes.getEdoStepsPerOctave() != 12;
    // Offsets for notes on an equal division are collected under the write scope and applied once
    // it has closed, through setNoteEdoMicroCents. Plain cents are written in place.
    std::vector<std::pair<int, float>> microCents;
    {
        auto writes = edit.write();
        const auto& links = writes.links();
        for (const int id : selectedNoteIds)
        {
            auto* n = writes.note (id);
            if (n == nullptr)
                continue;
            // Three conditions make a note use the step offset: the division is not 12, the note
            // has a step, and no link has it as slave. A linked slave on the same division moves
            // its centsOffset instead.
            const bool micro = edo && n->edoStep != Sonvale::edoStepUnset && links.linksWithSlave (id).empty();
            const float current = micro ? n->edoMicroCents : n->centsOffset;
            // A run goes on while the note still holds what its last press wrote.
            auto run = fineTuneRuns.find (id);
            // The exact float comparison is intended: the run remembers the very value it stored,
            // so any difference means something else changed the note. A new run then starts from
            // the current value with a count of zero. Switching between cents and step offset also
            // starts a new one.
            if (run == fineTuneRuns.end() || run->second.microCents != micro || run->second.writtenCents != current)
                run = fineTuneRuns.insert_or_assign (id, FineTuneRun { current, 0, current, micro }).first;
            auto& r = run->second;
            // The run counts whole steps as an integer and works the value out from the base each
            // time, so repeated presses do not pile up rounding error. Three presses up and three
            // down bring the count to 0, and the next line then gives back the base value bit for
            // bit.
            r.tenthsOfCent += (int) std::lround (centsDelta / fineTuneCentStep);
            r.writtenCents = r.tenthsOfCent == 0 ? r.baseCents
                                                 : (float) ((double) r.baseCents + r.tenthsOfCent * fineTuneCentStep);
            if (micro)
                microCents.emplace_back (id, r.writtenCents);
            else
                n->centsOffset = r.writtenCents;
        }
    }
    for (const auto& [id, value] : microCents)
    {
        pianoroll::setNoteEdoMicroCents (P, id, value);
        // The offset is clamped to half a step: the run holds what the note took.
        if (const auto n = notes.copyStoredNote (id); n && n->edoMicroCents != value)
            fineTuneRuns.erase (id);
    }
    invalidateRelationshipCache();
    notes.markNoteLinkDataChanged (true);
    commitEditableClipProjectionIfNeeded();
    repaint();
    return true;
}

// --- arrow and octave moves ---

void PianoRollComponent::moveSelectedNotesByKey (float dx, int dy)
{
    // dx is in beats. dy is in semitones on a 12-step octave and in steps of the equal division
    // otherwise. The clip repeat check must pass before anything is written or an undo step is
    // opened.
    if (! prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("move selected notes"))
        return;
    auto& P = *getEditProcessor();
    const RollNotes notes (P);
    auto edit = PianoRollUndo (P).beginEdit ("Move notes");
    // A purely horizontal move stays out of the step handling, so it does not assign steps to
    // notes that have none.
    const bool edo = dy != 0 && notes.getEdoStepsPerOctave() != 12;
    std::vector<std::pair<int, int>> edoSteps;
    {
        auto writes = edit.write();
        for (const int id : selectedNoteIds)
        {
            auto* n = writes.note (id);
            if (n == nullptr)
                continue;
            // Each note stops at beat 0 on its own: notes at 0.25 and 1.0 moved by -0.5 land on 0
            // and 0.5, which changes the distance between them.
            n->startBeat = std::max (0.0f, n->startBeat + dx);
            if (dy == 0)
                continue;
            if (edo)
            {
                int step = n->edoStep;
                if (step == Sonvale::edoStepUnset)
                {
                    const double steps = (double) gridStepsPerOctave();
                    // A note without a step gets the one nearest to its pitch, counted from key 69
                    // as step 0. With 19 steps, key 76 and no cents this is 19 * 7 / 12 = 11.08,
                    // so step 11, and a move up makes it 12.
                    const double ratio = std::pow (2.0, (n->midiNote - 69) / 12.0) * std::pow (2.0, n->centsOffset / 1200.0);
                    step = (int) std::lround (steps * std::log2 (ratio));
                }
                edoSteps.emplace_back (id, step + dy);
            }
            else
            {
                const int before = n->midiNote;
                n->midiNote = std::clamp (before + dy, 0, 127);
                // Uses the distance the note really moved, not dy. A note on 127 moved up stays
                // there, so its sample rate is adjusted by 0.
                n->adjustSampleRateForPitchShift (n->midiNote - before);
            }
        }
    }
    for (const auto& [id, step] : edoSteps)
        pianoroll::setNoteToEdoStep (P, id, step);

    // A slave outside the selection does not take part in the move, so the ratio to its moved
    // master has to be measured again. Links whose slave is selected too are passed over. The ids
    // are gathered under the read access and the recalculation runs after it is released.
    std::vector<int> ratios;
    {
        const auto reads = notes.read();
        const auto& links = reads.links();
        for (const int id : selectedNoteIds)
            for (const auto position : links.linksWithMaster (id))
                if (selectedNoteIds.count (links.links()[position].slaveNoteId) == 0)
                    ratios.push_back (links.links()[position].id);
    }
    for (const int linkId : ratios)
        pianoroll::recalculateLinkRatio (P, linkId);
    propagateLoopChangesForSelectedNotes();
    refreshSwingMorphAnchorsForCurrentNotes (&selectedNoteIds.ids());

    // A set, so that a sample shared by several selected notes is resynthesised once. This comes
    // after the pitches and ratios are final.
    std::set<juce::String> paths;
    for (const int id : selectedNoteIds)
        if (const auto n = notes.copyStoredNote (id); n && n->details().sampleMode == 2 && n->details().samplePath.isNotEmpty())
            paths.insert (n->details().samplePath);
    for (const auto& path : paths)
        RollVocal (P).resynthAllVocalForSample (path);

    invalidateRelationshipCache();
    notes.markNoteLinkDataChanged (true);
    commitEditableClipProjectionIfNeeded();
    repaint();
}

// Moves the pitches by d octaves and then corrects the links that cross the edge of the selection.
// The link state is logged before and after, which makes a wrong octave traceable to the step that
// caused it.
void PianoRollComponent::shiftSelectedNotesOctave (int d)
{
    if (! prepareAddressSelectedClipRepeatsForSelectedNoteMutation (d > 0 ? "octave up" : "octave down"))
        return;
    auto& P = *getEditProcessor();
    const RollNotes notes (P);
    auto edit = PianoRollUndo (P).beginEdit ("Octave shift");

    // Reads the notes and links afresh on every call, so the same lambda serves for both states. A
    // note that cannot be found is logged with midi -1.
    const auto logLinks = [this, &notes] {
        const auto links = notes.getLinks();
        for (const auto& l : links)
        {
            const auto slave = notes.copyStoredNote (l.slaveNoteId);
            const auto master = notes.copyStoredNote (l.masterNoteId);
            logLine ("  link=" + juce::String (l.id) + " master=" + juce::String (l.masterNoteId) + "(midi="
                     + juce::String (master ? master->midiNote : -1) + ") slave=" + juce::String (l.slaveNoteId)
                     + "(midi=" + juce::String (slave ? slave->midiNote : -1) + ") ratio=" + juce::String (l.slaveHarmonic)
                     + "/" + juce::String (l.masterHarmonic) + " oct=" + juce::String (l.octaveTranspose) + " slaveFreq="
                     + juce::String (notes.getActualNoteFrequency (l.slaveNoteId), 4) + " masterFreq="
                     + juce::String (notes.getActualNoteFrequency (l.masterNoteId), 4));
        }
    };
    juce::String ids;
    for (const int id : selectedNoteIds)
        ids << id << " ";
    logLine ("[OCTAVE SHIFT PRE-STATE] selected=[" + ids + "] dir=" + juce::String (d));
    logLinks();

    // The notes are shifted before the link octaves. This call takes the processor and stands
    // outside the write scope opened below.
    pianoroll::materializeResolvedPitchForNotes (P, selectedNoteIds, d);
    {
        auto writes = edit.write();
        const auto& links = writes.links();
        for (size_t i = 0; i < links.links().size(); ++i)
        {
            const auto& l = links.links()[i];
            const bool slave = selectedNoteIds.count (l.slaveNoteId) != 0;
            const bool master = selectedNoteIds.count (l.masterNoteId) != 0;
            // With both ends selected the interval between them is unchanged, and with neither
            // selected nothing moved, so these links keep their octave.
            if (slave == master)
                continue;
            // A moved slave adds d, and a moved master takes d away so that the slave left behind
            // can hold its pitch. From octave 0 and d = 1 this gives 1 and -1. The range is -6 to
            // 6: a link already at 6 stays there and is not written.
            const int oct = std::clamp (l.octaveTranspose + (slave ? d : -d), -6, 6);
            if (oct != l.octaveTranspose)
                writes.linkAt (i).octaveTranspose = oct;
        }
    }

    logLine ("[OCTAVE SHIFT POST-STATE]");
    logLinks();

    std::set<juce::String> paths;
    for (const int id : selectedNoteIds)
        if (const auto n = notes.copyStoredNote (id); n && n->details().sampleMode == 2 && n->details().samplePath.isNotEmpty())
            paths.insert (n->details().samplePath);
    for (const auto& path : paths)
        RollVocal (P).resynthAllVocalForSample (path);
    propagateLoopChangesForSelectedNotes();
    invalidateRelationshipCache();
    notes.markNoteLinkDataChanged (true);
    commitEditableClipProjectionIfNeeded();
    repaint();
}

// --- the key handler ---

bool PianoRollComponent::keyStateChanged (bool isKeyDown)
{
    // JUCE reports that some key changed but not which one, so this acts on releases, and then
    // only while the latch is on. It returns false in every case, leaving the event to other
    // handlers.
    if (isKeyDown || ! playStopKeyLatched)
        return false;
    // Another key let go while the play key is held leaves the latch on.
    const auto& shortcuts = getEditProcessor()->getProgramServices().getShortcutManager();
    const auto* play = shortcuts.findBinding ("play_stop");
    // If the play binding has been removed or cleared there is no key left to watch, so the latch
    // is let go at once rather than staying on for good.
    if (play == nullptr || ! play->effective().isSet() || ! juce::KeyPress::isKeyCurrentlyDown (play->effective().keyCode))
        onKeyReleased();
    return false;
}

// True means the key is used up, even where a matched command found nothing to do; false lets JUCE
// offer it to the parent component. Because the first match returns, moving a block changes which
// command wins when two share a key.
bool PianoRollComponent::keyPressed (const juce::KeyPress& key)
{
    logLine ("[KEY] pianoRoll keyPressed: code=" + juce::String (key.getKeyCode())
             + " mods=" + juce::String (key.getModifiers().getRawFlags()));
    auto& P = *getEditProcessor();
    const RollNotes notes (P);
    PianoRollUndo undoSteps (P);
    const auto& shortcuts = P.getProgramServices().getShortcutManager();
    const auto is = [&] (const char* id) { return shortcuts.matches (id, key); };
    const int code = key.getKeyCode();
    // Mouse buttons count as modifier flags in JUCE, so they are masked out; otherwise Escape or
    // Return pressed during a drag would not be seen as plain.
    const bool plain = key.getModifiers().withoutMouseButtons() == juce::ModifierKeys();
    const bool tab = code == juce::KeyPress::tabKey;
    const bool escape = plain && code == juce::KeyPress::escapeKey;
    const bool enter = plain && code == juce::KeyPress::returnKey;

    // 1. The lyric field.
    if (lyricsEditNoteId >= 0 && lyricsEditor != nullptr)
    {
        if (tab && (plain || key.getModifiers().withoutMouseButtons() == juce::ModifierKeys::shiftModifier))
        {
            const bool back = key.getModifiers().isShiftDown();
            // Copied before the commit, which resets lyricsEditNoteId to -1. The track and start
            // beat are still needed to find the neighbour.
            const auto edited = findTimelineNoteCopyById (lyricsEditNoteId);
            commitLyricsEdit();
            if (! edited)
                return true;
            int next = -1;
            float nextStart = 0.0f;
            for (const auto& n : notes.getNotes())
            {
                if (n.trackId != edited->trackId)
                    continue;
                // The comparison is strict, so notes that start together with the edited one are
                // passed over. With notes at 0, 1, 1 and 2 on the track, Tab from a note at 1 goes
                // to 2 and Shift+Tab goes to 0. Among equally near notes the first in the list
                // wins, and with no neighbour the field just stays closed.
                const bool candidate = back ? n.startBeat < edited->startBeat : n.startBeat > edited->startBeat;
                if (candidate && (next < 0 || (back ? n.startBeat > nextStart : n.startBeat < nextStart)))
                {
                    next = n.id;
                    nextStart = n.startBeat;
                }
            }
            if (next >= 0)
                startLyricsEdit (next);
            return true;
        }
        if (escape)
        {
            // Escape closes the field without going through commitLyricsEdit, so the note keeps
            // its old lyric. Focus is taken back so that the next key reaches the roll.
            lyricsEditNoteId = -1;
            removeChildComponent (lyricsEditor.get());
            lyricsEditor.reset();
            grabKeyboardFocus();
            commitEditableClipProjectionIfNeeded();
            repaint();
            return true;
        }
        // Everything else belongs to the text being typed. Going on from here would let letters
        // and Backspace trigger roll commands such as delete.
        return false;
    }

    // 2.-4. The interceptor, the per-chord overlay, the dialogs.
    if (keyPressInterceptor && keyPressInterceptor (key))
        return true;
    // The overlay takes just plain Return and Escape; any other key goes on to the dialogs and
    // bindings below.
    if (perChordTransform != nullptr && (enter || escape))
    {
        if (enter)
            perChordTransform->commit();
        else
            perChordTransform->cancel();
        return true;
    }
    // Return applies the open transform dialog and Escape cancels it; other keys keep their roll meaning.
    if (transformDialog != nullptr && (enter || escape) && transformDialog->keyPressed (key))
        return true;
    // Unlike the two cases above, this dialog is offered every key and keeps what it reports as
    // handled.
    if (audioImportDialog != nullptr && audioImportDialog->keyPressed (key))
        return true;

    // 5. Return bakes the vibrato tool's work.
    if (code == juce::KeyPress::returnKey && currentTool == Vibrato && vibratoNoteId != -1)
    {
        // Return is tested by its key code alone here, so it bakes the vibrato with modifiers held
        // as well.
        commitVibrato();
        return true;
    }

    // Selection, transport and tools.
    if (is ("deselect"))
    {
        // One press undoes one thing: an open vibrato first, then a MIDI drag preview, then the
        // selection, and during a mouse gesture the gesture itself. The selection therefore
        // survives cancelling a drag and needs another press.
        if (currentTool == Vibrato && vibratoNoteId != -1)
            discardVibrato();
        else if (isMidiDragOver)
        {
            isMidiDragOver = false;
            midiDragGhostNotes.clear();
            repaint();
        }
        else if (! mouseGestureInProgress())
        {
            selectedNoteIds.clear();
            selectedTimelineAddresses.clear();
            selectedLinkId = -1;
            repaint();
        }
        else
        {
            P.getNotePreviews().stopAllPreviews();
            stopDragAutoPan();
            // A gesture without a modifier (loops, bend points) has nothing to cancel.
            if (activeDragModifier != nullptr)
                cancelActiveDragModifier();
            invalidateRelationshipCache();
            repaint();
        }
        return true;
    }
    if (is ("play_stop"))
    {
        // Holding the key makes the system repeat it, and without the latch every repeat would
        // toggle the transport again. Repeats are still used up so that they do not reach another
        // binding.
        if (! playStopKeyLatched)
        {
            playStopKeyLatched = true;
            RollTimeline (P).togglePreviewTransport();
        }
        return true;
    }
    static const std::pair<const char*, Tool> tools[] = { { "tool_pointer", Pointer },   { "tool_timesel", TimeSelect },
                                                          { "tool_pen", Pen },           { "tool_eraser", Eraser },
                                                          { "tool_knife", Knife },       { "tool_pitchbend", PitchBend },
                                                          { "tool_drawbend", DrawBend } };
    for (const auto& [id, tool] : tools)
        if (is (id))
        {
            setCurrentTool (tool);
            return true;
        }
    {
        const auto& trackList = RollTracks (P).getTracks();
        if (! trackList.empty())
        {
            const int trackId = getEffectiveSelectedTrackId();
            const auto track = std::find_if (trackList.begin(), trackList.end(),
                                             [trackId] (const Sonvale::Track& t) { return t.id == trackId; });
            // If the effective track id is not in the list, the first track decides whether the
            // vocal tools are available. The list is known not to be empty at this point.
            const auto& chosen = track != trackList.end() ? *track : trackList.front();
            static const std::pair<const char*, Tool> vocalTools[] = {
                { "tool_drawpitch", DrawPitch },        { "tool_erasepitch", ErasePitch },
                { "tool_freezepitch", FreezePitch },    { "tool_vpe_formant", VpeFormant },
                { "tool_vpe_amplitude", VpeAmplitude }, { "tool_vpe_time", VpeTime },
                { "tool_vpe_split", VpeSplit },         { "tool_vpe_heal", VpeHeal },
                { "tool_vpe_transition", VpeTransition }
            };
            if (isVocalSynth (chosen.synthType))
                for (const auto& [id, tool] : vocalTools)
                    if (is (id))
                    {
                        setCurrentTool (tool);
                        return true;
                    }
        }
    }
    if (is ("tool_vibrato"))
    {
        // With a bend point selected in the pitch bend tool this key toggles vibrato on that
        // point. In any other state it is used up without effect.
        if (currentTool == PitchBend && bendDragNoteId >= 0 && selectedBendPointIndex >= 0)
        {
            // The point index is checked on a copy first, so an index that no longer fits opens no
            // undo step. It is checked again under the write access, because the points could have
            // changed in between.
            const auto n = notes.copyStoredNote (bendDragNoteId);
            if (n && (size_t) selectedBendPointIndex < n->pitchBendPoints.size())
            {
                auto edit = undoSteps.beginEdit ("Bend point vibrato");
                {
                    auto writes = edit.write();
                    if (auto* s = writes.note (bendDragNoteId);
                        s != nullptr && (size_t) selectedBendPointIndex < s->pitchBendPoints.size())
                    {
                        auto& point = s->pitchBendPoints[(size_t) selectedBendPointIndex];
                        // Both values must be above 0.01 for the vibrato to count as on, and then
                        // both go to 0. Otherwise the point gets depth 30, rate 5 and no fades, so
                        // a point with depth 30 and rate 0 is switched on.
                        if (point.vibDepth > 0.01f && point.vibRate > 0.01f)
                            point.vibDepth = point.vibRate = 0.0f;
                        else
                        {
                            point.vibDepth = 30.0f;
                            point.vibRate = 5.0f;
                            point.vibFade = point.vibFadeOut = 0.0f;
                        }
                    }
                }
                notes.markNoteLinkDataChanged (true);
                repaint();
            }
        }
        return true;
    }
    if (is ("toggle_loop_section"))
    {
        auto transport = RollTimeline (P);
        // The current start and end are passed back unchanged, so the key flips the enabled state
        // and leaves the section where it is.
        transport.setLoopSection (! transport.isLoopEnabled(), transport.getLoopSectionStart(), transport.getLoopSectionEnd());
        repaint();
        return true;
    }
    // An undo or redo can remove notes that are still selected. This drops their ids so that later
    // commands do not work on notes that no longer exist, and then tells the listener.
    const auto afterUndoOrRedo = [&] {
        // The missing ids are collected first and erased afterwards, since erasing while walking
        // through the selection would disturb the loop.
        std::set<int> gone;
        for (const int id : selectedNoteIds)
            if (! findTimelineNoteCopyById (id))
                gone.insert (id);
        for (const int id : gone)
        {
            selectedNoteIds.erase (id);
            // Several timeline addresses can carry the same note id, so the whole map is searched
            // for each missing note. erase returns the next valid iterator.
            for (auto it = selectedTimelineAddresses.begin(); it != selectedTimelineAddresses.end();)
                it = it->second.noteId == id ? selectedTimelineAddresses.erase (it) : std::next (it);
        }
        // The link may have gone with the undo as well, so its selection is dropped without
        // looking it up.
        selectedLinkId = -1;
        invalidateRelationshipCache();
        repaint();
        if (onUndoRedo)
            onUndoRedo();
    };
    if (is ("undo"))
    {
        const auto counts = [&] {
            return " undo stack=" + juce::String ((int) undoSteps.undoStackSize())
                 + " notes=" + juce::String ((int) notes.getNotes().size());
        };
        logLine ("[UNDO] pressed:" + counts());
        undoSteps.undo();
        logLine ("[UNDO] after:" + counts());
        afterUndoOrRedo();
        return true;
    }
    if (is ("redo") || is ("redo_alt"))
    {
        undoSteps.redo();
        afterUndoOrRedo();
        return true;
    }

    // Loops, links and deletion.
    const bool hasSelection = ! selectedNoteIds.empty();
    if (is ("loop_detach"))
    {
        // A selected loop takes precedence and is dissolved as a whole; the selected notes are
        // considered when no loop is selected.
        if (selectedLoopId >= 0)
        {
            auto edit = undoSteps.beginEdit ({});
            pianoroll::dissolveNoteLoop (P, selectedLoopId);
            selectedLoopId = -1;
            invalidateRelationshipCache();
            repaint();
        }
        else if (hasSelection)
        {
            if (! prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("Loop Detach"))
                return true;
            auto edit = undoSteps.beginEdit ({});
            // One selected note inside a loop is enough to make this a detach for the whole
            // selection. Notes are added to a loop just when none of them is in one yet.
            bool inLoop = false;
            for (const int id : selectedNoteIds)
                if (const auto n = notes.copyStoredNote (id); n && n->loopId >= 0)
                    inLoop = true;
            // Iterates over a copy, so a change to the selection made by the calls in the loop
            // cannot invalidate the iteration.
            const auto ids = selectedNoteIds;
            for (const int id : ids)
                if (inLoop)
                    pianoroll::detachNoteFromLoop (P, id);
                else
                    tryAddNoteToLoop (id);
            invalidateRelationshipCache();
            commitEditableClipProjectionIfNeeded();
            repaint();
        }
        return true;
    }
    if (is ("delete_tiny"))
    {
        auto edit = undoSteps.beginEdit ({});
        deleteTinyNotes();
        invalidateRelationshipCache();
        repaint();
        return true;
    }
    if (is ("untangle"))
    {
        // A selected link wins over selected notes. With neither, the key is used up and nothing
        // happens.
        if (selectedLinkId >= 0)
        {
            auto edit = undoSteps.beginEdit ({});
            untangleLink (selectedLinkId);
            invalidateRelationshipCache();
            repaint();
        }
        else if (hasSelection)
            untangleSelectedNotes();
        return true;
    }
    if (is ("delete_links"))
    {
        if (hasSelection)
            deleteLinksForSelectedNotes();
        return true;
    }
    // Backspace deletes whatever the shortcut map says and with any modifiers, in addition to the
    // bound key.
    if (is ("delete") || code == juce::KeyPress::backspaceKey)
    {
        // Deletes one kind of thing per press, in the order loop, bend point, link, notes.
        // Selected notes are therefore left alone while a loop or link is selected.
        if (selectedLoopId >= 0)
        {
            auto edit = undoSteps.beginEdit ({});
            pianoroll::deleteNoteLoop (P, selectedLoopId);
            selectedLoopId = -1;
        }
        else if (currentTool == PitchBend && bendDragNoteId >= 0 && selectedBendPointIndex >= 0
                 && [&] {
                        // Makes sure the selected index still names a point. If it does not, this
                        // case is passed over and the key goes on to the link or the notes.
                        const auto n = notes.copyStoredNote (bendDragNoteId);
                        return n && (size_t) selectedBendPointIndex < n->pitchBendPoints.size();
                    }())
        {
            auto edit = undoSteps.beginEdit ("Delete bend point");
            {
                auto writes = edit.write();
                if (auto* s = writes.note (bendDragNoteId);
                    s != nullptr && (size_t) selectedBendPointIndex < s->pitchBendPoints.size())
                    s->pitchBendPoints.erase (s->pitchBendPoints.begin() + selectedBendPointIndex);
            }
            // Both indices are reset because erasing shifts the later points down by one, and an
            // old index would then name a different point.
            bendDragPointIndex = selectedBendPointIndex = -1;
            notes.markNoteLinkDataChanged (true);
            repaint();
            return true;
        }
        else if (selectedLinkId >= 0)
        {
            auto edit = undoSteps.beginEdit ({});
            pianoroll::deleteLinkById (P, selectedLinkId);
            selectedLinkId = -1;
        }
        else
        {
            if (hasSelection)
            {
                auto edit = undoSteps.beginEdit ({});
                deleteSelectedNotes();
            }
            return true;
        }
        invalidateRelationshipCache();
        repaint();
        return true;
    }
    // Without a selected link the harmonic keys are not claimed here and stay free for the
    // bindings further down.
    if (selectedLinkId >= 0 && (is ("harmonic_up") || is ("harmonic_down")))
    {
        // The value is copied out so that the read access is released before setLinkMasterHarmonic
        // is called. It stays empty when the link no longer exists, and the key is then used up
        // without an edit.
        std::optional<int> harmonic;
        {
            const auto reads = notes.read();
            if (const auto* l = reads.links().findLinkById (selectedLinkId))
                harmonic = l->masterHarmonic;
        }
        if (harmonic)
        {
            auto edit = undoSteps.beginEdit ({});
            // The harmonic stays within 1 to 32. At 32 the up key gives 32 again, and the equality
            // check skips the call.
            const int h = is ("harmonic_up") ? std::min (32, *harmonic + 1) : std::max (1, *harmonic - 1);
            if (h != *harmonic)
                pianoroll::setLinkMasterHarmonic (P, selectedLinkId, h);
            invalidateRelationshipCache();
            repaint();
        }
        return true;
    }

    // Clipboard and duplication.
    if (is ("select_all"))
    {
        selectedNoteIds.clear();
        selectedTimelineAddresses.clear();
        for (const auto& n : *notes.getTimelineNotesShared())
        {
            // Clip-note instances have ids of any sign; a free note's is never negative.
            if ((n.fromClipId < 0 && n.id < 0) || ! isTrackEditableInCurrentMode (n.trackId))
                continue;
            // The selection is built from addresses rather than ids, because repeated clip
            // instances have to be told apart. A note that yields no address is left out.
            if (const auto address = makeTimelineNoteAddress (n))
                addTimelineSelectionAddress (*address);
        }
        selectedLinkId = -1;
        invalidateRelationshipCache();
        repaint();
        return true;
    }
    if (is ("copy"))
    {
        copyNotesToClipboard();
        return true;
    }
    if (is ("paste"))
    {
        pasteNotesFromClipboard();
        return true;
    }
    if (is ("cut"))
    {
        // Copies first, as the notes can no longer be read once they are deleted.
        copyNotesToClipboard();
        if (hasSelection)
        {
            auto edit = undoSteps.beginEdit ({});
            deleteSelectedNotes();
        }
        return true;
    }
    // A time range on the ruler is enough to duplicate without selected notes, provided it starts
    // at 0 or later and is not empty: 2 to 4 counts, 2 to 2 does not.
    const bool duplicable = hasSelection
                         || (beatRuler != nullptr && beatRuler->getTimeSelectionStart() >= 0.0f
                             && beatRuler->getTimeSelectionStart() < beatRuler->getTimeSelectionEnd());
    // Both variants run the same steps and differ in the flag passed on. The plain one is tried
    // first and so wins if both have the same key.
    for (const bool inherit : { false, true })
        if (is (inherit ? "duplicate_inherit" : "duplicate"))
        {
            if (! duplicable)
                return true;
            auto edit = undoSteps.beginEdit ({});
            duplicateNotes (inherit);
            invalidateRelationshipCache();
            repaint();
            return true;
        }

    // Transforms and other commands, only with a selection.
    if (hasSelection)
    {
        // The numbers are the indices applyTransform expects, while the order of the entries is
        // the order in which bindings are tried. They need not agree: legato comes second and has
        // index 4.
        static const std::pair<const char*, int> transforms[] = {
            { "quantize", 0 }, { "legato", 4 }, { "double_length", 1 }, { "halve_length", 2 }, { "reverse", 3 }
        };
        for (const auto& [id, index] : transforms)
            if (is (id))
            {
                applyTransform (index);
                repaint();
                return true;
            }
        // Here the position is the index passed to openTransformDialogById, so reordering the
        // names would open the wrong dialogs. A new entry also needs the 7 in the loop raised.
        static const char* const dialogs[] = { "arpeggio",    "strum",       "humanize",      "generative",
                                               "consolidate", "split_notes", "voicing_spread" };
        for (int i = 0; i < 7; ++i)
            if (is (dialogs[i]))
            {
                openTransformDialogById (i);
                return true;
            }
        // Unlike the tables above this one must not be static: its lambdas capture this, and a
        // static table would go on calling the first roll that built it.
        const std::pair<const char*, std::function<void()>> commands[] = {
            { "merge_notes", [this] { mergeSelectedNotes(); } },
            { "join_notes", [this] { joinSelectedNotes(); } },
            { "fill_lyrics", [this] { openFillLyricsDialog(); } },
            { "load_rendered_pitch", [this] { loadRenderedPitch(); } },
            { "bake_pitch", [this] { bakePitchToPoints(); } },
            { "consolidate_sample", [this] { consolidateSelectedSamples(); } },
        };
        for (const auto& [id, run] : commands)
            if (is (id))
            {
                run();
                return true;
            }
    }

    // Harmony and note flags.
    if (is ("chain_retune"))
    {
        autoLinkSelectedNotes();
        return true;
    }
    if (is ("auto_link"))
    {
        // The mouse position chooses the mode. If the pointer is over a selected note and at least
        // two are selected, the others are linked to that note; in every other case the selection
        // is linked automatically.
        const auto at = getMouseXYRelative();
        const int under = findNoteAtPosition (at.x, at.y, false, false);
        if (under != -1 && selectedNoteIds.count (under) != 0 && selectedNoteIds.size() >= 2)
            linkSelectedToMaster (under);
        else
            autoLinkSelectedNotes();
        return true;
    }
    if (is ("auto_tune"))
    {
        const int mode = P.getProjectSession().getAutoTuneMode();
        if (hasSelection)
        {
            // A single note has no partner to be tuned against, so the key does nothing. One id
            // with two or more timeline addresses goes on, since it stands for several instances
            // on the timeline.
            if (selectedNoteIds.size() == 1 && selectedTimelineAddresses.size() < 2)
                return true;
            if (! prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("Auto Tune"))
                return true;
            autoTuneNotes (selectedNoteIds, mode);
            commitEditableClipProjectionIfNeeded();
        }
        else
        {
            // Without a selection the command works on every note that getNotes returns.
            std::set<int> all;
            for (const auto& n : notes.getNotes())
                all.insert (n.id);
            autoTuneNotes (all, mode);
        }
        return true;
    }
    if (is ("perfect_harmony"))
    {
        openPerfectHarmonyDialog();
        return true;
    }
    if (is ("chain_masters"))
    {
        chainMastersSelectedNotes();
        return true;
    }
    if (hasSelection)
    {
        enum class Flag { mute, root, rootMasters };
        const std::pair<const char*, Flag> flags[] = { { "toggle_mute", Flag::mute },
                                                       { "toggle_root", Flag::root },
                                                       { "root_masters", Flag::rootMasters } };
        for (const auto& [id, flag] : flags)
        {
            if (! is (id))
                continue;
            // The check comes before the undo step is opened, so a refusal leaves no trace in the
            // history. The key still counts as handled.
            if (! prepareAddressSelectedClipRepeatsForSelectedNoteMutation (flag == Flag::mute ? "toggle mute"
                                                                            : flag == Flag::root ? "toggle root"
                                                                                                 : "root masters"))
                return true;
            auto edit = undoSteps.beginEdit ("Note flags");
            {
                auto writes = edit.write();
                const auto& links = writes.links();
                for (const int noteId : selectedNoteIds)
                {
                    auto* n = writes.note (noteId);
                    if (n == nullptr)
                        continue;
                    // Mute and root flip for each note separately, so a selection of one muted and
                    // one sounding note swaps the two instead of making them alike.
                    if (flag == Flag::mute)
                        n->muted = ! n->muted;
                    else if (flag == Flag::root)
                        n->isRoot = ! n->isRoot;
                    else if (! links.linksWithMaster (noteId).empty() && links.linksWithSlave (noteId).empty())
                        n->isRoot = true;
                }
            }
            notes.markNoteLinkDataChanged (true);
            commitEditableClipProjectionIfNeeded();
            repaint();
            return true;
        }

        // Fine tuning of the cents.
        const std::pair<const char*, double> fine[] = { { "fine_tune_up", fineTuneSemitoneStep * 100.0 },
                                                        { "fine_tune_down", -fineTuneSemitoneStep * 100.0 },
                                                        { "fine_cents_up", fineTuneCentStep },
                                                        { "fine_cents_down", -fineTuneCentStep } };
        // The first two entries are given in semitones and multiplied by 100, because
        // fineTuneSelectedNotes takes cents; the other two are cents already.
        for (const auto& [id, cents] : fine)
            if (is (id))
                return fineTuneSelectedNotes (cents, "fine tune");

        // Octave and arrow moves.
        if (is ("octave_up") || is ("octave_down"))
        {
            shiftSelectedNotesOctave (is ("octave_up") ? 1 : -1);
            return true;
        }
        const bool left = is ("move_left"), right = is ("move_right");
        if (left || right)
        {
            // One note stands for the whole selection: the grid size at its start beat becomes the
            // step for every selected note, even where the grid differs at the others.
            const int lowest = *selectedNoteIds.begin();
            const auto n = findTimelineNoteCopyById (lowest);
            const float step = getSnapGridSizeAtBeat (n ? n->startBeat : 0.0f);
            // A grid size of 0 gives no distance to move by, so the key is left unhandled and may
            // be used by the parent.
            if (step == 0.0f)
                return false;
            // The notes are shifted by one grid step and not pulled onto the grid: with a step of
            // 0.5, a note at 0.3 goes to 0.8.
            moveSelectedNotesByKey (left ? -step : step, 0);
            return true;
        }
        if (is ("move_up") || is ("move_down"))
        {
            moveSelectedNotesByKey (0.0f, is ("move_up") ? 1 : -1);
            return true;
        }
    }
    // Keys without a match end up here, and so do the commands that need a selection when there is
    // none.
    return false;
}
