#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/PianoRollVoiceCalls.h"

#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "model/PitchBend.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <span>

// The knife: one press cuts the pressed note (or every selected note when the
// pressed one is selected) at the cut beat. Both parts keep sounding as the
// uncut note did: the bend curve is split with end points at the cut's height,
// a sample goes on in the right part where the left part stops, and the links
// of a cut note reach its parts. One undo step; nothing at all when no target
// spans the cut.


void PianoRollComponent::handleKnifeMouseDown (const juce::Point<int>& position, float cutBeat)
{
    auto& P = *getEditProcessor();
    auto& notes = P.getNotesAndLinks();
    const int hit = findNoteAtPosition (position.x, position.y, false, true);
    // A pressed clip-note instance stands as a scratch note from here on: the
    // edit begins before it, so that undo brings back no scratch note, and is
    // cancelled when nothing is cut.
    std::unique_ptr<NoteEdit> edit;
    const bool instance = hit != -1 && lastHitClipId >= 0 && lastHitRepeatIndex >= 0; // instance ids take any sign
    if (instance)
        edit = std::make_unique<NoteEdit> (notes.beginEdit ("Cut notes"));
    const int id = prepareEditableClipProjectionForHit (hit, position);
    const auto nothingCut = [&] {
        commitEditableClipProjectionIfNeeded();
        if (edit != nullptr)
            edit->cancel();
    };
    if (id == -1)
    {
        nothingCut();
        return;
    }

    std::vector<int> targets;
    if (selectedNoteIds.count (id) != 0)
        targets.assign (selectedNoteIds.begin(), selectedNoteIds.end());
    else
        targets.push_back (id);
    const bool spans = std::any_of (targets.begin(), targets.end(), [&notes, cutBeat] (int t) {
        const auto n = notes.copyStoredNote (t);
        return n && n->startBeat < cutBeat && cutBeat < n->startBeat + n->lengthBeats;
    });
    if (! spans)
    {
        nothingCut();
        return;
    }

    if (edit == nullptr)
        edit = std::make_unique<NoteEdit> (notes.beginEdit ("Cut notes"));
    const float bpm = RollTimeline (P).getPreviewBpm();
    const auto made = notes.cutNotes (*edit, targets, cutBeat, bpm > 0.0f ? 60.0 / (double) bpm : 0.5);
    for (const auto& [leftId, rightId] : made.rightOf)
        includeNoteInEditableClipProjection (rightId);

    for (const auto& [leftId, rightId] : made.rightOf)
        selectedNoteIds.insert (rightId);

    const RollVocal vocal (P);
    for (const int track : made.tracks)
        vocal.notifyVocalTrackChanged (track);
    std::set<juce::String> resynthPaths;
    for (const auto& [leftId, rightId] : made.rightOf)
        for (const int noteId : { leftId, rightId })
            if (const auto n = notes.copyStoredNote (noteId); n && n->details().sampleMode == 2
                                                              && n->details().samplePath.isNotEmpty())
                resynthPaths.insert (n->details().samplePath);
    for (const auto& path : resynthPaths)
        vocal.resynthAllVocalForSample (path);

    invalidateRelationshipCache();
    commitEditableClipProjectionIfNeeded();
    edit->commitUnmarked();
    repaint();
}
