// Note bounce and sample consolidation: a singing note's piece of its rendered
// phrase, or a sample note's sample with its tuning and timing baked in,
// written as a 24-bit WAV into the project's imported-samples folder, and the
// note pointed at it. The file is written to a hidden, exclusively created
// temporary, checked by reading it back, and moved to its unique name only
// when complete and never over an existing file; the note changes only after
// that, behind an undo snapshot.

#include "processor/ProcessorFacets.h"
#include "processor/BlockRenderContext.h"
#include "editing/ProjectNotes.h"
#include "processor/FileExchange.h"
#include "processor/NoteFrequencies.h"
#include "processor/ProjectSession.h"
#include "processor/TimelineReads.h"
#include "processor/UndoSteps.h"
#include "processor/VocalTracks.h"

#include "processor/ExclusiveFiles.h"
#include "safeio/AtomicFile.h"
#include "processor/NoteBounce.h"
#include "processor/TrackInstruments.h"
#include "sampler/samples/SampleAssetPool.h"

#include "editing/ScopedNoteLock.h"
#include "log/DebugLog.h"
#include "safeio/UntrustedAudio.h"
#include "sampler/samples/AudioStretchEngine.h"
#include "sampler/samples/RubberBandStretcher.h"
#include "userdata/ZibroPaths.h"
#include "model/Note.h"
#include "model/Track.h"
#include "vocal/pipelines/RenderPipelines.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace zibro::bounce
{
// Zero, negative and NaN tempos all fail the comparison and become 120, so callers can divide by
// the result.
double tempoOrDefault (double bpm) noexcept { return bpm > 0.0 ? bpm : 120.0; }

// Converting a double outside the target's range to an integer is undefined, so both bounds are
// tested as doubles before the cast. Between them the fraction is dropped: 3.9 gives 3.
std::int64_t truncateClamped (double value, std::int64_t lo, std::int64_t hi) noexcept
{
    // Written as a negated comparison so that NaN also ends up at lo.
    if (! (value > (double) lo))
        return lo;
    // The largest 64-bit integer rounds up to 2^63 as a double, a value the cast could not hold;
    // >= keeps it out.
    if (value >= (double) hi)
        return hi;
    return (std::int64_t) value;
}

namespace
{
// Every length here is later an AudioBuffer's int length.
constexpr std::int64_t maxFrames = INT_MAX;
} // namespace

// Turns the note's beats into seconds and then into samples counted from the phrase's start. At
// tempo 120, beat 4 lies at 2.0 s; in a phrase that starts at 1.5 s with a rate of 44100 that is
// sample 22050. A length of one beat is 0.5 s, or 22050 samples, but a phrase of 40000 samples has
// only 17950 left from there, so the span is cut to 17950.
PhraseSpan phraseSpanForNote (double startBeat, double lengthBeats, double tempo, double phraseStartSeconds,
                              double phraseSampleRate, std::int64_t phraseSamples) noexcept
{
    PhraseSpan span;
    tempo = tempoOrDefault (tempo);
    const double fromPhrase = (startBeat * 60.0 / tempo - phraseStartSeconds) * phraseSampleRate;
    // A note that begins before its phrase is read from the phrase's first sample; its length is
    // still worked out from the full note.
    span.startSample = truncateClamped (fromPhrase, 0, std::numeric_limits<std::int64_t>::max());
    span.noteSeconds = lengthBeats * 60.0 / tempo;
    // The note starts at or past the phrase's end. Returning before ok is set tells the caller
    // that there is nothing to extract.
    if (phraseSamples - span.startSample < 1)
        return span;
    const auto length = truncateClamped (span.noteSeconds * phraseSampleRate, 0, maxFrames);
    // At least one sample remains at this point, so a length that truncates to zero can still be
    // raised to one; a longer one stops at the phrase's end.
    span.length = length > 0 ? std::min (length, phraseSamples - span.startSample) : 1;
    span.ok = true;
    return span;
}

// Works out which frames of the sample the note plays and how far they must be stretched and
// transposed to fill the note's own length. Take 96000 frames at 48000 Hz with an offset of 0.5 s:
// the window starts at 24000 and 72000 frames are available. Two beats at tempo 120 last 1 s, so a
// playback rate of 1.5 consumes 72000 frames, the time ratio is 48000 / 72000, and the output is
// 48000 frames long.
ConsolidationPlan planConsolidation (const ConsolidationInput& in) noexcept
{
    ConsolidationPlan plan;
    const double tempo = tempoOrDefault (in.tempo);
    const double rate = (double) in.sampleRate;
    const double noteSeconds = in.lengthBeats * 60.0 / tempo;
    const std::int64_t frames = std::max<std::int64_t> (in.sampleFrames, 0);

    std::int64_t available = frames;
    const double startValue = rate * in.sampleOffsetSeconds;
    // A negative offset skips this branch, so the whole sample counts as available. NaN is let in
    // because truncateClamped turns it into 0. The start is held to the last frame, which leaves
    // at least one frame of a non-empty sample.
    if (startValue >= 0.0 || std::isnan (startValue))
    {
        plan.windowStart = std::min (truncateClamped (startValue, 0, maxFrames), std::max<std::int64_t> (frames - 1, 0));
        available = frames - plan.windowStart;
    }

    plan.rate = in.playbackRate;
    // A sync length overrides the playback rate: what is left of the sample after the offset must
    // span that many beats. With 3 s left and 4 beats at tempo 120, which last 2 s, the rate
    // becomes 1.5. If nothing is left, the note's own rate stands.
    if (in.syncBeats > 0.0)
    {
        const double syncSeconds = in.syncBeats * 60.0 / tempo;
        const double remaining = in.sampleDurationSeconds - in.sampleOffsetSeconds;
        if (syncSeconds > 0.0 && remaining > 0.0)
            plan.rate = remaining / syncSeconds;
    }

    // The lower bound lets a negative or NaN product come out as a negative count, which the
    // window length below turns into a single frame. It never becomes zero, since the time ratio
    // divides by it.
    const auto consumed = truncateClamped (plan.rate * noteSeconds * rate, std::numeric_limits<std::int64_t>::min() / 2,
                                           maxFrames);
    const auto window = std::min (consumed, available);
    plan.windowLength = window > 0 ? window : 1;

    // The equal-tempered pitch in single precision, as the note's own tuning is.
    const float equalTempered = 440.0f * std::pow (2.0f, (float) (in.midiNote - 69) / 12.0f);
    // The distance from the note's plain pitch to its real frequency, in semitones: note 69 is 440
    // Hz, so 880 Hz gives 12. A frequency of zero or less is not passed to the logarithm.
    if (in.frequencyHz > 0.0 && equalTempered > 0.0f)
        plan.semitones = 12.0 * std::log2 (in.frequencyHz / (double) equalTempered);

    const auto noteFrames = std::max<std::int64_t> (1, truncateClamped (noteSeconds * rate, 0, maxFrames));
    plan.timeRatio = (double) noteFrames / (double) plan.windowLength;
    // Differences of up to a hundredth of a semitone and a thousandth in length are ignored, and
    // the window is then written unprocessed. A ratio of 1.0005 with no pitch change counts as no
    // stretch.
    plan.stretch = std::abs (plan.semitones) > 0.01 || std::abs (plan.timeRatio - 1.0) > 0.001;
    // Rounded, not truncated, because the ratio is a quotient and its product with the window
    // length can fall just below the whole number. Without a stretch the output keeps the window's
    // length, even if the note is a few frames longer or shorter.
    plan.outputLength = plan.stretch ? truncateClamped (std::round ((double) plan.windowLength * plan.timeRatio), 0, maxFrames)
                                     : plan.windowLength;
    return plan;
}

juce::String bounceFileName (int noteId) { return "bounce_note" + juce::String (noteId) + ".wav"; }

// Keeps the name after the last slash and drops its last extension: "/a/kick.v2.wav" becomes
// "kick.v2_consolidated.wav". A dot in first place is not taken for the start of an extension.
juce::String consolidatedFileName (const juce::String& samplePath)
{
    auto name = samplePath.fromLastOccurrenceOf ("/", false, false);
    if (name.lastIndexOfChar ('.') > 0)
        name = name.upToLastOccurrenceOf (".", false, false);
    return name + "_consolidated.wav";
}

// The pitch and timing are already in the audio, so the offset goes to zero, the rate to one, and
// the reference pitch to the note's own. The bounced flag makes a later bounce of this note return
// the stored path at once.
void pointNoteAtBouncedSample (Sonvale::Note& note, const juce::String& path)
{
    note.editDetails().samplePath = path;
    note.bounced = true;
    note.editDetails().sampleOffsetSec = 0.0;
    note.editDetails().samplePlaybackRate = 1.0f;
    note.editDetails().sampleReferencePitch = note.midiNote;
}

// Same resets as for a bounce, but the bounced flag stays as it was. Must run under the note lock,
// as its caller does.
void pointNoteAtConsolidatedSample (Sonvale::Note& note, const juce::String& path)
{
    note.editDetails().samplePath = path;
    note.editDetails().sampleOffsetSec = 0.0;
    note.editDetails().samplePlaybackRate = 1.0f;
    note.editDetails().sampleReferencePitch = note.midiNote;
}
} // namespace zibro::bounce

