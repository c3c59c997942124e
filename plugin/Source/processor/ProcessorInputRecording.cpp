// Audio input recording: arming a take, the audio thread's capture of the
// input while the timeline plays, and finishing the take into a WAV file of
// its own or into a note's sample. Everything but the capture runs on the
// message thread. A take that could not be written stays in the buffer, so a
// later finish writes it; only a cancel (or a successful write) lets it go.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/NoteStoreAccess.h"
#include "processor/ProjectSession.h"
#include "processor/Recording.h"
#include "processor/TimelineState.h"
#include "processor/UndoSteps.h"
#include "processor/VocalTracks.h"
#include "processor/TrackInstruments.h"
#include "sampler/samples/SampleAssetPool.h"
#include "sampler/samples/SampleOverlayEngine.h"

#include "analysis/SamplePitchAnalyzer.h"
#include "editing/ScopedNoteLock.h"
#include "log/DebugLog.h"
#include "recording/TakeWavWriter.h"
#include "userdata/ZibroPaths.h"
#include "model/Note.h"
#include "model/PitchBendPoint.h"
#include "recording/InputTakeBuffer.h"

namespace
{
using zibro::recording::InputTakeBuffer;
using zibro::recording::RecordedTake;

// Returns false in every case, so a bool function can report and leave in one statement. A null
// error pointer means the caller does not want the text.
bool fail (juce::String* error, const juce::String& text)
{
    if (error != nullptr)
        *error = text;
    return false;
}
} // namespace

bool Recording::startAudioInputRecording (juce::String* error)
{
    // Arming twice counts as success and leaves the running take untouched.
    if (inputRecording.load())
        return true;
    if (owner.getTotalNumInputChannels() <= 0)
        return fail (error, "No audio input is available for this build or host.");
    // A take whose write failed is still waiting to be written.
    if (inputTake.writtenSamples() > 0)
        return fail (error, "The last recording has not been saved yet: finish it again or cancel it.");
    // The rate the processor was prepared with is preferred, and the general one is used only when
    // that is not set. If neither is known the result is 0, which the next test refuses.
    const int rate = (int) std::lround (owner.getPreparedSampleRate() > 0.0 ? owner.getPreparedSampleRate() : owner.getSampleRate());
    if (rate <= 1)
        return fail (error, "Audio device is not ready yet.");
    if (! inputTake.allocate (rate))
        return fail (error, "Could not allocate the audio recording buffer.");
    // Armed last, after the buffer is allocated, because the audio thread uses the buffer as soon
    // as it sees this flag.
    inputRecording.store (true);
    appendDebugLog ("[AudioRecord] Started input recording at " + juce::String (rate) + " Hz");
    return true;
}

void Recording::captureAudioInputForRecording (const juce::AudioBuffer<float>& input) noexcept
{
    // The acquire load pairs with the store in startAudioInputRecording, so a block that sees the
    // flag also sees the allocated buffer. Blocks that arrive while the timeline stands still are
    // skipped, not recorded as silence, so a take has no gaps for pauses.
    if (! inputRecording.load (std::memory_order_acquire) || ! owner.getTimelineState().isPreviewPlaying()
        || inputTake.isFull())
        return;
    // The smaller of the two counts, so no channel pointer is read that the block does not have.
    const int channels = std::min (owner.getTotalNumInputChannels(), input.getNumChannels());
    // Filling up does not disarm the recording. Later blocks are turned away by the isFull test
    // above, and the take waits for a finish or a cancel.
    if (inputTake.capture (input.getArrayOfReadPointers(), channels, input.getNumSamples(), input.hasBeenCleared())
        == InputTakeBuffer::Capture::filledUp)
        appendDebugLogRT ("[AudioRecord] Stopped: maximum recording length reached");
}

double Recording::getAudioInputRecordingDurationSeconds() const noexcept { return inputTake.durationSeconds(); }

void Recording::cancelAudioInputRecording()
{
    // Disarmed before the release, so blocks that begin after this point return before they reach
    // the buffer.
    inputRecording.store (false);
    inputTake.release();
}

