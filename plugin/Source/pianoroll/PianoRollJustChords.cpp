// Chords outside the template table: a just chord from the JI chord panel
// written as notes linked pairwise with the exact ratios between them, and
// the reverse, the selected notes measured into a user chord that the chord
// menu lists under "My Chords".

#include "pianoroll/PianoRollComponent.h"

#include "arranger/BeatRulerComponent.h"
#include "chords/ChordTemplates.h"
#include "editing/NoteStore.h"
#include "jichord/JIChordSolutions.h"
#include "model/MidiPitch.h"
#include "pianoroll/ChordInsertSteps.h"
#include "pianoroll/PianoRollUndo.h"
#include "preferences/UserPreferences.h"
#include "pianoroll/PianoRollNoteEdits.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "processor/UserSettings.h"

#include <algorithm>
#include <cmath>

namespace steps = Sonvale::pianoroll::chordsteps;

// Lays the chord out around one pivot tone. The pivot's pitch comes from existingNoteId, else
// referenceNoteId, else clickedMidi, and the other tones are derived from it by ratio. An existing
// note becomes the pivot itself and stays as it is, while a reference note lends its pitch,
// velocity, length and track and is not part of the chord.
void PianoRollComponent::insertJIChord (const JIChord::Solution& chord, int clickedMidi, float startBeat,
                                        int inversion, int existingNoteId, int referenceNoteId, int pivotIndex)
{
    if (chord.ratios.empty())
        return;
    auto& p = *getEditProcessor();
    const RollNotes notes (p);
    auto edit = PianoRollUndo (p).beginEdit ("Insert chord");

    auto sorted = chord.ratios;
    std::sort (sorted.begin(), sorted.end());
    auto tones = JIChord::applyInversion (chord.ratios, inversion);
    std::sort (tones.begin(), tones.end());
    if (tones.empty())
        return;
    // A negative pivotIndex means the first tone, and one past the end is pulled back to the last,
    // so 7 with three tones gives 2.
    const size_t pivot = pivotIndex >= 0 ? std::min ((size_t) pivotIndex, tones.size() - 1) : 0;

    int trackId = RollTracks (p).getSelectedTrackId();
    float length = 1.0f;
    length = notes.read().store().lastNoteLength;
    int velocity = 100;
    const int anchorId = existingNoteId != -1 ? existingNoteId : referenceNoteId;
    if (anchorId >= 0)
        if (const auto* anchor = notes.findNoteById (anchorId))
        {
            velocity = anchor->velocity;
            length = anchor->lengthBeats;
            trackId = anchor->trackId;
            // A reference note leaves startBeat as the caller passed it. An existing note has to
            // set it, or the new tones would not start together with the tone already on the roll.
            if (existingNoteId >= 0)
                startBeat = anchor->startBeat;
        }
    // A ruler selection comes last so that it overrides both the start and the length taken from
    // an anchor note or from the last note length.
    if (beatRuler != nullptr && beatRuler->hasSelection())
    {
        startBeat = beatRuler->selectionStartBeat;
        length = beatRuler->selectionEndBeat - beatRuler->selectionStartBeat;
    }

    // Without an anchor note the clicked key is read as twelve-tone equal temperament with key 69
    // at 440 Hz, so key 81 gives 880 Hz.
    const double base = existingNoteId >= 0    ? (double) notes.getActualNoteFrequency (existingNoteId, 0)
                        : referenceNoteId >= 0 ? (double) notes.getActualNoteFrequency (referenceNoteId, 0)
                                               : 440.0 * std::pow (2.0, (clickedMidi - 69) / 12.0);
    const auto& below = sorted[pivot];
    // Divides the pivot's ratio out again to find the frequency that 1/1 stands for. With the
    // ratios 1/1, 5/4, 3/2 and pivot 1 at 440 Hz this is 440 / 1.25 = 352 Hz, from which 3/2 lands
    // on 528 Hz. A single tone takes the base frequency directly.
    const double rootHz = tones.size() > 1 ? base / ((double) below.numerator / (double) below.denominator) : base;

    selectedNoteIds.clear();
    selectedTimelineAddresses.clear();
    struct CreatedVoice
    {
        int noteId = -1;
        JIChord::Ratio ratio;
    };
    // Holds the voices that have a note. A tone skipped below is missing here, so the linking pass
    // cannot refer to an id that was not created.
    std::vector<CreatedVoice> created;
    for (size_t k = 0; k < tones.size(); ++k)
    {
        const auto& ratio = tones[k];
        int id = existingNoteId;
        // The pivot is not written when a note already exists for it; its id still joins the
        // voices so that it gets linked and selected with the rest.
        if (existingNoteId < 0 || k != pivot)
        {
            const auto hz = (float) ((double) ratio.numerator / (double) ratio.denominator * rootHz);
            const auto row = steps::placeFrequency (hz);
            if (! row)
                continue; // no pitch to place the tone at
            Sonvale::Note tone;
            tone.midiNote = row->midiNote;
            tone.startBeat = startBeat;
            tone.lengthBeats = length;
            tone.velocity = velocity;
            tone.trackId = trackId;
            // Just the first tone carries its cents remainder. The others sit on their nearest row
            // with no offset, and their exact tuning is left to the links made below.
            tone.centsOffset = k == 0 ? row->centsOffset : 0.0f;
            id = pianoroll::addTimelineNoteTargetingClipByStart (p, tone, startBeat, trackId);
            if (id < 0)
                continue;
        }
        created.push_back ({ id, ratio });
        selectedNoteIds.insert (id);
    }

    // Visits each pair once, the later voice against every earlier one: three voices give 1-0, 2-0
    // and 2-1. A pair for which justLinkTerms finds no terms stays unlinked.
    for (size_t i = 1; i < created.size(); ++i)
        for (size_t m = 0; m < i; ++m)
            if (const auto terms = steps::justLinkTerms (created[i].ratio, created[m].ratio))
                pianoroll::createLinkWithRatio (p, created[i].noteId, created[m].noteId, terms->first, terms->second,
                                            false, true);

    notes.markNoteLinkDataChanged (true);
    invalidateRelationshipCache();
    repaint();
    if (onNotesChanged)
        onNotesChanged();
}