namespace
{
using Sonvale::editing::ScopedNoteLock;
namespace files = zibro::processorfiles;

// Writes audio as a 24-bit WAV under a fresh unique name of the project's
// imported-samples folder and returns its path; empty (logged under `tag`)
// on failure, with nothing left behind. The name is only taken by the final
// no-replace move, so a file that appears under it meanwhile is never touched.
juce::String writeNewSample (const juce::AudioBuffer<float>& audio, int sampleRate, const juce::String& projectId,
                             const juce::String& fileName, const juce::String& tag)
{
    // juce::File expects an absolute path, hence the slash before the bare name.
    auto target = ZibroPaths::makeUniqueImportPath (projectId, juce::File ("/" + fileName));
    const auto folder = target.getParentDirectory();
    // In the same folder as the target, so the final move does not have to cross from one volume
    // to another.
    const auto temporary = zibro::safeio::createTemporaryBeside (folder.getChildFile (fileName));
    const auto writerFailed = [&] {
        temporary.deleteFile();
        appendDebugLog (tag + " Failed to create WAV writer for: " + target.getFullPathName());
        return juce::String();
    };
    if (temporary == juce::File())
        return writerFailed();

    const int channels = audio.getNumChannels();
    const int frames = audio.getNumSamples();
    bool written = false;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary, 16384);
        if (! stream->openedOk())
            return writerFailed();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), (double) sampleRate, (unsigned int) channels, 24, {}, 0));
        if (writer == nullptr)
            return writerFailed();
        // Released only after the writer exists: when createWriterFor returns null it has not
        // taken the stream, and the unique_ptr must still delete it.
        auto* out = stream.release(); // the writer owns it now
        written = writer->writeFromAudioSampleBuffer (audio, 0, frames);
        writer->flush();
        written = written && out->getStatus().wasOk();
    } // the writer completes the header and closes the file here

    // A full disk can cut the file short without the writer noticing: read the
    // header back and compare it with what was written.
    if (written)
    {
        juce::AudioFormatManager wav;
        wav.registerFormat (new juce::WavAudioFormat(), true);
        const auto opened = zibro::safeio::openUntrustedAudio (temporary.createInputStream(), wav);
        const auto& reader = opened.reader;
        // Three bytes for each 24-bit sample: 48000 stereo frames need 288000. The header comes on
        // top, so the file may be larger but not smaller.
        const auto expectedBytes = (juce::int64) frames * channels * 3;
        // The sync stands last in the chain, so it runs only for a file that passed the other
        // checks, and its failure also stops the move into place.
        written = reader != nullptr && reader->lengthInSamples == frames && (int) reader->numChannels == channels
                  && reader->bitsPerSample == 24 && temporary.getSize() >= expectedBytes && files::syncToDisk (temporary);
    }
    if (! written)
    {
        temporary.deleteFile();
        appendDebugLog (tag + " Failed to write: " + target.getFullPathName());
        return {};
    }

    // Only a name taken in the meantime is worth another try, with a newly chosen one. Any other
    // failure of the move ends the loop at once, and the temporary is deleted below.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        bool taken = false;
        if (files::moveIntoPlaceIfAbsent (temporary, target, &taken))
            return target.getFullPathName();
        if (! taken)
            break;
        target = ZibroPaths::makeUniqueImportPath (projectId, juce::File ("/" + fileName));
    }
    temporary.deleteFile();
    appendDebugLog (tag + " Failed to write: " + target.getFullPathName());
    return {};
}

