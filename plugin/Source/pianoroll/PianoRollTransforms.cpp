// The roll's one-shot transforms of the selection: the changed starts and
// lengths are worked out on copies and written back under the note lock, the
// change marked once it is released; the lyric split makes and deletes notes
// through the processor's operations. One undo step each.

#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/NoteTransformSteps.h"
#include "pianoroll/PianoRollUndo.h"

#include "pianoroll/PianoRollNoteEdits.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "vocal/MultiLangPhonemizer.h"

namespace
{
// Cuts at spaces and tabs; runs of them give no empty words. It serves both to split a lyric and
// to count the phonemes in a phonemizer result.
juce::StringArray lyricWords (const juce::String& lyric)
{
    juce::StringArray words;
    words.addTokens (lyric, " \t", "");
    words.removeEmptyStrings();
    return words;
}

// Gives an empty string when no track has the id.
juce::String trackLanguage (ProcessorFacets& p, int trackId)
{
    for (const auto& track : RollTracks (p).getTracks())
        if (track.id == trackId)
            return track.dsLanguage;
    return {};
}
} // namespace

// Transforms 0 to 4 and 7 rework copies that are then written back by id, while 5 splits notes by
// lyric further down. Both ways share one edit and the same closing steps.
void PianoRollComponent::applyTransform (int id)
{
    calls.push_back ("applyTransform " + juce::String (id));
    if (selectedNoteIds.empty())
        return;
    if (! prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("the selected transform"))
        return;
    auto* p = getEditProcessor();
    auto edit = PianoRollUndo (*p).beginEdit ({});
    const RollNotes store (*p);

    std::vector<Sonvale::Note> notes;
    for (const int noteId : selectedNoteIds) // ascending
        if (auto copy = store.copyStoredNote (noteId))
            notes.push_back (std::move (*copy));
    if (notes.empty())
        return;

    namespace t = pianoroll::transforms;
    bool writeBack = true;
    switch (id)
    {
        case 0: t::quantize (notes, [this] (float beat) { return snapBeatToGridOnly (beat); }); break;
        case 1: t::doubleLength (notes); break;
        case 2: t::halveLength (notes); break;
        case 3: t::reverse (notes); break;
        case 4: t::legato (notes); break;
        case 7: t::swing (notes, t::swingStep (swingDivision, beatDenominator), swingAmount); break;
        // Covers 5, which has its own branch below, and unknown ids, which change no note.
        default: writeBack = false; break;
    }

    if (writeBack)
    {
        auto writes = edit.write();
        for (const auto& changed : notes)
            if (auto* n = writes.note (changed.id))
            {
                // Only these three fields return to the stored note; a transform that alters
                // anything else in its copy needs a line here.
                n->startBeat = changed.startBeat;
                n->lengthBeats = changed.lengthBeats;
                n->editDetails().samplePlaybackRate = changed.details().samplePlaybackRate;
            }
    }

    if (id == 5)
    {
        // Loops over the copies, so the selection can change and the original can be deleted while
        // split is still being read.
        for (const auto& split : notes)
        {
            const auto words = lyricWords (split.details().lyrics);
            // The weights divide by the length: a note without one stays whole.
            if (words.size() < 2 || ! (split.lengthBeats > 0.0f))
                continue;
            const auto language = trackLanguage (*p, split.trackId);
            const double length = split.lengthBeats;
            std::vector<double> weights;
            // A word weighs as much as its phoneme count, at least 1. Words of 3 and 1 phonemes on
            // a 2 beat note get 1.5 and 0.5 beats.
            for (const auto& word : words)
                weights.push_back (std::max (1, lyricWords (MultiLangPhonemizer::phonemizeLyrics (word, split.details().language, language)).size()));
            double sum = 0.0;
            for (const double w : weights)
                sum += w;
            // Lifts a word that would get under 0.05 beats. With weights 1 and 39 on 1 beat, the
            // first share is 0.025, so its weight becomes 40 * 0.05 / 1 = 2. The old sum has to
            // stay fixed during this loop; the new one, 41, then scales the pieces to fill the
            // note exactly, which leaves that word about 0.049.
            for (auto& w : weights)
                if (w / sum * length < 0.05)
                    w = sum * 0.05 / length;
            sum = 0.0;
            for (const double w : weights)
                sum += w;

            float at = split.startBeat;
            for (int k = 0; k < words.size(); ++k)
            {
                const auto piece = (float) (weights[(std::size_t) k] / sum * length);
                const int made = pianoroll::addNoteWithParams (*p, split.midiNote, at, piece, split.velocity, split.trackId);
                if (store.findNoteById (made) != nullptr)
                {
                    includeNoteInEditableClipProjection (made);
                    const auto phonemes = MultiLangPhonemizer::phonemizeLyrics (words[k], split.details().language, language);
                    {
                        auto writes = edit.write();
                        if (auto* n = writes.note (made))
                        {
                            n->editDetails().lyrics = words[k];
                            n->editDetails().language = split.details().language;
                            n->centsOffset = split.centsOffset;
                            n->editDetails().phonemes = phonemes;
                        }
                    }
                    selectedNoteIds.insert (made);
                }
                // Moves on even when no note was made, so the later words keep their places.
                at += piece;
            }
            // The selection passes from the original to its pieces.
            selectedNoteIds.erase (split.id);
            pianoroll::deleteNoteById (*p, split.id);
        }
    }

    // Runs after the split has updated the selection, so the anchors are refreshed for the new ids
    // too.
    refreshSwingMorphAnchorsForCurrentNotes (&selectedNoteIds.ids());
    invalidateRelationshipCache();
    store.markNoteLinkDataChanged (true);
    commitEditableClipProjectionIfNeeded();
    repaint();
}
