/*
 * Turns clips and free notes into other forms: clips into notes, controller events, arranger rows
 * or a pair of clips, and beats into video source seconds. Loop positions come from
 * computeEffectiveLoopWindow, so the unrolled controller events and the arranger rows agree on
 * where a clip's loop lies. Nothing is kept between calls, and inputs are read by const reference;
 * the one thing written outside the results is the caller's note id counter, which advances as new
 * notes are made. Beat comparisons on the timeline mostly allow a small tolerance, because
 * positions are single precision.
 */
#include "model/ClipConversions.h"

#include "model/ClipLoopPasses.h"
#include "model/TimelineProjection.h"
#include "model/ToleranceSort.h"

#include <algorithm>
#include <cmath>

namespace Sonvale
{
// The result starts as a copy, so id, track, position and loop fields carry over while notes and
// controller events start empty. A clip that is already MIDI, has no audio file or comes with an
// unusable tempo gives that copy without notes.
Clip convertAudioClipToMidiClip (const Clip& audioClip, const std::vector<TranscribedClipNoteEvent>& events,
                                 int& nextNoteId, double bpm)
{
    Clip result = audioClip;
    result.kind = Clip::kindMidi;
    result.audioFilePath = {};
    result.audioOffsetSeconds = 0.0f;
    result.audioVolume = 1.0f;
    result.notes.edit().clear();
    result.ccAutomation.clear();

    // The negated test also turns away a NaN tempo, which a plain comparison with zero would let
    // through.
    if (audioClip.kind == Clip::kindMidi || audioClip.audioFilePath.isEmpty() || ! (bpm > 0.0))
        return result;

    const double beatsPerSecond = bpm / 60.0;
    for (const auto& event : events)
    {
        const double s = event.startSec;
        const double e = event.endSec;
        // An event that begins before the clip's source region is moved to 0 and keeps its end:
        // -0.5 s to 1 s becomes 0 s to 1 s. An end at or before the start gives the minimum of
        // 0.001 s, so every note has a positive length.
        double start = 0.0;
        double duration = 0.001;
        if (s > 0.0)
        {
            start = s;
            duration = e > s ? std::max (e - s, 0.001) : 0.001;
        }
        else
        {
            start = 0.0;
            duration = e > 0.0 ? std::max (e, 0.001) : 0.001;
        }

        const auto startBeat = static_cast<float> (beatsPerSecond * start);
        // Events starting at or past the clip's end are dropped before an id is taken, so skipped
        // events use up no ids.
        if (! (startBeat < audioClip.lengthBeats))
            continue;

        ClipNote note;
        note.id = nextNoteId++;
        note.midiNote = event.midiNote;
        note.startBeat = startBeat;
        // The note is cut at the clip's end. At 120 bpm a 1 s event is 2 beats; starting at beat
        // 3.5 of a 4 beat clip it keeps 0.5, while the slice duration stored below stays the full
        // 1 s.
        note.lengthBeats = std::min (std::max (audioClip.lengthBeats - startBeat, 0.001f),
                                     static_cast<float> (beatsPerSecond * duration));
        note.velocity = std::clamp (event.velocity, 1, 127);
        note.editDetails().samplePath = audioClip.audioFilePath;
        // Position in the audio file, not in the clip: with a clip offset of 2 s, an event at 1.5
        // s reads from 3.5 s.
        note.editDetails().sampleOffsetSec = static_cast<double> (audioClip.audioOffsetSeconds) + start;
        note.editDetails().originalSliceDurationSec = duration;
        note.editDetails().sampleReferencePitch = event.midiNote;
        note.editDetails().originalDetectedPitch = event.midiNote;
        note.editDetails().sampleMode = 2;
        note.vocalMode = true;
        note.editDetails().sampleSyncBeats = note.lengthBeats;
        result.notes.edit().push_back (std::move (note));
    }
    return result;
}

// Gives timeline beats, pass by pass and in stored order within each pass, so the list is not
// sorted by beat unless the clip's events are. Other kinds of clip give an empty list.
std::vector<ClipCCAutomationEvent> unrollClipCCAutomation (const Clip& clip)
{
    std::vector<ClipCCAutomationEvent> result;
    if (clip.kind != Clip::kindMidi)
        return result;

    const int repetitions = std::max (clip.loopCount, 1);
    const auto window = computeEffectiveLoopWindow (clip.lengthBeats, clip.loopStartBeat, clip.loopLengthBeats);
    for (int j = 0; j < repetitions; ++j)
    {
        for (const auto& event : clip.ccAutomation)
        {
            // The first pass takes every event, also those outside the loop window; later passes
            // repeat just the window, whose end is exclusive.
            if (j == 0)
            {
                result.push_back ({ event.cc, clip.startBeat + event.beat, event.value });
            }
            else if (event.beat >= window.loopStart && event.beat < window.loopEnd)
            {
                // Later passes follow the full clip length, one window length apart. With start 8,
                // length 4 and window 1 to 3, an event at 1.5 lands on 9.5, then 12.5, then 14.5.
                const float beat = clip.startBeat + clip.lengthBeats + static_cast<float> (j - 1) * window.loopLen
                                   - window.loopStart + event.beat;
                result.push_back ({ event.cc, beat, event.value });
            }
        }
    }
    return result;
}

std::vector<ClipCCAutomationEvent> dissolveClipCCAutomation (const std::vector<Clip>& clips)
{
    std::vector<ClipCCAutomationEvent> result;
    for (const auto& clip : clips)
    {
        auto unrolled = unrollClipCCAutomation (clip);
        result.insert (result.end(), unrolled.begin(), unrolled.end());
    }
    return result;
}

// Free notes of each track are merged into regions and listed beside the track's clips. Notes
// whose track id matches no given track do not appear.
std::vector<ArrangerTimelineItem> buildArrangerTimelineItems (const std::vector<Note>& freeNotes,
                                                              const std::vector<Track>& tracks)
{
    std::vector<ArrangerTimelineItem> items;
    for (const auto& track : tracks)
    {
        std::vector<const Note*> trackNotes;
        for (const auto& note : freeNotes)
            if (note.trackId == track.id)
                trackNotes.push_back (&note);
        // The merge below is a single forward sweep and depends on this order. The list holds
        // pointers into freeNotes, so sorting moves no notes.
        sortByStartWithinTolerance (
            trackNotes, [] (const Note* n) { return n->startBeat; }, [] (const Note* n) { return n->id; }, 0.0001f);

        auto emitRegion = [&] (float start, float end, int count) {
            if (end > start)
                items.push_back ({ 0, track.id, -1, 0, "Freeform MIDI", start, end - start, 1, 0.0f, 0.0f, count });
        };

        bool open = false;
        float regionStart = 0.0f, regionEnd = 0.0f;
        int regionCount = 0;
        for (const auto* note : trackNotes)
        {
            const float end = note->startBeat + note->lengthBeats;
            // A gap of more than 0.001 beats closes the region: notes at 0 to 1 and 1 to 2 share
            // one, while 0 to 1 and 1.5 to 2 make two.
            if (open && note->startBeat > regionEnd + 0.001f)
            {
                emitRegion (regionStart, regionEnd, regionCount);
                open = false;
            }
            if (! open)
            {
                open = true;
                regionStart = note->startBeat;
                regionEnd = end;
                regionCount = 0;
            }
            // The sort treats starts within its tolerance as equal, so a later note may begin a
            // hair earlier than the region.
            regionStart = std::min (regionStart, note->startBeat);
            regionEnd = std::max (regionEnd, end);
            ++regionCount;
        }
        // The sweep closes a region only when a later note lies beyond it, so the last one is
        // still open here.
        if (open)
            emitRegion (regionStart, regionEnd, regionCount);

        for (const auto& clip : track.clips)
        {
            ArrangerTimelineItem item { 1, track.id, clip.id, clip.kind, clip.name, clip.startBeat, clip.lengthBeats,
                                        std::max (clip.loopCount, 1), 0.0f, 0.0f,
                                        static_cast<int32_t> (clip.notes.size()) };
            // Without a positive length there is no meaningful window, and the loop fields stay 0.
            if (clip.lengthBeats > 0.0f)
            {
                const auto window = computeEffectiveLoopWindow (clip.lengthBeats, clip.loopStartBeat, clip.loopLengthBeats);
                item.loopStartBeat = window.loopStart;
                item.loopLengthBeats = window.loopLen;
            }
            items.push_back (std::move (item));
        }
    }

    // By track id, then by start (within 0.0001 by clip id).
    std::stable_sort (items.begin(), items.end(),
                      [] (const ArrangerTimelineItem& a, const ArrangerTimelineItem& b) { return a.trackId < b.trackId; });
    // Each track's run is sorted by itself, so starts are compared only within one track. The run
    // is moved out and back into the same places, which keeps runEnd valid.
    auto trackRun = items.begin();
    while (trackRun != items.end())
    {
        auto runEnd = std::find_if (trackRun, items.end(),
                                    [id = trackRun->trackId] (const ArrangerTimelineItem& i) { return i.trackId != id; });
        std::vector<ArrangerTimelineItem> run (std::make_move_iterator (trackRun), std::make_move_iterator (runEnd));
        sortByStartWithinTolerance (
            run, [] (const ArrangerTimelineItem& i) { return i.startBeat; },
            [] (const ArrangerTimelineItem& i) { return i.clipId; }, 0.0001f);
        std::move (run.begin(), run.end(), trackRun);
        trackRun = runEnd;
    }
    return items;
}

// Piecewise linear between markers, which must be in ascending beat order. Every result is shifted
// by the clip's in point.
double Clip::mapDisplayBeatToVideoSourceSec (double displayBeat, double bpm) const
{
    const double d = displayBeat;
    const double in = videoInPointSec;
    // Seconds per beat, 0.5 at 120 bpm. A tiny, zero or negative tempo uses the value for 0.000001
    // bpm instead of dividing by it.
    const double p = bpm > 0.000001 ? 60.0 / bpm : 60000000.0;

    // Declared out here because markers may point at it until the function returns.
    std::vector<VideoBeatMarker> generated;
    const std::vector<VideoBeatMarker>* markers = nullptr;
    if (videoStretchMode == 1)
    {
        markers = &videoMarkers;
    }
    else if (videoStretchMode == 2)
    {
        // A manual tempo wins over the detected one. If neither is usable, or the source length is
        // unknown, the project tempo decides.
        const double s = videoManualBpm > 0.0f ? videoManualBpm : videoDetectedBpm;
        if (videoSourceDurationSec <= 0.0f || s <= 0.0 || bpm <= 0.0)
            return in + d * p;
        // Two markers span the whole source at its own tempo: 10 s at 120 bpm ends at beat 20, so
        // beat 5 maps to 2.5 s.
        VideoBeatMarker a, b;
        a.s = 0.0;
        a.b = 0.0;
        b.s = videoSourceDurationSec;
        b.b = static_cast<double> (videoSourceDurationSec) * s / 60.0;
        generated = { a, b };
        markers = &generated;
    }

    if (markers == nullptr || markers->empty())
        return in + d * p;

    const auto& m = *markers;
    // Runs backwards from the first marker at project tempo: with a marker at beat 4 and 1 s, beat
    // 2 at 120 bpm gives 0 s.
    if (d <= m.front().b)
        return in + m.front().s - p * (m.front().b - d);
    for (std::size_t k = 1; k < m.size(); ++k)
    {
        if (d <= m[k].b)
        {
            const double span = m[k].b - m[k - 1].b;
            // Share of the way between the two markers; nearly coincident ones give the earlier
            // marker's time rather than a division by almost zero.
            const double t = span > 0.000000001 ? (d - m[k - 1].b) / span : 0.0;
            return in + m[k - 1].s + t * (m[k].s - m[k - 1].s);
        }
    }
    return in + m.back().s + (d - m.back().b) * p;
}

// Looks on the same track for a clip that starts before the incoming one, still runs at its start
// and ends no later than it does. Clips at 0 to 8 and 6 to 12 give the region 6 to 8. With no
// match, found stays false and the ids stay -1.
MediaCrossfadeRegion findIncomingMediaCrossfadeRegion (const std::vector<Clip>& clips, const Clip& incoming,
                                                       MediaCrossfadeMode mode)
{
    auto kindMatches = [mode] (const Clip& c) {
        if (mode == MediaCrossfadeMode::Video)
            return c.kind == Clip::kindVideo;
        // Audio mode goes by the audio path, so a video clip that has one takes part too.
        return c.kind != Clip::kindMidi && c.audioFilePath.isNotEmpty();
    };

    MediaCrossfadeRegion region;
    if (! kindMatches (incoming))
        return region;

    const float o = incoming.startBeat;
    const float l = o + std::max (incoming.lengthBeats, 0.0f);
    const Clip* best = nullptr;
    for (const auto& candidate : clips)
    {
        // The id is compared as well as the address, since incoming may be a copy of an entry in
        // clips.
        if (&candidate == &incoming || candidate.id == incoming.id || candidate.trackId != incoming.trackId
            || ! kindMatches (candidate))
            continue;
        const float c = candidate.startBeat;
        const float f = c + std::max (candidate.lengthBeats, 0.0f);
        // Clips that merely touch, or overlap by no more than 0.0001 beats, do not qualify.
        const bool qualifies = c + 0.0001f < f && o + 0.0001f < l && c + 0.0001f < o && o < f - 0.0001f
                               && l >= f - 0.0001f && f - o > 0.0001f;
        // The latest start wins; on a tie the earlier entry in clips stays.
        if (qualifies && (best == nullptr || c > best->startBeat))
            best = &candidate;
    }
    if (best != nullptr)
        region = { best->id, incoming.id, o, best->startBeat + std::max (best->lengthBeats, 0.0f), true };
    return region;
}

// Together the clips cover the notes' whole extent, so a cut in a gap works too: notes at 0 to 2
// and 3 to 5 cut at 2.5 give two clips of 2.5 beats. On failure no id is taken.
std::optional<std::pair<Clip, Clip>> cutNotesAtBeat (const std::vector<Note>& notes, int trackId, float beat,
                                                     int leftClipId, int rightClipId, int& nextNoteId)
{
    std::vector<const Note*> taken;
    for (const auto& note : notes)
        if (note.trackId == trackId)
            taken.push_back (&note);
    if (taken.empty())
        return std::nullopt;

    float lo = taken.front()->startBeat;
    float hi = taken.front()->startBeat + taken.front()->lengthBeats;
    for (const auto* note : taken)
    {
        lo = std::min (lo, note->startBeat);
        hi = std::max (hi, note->startBeat + note->lengthBeats);
    }
    const float c = beat;
    if (lo >= c || hi <= c)
        return std::nullopt;

    Clip left, right;
    left.kind = right.kind = Clip::kindMidi;
    left.trackId = right.trackId = trackId;
    left.id = leftClipId;
    left.startBeat = lo;
    left.lengthBeats = c - lo;
    right.id = rightClipId;
    right.startBeat = c;
    right.lengthBeats = hi - c;

    for (const auto* note : taken)
    {
        const float s0 = note->startBeat;
        const float s1 = s0 + note->lengthBeats;
        // Only a note with the beat strictly inside is split: the left half keeps its id and the
        // right half gets a new one. A note ending on the beat goes left whole, one starting on it
        // goes right.
        if (s0 < c && c < s1)
        {
            left.notes.edit().push_back (makeClipNoteFromTimelineNote (*note, s0, c, left.startBeat, note->id));
            right.notes.edit().push_back (makeClipNoteFromTimelineNote (*note, c, s1, right.startBeat, nextNoteId++));
        }
        else if (s0 < c)
        {
            left.notes.edit().push_back (makeClipNoteFromTimelineNote (*note, s0, s1, left.startBeat, note->id));
        }
        else
        {
            right.notes.edit().push_back (makeClipNoteFromTimelineNote (*note, s0, s1, right.startBeat, note->id));
        }
    }
    return std::make_pair (std::move (left), std::move (right));
}
} // namespace Sonvale