// Samples of `audio` from `start`, `length` of them, every channel.
juce::AudioBuffer<float> copyWindow (const juce::AudioBuffer<float>& audio, int start, int length)
{
    // The caller must keep start and length inside the source; copyFrom checks this only with
    // debug assertions.
    juce::AudioBuffer<float> window (audio.getNumChannels(), length);
    for (int c = 0; c < audio.getNumChannels(); ++c)
        window.copyFrom (c, 0, audio, c, start, length);
    return window;
}
} // namespace

// Cuts the note's stretch out of the phrase that was rendered with it and returns the new file's
// path, or an empty string on failure. The note is copied under the lock, the file is written
// without it, and the note is looked up again for the edit.
juce::String FileExchange::bounceNoteToSample (int noteId)
{
    const juce::String id (noteId);
    Sonvale::Note note;
    {
        ScopedNoteLock held (model.noteStore.lock());
        const auto* stored = model.noteStore.findNoteById (noteId);
        if (stored == nullptr)
        {
            appendDebugLog ("[Bounce] Note " + id + " not found");
            return {};
        }
        note = *stored;
    }
    // Asking again is not an error: the existing path is returned and no second file is written.
    if (note.bounced)
    {
        appendDebugLog ("[Bounce] Note " + id + " is already bounced");
        return note.details().samplePath;
    }

    const auto track = std::find_if (model.tracks.begin(), model.tracks.end(), [&] (const Sonvale::Track& t) { return t.id == note.trackId; });
    if (track == model.tracks.end())
    {
        appendDebugLog ("[Bounce] Note " + id + " has invalid track id " + juce::String (note.trackId));
        return {};
    }
    // The pipelines are asked by the track's position in the list, not by its id.
    const int trackIndex = (int) std::distance (model.tracks.begin(), track);

    std::vector<VocalRenderedPhrase> phrases;
    if (track->synthType == Sonvale::SynthType::DiffSinger)
        phrases = owner.getVocalTracks().getDiffSingerPipeline().getRenderedPhrases (trackIndex);
    else if (track->synthType == Sonvale::SynthType::Utau)
        phrases = owner.getVocalTracks().getUtauPipeline().getRenderedPhrases (trackIndex);
    else
    {
        appendDebugLog ("[Bounce] Note " + id + " is not on a DiffSinger/UTAU track");
        return {};
    }

    const auto phrase = std::find_if (phrases.begin(), phrases.end(), [&] (const VocalRenderedPhrase& ph) {
        return std::find (ph.noteIds.begin(), ph.noteIds.end(), noteId) != ph.noteIds.end();
    });
    if (phrase == phrases.end())
    {
        appendDebugLog ("[Bounce] Note " + id + " not found in any rendered phrase");
        return {};
    }
    const int phraseSamples = phrase->audio.getNumSamples();
    if (phraseSamples < 1 || phrase->audio.getNumChannels() < 1)
    {
        appendDebugLog ("[Bounce] Phrase buffer is empty for note " + id);
        return {};
    }

    const auto span = zibro::bounce::phraseSpanForNote (note.startBeat, note.lengthBeats, owner.getRenderContext().getBlockTempo(),
                                                        phrase->startSeconds, (double) phrase->sampleRate, phraseSamples);
    if (! span.ok)
    {
        appendDebugLog ("[Bounce] No audio to extract for note " + id + " (startSample=" + juce::String (span.startSample)
                        + ", bufferSize=" + juce::String (phraseSamples) + ")");
        return {};
    }
    // Both casts fit: the span lies inside the phrase, whose length is itself an int.
    const auto audio = copyWindow (phrase->audio, (int) span.startSample, (int) span.length);

    const auto path = writeNewSample (audio, phrase->sampleRate, owner.getProjectSession().ensureProjectUUID(), zibro::bounce::bounceFileName (noteId),
                                      "[Bounce]");
    if (path.isEmpty())
        return {};

    // Taken only once the file is in place, so a failed write leaves no undo step, and before the
    // edit, so the snapshot still holds the old sample path.
    owner.getUndoSteps().saveUndoState ("Bounce");
    {
        ScopedNoteLock held (model.noteStore.lock());
        auto* stored = model.noteStore.findNoteForEdit (noteId);
        // The lock was free while the file was written, so the pointer from the first lookup
        // cannot be reused and the note may be gone.
        if (stored == nullptr)
        {
            appendDebugLog ("[Bounce] Note disappeared after undo snapshot");
            return {};
        }
        zibro::bounce::pointNoteAtBouncedSample (*stored, path);
        owner.getNoteStoreAccess().markNoteLinkDataChanged (true);
    }
    owner.getNoteStoreAccess().loadTimelineSamples();
    if (! model.noteStore.suppressVocalNotify)
        owner.getVocalTracks().notifyVocalTrackChanged (note.trackId);
    appendDebugLog ("[Bounce] Note " + id + " bounced to: " + path + " (" + juce::String (span.length) + " samples, "
                    + juce::String (span.noteSeconds, 3) + "s)");
    return path;
}