namespace
{
// The first steps of both finish operations: disarm and copy the take out.
// Too short a take is dropped; a longer one stays until it is written.
std::optional<RecordedTake> takeOut (std::atomic<bool>& armed, InputTakeBuffer& buffer, juce::String* error,
                                     double* durationSeconds, int* sampleRate)
{
    // Disarmed before the copy, so that later blocks add nothing to the take while it is being
    // finished.
    armed.store (false);
    auto take = buffer.copyTake();
    // Rate and duration are handed out before the length is checked, so the caller gets them for a
    // take that is too short as well. A take without a rate reports 0 seconds.
    if (sampleRate != nullptr)
        *sampleRate = take.sampleRate;
    if (durationSeconds != nullptr)
        *durationSeconds = take.sampleRate > 0 ? take.durationSeconds() : 0.0;
    if (take.samples < zibro::recording::minimumTakeSamples (take.sampleRate))
    {
        // The short take has to be cleared: samples left in the buffer would make
        // startAudioInputRecording refuse the next one as unsaved.
        buffer.clearTake();
        fail (error, "Recording was too short.");
        return std::nullopt;
    }
    return take;
}
} // namespace

// Returns the path of the written file, or an empty string with the reason in error. After a
// failed write the take is still in the buffer, so calling this again tries the same audio under a
// new name.
juce::String Recording::finishAudioInputRecordingToFile (double* durationSeconds, int* sampleRate, juce::String* error)
{
    const auto take = takeOut (inputRecording, inputTake, error, durationSeconds, sampleRate);
    if (! take)
        return {};
    const auto folder = ZibroPaths::getCacheDirectory().getChildFile ("audio-record-takes");
    if (! folder.isDirectory())
        folder.createDirectory();
    // The name carries the time in milliseconds. Should a file of that name exist already, a
    // number is added, so an earlier take is not overwritten.
    const auto target = folder.getChildFile ("input_record_take_" + juce::String (juce::Time::currentTimeMillis()) + ".wav")
                            .getNonexistentSibling (false);
    if (! zibro::recording::writeTakeAsWav (target, *take, error))
    {
        appendDebugLog ("[AudioRecord] Could not write the take (kept for another try): " + target.getFullPathName());
        return {};
    }
    // Cleared only now that the file is written. This also allows the next recording to start.
    inputTake.clearTake();
    appendDebugLog ("[AudioRecord] Wrote input recording take: " + target.getFullPathName() + " ("
                    + juce::String (take->durationSeconds(), 3) + "s)");
    return target.getFullPathName();
}