// Measures the selection by sounding frequency rather than by row, so link ratios and cents
// offsets count in the saved voices. Returns false when the selection is empty or fewer than two
// notes could be measured.
bool PianoRollComponent::buildCustomChordFromSelection (const juce::String& name)
{
    if (selectedNoteIds.empty())
        return false;
    const RollNotes notes (*getEditProcessor());

    std::vector<steps::MeasuredNote> measured;
    for (const int id : selectedNoteIds)
    {
        const auto* note = notes.findNoteById (id);
        if (note == nullptr)
            continue;
        const int midiNote = note->midiNote;
        const bool isRoot = note->isRoot;
        const float hz = notes.getActualNoteFrequency (id, 0);
        // Frequencies are divided by the root's below, so a zero, negative, infinite or NaN value
        // must not get into the list.
        if (hz > 0.0f && std::isfinite (hz))
            measured.push_back ({ midiNote, id, hz, isRoot });
    }
    if (measured.size() < 2)
        return false;
    // The note id breaks ties between notes on the same row, which makes the order, and the index
    // handed back for the root, the same on each run.
    std::sort (measured.begin(), measured.end(), [] (const steps::MeasuredNote& a, const steps::MeasuredNote& b) {
        return a.midiNote != b.midiNote ? a.midiNote < b.midiNote : a.noteId < b.noteId;
    });

    const size_t rootIndex = steps::customChordRootIndex (measured, notes.getLinks());
    const auto& root = measured[rootIndex];
    std::vector<Sonvale::chords::ChordVoice> voices;
    // Each voice is the note's frequency over the root's, so 660 Hz above a 440 Hz root goes in as
    // 1.5. The root is left out because the voices are relative to it; a note below the root gives
    // a value under 1.
    for (size_t i = 0; i < measured.size(); ++i)
        if (i != rootIndex)
            voices.push_back (steps::nearestSmallRatioVoice ((double) measured[i].frequency / (double) root.frequency));
    if (voices.empty())
        return false;

    const auto trimmed = name.trim();
    if (trimmed.isNotEmpty())
        processor.getUserSettings().getUserPreferences().addCustomChord (trimmed, voices);
    logLine ("[CUSTOM CHORD] Saved '" + trimmed + "' rootNoteId=" + juce::String (root.noteId)
             + " rootMidi=" + juce::String (root.midiNote) + " voiceCount=" + juce::String ((int) voices.size()));
    return true;
}

void PianoRollComponent::promptAndAddCustomChordFromSelection()
{
    auto* window = new juce::AlertWindow ("Add Chord", "Name this chord:", juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("name", "My Chord", "Name:");
    window->addButton ("Add", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    customChordNameDialog = window;
    // The prompt is asynchronous and the roll may be destroyed while it is open, so the callback
    // holds a SafePointer that turns null instead of a bare this.
    juce::Component::SafePointer<PianoRollComponent> roll (this);
    // The window is deleted by the modal manager once this has run, whatever the result.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([roll, window] (int result) {
                                 if (result != 1 || roll == nullptr)
                                     return;
                                 // The text has to be read inside the callback, while the window
                                 // still exists. A blank name ends here without touching the
                                 // preferences.
                                 const auto name = window->getTextEditorContents ("name").trim();
                                 if (name.isNotEmpty() && roll->buildCustomChordFromSelection (name))
                                     roll->logLine ("[CUSTOM CHORD] Added '" + name + "' from selected notes");
                             }),
                             true);
}
