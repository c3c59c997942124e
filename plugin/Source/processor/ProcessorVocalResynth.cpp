// Vocal resynthesis glue: sample notes in vocal resynthesis mode are grouped
// into phrases, each phrase's slice of the recording is analysed once by the
// resynthesis engine, and every edit recomputes the phrase's target pitch
// (bend correction, tuning shift, pitch shaping) and time map and hands them
// to the engine. The engine's callbacks land here too. Message thread.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/TimelineState.h"
#include "processor/RenderCopies.h"
#include "processor/VocalTracks.h"
#include "vocal/pipelines/RenderPipelines.h"

#include "analysis/SamplePitchAnalyzer.h"
#include "editing/ScopedNoteLock.h"
#include "log/DebugLog.h"
#include "model/PitchBend.h"
#include "processor/VocalTiming.h"
#include "processor/TrackInstruments.h"
#include "sampler/samples/SampleAssetPool.h"
#include "processor/DirtyMarks.h"
#include "vocal/VocalPhrases.h"
#include "editing/NoteStore.h"
#include "model/Note.h"
#include "model/PitchBendPoint.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "vocal/VocalCurveStores.h"
#include "vocal/VocalResynthEngine.h"
#include "vocal/VocalSegments.h"
#include "vocal/pipelines/DiffSingerSidecar.h"

#include <algorithm>
#include <cmath>
#include <span>

using Sonvale::editing::ScopedNoteLock;
namespace vp = zibro::vocal;

namespace
{
// Turns edits of sample notes in vocal mode into a target pitch curve and a time map for their
// phrase. triggerVocalResynth is the centre: without an analysis it queues one and returns, and
// handleVocalAnalysisReady calls it again once the result is there, so that the second pass
// reaches onCurveEdited. Blob results take a separate path, for sample notes outside vocal mode.
// Engine results are matched to notes by phrase hash, and notes in the store are touched only
// under its lock.
constexpr int vocalResynthMode = 2;

// Compares pitch alone, within a hundredth of a semitone; the positions of the points are not
// looked at. Lists of different length differ.
bool sameSemitones (std::span<const Sonvale::PitchBendPoint> a, std::span<const Sonvale::PitchBendPoint> b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs (a[i].semi - b[i].semi) > 0.01f)
            return false;
    return true;
}

// Exact in position and pitch, unlike sameSemitones, so even a tiny edit of a bend keeps
// handleVocalAnalysisReady from replacing it. Two empty lists count as equal.
bool sameBends (std::span<const Sonvale::PitchBendPoint> a, std::span<const Sonvale::PitchBendPoint> b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].pos != b[i].pos || a[i].semi != b[i].semi)
            return false;
    return true;
}

// Equal temperament with note 69 at 440 Hz: 57 gives 220 Hz, and fractions of a semitone work too.
double midiHz (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }
} // namespace

// Creates the engine on first use and wires its callbacks before anyone can queue work, so no
// result arrives without a receiver.
VocalResynthEngine* VocalTracks::getOrCreateVocalResynthEngine()
{
    if (vocalResynthEngine == nullptr)
    {
        vocalResynthEngine = std::make_unique<VocalResynthEngine>();
        wireVocalResynthCallbacks();
    }
    return vocalResynthEngine.get();
}

void VocalTracks::wireVocalResynthCallbacks()
{
    if (vocalResynthEngine == nullptr)
        return;
    // The closures hold the flag themselves and test it before they touch this, so a callback that
    // comes after the flag is lowered does nothing.
    auto alive = owner.getAliveFlag();
    vocalResynthEngine->onAnalysisReady = [this, alive] (std::uint64_t hash) {
        if (alive->load())
            handleVocalAnalysisReady (hash);
    };
    vocalResynthEngine->onBlobsReady = [this, alive] (std::uint64_t hash, std::vector<VocalSegmenter::NoteBlob> blobs) {
        if (alive->load())
            handleVocalBlobsReady (hash, std::move (blobs));
    };
}

namespace
{
// Vocal-mode notes of one sample, collected under the note lock, grouped outside it.
std::vector<std::vector<Sonvale::Note>> vocalGroupsOf (const Sonvale::editing::NoteStore& store, const juce::String& path)
{
    std::vector<Sonvale::Note> notes;
    {
        const ScopedNoteLock held (store.lock());
        for (const auto& n : store.notes())
            if (n.details().sampleMode == vocalResynthMode && n.details().samplePath == path)
                notes.push_back (n);
    }
    return vp::groupPhraseNotes (std::move (notes));
}
} // namespace

