/*
 * Works out which tracks the roll shows and which of them an edit may touch. isNoteVisibleInFilter
 * is the shared test: the effective selection, the editable check and setSelectedTrackIds all ask
 * it. Reads fall back in order from the roll's own selection to the processor's selected track to
 * the lowest visible id. The filter setters leave selectedTrackIds as it stands, so a hidden track
 * may stay selected there and is screened out again on each read.
 */
#include "pianoroll/PianoRollComponent.h"

#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"

// Track ids are those of the edit processor's track list: the notes drawn and
// edited are its notes, so their track ids name its tracks.

bool PianoRollComponent::isNoteVisibleInFilter (int trackId) const
{
    const auto tracks = RollTracks (*getEditProcessor());
    // Ids only grow once tracks are removed, so the id must name a track, not fit a range.
    if (trackId < 0 || tracks.trackIndexForId (trackId) < 0)
        return false;
    // Hidden aux tracks stay hidden even when the filter names them.
    if (! showAuxTracks && tracks.getAuxTrackIds().count (trackId) != 0)
        return false;
    return ! trackFilterActive || trackFilterIds.count (trackId) != 0;
}

int PianoRollComponent::getEffectiveSelectedTrackId() const
{
    if (isNoteVisibleInFilter (localSelectedTrackId))
        return localSelectedTrackId;
    const auto tracks = RollTracks (*getEditProcessor());
    const int selected = tracks.getSelectedTrackId();
    if (isNoteVisibleInFilter (selected))
        return selected;
    int lowest = -1;
    for (const auto& track : tracks.getTracks())
        if (isNoteVisibleInFilter (track.id) && (lowest < 0 || track.id < lowest))
            lowest = track.id;
    if (lowest >= 0)
        return lowest;
    // With tracks present but none visible the answer is 0, so a non-negative result does not
    // prove that the track is visible.
    return tracks.getTracks().empty() ? -1 : 0;
}

std::set<int> PianoRollComponent::getEffectiveSelectedTrackIds() const
{
    std::set<int> visible;
    for (int id : selectedTrackIds)
        if (isNoteVisibleInFilter (id))
            visible.insert (id);
    if (! visible.empty())
        return visible;
    const int single = getEffectiveSelectedTrackId();
    if (single >= 0)
        visible.insert (single);
    return visible;
}

bool PianoRollComponent::isTrackSelectedForSingleMode (int trackId) const
{
    bool anyVisible = false;
    for (int id : selectedTrackIds)
        if (isNoteVisibleInFilter (id))
        {
            anyVisible = true;
            if (id == trackId)
                return true;
        }
    // The fallback track counts only while no selected track is visible. With 2 and 5 selected and
    // 5 hidden, only 2 passes.
    return ! anyVisible && trackId == getEffectiveSelectedTrackId();
}

bool PianoRollComponent::isTrackEditableInCurrentMode (int trackId) const
{
    if (! isNoteVisibleInFilter (trackId))
        return false;
    return multiTrackMode || isTrackSelectedForSingleMode (trackId);
}

void PianoRollComponent::setSelectedTrackIds (const std::set<int>& ids)
{
    std::set<int> kept;
    for (int id : ids)
        if (isNoteVisibleInFilter (id))
            kept.insert (id);
    // Compared after the hidden ids are dropped, so a request that differs only by hidden tracks
    // costs no repaint.
    if (kept == selectedTrackIds)
        return;
    selectedTrackIds = std::move (kept);
    invalidateRelationshipCache();
    repaint();
}

void PianoRollComponent::setTrackFilter (const std::set<int>& ids)
{
    trackFilterIds = ids;
    // An empty set switches the filter off and does not hide every track.
    trackFilterActive = ! ids.empty();
    markRelationshipCacheDirty();
    repaint();
}

void PianoRollComponent::clearTrackFilter()
{
    trackFilterIds.clear();
    trackFilterActive = false;
    markRelationshipCacheDirty();
    repaint();
}
