// Audio input recording through the processor: arming, capture in the
// block, finishing into a file or a note (a failed write keeps the take).

#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "processor/Recording.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/UndoSteps.h"
#include "BlockRig.h"

#include "model/Track.h"
#include "recording/InputTakeBuffer.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"
#include "userdata/ZibroPaths.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using blocktest::pluginFlavour;
using blocktest::Rig;

// Fills the block with a known stereo signal (the "input") and runs it.
void runInputBlock (Rig& rig, int n, int& phase)
{
    // Resizes without keeping the content, and reuses the memory where it is large enough. The
    // signal has to be written anew for each block because processBlock works in place and leaves
    // its output in the buffer. The caller's phase carries on across blocks, so a lost or repeated
    // block shows up as a jump in the sine. The two channels differ in sign and level, which makes
    // swapped channels visible.
    rig.buffer.setSize (2, n, false, false, true);
    for (int i = 0; i < n; ++i, ++phase)
    {
        rig.buffer.setSample (0, i, 0.25f * std::sin (0.01f * (float) phase));
        rig.buffer.setSample (1, i, -0.5f * std::sin (0.01f * (float) phase));
    }
    rig.midi.clear();
    rig.p->processBlock (rig.buffer, rig.midi);
}

// Bulk input straight into the capture (what the block does first).
void captureSeconds (ProcessorFacets& p, double seconds, double rate)
{
    juce::AudioBuffer<float> input (2, 512);
    // A new AudioBuffer holds undefined samples, so it is cleared before use.
    input.clear();
    input.setSample (0, 0, 0.5f);
    // The last block is cut to what is left: one second at 8000 Hz gives 15 blocks of 512 and one
    // of 320.
    for (int left = (int) std::lround (seconds * rate); left > 0; left -= 512)
    {
        // Wraps the input's channel pointers with a shorter length; no samples are copied, so the
        // input must outlive it.
        juce::AudioBuffer<float> block (input.getArrayOfWritePointers(), 2, std::min (512, left));
        p.getRecording().captureAudioInputForRecording (block);
    }
}

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::String& path)
{
    juce::WavAudioFormat wav;
    // The reader takes over the stream, hence the release. The true makes the format delete the
    // stream when it cannot create a reader.
    return std::unique_ptr<juce::AudioFormatReader> (
        wav.createReaderFor (juce::File (path).createInputStream().release(), true));
}
} // namespace


// Arming alone records nothing: samples count only while the transport plays. The finished file is
// then compared with the signal that was fed in.
TEST (ProcessorInputRecording, BlockCapturesTheInputOnlyWhileTheTimelinePlays)
{
    Rig rig (pluginFlavour, 512, 48000.0);
    auto& p = *rig.p;
    juce::String error;
    ASSERT_TRUE (p.getRecording().startAudioInputRecording (&error)) << error;
    EXPECT_TRUE (p.getRecording().startAudioInputRecording (&error)); // already armed: nothing changes

    int phase = 0;
    runInputBlock (rig, 512, phase); // stopped: nothing recorded
    EXPECT_EQ (p.getRecording().getAudioInputRecordingDurationSeconds(), 0.0);
    p.getTransport().setPreviewPlaying (true);
    // The stopped block has already moved the phase to 512, so the first sample in the file must
    // match phase 512 and not 0.
    const int firstRecorded = phase;
    for (int b = 0; b < 10; ++b)
        runInputBlock (rig, 512, phase);
    p.getTransport().setPreviewPlaying (false);
    // Ten blocks of 512 samples; the earlier block adds nothing.
    EXPECT_DOUBLE_EQ (p.getRecording().getAudioInputRecordingDurationSeconds(), 5120.0 / 48000.0);

    double duration = 0.0;
    int rate = 0;
    const auto path = p.getRecording().finishAudioInputRecordingToFile (&duration, &rate, &error);
    ASSERT_TRUE (path.isNotEmpty()) << error;
    EXPECT_EQ (rate, 48000);
    EXPECT_DOUBLE_EQ (duration, 5120.0 / 48000.0);
    EXPECT_TRUE (path.startsWith (ZibroPaths::getCacheDirectory().getChildFile ("audio-record-takes").getFullPathName()));
    EXPECT_TRUE (juce::File (path).getFileName().startsWith ("input_record_take_"));
    auto reader = openWav (path);
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, 5120);
    juce::AudioBuffer<float> back (2, 5120);
    reader->read (&back, 0, 5120, 0, true, true);
    // Samples every 97th frame of both channels. The file starts at firstRecorded, so an offset of
    // even one frame would break the match.
    for (int i = 0; i < 5120; i += 97)
    {
        const float s = std::sin (0.01f * (float) (firstRecorded + i));
        ASSERT_NEAR (back.getSample (0, i), 0.25f * s, 1.0e-5f) << i;
        ASSERT_NEAR (back.getSample (1, i), -0.5f * s, 1.0e-5f) << i;
    }
    EXPECT_FALSE (p.getRecording().isAudioInputRecording());
    // A successful finish gives up the take as well as disarming, so no duration remains.
    EXPECT_EQ (p.getRecording().getAudioInputRecordingDurationSeconds(), 0.0);
}