// Recomputes the whole phrase that holds the note, so any of its notes may be passed. Does nothing
// when the note is not in vocal mode, its sample can't be had or the phrase has no length.
void VocalTracks::triggerVocalResynth (const Sonvale::Note& note)
{
    if (note.details().sampleMode != vocalResynthMode)
        return;
    const auto sample = owner.getTrackInstruments().getSampleAssetPool().acquire (note.details().samplePath);
    if (sample == nullptr || sample->audio.getNumSamples() <= 0)
        return;

    const auto groups = vocalGroupsOf (model.noteStore, note.details().samplePath);
    // The note passed in may be an older copy, so it is only looked up by id; the values used
    // below come from the notes just read from the store. A note deleted meanwhile is in no group
    // and ends the call.
    const auto group = std::find_if (groups.begin(), groups.end(), [&] (const auto& g) {
        return std::any_of (g.begin(), g.end(), [&] (const Sonvale::Note& n) { return n.id == note.id; });
    });
    if (group == groups.end())
        return;
    const auto& first = group->front();
    const auto& last = group->back();

    // Timeline seconds through the tempo map, as the block plays the phrase.
    const auto points = owner.getTimelineState().getTempoMap().getPoints();
    auto secondsAt = [&points] (double beat) { return TempoMap::beatToSecondsImpl (points, beat); };
    auto lengthSeconds = [&points] (const Sonvale::Note& n) {
        return zibro::vocaltime::secondsBetween (points, n.startBeat, (double) n.startBeat + n.lengthBeats);
    };
    const double phraseStart = secondsAt (first.startBeat);
    const double phraseDuration = secondsAt ((double) last.startBeat + last.lengthBeats) - phraseStart;
    // Written as a negation so that a NaN duration is turned away as well.
    if (! (phraseDuration > 0.0))
        return;

    // The source range runs from the first note's offset to the furthest slice end of any note.
    // Offsets 1.0 and 1.5 with slices of 0.5 and 0.75 seconds give 1.0 to 2.25.
    const double sourceStart = first.details().sampleOffsetSec;
    double sourceEnd = sourceStart;
    for (const auto& n : *group)
    {
        // A note without a recorded slice duration counts with its length on the timeline.
        const double slice = n.details().originalSliceDurationSec > 0.0 ? n.details().originalSliceDurationSec : lengthSeconds (n);
        sourceEnd = std::max (sourceEnd, n.details().sampleOffsetSec + slice);
    }
    const int rate = sample->sampleRate;
    const int total = sample->audio.getNumSamples();
    const double firstSampleD = sourceStart * rate;
    // Limits are applied as doubles before the cast, because casting a value outside int's range
    // is undefined. At 48000 Hz an offset of 1.5 s starts at sample 72000; a range of 2 s asks for
    // 96000 samples, but a sample of 120000 leaves 48000.
    const int firstSample = firstSampleD > 0.0 ? (int) std::min (firstSampleD, (double) total) : 0;
    const double countD = rate * (sourceEnd - sourceStart);
    const int count = std::min (countD > 0.0 ? (int) std::min (countD, (double) total) : 0, total - firstSample);
    if (count <= 0)
        return;

    auto* engine = getOrCreateVocalResynthEngine();
    std::vector<int> ids;
    for (const auto& n : *group)
        ids.push_back (n.id);
    // The key is made from the first note's id and path alone, so edits of pitch, bends or length
    // find the analysis again as long as the same note leads the phrase.
    const auto hash = vp::phraseHash (first.id, first.details().samplePath);
    engine->invalidateStaleBuffersForNotes (ids, hash);
    // The ids must be registered before an analysis is queued: handleVocalAnalysisReady looks them
    // up by hash and gives up without them.
    engine->setPhraseNoteIds (hash, ids);

    if (! engine->hasAnalysis (hash))
    {
        juce::AudioBuffer<float> slice (sample->audio.getNumChannels(), count);
        for (int c = 0; c < slice.getNumChannels(); ++c)
            slice.copyFrom (c, 0, sample->audio, c, firstSample, count);
        engine->queueWorldAnalysis (hash, std::move (slice), rate, phraseStart, sourceEnd - sourceStart, false);
        // The first pass ends here; the curve is built when handleVocalAnalysisReady calls this
        // method again.
        return;
    }

    const auto analysis = engine->getAnalysisF0 (hash);
    // A working copy: each edit starts from the analysed pitch, so corrections don't pile up over
    // repeated calls.
    std::vector<float> f0 (analysis.begin(), analysis.end());
    const int n = (int) f0.size();
    if (n <= 0)
        return;

    // Bend correction and tuning shift per note.
    for (const auto& m : *group)
    {
        // Without original bends there is nothing to measure the present ones against, so this
        // pass leaves the note's frames as analysed.
        if (m.details().originalPitchBendPoints.empty())
            continue;
        double shift = 0.0;
        bool tuned = false;
        if (m.details().originalDetectedPitch >= 0)
        {
            const double actual = owner.getRenderCopies().getActualNoteFrequencySafe (m.id, 0);
            const double reference = midiHz (m.details().originalDetectedPitch);
            if (actual > 0.0 && reference > 0.0)
            {
                // Semitones from the detected pitch to the note's actual frequency: detected 57
                // (220 Hz) and actual 440 Hz give 12. A shift of 0.01 or less does not by itself
                // cause a correction, but it is still added when the bends differ.
                shift = 12.0 * std::log2 (actual / reference);
                tuned = std::abs (shift) > 0.01;
            }
        }
        if (! tuned && sameSemitones (m.pitchBendPoints, m.details().originalPitchBendPoints))
            continue;
        // Frame 0 of the curve lies at the phrase's source start, so the note's offset is taken
        // relative to that.
        const auto window = vp::noteFrameWindow (m.details().sampleOffsetSec - sourceStart, lengthSeconds (m), n);
        if (window.empty())
            continue;
        const int frames = window.k1 - window.k0;
        // At least 1, so a window of a single frame doesn't divide by zero. Five frames give t =
        // 0, 0.25, 0.5, 0.75 and 1.
        const int span = std::max (1, frames - 1);
        for (int j = 0; j < frames; ++j)
        {
            const float t = std::clamp ((float) j / (float) span, 0.0f, 1.0f);
            const float now = Sonvale::interpolatePitchBend (m.pitchBendPoints, t, 0.0f);
            const float orig = Sonvale::interpolatePitchBend (m.details().originalPitchBendPoints, t, 0.0f);
            auto& f = f0[(size_t) (window.k0 + j)];
            // Frames without pitch hold zero and stay that way. With a bend now 2 semitones above
            // the original, no shift and a strength of 0.5, the exponent is 1/12 and the frequency
            // rises by about 6 percent.
            if (f > 0.0f)
                f *= (float) std::pow (2.0, (now - orig + shift) * m.details().correctionStrength / 12.0);
        }
    }

    // A loop of its own, so that shaping works on a curve in which every note's bend and tuning
    // correction is already done.
    for (const auto& m : *group)
    {
        if (! vp::wantsPitchShaping (m.details().pitchCenterStrength, m.details().pitchDriftStrength, m.details().pitchModulationDepth))
            continue;
        const auto window = vp::noteFrameWindow (m.details().sampleOffsetSec - sourceStart, lengthSeconds (m), n);
        vp::shapeNotePitch (f0, window, m.midiNote, m.details().pitchCenterStrength, m.details().pitchDriftStrength,
                            m.details().pitchModulationDepth);
    }

    // Each entry pairs a note's place on the timeline with its place in the source. The slice
    // duration is passed as stored, without the fallback used for the source range.
    std::vector<vp::TimeMapNote> mapNotes;
    for (const auto& m : *group)
        mapNotes.push_back ({ secondsAt (m.startBeat), lengthSeconds (m), m.details().sampleOffsetSec - sourceStart,
                              m.details().originalSliceDurationSec });
    auto timeMap = vp::buildTimeMap (mapNotes, phraseStart, phraseDuration, n);

    appendDebugLog ("[VocalResynth] group phraseHash=" + juce::String ((juce::int64) hash)
                    + " notes=" + juce::String ((int) group->size()) + " offset=" + juce::String (phraseStart, 3)
                    + " dur=" + juce::String (phraseDuration, 3) + " frames=" + juce::String (n)
                    + " frameMap=" + juce::String ((int) timeMap.size()));
    // The curve and the map are moved away here, so the log line that reads the map's size has to
    // come first. The first note's velocity stands for the whole phrase.
    engine->onCurveEdited (note.trackId, hash, std::move (f0), phraseStart, phraseDuration,
                           (float) first.velocity / 127.0f, std::move (timeMap));
}

