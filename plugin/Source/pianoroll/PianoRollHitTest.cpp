#include "pianoroll/PianoRollComponent.h"

#include "harmony/ResolvedNoteGeometry.h"
#include "model/PitchBend.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "processor/ClipEditing.h"

#include <algorithm>
#include <cmath>
#include <span>

// What lies under a pixel: a timeline note (ranked, cycled through on
// repeated presses in multi-track mode), a link label (only with Alt held) or
// a bend point of one note. All of it reads the edit processor's notes.

namespace
{
float bendAt (const Sonvale::Note& note, float t)
{
    const auto& points = note.pitchBendPoints;
    // A duration of 0 leaves the points' vibrato out: the band follows the curve itself.
    return Sonvale::interpolatePitchBend (std::span<const Sonvale::PitchBendPoint> (points.begin(), points.size()), t,
                                          0.0f);
}
} // namespace

int PianoRollComponent::findNoteAtPosition (int x, int y, bool ignoreTrackSelection, bool forPress)
{
    lastHitClipId = lastHitRepeatIndex = lastHitClipTrackId = -1;
    lastHitTimelineAddress.reset();

    auto& P = *getEditProcessor();
    const auto timeline = RollNotes (P).getTimelineNotesShared();
    const auto geometry = RollNotes (P).getResolvedNoteGeometrySnapshot();
    const int S = getEffectiveSelectedTrackId();
    const auto T = getEffectiveSelectedTrackIds();
    const bool anyTrack = multiTrackMode || ignoreTrackSelection;

    // Per-track answers, asked once per track of the scan.
    std::unordered_map<int, bool> trackPasses;
    const auto passesTrack = [&] (int trackId) {
        const auto [it, fresh] = trackPasses.try_emplace (trackId, false);
        if (fresh)
            it->second = isNoteVisibleInFilter (trackId)
                      && (anyTrack || (! T.empty() ? T.count (trackId) != 0 : trackId == S));
        return it->second;
    };

    std::vector<const Sonvale::Note*> candidates;
    const int rowHeight = (int) noteHeight;
    for (auto it = timeline->rbegin(); it != timeline->rend(); ++it)
    {
        const auto& note = *it;
        // The cheap horizontal test first: most notes fail it.
        const int noteX = beatToX (note.startBeat);
        const int width = (int) (note.lengthBeats * pixelsPerBeat);
        if (x < noteX || x >= noteX + width)
            continue;
        float cents = note.centsOffset;
        if (geometry != nullptr)
            if (const auto entry = geometry->find (note.id))
                cents = entry->visualCentsOffset;
        const float topY = (float) midiNoteToY (note.midiNote) - cents / 100.0f * noteHeight;
        bool inside = false;
        if (note.pitchBendPoints.empty() || width <= 8)
            inside = (int) topY <= y && y < (int) topY + rowHeight;
        else
        {
            const float t = (float) (x - noteX) / (float) width;
            const float h = (float) (rowHeight - 4) * 0.5f;
            const float centre = topY + 2.0f + h - bendAt (note, t) * noteHeight;
            inside = (int) (centre - h) <= y && y < (int) (centre + h);
        }
        if (! inside || isLinkedProjectionSourceNoteSuppressed (note) || ! passesTrack (note.trackId))
            continue;
        candidates.push_back (&note);
    }
    if (candidates.empty())
        return -1;

    // Own track first, then selected, else scan order (the later note in the list wins).
    std::stable_sort (candidates.begin(), candidates.end(), [&] (const Sonvale::Note* a, const Sonvale::Note* b) {
        const bool aOwn = a->trackId == S, bOwn = b->trackId == S;
        if (aOwn != bOwn)
            return aOwn;
        return isTimelineNoteSelected (*a) && ! isTimelineNoteSelected (*b);
    });

    const Sonvale::Note* chosen = candidates.front();
    bool switchTrack = false;
    if (multiTrackMode && forPress)
    {
        if (candidates.size() >= 2 && juce::ModifierKeys::currentModifiers.isLeftButtonDown())
        {
            std::vector<int> ids;
            for (const auto* c : candidates)
                ids.push_back (c->id);
            const auto now = clock->millisecondCounter();
            auto sortedIds = ids, sortedCycle = noteCycleCandidateIds;
            std::sort (sortedIds.begin(), sortedIds.end());
            std::sort (sortedCycle.begin(), sortedCycle.end());
            const auto d = noteCycleClickPos - juce::Point<int> (x, y);
            const bool near = (int) std::hypot ((double) d.x, (double) d.y) <= 14;
            const bool recent = (juce::uint32) (now - noteCycleClickTimeMs) < 2000u;
            if (near && recent && sortedIds == sortedCycle && ! noteCycleCandidateIds.empty())
            {
                noteCycleIndex = (noteCycleIndex + 1) % (int) noteCycleCandidateIds.size();
                const int wanted = noteCycleCandidateIds[(size_t) noteCycleIndex];
                const auto found = std::find_if (candidates.begin(), candidates.end(),
                                                 [wanted] (const Sonvale::Note* c) { return c->id == wanted; });
                chosen = found != candidates.end() ? *found : candidates.front();
            }
            else
            {
                noteCycleIndex = 0;
                noteCycleCandidateIds = ids;
            }
            noteCycleClickPos = { x, y };
            noteCycleClickTimeMs = now;
        }
        switchTrack = ! ignoreTrackSelection;
    }
    else
        switchTrack = ! ignoreTrackSelection && forPress && isTrackSelectedForSingleMode (chosen->trackId);

    // Copied before the track switch: its callback may rebuild the timeline.
    const Sonvale::Note hit = *chosen;
    if (switchTrack && hit.trackId != S)
    {
        if (useLocalTrackSelection)
            setLocalSelectedTrack (hit.trackId);
        else
            RollTracks (P).setSelectedTrackId (hit.trackId);
        if (onTrackSelected)
            onTrackSelected (hit.trackId);
    }

    lastHitTimelineAddress = makeTimelineNoteAddress (hit);
    if (hit.fromClipId >= 0)
    {
        lastHitClipId = hit.fromClipId;
        lastHitRepeatIndex = hit.fromClipRepeatIndex;
        lastHitClipTrackId = hit.trackId;
    }
    return hit.id;
}

