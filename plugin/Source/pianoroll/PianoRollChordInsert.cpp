// Chord insertion from templates: the inversion adjustments, the root
// placement both forms share, and the voices of the plain (every voice to
// the root) and the stacked (each voice to the next lower tone) form.
//
// A voice's key is only its row in the grid; its sound comes from its link,
// whose ratio is overwritten with the template's exactly, whatever ratio
// createLink chose from the notes' current frequencies.

#include "pianoroll/PianoRollComponent.h"
#include "processor/NotesAndLinks.h"

#include "arranger/BeatRulerComponent.h"
#include "chords/ChordTemplates.h"
#include "harmony/LinkStore.h"
#include "model/MidiPitch.h"
#include "pianoroll/ChordInsertSteps.h"
#include "pianoroll/PianoRollUndo.h"
#include "pianoroll/PianoRollNoteEdits.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "editing/NoteStore.h"

#include <cmath>

namespace steps = Sonvale::pianoroll::chordsteps;

namespace
{
juce::String hz4 (float hz) { return juce::String (hz, 4); }
juce::String cents2 (float cents) { return juce::String (cents, 2); }
// Signed distance in cents, positive when actual is the higher: 440 against 220 gives 1200, 220
// against 440 gives -1200. Both arguments have to be above zero for the logarithm to mean
// anything.
float centsBetween (float actual, float expected) { return 1200.0f * std::log2 (actual / expected); }
juce::String chordName (const Sonvale::chords::ChordTemplate& chord) { return juce::String (chord.name); }
} // namespace

// The result holds octave shifts, one slot longer than the voice list as its readers index it:
// slot 0 belongs to the root and slot i + 1 to voice i. An inversion of 0 goes through the same
// helper but is left out of the log.
std::vector<int> PianoRollComponent::computeInversionAdjustments (const Sonvale::chords::ChordTemplate& chord,
                                                                  int inversion)
{
    auto adjusted = steps::inversionAdjustments (chord.voices, inversion);
    if (inversion != 0)
        logLine (steps::inversionLogLine (inversion, adjusted));
    // The list is a member of a local, which a plain return would copy; the move hands its buffer
    // over instead.
    return std::move (adjusted.adjustments);
}

// Replaces the ratio and octave of an existing link and returns the link as it stood before, so
// that the caller can log what createLink had chosen. An id that finds no link changes nothing and
// returns an empty optional.
std::optional<Sonvale::HarmonicLink> PianoRollComponent::overwriteChordLinkRatio (int linkId, int slaveHarmonic,
                                                                                  int masterHarmonic,
                                                                                  int octaveTranspose)
{
    const RollNotes notes (*getEditProcessor());
    std::optional<Sonvale::HarmonicLink> made;
    {
        // Into the step the chord's insertion took.
        auto edit = getEditProcessor()->getNotesAndLinks().continueLastStep();
        auto writes = edit.write();
        if (auto* link = writes.link (linkId))
        {
            // The copy has to come before the three assignments below; taken after them it would
            // report the template's ratio as the detected one.
            made = *link;
            link->slaveHarmonic = slaveHarmonic;
            link->masterHarmonic = masterHarmonic;
            link->octaveTranspose = octaveTranspose;
        }
    }
    // Runs after the block above has closed its write access and edit, and just for a link that
    // was found, so an unknown id marks nothing as changed.
    if (made)
        notes.markNoteLinkDataChanged (true);
    return made;
}