// One note per phrase is enough, since triggerVocalResynth gathers the rest of its group itself.
void VocalTracks::resynthAllVocalForSample (const juce::String& samplePath)
{
    std::vector<Sonvale::Note> firsts;
    for (const auto& g : vocalGroupsOf (model.noteStore, samplePath))
        firsts.push_back (g.front());
    for (const auto& n : firsts)
        triggerVocalResynth (n);
}

// Receives a finished analysis, fills in the bends of an untouched single note from it and then
// starts the second pass of triggerVocalResynth.
void VocalTracks::handleVocalAnalysisReady (std::uint64_t phraseHash)
{
    auto* engine = getOrCreateVocalResynthEngine();
    const auto ids = engine->getPhraseNoteIds (phraseHash);
    if (! ids.has_value())
        return;

    Sonvale::Note copy;
    bool changed = false;
    {
        ScopedNoteLock held (model.noteStore.lock());
        Sonvale::Note* note = nullptr;
        // Notes may have been deleted or taken out of vocal mode while the analysis ran, so the
        // first one that still qualifies stands for the phrase.
        for (int id : *ids)
        {
            auto* n = model.noteStore.findNoteForEdit (id);
            if (n != nullptr && n->details().sampleMode == vocalResynthMode)
            {
                note = n;
                break;
            }
        }
        if (note == nullptr)
            return;

        // Bends are filled in only if the user hasn't changed them and the note is alone in its
        // phrase. The detected pitch is the reference for the semitones and the slice duration is
        // a divisor, so both must be known.
        if (sameBends (note->pitchBendPoints, note->details().originalPitchBendPoints) && ids->size() == 1
            && note->details().originalDetectedPitch >= 0 && note->details().originalSliceDurationSec > 0.0)
        {
            const auto track = engine->getAnalysisF0 (phraseHash);
            const double ref = midiHz (note->details().originalDetectedPitch);
            std::vector<SamplePitchAnalyzer::detail::ContourPoint> points;
            // Frames without pitch are skipped, as their logarithm has no finite value. In a slice
            // of 2 s, a frame at 0.5 s with 440 Hz against a detected 57 becomes position 0.25 and
            // +12 semitones.
            for (size_t j = 0; j < track.size(); ++j)
                if (track[j] > 0.0)
                    points.push_back ({ (float) std::clamp (j * vp::analysisFrameSeconds / note->details().originalSliceDurationSec, 0.0, 1.0),
                                        (float) (12.0 * std::log2 (track[j] / ref)) });
            if (points.size() >= 2)
            {
                std::vector<Sonvale::PitchBendPoint> bends;
                for (const auto& p : SamplePitchAnalyzer::detail::rdpSimplify (points, 0.05f))
                {
                    Sonvale::PitchBendPoint b;
                    b.pos = p.position;
                    b.semi = p.semitones;
                    bends.push_back (b);
                }
                if (bends.size() >= 2)
                {
                    // Both lists get the same points, so the call below sees no bend edit and
                    // changes the analysed pitch only for a tuning shift or pitch shaping.
                    note->pitchBendPoints = bends;
                    note->editDetails().originalPitchBendPoints = bends;
                    changed = true;
                }
            }
        }
        // Copied under the lock because the pointer into the store must not be used once the lock
        // is released.
        copy = *note;
    }
    if (changed)
        owner.getDirtyMarks().markNoteLinkDataChanged();
    triggerVocalResynth (copy);
}