TEST (ProcessorInputRecording, StartAndFinishErrors)
{
    {
        zibrotest::ScopedTempHome home;
        // Made without the rig, so it was never prepared and has no sample rate to record at.
        auto ownedUnprepared = createProcessor (pluginFlavour);
        auto& unprepared = *ownedUnprepared;
        juce::String error;
        EXPECT_FALSE (unprepared.getRecording().startAudioInputRecording (&error));
        EXPECT_EQ (error, "Audio device is not ready yet.");
    }
    Rig rig (pluginFlavour, 512, 8000.0);
    auto& p = *rig.p;
    p.getTransport().setPreviewPlaying (true);
    juce::String error;
    ASSERT_TRUE (p.getRecording().startAudioInputRecording (&error));
    captureSeconds (p, 0.05, 8000.0); // 400 samples, under the 512 minimum
    EXPECT_DOUBLE_EQ (p.getRecording().getAudioInputRecordingDurationSeconds(), 0.05);
    EXPECT_TRUE (p.getRecording().finishAudioInputRecordingToFile (nullptr, nullptr, &error).isEmpty());
    EXPECT_EQ (error, "Recording was too short.");

    // A too-short take is dropped: a new recording can start.
    ASSERT_TRUE (p.getRecording().startAudioInputRecording (&error));
    captureSeconds (p, 0.5, 8000.0);
    // No note has this id. The take is long enough, 4000 samples, so the error comes from the
    // missing note and not from the length check.
    EXPECT_TRUE (p.getRecording().finishAudioInputRecordingToNote (12345, &error).isEmpty());
    EXPECT_EQ (error, "The target note no longer exists.");
    // After a cancel nothing is held any more, whatever the failed finish left behind.
    p.getRecording().cancelAudioInputRecording();
    EXPECT_EQ (p.getRecording().getAudioInputRecordingDurationSeconds(), 0.0);
}

// A take survives a finish that cannot write its file, and a second finish saves it once the
// obstacle is gone.
TEST (ProcessorInputRecording, FailedWriteKeepsTheTakeForALaterFinish)
{
    Rig rig (pluginFlavour, 512, 8000.0);
    auto& p = *rig.p;
    juce::String error;
    ASSERT_TRUE (p.getRecording().startAudioInputRecording (&error));
    p.getTransport().setPreviewPlaying (true);
    captureSeconds (p, 1.0, 8000.0);

    // A plain file where the takes folder should be: the write fails.
    const auto folder = ZibroPaths::getCacheDirectory().getChildFile ("audio-record-takes");
    // The folder has to go first, since a plain file cannot be written where a directory exists.
    folder.deleteRecursively();
    ASSERT_TRUE (folder.replaceWithText ("in the way"));
    double duration = 0.0;
    EXPECT_TRUE (p.getRecording().finishAudioInputRecordingToFile (&duration, nullptr, &error).isEmpty());
    EXPECT_EQ (error, "Could not create the recorded WAV file.");
    // The duration is filled in even though the returned path is empty.
    EXPECT_DOUBLE_EQ (duration, 1.0);
    EXPECT_DOUBLE_EQ (p.getRecording().getAudioInputRecordingDurationSeconds(), 1.0); // still held
    EXPECT_FALSE (p.getRecording().isAudioInputRecording());
    EXPECT_FALSE (p.getRecording().startAudioInputRecording (&error)); // would drop the unsaved take
    EXPECT_FALSE (p.getRecording().isAudioInputRecording());

    // With the plain file gone, the next finish creates the folder itself.
    ASSERT_TRUE (folder.deleteFile());
    error = {};
    const auto path = p.getRecording().finishAudioInputRecordingToFile (&duration, nullptr, &error);
    ASSERT_TRUE (path.isNotEmpty()) << error;
    auto reader = openWav (path);
    ASSERT_NE (reader, nullptr);
    // The whole second is there, so the failed attempt cost no samples.
    EXPECT_EQ (reader->lengthInSamples, 8000);
    EXPECT_EQ (p.getRecording().getAudioInputRecordingDurationSeconds(), 0.0);
    // With the take saved, arming is allowed again.
    EXPECT_TRUE (p.getRecording().startAudioInputRecording (&error));
}

