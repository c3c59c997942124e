#include "model/TimelineProjection.h"

#include "model/TimelineInputs.h"

#include "model/ToleranceSort.h"

#include <algorithm>

namespace Sonvale
{
namespace
{
constexpr float timelineStartTolerance = 0.0001f;

// The attributes that travel unchanged between a clip note and its timeline
// note, in both directions. The two pitch-override and warp-marker types
// have the same fields.
template <typename From, typename To>
void copySharedAttributes (const From& from, To& to)
{
    to.velocity = from.velocity;
    to.pan = from.pan;
    to.expression = from.expression;
    to.centsOffset = from.centsOffset;
    to.muted = from.muted;
    to.isRoot = from.isRoot;
    to.rootPathGeneratedAnchor = from.rootPathGeneratedAnchor;
    to.rootPathSplitGroupId = from.rootPathSplitGroupId;
    to.pitchBendPoints = from.pitchBendPoints;
    to.originalPitchBendPoints = from.originalPitchBendPoints;
    to.blobKind = from.blobKind;
    to.lyrics = from.lyrics;
    to.phonemes = from.phonemes;
    to.language = from.language;
    to.phonemeDurations = from.phonemeDurations;
    to.fadeInBeats = from.fadeInBeats;
    to.fadeOutBeats = from.fadeOutBeats;
    to.vibrato = from.vibrato;
    to.portaLengthMs = from.portaLengthMs;
    to.portaStartMs = from.portaStartMs;
    to.dsNoteGender = from.dsNoteGender;
    to.dsNoteVelocity = from.dsNoteVelocity;
    to.utauFlags = from.utauFlags;
    to.utauPreutterDeltaMs = from.utauPreutterDeltaMs;
    to.utauOverlapDeltaMs = from.utauOverlapDeltaMs;
    to.utauVoiceColor = from.utauVoiceColor;

    to.userPitchOverrides.clear();
    to.userPitchOverrides.reserve (from.userPitchOverrides.size());
    for (const auto& point : from.userPitchOverrides)
    {
        auto& out = to.userPitchOverrides.emplace_back();
        out.p = point.p;
        out.hz = point.hz;
        out.frozen = point.frozen;
    }

    to.samplePath = from.samplePath;
    to.sampleOffsetSec = from.sampleOffsetSec;
    to.samplePlaybackRate = from.samplePlaybackRate;
    to.sampleReferencePitch = from.sampleReferencePitch;
    to.sampleMode = from.sampleMode;
    to.sampleSyncBeats = from.sampleSyncBeats;
    to.sampleLoop = from.sampleLoop;
    to.sampleLoopLengthBeats = from.sampleLoopLengthBeats;
    to.sampleLoopCrossfadeBeats = from.sampleLoopCrossfadeBeats;
    to.vocalMode = from.vocalMode;
    to.originalDetectedPitch = from.originalDetectedPitch;
    to.originalSliceDurationSec = from.originalSliceDurationSec;
    to.bounced = from.bounced;
    to.correctionStrength = from.correctionStrength;
    to.pitchCenterStrength = from.pitchCenterStrength;
    to.pitchDriftStrength = from.pitchDriftStrength;
    to.pitchModulationDepth = from.pitchModulationDepth;
    to.formantShiftCents = from.formantShiftCents;
    to.blobGainEnvelopes = from.blobGainEnvelopes;
    to.blobMuted = from.blobMuted;
    to.blobTimescales = from.blobTimescales;

    to.warpMarkers.clear();
    to.warpMarkers.reserve (from.warpMarkers.size());
    for (const auto& marker : from.warpMarkers)
    {
        auto& out = to.warpMarkers.emplace_back();
        out.sampleTime = marker.sampleTime;
        out.beatPos = marker.beatPos;
    }

    to.loopId = from.loopId;
    to.loopIteration = from.loopIteration;
    to.loopVerticalOctave = from.loopVerticalOctave;
}

} // namespace

int32_t projectedClipNoteId (int32_t clipId, int32_t clipNoteId, int32_t repeatIndex) noexcept
{
    if (repeatIndex <= 0)
        return clipNoteId;

    uint32_t h = 0x811C9DC5u;
    h = (h ^ static_cast<uint32_t> (clipId)) * 16777619u;
    h = (h ^ static_cast<uint32_t> (clipNoteId)) * 16777619u;
    h = (h ^ static_cast<uint32_t> (repeatIndex)) * 16777619u;
    return static_cast<int32_t> (~(h & 0x3FFFFFFFu));
}

Note makeTimelineNoteFromClipNote (const Clip& clip, const ClipNote& clipNote, int repeatIndex)
{
    Note note;
    note.id = projectedClipNoteId (clip.id, clipNote.id, repeatIndex);
    note.midiNote = clipNote.midiNote;
    note.startBeat = clip.startBeat + clipNote.startBeat;
    note.lengthBeats = clipNote.lengthBeats;
    note.trackId = clip.trackId;
    copySharedAttributes (clipNote, note);
    note.sourceNoteId = clipNote.sourceNoteId >= 0 ? clipNote.sourceNoteId : clipNote.id;
    note.fromClipId = clip.id;
    note.fromClipRepeatIndex = repeatIndex;
    note.clipProjectionScratch = false;
    return note;
}

Note makeTimelineNoteFromClipLoopPassRange (const Clip& clip, const ClipNote& clipNote, const ClipLoopPass& pass,
                                            const ClipLoopPassNoteRange& range)
{
    auto note = makeTimelineNoteFromClipNote (clip, clipNote, pass.repeatIndex);
    note.startBeat = range.startBeat - pass.sourceStartBeat + pass.timelineStartBeat;
    note.lengthBeats = range.endBeat - range.startBeat;
    rebaseClipLoopSegmentNoteData (note, clipNote.startBeat, clipNote.lengthBeats, range);
    return note;
}

ClipNote makeClipNoteFromTimelineNote (const Note& note, float startBeat, float endBeat, float clipStartBeat, int id)
{
    ClipNote clipNote;
    clipNote.id = id;
    clipNote.midiNote = note.midiNote;
    clipNote.startBeat = startBeat - clipStartBeat;
    clipNote.lengthBeats = endBeat - startBeat;
    copySharedAttributes (note, clipNote);
    clipNote.sourceNoteId = note.sourceNoteId;
    return clipNote;
}

void sortTimelineNotes (std::vector<Note>& notes)
{
    sortByStartWithinTolerance (notes, [] (const Note& n) { return n.startBeat; }, [] (const Note& n) { return n.id; },
                                timelineStartTolerance);
}

// Every timeline note is worked out as a small record first (its start and
// id are known without building it), the records are sorted, and each note
// is built once in its final place: moving whole notes through a sort would
// cost more than building them.
std::vector<Note> buildTimelineNotesWithClips (const std::vector<Note>& freeNotes, const std::vector<Track>& tracks)
{
    std::vector<uint32_t> freePositions;
    return buildTimelineNotesWithClips (freeNotes, tracks, freePositions);
}

std::vector<Note> buildTimelineNotesWithClips (const std::vector<Note>& freeNotes, const std::vector<Track>& tracks,
                                               std::vector<uint32_t>& freePositions,
                                               std::vector<TimelineOrigin>* originsOut)
{
    struct Origin
    {
        const Clip* clip;          // null: a free note
        const ClipNote* clipNote;  // null for a free note
        const ClipLoopPass* pass;
        ClipLoopPassNoteRange range;
        size_t freeIndex;
        TimelineOrigin where;
    };

    std::vector<std::vector<ClipLoopPass>> passesOfClip;
    std::size_t expected = freeNotes.size();
    for (const auto& track : tracks)
        for (const auto& clip : track.clips)
            if (clip.kind == Clip::kindMidi && ! clip.notes.empty())
            {
                passesOfClip.push_back (getClipLoopPasses (clip));
                expected += clip.notes.size() * passesOfClip.back().size(); // every loop pass
            }

    std::vector<Origin> origins;
    std::vector<ToleranceSortKey> keys;
    origins.reserve (expected);
    keys.reserve (expected);
    for (size_t i = 0; i < freeNotes.size(); ++i)
    {
        keys.push_back ({ freeNotes[i].startBeat, freeNotes[i].id, static_cast<uint32_t> (origins.size()) });
        origins.push_back ({ nullptr, nullptr, nullptr, {}, i, { TimelineOrigin::freeOrigin, static_cast<uint32_t> (i), 0 } });
    }
    size_t clipIndex = 0;
    for (const auto& track : tracks)
    {
        for (const auto& clip : track.clips)
        {
            if (clip.kind != Clip::kindMidi || clip.notes.empty())
                continue;
            const auto& passes = passesOfClip[clipIndex];
            for (size_t passIndex = 0; passIndex < passes.size(); ++passIndex)
            {
                const auto& pass = passes[passIndex];
                for (size_t noteIndex = 0; noteIndex < clip.notes.size(); ++noteIndex)
                {
                    const auto& clipNote = clip.notes[noteIndex];
                    ClipLoopPassNoteRange range;
                    if (! clipNoteRangeInPass (clip, pass, clipNote.startBeat, clipNote.lengthBeats, range))
                        continue;
                    const float start = range.startBeat - pass.sourceStartBeat + pass.timelineStartBeat;
                    keys.push_back ({ start, projectedClipNoteId (clip.id, clipNote.id, pass.repeatIndex),
                                      static_cast<uint32_t> (origins.size()) });
                    origins.push_back ({ &clip, &clipNote, &pass, range, 0,
                                         { static_cast<uint32_t> (clipIndex), static_cast<uint32_t> (noteIndex),
                                           static_cast<uint32_t> (passIndex) } });
                }
            }
            ++clipIndex;
        }
    }

    sortKeysByStartWithinTolerance (keys, timelineStartTolerance);

    std::vector<Note> result;
    result.reserve (keys.size());
    freePositions.assign (freeNotes.size(), 0);
    if (originsOut != nullptr)
    {
        originsOut->clear();
        originsOut->reserve (keys.size());
    }
    for (const auto& key : keys)
    {
        const auto& o = origins[key.index];
        if (originsOut != nullptr)
            originsOut->push_back (o.where);
        if (o.clip == nullptr)
        {
            freePositions[o.freeIndex] = static_cast<uint32_t> (result.size());
            result.push_back (freeNotes[o.freeIndex]);
            continue;
        }
        result.push_back (makeTimelineNoteFromClipLoopPassRange (*o.clip, *o.clipNote, *o.pass, o.range));
    }
    return result;
}

TimelineNoteAddressKey TimelineNoteAddressKey::fromNote (const Note& note) noexcept
{
    TimelineNoteAddressKey key;
    key.noteId = note.id;
    key.trackId = note.trackId;
    if (note.fromClipId >= 0)
    {
        key.isClipNote = 1;
        key.clipId = note.fromClipId;
        key.clipNoteId = note.sourceNoteId >= 0 ? note.sourceNoteId : note.id;
        key.repeatIndex = std::max (note.fromClipRepeatIndex, 0);
    }
    return key;
}
} // namespace Sonvale