// Finds the note by computing each candidate's hash again. Offset and length are part of it, so a
// note trimmed or moved within its sample since the request normally matches no more, and the
// result is dropped.
void VocalTracks::handleVocalBlobsReady (std::uint64_t phraseHash, std::vector<VocalSegmenter::NoteBlob> blobs)
{
    int noteId = -1;
    {
        const ScopedNoteLock held (model.noteStore.lock());
        for (const auto& n : model.noteStore.notes())
            if (n.details().samplePath.isNotEmpty() && n.details().sampleMode != vocalResynthMode
                && vp::samplePhraseHash (n.id, n.details().samplePath, n.details().sampleOffsetSec, n.lengthBeats) == phraseHash)
            {
                noteId = n.id;
                break;
            }
    }
    if (noteId < 0)
        return;

    int voiced = 0, unvoiced = 0, breath = 0;
    const VocalSegmenter::NoteBlob* firstVoiced = nullptr;
    for (const auto& b : blobs)
    {
        if (b.kind == 0)
        {
            ++voiced;
            if (firstVoiced == nullptr)
                firstVoiced = &b;
        }
        else if (b.kind == 1)
            ++unvoiced;
        else
            ++breath;
    }
    // Copied out first, because firstVoiced points into the blobs that are moved into the cache
    // next.
    std::vector<VocalSegmenter::BendPoint> voicedBends;
    if (firstVoiced != nullptr)
        voicedBends = firstVoiced->bendPoints;
    vocalBlobCache->setBlobs (noteId, std::move (blobs));
    appendDebugLog ("[PhonemeOverlay] note " + juce::String (noteId) + ": " + juce::String (voiced) + " voiced, "
                    + juce::String (unvoiced) + " unvoiced, " + juce::String (breath) + " breath");

    juce::String line;
    {
        ScopedNoteLock held (model.noteStore.lock());
        // The lock was released in between, so the note is looked up again and may be gone.
        auto* note = model.noteStore.findNoteForEdit (noteId);
        if (note == nullptr)
            return;
        // Bends that already exist win over the detected ones; blobKind then stays as it was too.
        // Otherwise it becomes 1 with at least one voiced blob and 2 with none.
        if (! note->pitchBendPoints.empty())
            line = "[VocalSegmenter] Skipping pitch write for note " + juce::String (noteId)
                   + juce::String::fromUTF8 (" \xe2\x80\x94 pitchBendPoints non-empty (clobber guard)");
        else if (voiced > 0)
        {
            note->blobKind = 1;
            for (const auto& p : voicedBends)
            {
                Sonvale::PitchBendPoint b;
                b.pos = p.position;
                b.semi = p.semitones;
                note->pitchBendPoints.push_back (b);
            }
            line = "[VocalSegmenter] Wrote " + juce::String ((int) voicedBends.size()) + " pitch bend points to note "
                   + juce::String (noteId) + " from first voiced blob";
        }
        else
            note->blobKind = 2;
    }
    if (line.isNotEmpty())
        appendDebugLog (line);
}