// Renders the part of the sample that the note plays, with its tuning and length applied, at the
// sample's own rate. It follows the same order as the bounce: copy the note, write the file, save
// the undo state, then edit the note under the lock.
juce::String FileExchange::consolidateNoteSample (int noteId)
{
    const juce::String id (noteId);
    Sonvale::Note note;
    {
        ScopedNoteLock held (model.noteStore.lock());
        const auto* stored = model.noteStore.findNoteById (noteId);
        if (stored != nullptr)
            note = *stored;
        if (stored == nullptr || note.details().samplePath.isEmpty())
        {
            appendDebugLog ("[Consolidate] Note " + id + " has no sample overlay");
            return {};
        }
    }

    const auto sample = owner.getTrackInstruments().getSampleAssetPool().acquire (note.details().samplePath);
    if (sample == nullptr || sample->numFrames() < 1 || sample->audio.getNumChannels() < 1 || sample->sampleRate < 1)
    {
        appendDebugLog ("[Consolidate] Failed to load source sample: " + note.details().samplePath);
        return {};
    }

    zibro::bounce::ConsolidationInput in;
    in.lengthBeats = note.lengthBeats;
    in.tempo = TimelineReads::previewBpm (owner);
    in.sampleRate = sample->sampleRate;
    in.sampleFrames = sample->numFrames();
    in.sampleDurationSeconds = sample->duration;
    in.sampleOffsetSeconds = note.details().sampleOffsetSec;
    in.playbackRate = note.details().samplePlaybackRate;
    in.syncBeats = note.details().sampleSyncBeats;
    in.frequencyHz = owner.getNoteFrequencies().getActualNoteFrequency (noteId, 0);
    in.midiNote = note.midiNote;
    const auto plan = zibro::bounce::planConsolidation (in);

    const auto window = copyWindow (sample->audio, (int) plan.windowStart, (int) plan.windowLength);
    juce::AudioBuffer<float> result;
    if (! plan.stretch)
        result = window;
    else if (plan.outputLength > 0 && plan.timeRatio > 0.0)
    {
        const int channels = window.getNumChannels();
        const auto rate = (float) sample->sampleRate;
        // Analysis blocks of 0.12 s, one every 0.03 s, so that neighbours overlap by three
        // quarters; at 48000 Hz that is about 5760 and 1440 frames.
        const int block = (int) (0.12f * rate);
        const int interval = (int) (0.03f * rate);
        // The offline stretch feeds up to a block of output's worth of input per call.
        const double inPerOut = (double) plan.windowLength / (double) plan.outputLength;
        // Shrinking 72000 frames to 48000 takes 1.5 input frames per output frame, so a block of
        // 5760 needs up to 8640, plus 16 spare. Lengthening still allows a full block, and the cap
        // keeps the cast within int.
        const int maxPerCall = (int) std::min<double> (INT_MAX / 4, std::ceil (std::max (1.0, inPerOut) * block) + 16.0);
        zibro::samples::RubberBandStretch stretcher ((double) sample->sampleRate, zibro::samples::RubberBandStretch::Quality::finer);
        if (stretcher.configure (channels, block, interval, maxPerCall))
        {
            // Semitones become a frequency factor: 12 gives 2, -12 gives 0.5.
            stretcher.setTransposeFactor (std::pow (2.0, plan.semitones / 12.0));
            result = zibro::samples::AudioStretchEngine::processOffline (stretcher, window, (int) plan.outputLength);
        }
    }
    // Also catches a stretcher that could not be configured and a plan without output, since both
    // leave result empty.
    if (result.getNumChannels() < 1 || result.getNumSamples() < 1)
    {
        appendDebugLog ("[Consolidate] Signalsmith render produced empty buffer");
        return {};
    }

    const auto path = writeNewSample (result, sample->sampleRate, owner.getProjectSession().ensureProjectUUID(),
                                      zibro::bounce::consolidatedFileName (note.details().samplePath), "[Consolidate]");
    if (path.isEmpty())
        return {};

    owner.getUndoSteps().saveUndoState ("Consolidate");
    {
        ScopedNoteLock held (model.noteStore.lock());
        auto* stored = model.noteStore.findNoteForEdit (noteId);
        // Looked up afresh for the same reason as in the bounce: the lock was released during the
        // render.
        if (stored == nullptr)
        {
            appendDebugLog ("[Consolidate] Note disappeared after undo snapshot");
            return {};
        }
        zibro::bounce::pointNoteAtConsolidatedSample (*stored, path);
        owner.getNoteStoreAccess().markNoteLinkDataChanged (true);
    }
    owner.getNoteStoreAccess().loadTimelineSamples();
    appendDebugLog ("[Consolidate] Note " + id + " consolidated to: " + path + " (pitch=" + juce::String (plan.semitones, 2)
                    + "st" + " timeRatio=" + juce::String (plan.timeRatio, 3) + ")");
    return path;
}
