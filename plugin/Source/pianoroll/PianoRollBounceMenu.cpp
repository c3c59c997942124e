// The right-click menu of a sung note without a sample: "Bounce to Audio"
// turns the note's rendered voice into a sample on the note. Message thread.

#include "pianoroll/PianoRollComponent.h"

#include "model/Track.h"
#include "processor/FileExchange.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "processor/VocalTracks.h"
#include "vocal/pipelines/RenderPipelines.h"

namespace
{
// Whether there is audio to bounce: a UTAU note always (it renders on
// demand), a DiffSinger note only inside a rendered phrase, 10 ms of slack
// at both ends, timed at the preview tempo.
bool canBounce (ProcessorFacets& p, int noteId)
{
    const auto* note = RollNotes (p).findNoteById (noteId);
    const auto& tracks = RollTracks (p).getTracks();
    if (note == nullptr || tracks.empty())
        return false;
    const int found = RollTracks (p).trackIndexForId (note->trackId);
    const int index = found >= 0 ? found : 0;
    const auto kind = tracks[(size_t) index].synthType;
    if (kind == Sonvale::SynthType::Utau)
        return true;
    if (kind != Sonvale::SynthType::DiffSinger)
        return false;

    float bpm = RollTimeline (p).getPreviewBpm();
    if (! (bpm > 0.0f))
        bpm = 120.0f; // an unset tempo would divide by zero
    const double secondsPerBeat = 60.0 / (double) bpm;
    const double start = (double) note->startBeat * secondsPerBeat;
    const double end = ((double) note->startBeat + (double) note->lengthBeats) * secondsPerBeat;
    // The phrases live in the slot of the track's position, where the bounce looks them up.
    for (const auto& phrase : p.getVocalTracks().getDiffSingerPipeline().getRenderedPhrases (index))
    {
        if (phrase.sampleRate <= 0)
            continue; // covers nothing
        const double phraseEnd = phrase.startSeconds + (double) phrase.audio.getNumSamples() / (double) phrase.sampleRate;
        if (start >= phrase.startSeconds - 0.01 && end <= phraseEnd + 0.01)
            return true;
    }
    return false;
}
} // namespace

void PianoRollComponent::showBounceContextMenu (int screenX, int screenY, int noteId)
{
    juce::PopupMenu menu;
    menu.addItem (1, "Bounce to Audio", canBounce (*getEditProcessor(), noteId));
    menu.addSeparator();
    menu.addItem (2, "Cancel");
    const auto options = juce::PopupMenu::Options()
                             .withTargetScreenArea ({ screenX, screenY, 1, 1 })
                             .withStandardItemHeight ((int) (24.0f * guiScale))
                             .withMinimumWidth ((int) (200.0f * guiScale));
    juce::Component::SafePointer<PianoRollComponent> self (this);
    auto chosen = [self, noteId] (int item) {
        if (self == nullptr)
            return;
        if (item == 1)
        {
            const auto path = self->getEditProcessor()->getFileExchange().bounceNoteToSample (noteId);
            if (path.isNotEmpty())
                self->logLine ("[UI] Note bounced to: " + path);
            self->invalidateRelationshipCache();
            self->repaint();
        }
        // Also after Cancel or a dismissal: the press may have opened a projection.
        self->commitEditableClipProjectionIfNeeded();
    };
    if (onShowMenu)
        onShowMenu (menu, options, chosen);
    else
        menu.showMenuAsync (options, chosen);
}