// Copies the note, writes the take, loads it back and analyses it with the note lock free, then
// takes the lock again to commit. Up to the write, a failure keeps the take in the buffer. After
// it the take lives only in the file, even if a later step fails.
juce::String Recording::finishAudioInputRecordingToNote (int noteId, juce::String* error)
{
    using Sonvale::editing::ScopedNoteLock;
    const auto take = takeOut (inputRecording, inputTake, error, nullptr, nullptr);
    if (! take)
        return {};

    Sonvale::Note target;
    {
        ScopedNoteLock held (model.noteStore.lock());
        const auto* stored = model.noteStore.findNoteById (noteId);
        // The take has not been cleared at this point, so it can still be finished into another
        // note or into a file of its own.
        if (stored == nullptr)
        {
            fail (error, "The target note no longer exists.");
            return {};
        }
        // A copy, so its key can be read later without the lock. The pointer must not be used once
        // the lock is released.
        target = *stored;
    }

    const auto projectId = owner.getProjectSession().ensureProjectUUID();
    const auto file = ZibroPaths::makeUniqueImportPath (projectId, juce::File ("/input_record_note" + juce::String (noteId) + ".wav"));
    if (! zibro::recording::writeTakeAsWav (file, *take, error))
    {
        appendDebugLog ("[AudioRecord] Could not write the take (kept for another try): " + file.getFullPathName());
        return {};
    }
    inputTake.clearTake(); // the take is safe on disk from here on
    const auto path = file.getFullPathName();

    // Loaded back before the note is touched, so a file that cannot be read, or holds no frames,
    // does not replace the note's present sample.
    const auto loaded = owner.getTrackInstruments().getSampleAssetPool().acquire (path);
    if (loaded == nullptr || loaded->numFrames() == 0)
    {
        fail (error, "Recorded file could not be loaded back into Zibro.");
        return {};
    }

    // The take's own pitch is the reference when the analysis is confident;
    // otherwise the note's key. A usable contour makes it a vocal note.
    std::vector<float> mono ((size_t) take->samples);
    // Reads channels 0 and 1, so the take's audio must hold both. The mean cannot exceed the
    // louder channel: 0.8 and 0.4 give 0.6.
    for (int i = 0; i < take->samples; ++i)
        mono[(size_t) i] = (take->audio.getSample (0, i) + take->audio.getSample (1, i)) * 0.5f;
    const auto pitch = SamplePitchAnalyzer::analyzePitch (mono.data(), take->samples, (float) take->sampleRate);
    // A negative midiNote means that no pitch was found. A result of 57 with confidence 0.4 is
    // used, while the same result with 0.1 gives way to the note's own key.
    const int referencePitch = pitch.midiNote >= 0 && pitch.confidence > 0.15f ? pitch.midiNote : target.midiNote;
    const auto contour =
        SamplePitchAnalyzer::analyzePitchContour (mono.data(), take->samples, take->sampleRate, referencePitch, 0.05f);
    std::vector<Sonvale::PitchBendPoint> contourPoints;
    if (contour.valid)
        for (const auto& point : contour.bendPoints)
        {
            Sonvale::PitchBendPoint bend;
            bend.pos = point.position;
            bend.semi = point.semitones;
            contourPoints.push_back (bend);
        }
    // An invalid contour and a valid one without points end the same way: the note becomes a plain
    // sample note.
    const bool vocal = ! contourPoints.empty();
    const double duration = take->durationSeconds();
    const float lengthBeats = zibro::recording::takeLengthInBeats (duration, (double) owner.getTimelineState().getPreviewBpm());

    // Saved before the first change to the note, so that undo leads back to its former sample.
    owner.getUndoSteps().saveUndoState();
    {
        ScopedNoteLock held (model.noteStore.lock());
        // Looked up again because the lock was free during the writing and the analysis, and the
        // note may have been deleted or moved in the store meanwhile.
        auto* stored = model.noteStore.findNoteForEdit (noteId);
        if (stored == nullptr)
        {
            fail (error, "The target note disappeared while committing the recording.");
            return {};
        }
        auto& n = *stored;
        n.editDetails().samplePath = path;
        // From here to the warp markers, the values describe how the former sample was cut,
        // stretched and looped. Left as they were, they would be applied to the new take.
        n.editDetails().sampleOffsetSec = 0.0f;
        n.editDetails().samplePlaybackRate = 1.0f;
        n.editDetails().sampleReferencePitch = referencePitch;
        n.editDetails().sampleSyncBeats = 0.0f;
        n.sampleLoop = false;
        n.editDetails().sampleLoopLengthBeats = 0.0f;
        n.editDetails().sampleLoopCrossfadeBeats = 0.0f;
        n.bounced = false;
        n.editDetails().warpMarkers.clear();
        // The contour is stored both as the current bends and as the original ones. Without a
        // contour both lists become empty, which also removes bends drawn for the former sample.
        n.pitchBendPoints = contourPoints;
        n.editDetails().originalPitchBendPoints = contourPoints;
        n.lengthBeats = lengthBeats;
        n.editDetails().originalDetectedPitch = referencePitch;
        n.editDetails().originalSliceDurationSec = duration;
        // Mode 2 makes startInternalSynthVoice leave the note to vocal resynthesis. It has to
        // agree with blobKind and vocalMode, which are set from the same flag.
        n.editDetails().sampleMode = vocal ? 2 : 0;
        n.blobKind = vocal ? 1 : 0;
        n.vocalMode = vocal;
        // The copy is refreshed while the lock is held, so the resynthesis and the track notice
        // below work from the committed note without locking again.
        target = n;
        owner.getNoteStoreAccess().markNoteLinkDataChanged (true);
    }
    owner.getTrackInstruments().getSampleOverlayEngine().ensureSamplesLoaded (owner.getNoteStoreAccess().getNotes());
    if (vocal)
        owner.getVocalTracks().triggerVocalResynth (target);
    if (! model.noteStore.suppressVocalNotify)
        owner.getVocalTracks().notifyVocalTrackChanged (target.trackId);
    appendDebugLog ("[AudioRecord] Committed input recording to note " + juce::String (noteId) + ": " + path + " ("
                    + juce::String (duration, 3) + "s, ref=" + juce::String (referencePitch) + ", contour="
                    + (vocal ? "yes" : "no") + ")");
    return path;
}