// Works out pitch, start, length, velocity and track of the root, then either adopts the existing
// note as the root or adds a new one. Later steps override earlier ones: the arguments come first,
// then the reference note's values, then the ruler's time selection. An empty result means that
// there is no root, and both callers stop there without adding voices.
std::optional<PianoRollComponent::ChordRootPlacement>
    PianoRollComponent::placeChordRoot (const Sonvale::chords::ChordTemplate& chord, int clickedMidi, float startBeat,
                                        int existingNoteId, int pivotVoiceIndex, int inversionIdx, int referenceNoteId,
                                        bool logged)
{
    auto& p = *getEditProcessor();
    const RollNotes notes (p);
    const int voiceCount = (int) chord.voices.size();

    ChordRootPlacement placed;
    placed.adjustments = computeInversionAdjustments (chord, inversionIdx);
    const auto& adj = placed.adjustments;
    // An index outside the voice list becomes -1, so the later tests need no second range check:
    // with three voices 0 to 2 pass, while 3 and -5 both mean no pivot.
    placed.pivot = pivotVoiceIndex >= 0 && pivotVoiceIndex < voiceCount ? pivotVoiceIndex : -1;
    placed.rootMidi = clickedMidi;
    placed.startBeat = startBeat;
    placed.lengthBeats = notes.read().store().lastNoteLength;
    placed.velocity = juce::jlimit (1, 127, newNoteVelocity);
    placed.trackId = RollTracks (p).getSelectedTrackId();

    // The equal-tempered pitch of the clicked key, used as the anchor when there is no note to
    // take a sounding pitch from.
    const float clickedTwelveTet = Sonvale::midiToFrequency (clickedMidi, 0.0f);
    if (logged)
    {
        logLine ("[INSERT CHORD] === START === chord='" + chordName (chord) + "' clickedMidi=" + juce::String (clickedMidi)
                 + " existingNoteId=" + juce::String (existingNoteId) + " pivotVoiceIndex="
                 + juce::String (pivotVoiceIndex) + " inversionIdx=" + juce::String (inversionIdx)
                 + " startBeat=" + juce::String (startBeat, 3));
        if (existingNoteId != -1)
        {
            const float actual = notes.getActualNoteFrequency (existingNoteId, 0);
            logLine ("[INSERT CHORD] existingNote actualFreq=" + hz4 (actual) + " 12TET=" + hz4 (clickedTwelveTet)
                     + " diff_cents=" + cents2 (centsBetween (actual, clickedTwelveTet)));
        }
    }

    // Opened ahead of the first write and held until this method returns, the early returns
    // included. overwriteChordLinkRatio later continues the last step, so the callers should not
    // begin another edit between placing the root and writing the ratios.
    auto edit = PianoRollUndo (p).beginEdit ("Insert chord");

    // The existing note takes precedence over the reference note, and -1 stands for no note in
    // both. The two differ in role: the existing note becomes part of the chord, as its root or
    // its pivot voice, while the reference note just lends its values to the new root.
    const int referenceId = existingNoteId != -1 ? existingNoteId : referenceNoteId;
    const bool hasReference = referenceId != -1;
    // Prefers the pitch at which the note really sounds, so that a chord built on a detuned or
    // linked note follows that note and not the equal-tempered key it is drawn on.
    const auto anchorFrequency = [&] {
        return hasReference ? notes.getActualNoteFrequency (referenceId, 0) : clickedTwelveTet;
    };
    // With a pivot the clicked pitch is a voice of the chord, so the root is found backwards from
    // it.
    if (placed.pivot >= 0)
    {
        const auto& voice = chord.voices[(size_t) placed.pivot];
        const float clicked = anchorFrequency();
        // The slot is pivot + 1 because slot 0 is the root's own shift.
        const float pivotRatio = steps::voiceRatio (voice) * steps::octaveFactor (adj[(size_t) placed.pivot + 1]);
        // Dividing by the voice's ratio leads back to the root. A clicked 660 Hz taken as a 3/2
        // voice without octave shifts gives 660 / 1.5 = 440 Hz. The root's own inversion shift is
        // applied after that.
        const float rootHz = clicked / pivotRatio * steps::octaveFactor (adj[0]);
        const auto root = steps::placeFrequency (rootHz);
        if (logged)
            logLine ("[INSERT CHORD] PIVOT: clickedFreq=" + hz4 (clicked) + " pivotRatio=" + juce::String (pivotRatio, 6)
                     + " (" + juce::String (voice.numerator) + "/" + juce::String (voice.denominator)
                     + " oct=" + juce::String (voice.octave) + ")" + " rootFreq=" + hz4 (rootHz) + " rootMidiF="
                     + juce::String (root ? root->fractionalPitch : Sonvale::frequencyToMIDI (rootHz), 4)
                     + " rootMidi=" + juce::String (root ? root->midiNote : placed.rootMidi) + " rootCentsOffset="
                     + cents2 (root ? root->centsOffset : 0.0f) + " inversionIdx=" + juce::String (inversionIdx));
        if (! root)
            return std::nullopt; // no pitch for the root: nothing to build the chord on
        placed.rootMidi = root->midiNote;
        placed.rootCents = root->centsOffset;
    }
    else if (adj[0] != 0)
    {
        // Without a pivot the clicked pitch is the root itself, moved by its inversion shift: an
        // anchor of 440 Hz raised by one octave is placed at 880 Hz. With a shift of zero this
        // branch is skipped and the clicked key stays as set above.
        const auto root = steps::placeFrequency (anchorFrequency() * steps::octaveFactor (adj[0]));
        // Like the pivot's early return, this one comes before a note has been added, so a root
        // without a pitch leaves no stray note behind.
        if (! root)
            return std::nullopt;
        placed.rootMidi = root->midiNote;
        placed.rootCents = root->centsOffset;
    }

    // A reference id that is no longer on the timeline fails the lookup, and the defaults set at
    // the top stay in force.
    if (hasReference)
        if (const auto reference = notes.findTimelineNoteById (referenceId))
        {
            placed.trackId = reference->trackId;
            placed.lengthBeats = reference->lengthBeats;
            placed.velocity = reference->velocity;
            if (placed.pivot < 0)
            {
                placed.rootMidi = reference->midiNote;
                // The chord moves to the start of an existing note, since that note sounds in it.
                // A mere reference note leaves the start at the beat that was passed in.
                if (existingNoteId != -1)
                    placed.startBeat = reference->startBeat;
                else if (adj[0] == 0)
                    placed.rootCents = (Sonvale::frequencyToMIDI (notes.getActualNoteFrequency (referenceId, 0))
                                        - (float) placed.rootMidi)
                                       * 100.0f;
            }
            else if (existingNoteId != -1)
                placed.startBeat = reference->startBeat;
        }

    // Comes after the reference note's values because a time selection overrides both start and
    // length. Track and velocity stay as they are.
    if (beatRuler != nullptr && beatRuler->hasSelection())
    {
        placed.startBeat = beatRuler->selectionStartBeat;
        placed.lengthBeats = beatRuler->selectionEndBeat - beatRuler->selectionStartBeat;
    }

    // An existing note is the root just when it is not a pivot. As a pivot it is one of the upper
    // voices, so a new root has to be created for it to hang from.
    if (placed.pivot < 0 && existingNoteId != -1)
    {
        placed.rootId = existingNoteId;
        if (logged)
            logLine ("[INSERT CHORD] ROOT: using existing note as root, rootNoteId=" + juce::String (placed.rootId)
                     + " rootMidi=" + juce::String (placed.rootMidi));
    }
    else
    {
        // This note carries the cents offset itself, unlike the voices added later, which leave it
        // unset and take their tuning from their links.
        Sonvale::Note root;
        root.midiNote = placed.rootMidi;
        root.startBeat = placed.startBeat;
        root.lengthBeats = placed.lengthBeats;
        root.velocity = placed.velocity;
        root.trackId = placed.trackId;
        root.centsOffset = placed.rootCents;
        placed.rootId = pianoroll::addTimelineNoteTargetingClipByStart (*getEditProcessor(), root, placed.startBeat,
                                                                        placed.trackId);
        // A negative id means that the note was not added. Voices would then have no master to
        // link to, so the whole chord is given up.
        if (placed.rootId < 0)
            return std::nullopt;
        if (logged)
            logLine ("[INSERT CHORD] ROOT: created new note rootNoteId=" + juce::String (placed.rootId) + " rootMidi="
                     + juce::String (placed.rootMidi) + " centsOffset=" + cents2 (placed.rootCents) + " actualFreq="
                     + hz4 (notes.getActualNoteFrequency (placed.rootId, 0)));
    }

    rememberVelocityForNewNotes (placed.velocity, placed.rootId);
    // A created root has an id of zero or more here, so the test matters just for an existing id
    // below zero other than -1.
    if (placed.rootId >= 0)
        selectedNoteIds.insert (placed.rootId);
    return placed;
}