// Sends an edited curve to the engine as it is, without the bend and shaping steps of
// triggerVocalResynth. Curves of fewer than two frames are ignored.
void VocalTracks::handleVocalPitchCurveEdited (std::uint64_t phraseHash, const PitchCurve::PhraseF0& phrase)
{
    const int n = (int) phrase.renderedF0.size();
    if (n <= 1)
        return;
    std::vector<float> f0 ((size_t) n);
    for (int j = 0; j < n; ++j)
        f0[(size_t) j] = phrase.getEffectiveF0 (j);

    // Rendered DiffSinger phrases are tried first, matched by time: starts of 1.000 and 1.005 s
    // match, 1.000 and 1.020 s don't, while durations may differ by just under 0.1 s. Sample notes
    // are searched by hash only after that.
    int trackId = -1;
    for (size_t i = 0; i < model.tracks.size() && trackId < 0; ++i)
    {
        if (model.tracks[i].synthType != Sonvale::SynthType::DiffSinger)
            continue;
        for (const auto& p : diffSingerPipeline.getRenderedPhrases ((int) i))
            if (std::abs (p.startSeconds - phrase.startSec) < 0.01 && std::abs (p.durationSeconds - phrase.durationSec) < 0.1)
            {
                trackId = model.tracks[i].id;
                break;
            }
    }
    if (trackId < 0)
    {
        const ScopedNoteLock held (model.noteStore.lock());
        for (const auto& note : model.noteStore.notes())
            if (note.details().samplePath.isNotEmpty()
                && vp::samplePhraseHash (note.id, note.details().samplePath, note.details().sampleOffsetSec, note.lengthBeats) == phraseHash)
            {
                trackId = note.trackId;
                break;
            }
    }
    getOrCreateVocalResynthEngine()->onCurveEdited (trackId, phraseHash, std::move (f0), phrase.startSec,
                                                    phrase.durationSec, 1.0f, {});
}

// Lends the client without creating it; null as long as there is none.
auto VocalTracks::getDiffSingerClient() noexcept -> DiffSingerSidecar*
{
    return diffSingerClient.get();
}