void PianoRollComponent::removeLinkedProjectionSourceNotes (std::vector<Sonvale::Note>& notes) const
{
    if (linkedProjectionEdits.empty())
        return;
    const auto hidden = [this] (const Sonvale::Note& n) { return isLinkedProjectionSourceNoteSuppressed (n); };
    notes.erase (std::remove_if (notes.begin(), notes.end(), hidden), notes.end());
}

namespace
{
bool sameEdits (const std::vector<ClipEditing::LinkedClipProjectionEdit>& a,
                const std::vector<ClipEditing::LinkedClipProjectionEdit>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const auto& x, const auto& y) {
        return x.scratchNoteId == y.scratchNoteId && x.trackId == y.trackId && x.clipId == y.clipId
            && x.clipNoteId == y.clipNoteId && x.repeatIndex == y.repeatIndex;
    });
}
} // namespace

int PianoRollComponent::findLinkAtPosition (int x, int y)
{
    if (! juce::ModifierKeys::currentModifiers.isAltDown())
        return -1;
    auto& P = *getEditProcessor();
    RollNotes store (P);
    const auto shared = store.getTimelineNotesShared();
    // Labels are pushed apart only in projects of up to 500 notes; in larger
    // ones a label stands where its notes put it whatever the area, so the
    // labels of the whole timeline answer every point until something they
    // are made of changes, and a query scans them instead of rebuilding them.
    const bool areaFree = shared->size() > 500;
    std::vector<LabelInfo> near;
    const std::vector<LabelInfo>* labels = &near;
    const auto tracks = RollTracks (P);
    auto& cache = linkHitLabels;
    const bool cached = areaFree && cache.valid && cache.processor == &P
                     && cache.generation == store.getNoteLinkGeneration() && cache.pixelsPerBeat == pixelsPerBeat
                     && cache.noteHeight == noteHeight && cache.trackFilterActive == trackFilterActive
                     && cache.trackFilter == trackFilterIds && cache.showAuxTracks == showAuxTracks
                     && cache.auxTracks == tracks.getAuxTrackIds() && cache.trackCount == tracks.getTracks().size()
                     && sameEdits (cache.hiddenSources, linkedProjectionEdits);
    if (cached)
        labels = &cache.labels;
    else
    {
        const auto generation = store.getNoteLinkGeneration();
        // The shared snapshot stands still; a copy only to drop the hidden sources.
        std::vector<Sonvale::Note> shown;
        if (! linkedProjectionEdits.empty())
        {
            shown = *shared;
            removeLinkedProjectionSourceNotes (shown);
        }
        const auto& notes = linkedProjectionEdits.empty() ? *shared : shown;
        const auto links = store.getLinks(); // copied under the note lock, released at once
        if (areaFree && notes.size() > 500)
        {
            constexpr int whole = 1 << 28;
            cache = { true, &P, generation, pixelsPerBeat, noteHeight, trackFilterIds, tracks.getAuxTrackIds(),
                      trackFilterActive, showAuxTracks, tracks.getTracks().size(), linkedProjectionEdits,
                      computeRelationshipLabels (true, notes, links, { -whole, -whole, 2 * whole, 2 * whole }) };
            labels = &cache.labels;
        }
        else
        {
            // The area prepareRelationshipData would make of the 256 px square around the point.
            const int pad = (int) std::ceil (4.0f * noteHeight);
            near = computeRelationshipLabels (true, notes, links, { x - 256, y - 128 - pad, 512, 256 + 2 * pad });
        }
    }
    const float px = (float) x, py = (float) y;
    for (const auto& label : *labels)
        if (std::abs (px - label.labelX) <= label.labelWidth * 0.5f + 3.0f
            && std::abs (py - label.labelY) <= label.labelHeight * 0.5f + 3.0f)
        {
            linkHitOnRightHalf = px >= label.labelX;
            return label.linkId;
        }
    return -1;
}

int PianoRollComponent::findBendPointAtPosition (const Sonvale::Note* note, int x, int y) const
{
    if (note == nullptr || note->pitchBendPoints.empty())
        return -1;
    const float noteX = (float) beatToX (note->startBeat);
    const float width = (float) (int) (note->lengthBeats * pixelsPerBeat);
    float topY = (float) midiNoteToY (note->midiNote);
    // Only the solved offset: unlike the note query, no fallback to the stored cents.
    if (const auto geometry = RollNotes (*getEditProcessor()).getResolvedNoteGeometrySnapshot())
        if (const auto entry = geometry->find (note->id))
            topY -= entry->visualCentsOffset / 100.0f * noteHeight;
    int index = 0;
    for (const auto& point : note->pitchBendPoints)
    {
        const float px = noteX + point.pos * width;
        const float py = topY + 0.5f * noteHeight - point.semi * noteHeight;
        const float dx = (float) x - px, dy = (float) y - py;
        if (dx * dx + dy * dy <= 64.0f)
            return index;
        ++index;
    }
    return -1;
}