// Places the root, links the existing note when it serves as the pivot, then adds the remaining
// voices with a link to the root for each. A voice that cannot be placed or added is skipped and
// the others still go in, so the result can hold fewer tones than the template.
void PianoRollComponent::insertChord (const Sonvale::chords::ChordTemplate& chord, int clickedMidi, float startBeat,
                                      int existingNoteId, int pivotVoiceIndex, int inversionIdx, int referenceNoteId)
{
    const auto placed = placeChordRoot (chord, clickedMidi, startBeat, existingNoteId, pivotVoiceIndex, inversionIdx,
                                        referenceNoteId, true);
    if (! placed)
        return;
    const RollNotes notes (*getEditProcessor());
    const auto& adj = placed->adjustments;
    const int rootId = placed->rootId;

    // The pivot case with a real note: placeChordRoot derived the new root from that note's pitch,
    // and the note now becomes the root's slave. It keeps its key, start and length, as just its
    // link is written here.
    if (placed->pivot >= 0 && existingNoteId != -1)
    {
        const auto& voice = chord.voices[(size_t) placed->pivot];
        logLine ("[INSERT CHORD] PIVOT LINK: linking existingNote=" + juce::String (existingNoteId)
                 + " as slave of new root=" + juce::String (rootId) + " template ratio=" + juce::String (voice.numerator)
                 + "/" + juce::String (voice.denominator) + " oct=" + juce::String (voice.octave));
        const int created = pianoroll::createLink (*getEditProcessor(), existingNoteId, rootId);
        if (created >= 0)
        {
            // The link stores the octave with the inversion already worked in, not the template's
            // bare octave.
            const int octave = steps::effectiveOctave (voice, adj, (size_t) placed->pivot);
            if (const auto chosen = overwriteChordLinkRatio (created, voice.numerator, voice.denominator, octave))
            {
                logLine ("[INSERT CHORD] PIVOT LINK: auto-detected ratio=" + juce::String (chosen->slaveHarmonic) + "/"
                         + juce::String (chosen->masterHarmonic) + " oct=" + juce::String (chosen->octaveTranspose)
                         + " -> overwriting with template");
                logLine ("[INSERT CHORD] PIVOT LINK: after overwrite, existingNote actualFreq="
                         + hz4 (notes.getActualNoteFrequency (existingNoteId, 0))
                         + " rootActualFreq=" + hz4 (notes.getActualNoteFrequency (rootId, 0)));
            }
        }
        // Selected whether or not the link was made, so the selection covers the whole chord.
        selectedNoteIds.insert (existingNoteId);
    }

    // Rows are computed from the root's key without its cents, so the chord's shape on the grid
    // does not change with the tuning of the root. The pitch that is heard is read separately
    // further down.
    const float masterHz = Sonvale::midiToFrequency (placed->rootMidi, 0.0f);
    for (size_t i = 0; i < chord.voices.size(); ++i)
    {
        // A pivot of -1 matches no index. A pivot without an existing note is not skipped, so its
        // voice is created like the others.
        if ((int) i == placed->pivot && existingNoteId != -1)
            continue; // the existing note stands for this voice
        const auto& voice = chord.voices[i];
        const int octave = steps::effectiveOctave (voice, adj, i);
        // Both operands are cast because integer division would turn 3/2 into 1. With a root on
        // key 69, at 440 Hz, a 3/2 voice in octave 0 comes to 660 Hz, which lies about two cents
        // above key 76.
        const float placementHz = (float) voice.numerator / (float) voice.denominator * masterHz
                                  * steps::octaveFactor (octave);
        const auto row = steps::placeFrequency (placementHz);
        if (! row)
            continue;
        // Takes just the row from the placement. Its cents offset is not copied, as the ratio
        // written to the link below already accounts for it.
        Sonvale::Note tone;
        tone.midiNote = row->midiNote;
        tone.startBeat = placed->startBeat;
        tone.lengthBeats = placed->lengthBeats;
        tone.velocity = placed->velocity;
        tone.trackId = placed->trackId;
        const int id = pianoroll::addTimelineNoteTargetingClipByStart (*getEditProcessor(), tone, placed->startBeat,
                                                                       placed->trackId);
        // Nothing was added, so there is nothing to link or select.
        if (id < 0)
            continue;
        const juce::String tag = "[INSERT CHORD] VOICE[" + juce::String ((int) i) + "]: ";
        logLine (tag + "template=" + juce::String (voice.numerator) + "/" + juce::String (voice.denominator)
                 + " oct=" + juce::String (voice.octave) + " effectiveOct=" + juce::String (octave) + " placementFreq="
                 + hz4 (placementHz) + " targetMidi=" + juce::String (row->midiNote) + " slaveNoteId="
                 + juce::String (id) + " masterFreq(12TET)=" + hz4 (masterHz));
        // The new tone is the slave and the root the master. The order matters, because the ratio
        // is read as slave over master. If no link can be made, the tone stays in the project and
        // is still selected.
        const int created = pianoroll::createLink (*getEditProcessor(), id, rootId);
        if (created >= 0)
            if (const auto chosen = overwriteChordLinkRatio (created, voice.numerator, voice.denominator, octave))
                logLine (tag + "auto-detected ratio=" + juce::String (chosen->slaveHarmonic) + "/"
                         + juce::String (chosen->masterHarmonic) + " oct=" + juce::String (chosen->octaveTranspose)
                         + " -> overwriting with template");
        // Read after the ratio was overwritten, as an earlier reading would show the pitch under
        // createLink's choice. The expected value starts from the root's sounding pitch and not
        // from masterHz, so a detuned root adds no false difference to the log.
        const float actual = notes.getActualNoteFrequency (id, 0);
        const float rootActual = notes.getActualNoteFrequency (rootId, 0);
        const float expected = (float) voice.numerator / (float) voice.denominator * rootActual
                               * steps::octaveFactor (octave);
        logLine (tag + "FINAL actualFreq=" + hz4 (actual) + " expectedFreq=" + hz4 (expected)
                 + " diff_cents=" + cents2 (centsBetween (actual, expected)) + " rootActualFreq=" + hz4 (rootActual));
        selectedNoteIds.insert (id);
    }

    logLine ("[INSERT CHORD] === DONE === rootNoteId=" + juce::String (rootId)
             + " rootActualFreq=" + hz4 (notes.getActualNoteFrequency (rootId, 0)));
    repaint();
}