// Finishing onto a note writes the file and then updates the note itself: sample path, length,
// reference pitch and slice duration.
TEST (ProcessorInputRecording, TakeOnANoteSetsItsSampleAndLengthFromTheTempo)
{
    Rig rig (pluginFlavour, 512, 8000.0);
    auto& p = *rig.p;
    const int noteId = p.getNotesAndLinks().addNoteWithParams (64, 2.0f, 1.0f, 100, p.getTrackSettings().getTracks()[0].id);
    p.getTransport().setPreviewBpm (120.0);
    juce::String error;
    ASSERT_TRUE (p.getRecording().startAudioInputRecording (&error));
    p.getTransport().setPreviewPlaying (true);
    captureSeconds (p, 1.5, 8000.0);
    const auto path = p.getRecording().finishAudioInputRecordingToNote (noteId, &error);
    ASSERT_TRUE (path.isNotEmpty()) << error;
    EXPECT_TRUE (juce::File (path).getFileName().startsWith ("input_record_note" + juce::String (noteId)));

    const auto* note = p.getNotesAndLinks().findNoteById (noteId);
    ASSERT_NE (note, nullptr);
    EXPECT_EQ (note->details().samplePath, path);
    // At 120 bpm a second holds two beats, so 1.5 seconds make 3 beats and replace the note's
    // length of 1.
    EXPECT_FLOAT_EQ (note->lengthBeats, 3.0f);
    // The captured input is almost entirely silent and has no pitch to detect, so the reference
    // stays at the note's key, 64.
    EXPECT_EQ (note->details().sampleReferencePitch, 64);
    EXPECT_DOUBLE_EQ (note->details().originalSliceDurationSec, 1.5);
    EXPECT_EQ (note->details().sampleMode, 0);
    EXPECT_EQ (p.getRecording().getAudioInputRecordingDurationSeconds(), 0.0);
    // The change to the note must be undoable.
    EXPECT_FALSE (p.getUndoSteps().getUndoHistoriesForEdit().undoStack().empty());
}

// The take's own pitch becomes the note's reference when the analysis is
// sure of it; a take without one keeps the note's key. No voice analysis
// runs here, so the note stays a plain sample note.
TEST (ProcessorInputRecording, TakeOnANoteTakesItsReferencePitchFromTheAnalysis)
{
    struct Case
    {
        const char* what;
        bool tone;
        int expected;
    };
    // 220 Hz is an octave below A4 at 440 Hz: 69 - 12 = 57. The noise case expects the key the
    // note is created with, 64, so the two results cannot be confused.
    const Case cases[] = { { "a 220 Hz tone", true, 57 }, { "a noise take", false, 64 } };
    for (const auto& c : cases)
    {
        constexpr double rate = 16000.0;
        // A new rig for each case, so neither note nor take carries over.
        Rig rig (pluginFlavour, 512, rate);
        auto& p = *rig.p;
        const int noteId = p.getNotesAndLinks().addNoteWithParams (64, 0.0f, 1.0f, 100, p.getTrackSettings().getTracks()[0].id);
        juce::String error;
        ASSERT_TRUE (p.getRecording().startAudioInputRecording (&error)) << error;
        p.getTransport().setPreviewPlaying (true);
        // The fixed seed gives the same noise in each run, so the pitch analysis sees the same
        // input.
        juce::Random random (42);
        juce::AudioBuffer<float> input (1, 512); // mono: both channels of the take
        int phase = 0;
        // The cast applies to the rate before the division: 16000 / 512 gives 31 whole blocks, or
        // 15872 samples, just under a second.
        for (int b = 0; b < (int) rate / 512; ++b)
        {
            // The phase runs on from block to block, so the tone has no breaks at the block edges.
            for (int i = 0; i < 512; ++i, ++phase)
            {
                const double t = 2.0 * juce::MathConstants<double>::pi * 220.0 * phase / rate;
                // A sung or played tone: a fundamental and two overtones.
                input.setSample (0, i, c.tone ? (float) (0.3 * std::sin (t) + 0.15 * std::sin (2.0 * t) + 0.07 * std::sin (3.0 * t))
                                              : random.nextFloat() * 0.8f - 0.4f);
            }
            p.getRecording().captureAudioInputForRecording (input);
        }
        const auto path = p.getRecording().finishAudioInputRecordingToNote (noteId, &error);
        ASSERT_TRUE (path.isNotEmpty()) << c.what << ": " << error;
        const auto* note = p.getNotesAndLinks().findNoteById (noteId);
        ASSERT_NE (note, nullptr);
        EXPECT_EQ (note->details().sampleReferencePitch, c.expected) << c.what;
        EXPECT_EQ (note->details().originalDetectedPitch, c.expected) << c.what;
        EXPECT_EQ (note->details().sampleMode, 0) << c.what;
        EXPECT_TRUE (note->pitchBendPoints.empty()) << c.what;
    }
}