// Builds a chain instead of a star: the first tone links to the root and each later one to the
// tone placed before it. Moving an inner tone's pitch therefore carries along the tones linked
// above it, which the plain form does not do.
void PianoRollComponent::insertStackedChord (const Sonvale::chords::ChordTemplate& chord, int clickedMidi,
                                             float startBeat, int existingNoteId, int pivotVoiceIndex,
                                             int inversionIdx, int referenceNoteId)
{
    const auto placed = placeChordRoot (chord, clickedMidi, startBeat, existingNoteId, pivotVoiceIndex, inversionIdx,
                                        referenceNoteId, false);
    if (! placed)
        return;
    const RollNotes notes (*getEditProcessor());

    // The chain starts at the root, written as ratio 1/1 in octave 0. These four values describe
    // one tone, the last one placed, and have to change together.
    int previousId = placed->rootId, previousSlave = 1, previousMaster = 1, previousOctave = 0;
    // The order of this list decides which tone becomes whose master, so it must not be replaced
    // by the template's own voice order.
    for (const auto& entry : steps::stackedVoiceOrder (chord.voices, placed->adjustments,
                                                       Sonvale::midiToFrequency (placed->rootMidi, 0.0f)))
    {
        const auto& voice = chord.voices[(size_t) entry.voiceIndex];
        int toneId = -1;
        // The existing note takes its turn in the chain here rather than being linked up front,
        // because its master is the tone below it and not necessarily the root.
        if (entry.voiceIndex == placed->pivot && existingNoteId != -1)
            toneId = existingNoteId;
        else
        {
            const auto row = steps::placeFrequency (entry.placementHz);
            // Skipping leaves the previous values alone, so the next tone links to the last one
            // that was placed and its interval spans the gap.
            if (! row)
                continue;
            Sonvale::Note tone;
            tone.midiNote = row->midiNote;
            tone.startBeat = placed->startBeat;
            tone.lengthBeats = placed->lengthBeats;
            tone.velocity = placed->velocity;
            tone.trackId = placed->trackId;
            toneId = pianoroll::addTimelineNoteTargetingClipByStart (*getEditProcessor(), tone, placed->startBeat,
                                                                     placed->trackId);
            if (toneId < 0)
                continue;
        }
        // Divides the voice's ratio by the previous one's. After a 5/4 voice, a 3/2 voice gives (3
        // x 4) / (2 x 5), which equals 6/5.
        const auto [num, den] = steps::stackedInterval (previousSlave, previousMaster, voice.numerator,
                                                        voice.denominator);
        const int created = pianoroll::createLink (*getEditProcessor(), toneId, previousId);
        // The interval comes from products of harmonics and can outgrow the link's int fields, so
        // it is checked before the casts. Out of range, the link keeps the ratio createLink gave
        // it. Octaves are relative too: a voice in octave 1 above one in octave 0 stores 1.
        if (created >= 0 && num >= 1 && den >= 1 && num <= INT32_MAX && den <= INT32_MAX)
            overwriteChordLinkRatio (created, (int) num, (int) den, entry.effectiveOctave - previousOctave);
        selectedNoteIds.insert (toneId);
        // The tone becomes the next master even if its own link could not be made.
        previousId = toneId;
        previousSlave = voice.numerator;
        previousMaster = voice.denominator;
        previousOctave = entry.effectiveOctave;
    }
    repaint();
}
