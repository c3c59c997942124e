// Audio input recording and plug-in parameter recording through the
// processor: arming, capture in the block, finishing into a file or a note
// (a failed write keeps the take), recorders on hosted instances, and the
// host-side parameter mapping.

#include "processor/NotesAndLinks.h"
#include "model/Track.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"
#include "processor/ProcessorFacets.h"
#include "BlockRig.h"

#include "support/ParamPlugin.h"
#include "userdata/ZibroPaths.h"
#include "model/AutomationLane.h"
#include "recording/LastTouchedParam.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include "recording/ParameterRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using zibrotest::ParamPlugin;
using blocktest::pluginFlavour;
using blocktest::Rig;

// Fills the block with a known stereo signal (the "input") and runs it.
void runInputBlock (Rig& rig, int n, int& phase)
{
    // Old content need not be kept, as the loop overwrites both channels in full. The caller's
    // phase advances with the samples, so the signal runs on without a jump from one block to the
    // next.
    rig.buffer.setSize (2, n, false, false, true);
    for (int i = 0; i < n; ++i, ++phase)
    {
        // The channels differ in level and sign, so swapped or mixed channels would show in the
        // recorded file.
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
    input.clear();
    input.setSample (0, 0, 0.5f);
    // The last block takes what is left over: 0.5 s at 8000 Hz is 4000 samples, seven blocks of
    // 512 and one of 416.
    for (int left = (int) std::lround (seconds * rate); left > 0; left -= 512)
    {
        // This buffer refers to the memory of input and copies nothing, so a shorter last block
        // needs no storage of its own.
        juce::AudioBuffer<float> block (input.getArrayOfWritePointers(), 2, std::min (512, left));
        p.getRecording().captureAudioInputForRecording (block);
    }
}

// The reader takes over the released stream. The true flag has the stream deleted if the file
// cannot be opened as WAV, in which case the result is null.
std::unique_ptr<juce::AudioFormatReader> openWav (const juce::String& path)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (
        wav.createReaderFor (juce::File (path).createInputStream().release(), true));
}

} // namespace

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
    // The stopped block already moved the phase to 512, so the first sample of the take belongs to
    // phase 512, not 0.
    const int firstRecorded = phase;
    for (int b = 0; b < 10; ++b)
        runInputBlock (rig, 512, phase);
    p.getTransport().setPreviewPlaying (false);
    // Ten blocks of 512 make 5120 samples; the block run while stopped adds nothing.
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
    // The step of 97 shares no factor with the block size, so the checks fall on different offsets
    // within the blocks. The tolerance is below one 16-bit step, about 3e-5, so the file has to
    // keep more precision than that.
    for (int i = 0; i < 5120; i += 97)
    {
        const float s = std::sin (0.01f * (float) (firstRecorded + i));
        ASSERT_NEAR (back.getSample (0, i), 0.25f * s, 1.0e-5f) << i;
        ASSERT_NEAR (back.getSample (1, i), -0.5f * s, 1.0e-5f) << i;
    }
    // A successful finish both disarms the recording and lets go of the take, so the duration is
    // back at zero.
    EXPECT_FALSE (p.getRecording().isAudioInputRecording());
    EXPECT_EQ (p.getRecording().getAudioInputRecordingDurationSeconds(), 0.0);
}

TEST (ProcessorInputRecording, StartAndFinishErrors)
{
    {
        // This processor was created but not prepared, so arming has to be refused with a message
        // for the user.
        zibrotest::ScopedTempHome home;
        auto ownedUnprepared = createProcessor (pluginFlavour);
        auto& unprepared = *ownedUnprepared;
        juce::String error;
        EXPECT_FALSE (unprepared.getRecording().startAudioInputRecording (&error));
        EXPECT_EQ (error, "Audio device is not ready yet.");
    }
    Rig rig (pluginFlavour, 512, 8000.0);
    auto& p = *rig.p;
    // Input is recorded only while the timeline plays, so the transport has to run before the
    // captures below.
    p.getTransport().setPreviewPlaying (true);
    juce::String error;
    ASSERT_TRUE (p.getRecording().startAudioInputRecording (&error));
    captureSeconds (p, 0.05, 8000.0); // 400 samples, under the 512 minimum
    EXPECT_DOUBLE_EQ (p.getRecording().getAudioInputRecordingDurationSeconds(), 0.05);
    EXPECT_TRUE (p.getRecording().finishAudioInputRecordingToFile (nullptr, nullptr, &error).isEmpty());
    EXPECT_EQ (error, "Recording was too short.");

    // A too-short take is dropped: a new recording can start.
    ASSERT_TRUE (p.getRecording().startAudioInputRecording (&error));
    // 4000 samples are well over the minimum, so the unknown note id is the only reason left for
    // this finish to fail.
    captureSeconds (p, 0.5, 8000.0);
    EXPECT_TRUE (p.getRecording().finishAudioInputRecordingToNote (12345, &error).isEmpty());
    EXPECT_EQ (error, "The target note no longer exists.");
    // After the cancel no take may remain, whatever the failed finish was still holding.
    p.getRecording().cancelAudioInputRecording();
    EXPECT_EQ (p.getRecording().getAudioInputRecordingDurationSeconds(), 0.0);
}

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
    folder.deleteRecursively();
    // With a file at that path the folder cannot be created, which makes the write fail without
    // touching permissions.
    ASSERT_TRUE (folder.replaceWithText ("in the way"));
    double duration = 0.0;
    EXPECT_TRUE (p.getRecording().finishAudioInputRecordingToFile (&duration, nullptr, &error).isEmpty());
    EXPECT_EQ (error, "Could not create the recorded WAV file.");
    // The duration is filled in even though the write failed and the returned path is empty.
    EXPECT_DOUBLE_EQ (duration, 1.0);
    EXPECT_DOUBLE_EQ (p.getRecording().getAudioInputRecordingDurationSeconds(), 1.0); // still held
    // Holding a take and recording are separate states: capture has ended, but the samples stay
    // until they are written.
    EXPECT_FALSE (p.getRecording().isAudioInputRecording());
    EXPECT_FALSE (p.getRecording().startAudioInputRecording (&error)); // would drop the unsaved take
    EXPECT_FALSE (p.getRecording().isAudioInputRecording());

    ASSERT_TRUE (folder.deleteFile());
    // Emptied so that a failure below does not print the message of an earlier step.
    error = {};
    const auto path = p.getRecording().finishAudioInputRecordingToFile (&duration, nullptr, &error);
    ASSERT_TRUE (path.isNotEmpty()) << error;
    auto reader = openWav (path);
    ASSERT_NE (reader, nullptr);
    // The full second is there, 8000 samples at 8000 Hz, so the failed attempt took nothing from
    // the take.
    EXPECT_EQ (reader->lengthInSamples, 8000);
    EXPECT_EQ (p.getRecording().getAudioInputRecordingDurationSeconds(), 0.0);
    // Once the take is saved there is nothing left to lose, and arming works again.
    EXPECT_TRUE (p.getRecording().startAudioInputRecording (&error));
}

TEST (ProcessorInputRecording, TakeOnANoteSetsItsSampleAndLengthFromTheTempo)
{
    Rig rig (pluginFlavour, 512, 8000.0);
    auto& p = *rig.p;
    const int noteId = p.getNotesAndLinks().addNoteWithParams (64, 2.0f, 1.0f, 100, p.getTrackSettings().getTracks()[0].id);
    // At 120 BPM a second holds two beats, so the take of 1.5 s must make the note 3 beats long.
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
    EXPECT_FLOAT_EQ (note->lengthBeats, 3.0f);
    // The take gives no pitch of its own, so the reference is the key the note was created with.
    EXPECT_EQ (note->details().sampleReferencePitch, 64);
    EXPECT_DOUBLE_EQ (note->details().originalSliceDurationSec, 1.5);
    EXPECT_EQ (note->details().sampleMode, 0);
    EXPECT_EQ (p.getRecording().getAudioInputRecordingDurationSeconds(), 0.0);
    // Putting a take on a note changes the project, so it has to leave an undo step.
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
    // 220 Hz is an octave below the 440 Hz of MIDI note 69, so the tone must give 57. The noise
    // case expects 64, the key the note is created with below.
    const Case cases[] = { { "a 220 Hz tone", true, 57 }, { "a noise take", false, 64 } };
    for (const auto& c : cases)
    {
        constexpr double rate = 16000.0;
        Rig rig (pluginFlavour, 512, rate);
        auto& p = *rig.p;
        const int noteId = p.getNotesAndLinks().addNoteWithParams (64, 0.0f, 1.0f, 100, p.getTrackSettings().getTracks()[0].id);
        juce::String error;
        ASSERT_TRUE (p.getRecording().startAudioInputRecording (&error)) << error;
        p.getTransport().setPreviewPlaying (true);
        // The fixed seed gives the same noise on every run, so the result of the analysis cannot
        // vary between runs.
        juce::Random random (42);
        juce::AudioBuffer<float> input (1, 512); // mono: both channels of the take
        int phase = 0;
        // 16000 / 512 rounds down to 31 blocks, 15872 samples or just under a second.
        for (int b = 0; b < (int) rate / 512; ++b)
        {
            for (int i = 0; i < 512; ++i, ++phase)
            {
                // The phase counts on across blocks, which keeps the tone free of jumps at block
                // edges that could disturb the pitch analysis.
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

TEST (ProcessorParameterRecording, EffectRecorderPlacesAndReplacement)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    const int track = p.getTrackSettings().getTracks()[1].id;
    // Held by pointer so that it can be destroyed halfway through the test, once its recorder has
    // been replaced.
    auto first = std::make_unique<ParamPlugin> (4);
    ParamPlugin second (4);

    struct Refused { int trackId, slot; bool nullInstance; };
    // A slot past the end, a negative slot, an id that no track has and a missing instance: none
    // of them may leave a recorder behind.
    for (const auto& c : { Refused { track, 16, false }, Refused { track, -1, false }, Refused { 999, 0, false },
                           Refused { track, 0, true } })
    {
        p.getRecording().attachEffectRecorder (c.trackId, c.slot, c.nullInstance ? nullptr : first.get());
        EXPECT_EQ (p.getRecording().getEffectParamRecorder (c.trackId, c.slot), nullptr) << c.trackId << " " << c.slot;
    }

    p.getRecording().attachEffectRecorder (track, 3, first.get());
    p.getRecording().attachEffectRecorder (track, 3, &second);
    const auto* recorder = p.getRecording().getEffectParamRecorder (track, 3);
    ASSERT_NE (recorder, nullptr);
    EXPECT_EQ (recorder->getInstance(), &second);

    first->set (1, 0.2f); // the replaced recorder left this instance
    EXPECT_FALSE (p.getRecording().getLastTouchedParam().valid);
    // The replaced instance goes away while the processor lives on, so nothing in the processor
    // may still refer to it.
    first.reset();
    second.set (2, 0.7f);
    // The touch carries lane type 6, the parameter index 2, the track id and the slot 3, which is
    // enough to find the lane for it.
    EXPECT_EQ (p.getRecording().getLastTouchedParam(), (Recording::TouchedParam { 6, 2, track, 3, true }));

    // A null instance removes whatever recorder sits in the slot, here the one on second.
    p.getRecording().detachEffectRecorder (track, 3, nullptr);
    EXPECT_EQ (p.getRecording().getEffectParamRecorder (track, 3), nullptr);
    second.set (0, 0.1f);
    // The change to parameter 0 went unheard, so the last touch is still the one on parameter 2.
    EXPECT_EQ (p.getRecording().getLastTouchedParam().subParam, 2);
}

TEST (ProcessorParameterRecording, ArmedChangesBecomeLanePointsOnTheMessageThread)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    const int track = p.getTrackSettings().getTracks()[2].id;
    ParamPlugin plugin (8);
    p.getRecording().attachEffectRecorder (track, 0, &plugin);

    plugin.set (5, 0.3f); // not armed: only the last touched parameter
    p.getRecording().drainPendingAutoPoints();
    EXPECT_TRUE (p.getRecording().getAutomationStore().lanes.empty());

    p.getRecording().setAutomationRecordArmed (true);
    p.getTransport().setPreviewPlaying (true);
    p.getTransport().setPreviewPlayheadBeat (3.5);
    // The change is only queued here; the lane and its point appear when the drain below runs. The
    // beat comes from the playhead at 3.5.
    plugin.set (5, 0.6f);
    p.getRecording().drainPendingAutoPoints();
    ASSERT_EQ (p.getRecording().getAutomationStore().lanes.size(), 1u);
    const auto& lane = p.getRecording().getAutomationStore().lanes.front();
    EXPECT_EQ (lane.laneId.type, 6);
    EXPECT_EQ (lane.laneId.subParam, 5);
    EXPECT_EQ (lane.laneId.trackId, track);
    EXPECT_EQ (lane.laneId.effectIndex, 0);
    // A single point shows that the 0.3 set before arming was not kept and added later.
    ASSERT_EQ (lane.points.size(), 1u);
    EXPECT_FLOAT_EQ (lane.points[0].beat, 3.5f);
    EXPECT_FLOAT_EQ (lane.points[0].value, 0.6f);
    p.getTransport().setPreviewPlaying (false);
    // The plugin is declared after the rig and so is destroyed before it; the recorder has to be
    // off it by then.
    p.getRecording().detachEffectRecorder (track, 0, &plugin);
}

TEST (ProcessorParameterRecording, RemovingATrackDropsItsRecordersAndMovesLaterOnes)
{
    ParamPlugin a (2), b (2); // outlive the processor
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    const int gone = p.getTrackSettings().getTracks()[1].id, kept = p.getTrackSettings().getTracks()[2].id;
    p.getRecording().attachEffectRecorder (gone, 0, &a);
    p.getRecording().attachEffectRecorder (kept, 1, &b);
    p.releaseResources(); // no block to wait for while the track list changes
    p.getTrackSettings().removeTrack (gone);
    ASSERT_EQ (p.getTrackSettings().trackIndexForId (gone), -1);
    // The recorder went with its track, so a change on this instance must no longer count as a
    // touch.
    a.set (0, 0.4f);
    EXPECT_FALSE (p.getRecording().getLastTouchedParam().valid);
    // Looked up by id: the kept track moved from position 2 to 1, and its recorder has to move
    // with it.
    const auto* moved = p.getRecording().getEffectParamRecorder (kept, 1);
    ASSERT_NE (moved, nullptr);
    EXPECT_EQ (moved->getInstance(), &b);
    b.set (1, 0.4f);
    // A new touch still reports the kept track's id and slot 1, so the shift did not change what
    // the recorder stands for.
    EXPECT_EQ (p.getRecording().getLastTouchedParam(), (Recording::TouchedParam { 6, 1, kept, 1, true }));
    p.getRecording().detachEffectRecorder (kept, 1, &b);
}

TEST (ProcessorParameterRecording, HostParamRoundTripOnATrack)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    Automation::LaneId id;
    id.trackId = p.getTrackSettings().getTracks()[0].id;
    // These parameters are continuous, so a written value can be read back; the on/off type 11 is
    // checked separately below.
    for (const auto& [type, sub] : { std::pair { 0, 0 }, std::pair { 1, 0 }, std::pair { 7, 1 }, std::pair { 7, 4 },
                                     std::pair { 12, 0 }, std::pair { 13, 0 } })
    {
        id.type = type;
        id.subParam = sub;
        p.getRecording().applyHostParam (id, 0.42f, -1);
        // The value passes through the parameter's own range and back, so float rounding is
        // allowed for.
        EXPECT_NEAR (p.getRecording().readHostParam (id, -1), 0.42f, 2.0e-6f) << type << "/" << sub;
    }
    id.type = 1;
    // Pan maps 0 to 1 onto -1 to 1: 0.25 * 2 - 1 gives -0.5.
    p.getRecording().applyHostParam (id, 0.25f, -1);
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTracks()[0].pan, -0.5f);
    id.type = 11;
    // Mute is a switch: 0.9 turns it on, and it reads back as 1.0 rather than 0.9.
    p.getRecording().applyHostParam (id, 0.9f, -1);
    EXPECT_TRUE (p.getTrackSettings().getTracks()[0].muted);
    EXPECT_EQ (p.getRecording().readHostParam (id, -1), 1.0f);

    id.trackId = 999;
    // An id without a track reads as 0 instead of failing.
    EXPECT_EQ (p.getRecording().readHostParam (id, -1), 0.0f);
}

TEST (ProcessorParameterRecording, HostParamWritesLandWhileBlocksRun)
{
    Rig rig (pluginFlavour);
    auto& p = *rig.p;
    Automation::LaneId id;
    id.trackId = p.getTrackSettings().getTracks()[0].id;
    id.type = 1; // pan
    std::atomic<bool> stop { false };
    // Stands in for the host's audio thread and keeps running blocks while the main thread writes.
    // It uses the rig and the flag by reference, so it must be joined before they go out of scope.
    std::thread audio ([&] {
        while (! stop.load())
            rig.run (256);
    });
    for (int i = 0; i <= 200; ++i)
    {
        const float v = (float) i / 200.0f;
        p.getRecording().applyHostParam (id, v, -1);
        // EXPECT rather than ASSERT: an early return would destroy a thread that is still
        // joinable, which ends the whole program.
        EXPECT_NEAR (p.getRecording().readHostParam (id, -1), v, 2.0e-6f) << i;
    }
    stop.store (true);
    audio.join();
}

TEST (ProcessorParameterRecording, ControllerLanesFollowTheTrackList)
{
    Rig rig (pluginFlavour); // 16 tracks, ids 0..15
    auto& p = *rig.p;
    ASSERT_EQ (p.getTrackSettings().getTracks().size(), 16u);
    // getCCAutomation takes a track id and peekTrackCCAutomation a position. At first the two
    // agree, as the ids run from 0 to 15 in order.
    EXPECT_NE (&p.getRecording().getCCAutomation (0), &p.getRecording().getCCAutomation (15));
    EXPECT_EQ (&p.getRecording().getCCAutomation (3), p.getRecording().peekTrackCCAutomation (3));
    EXPECT_EQ (p.getRecording().peekTrackCCAutomation (16), nullptr);

    // The point marks the lanes of id 3, so they can be recognised after the track moves.
    p.getRecording().getCCAutomation (3).getOrCreateLane (74).setPoint (2.0f, 0.75f);
    p.releaseResources(); // no block to wait for while the track list changes
    p.getTrackSettings().removeTrack (2);
    // Track 3 now sits at position 2 and keeps its lanes; the removed id names no track's lanes.
    ASSERT_EQ (p.getRecording().peekTrackCCAutomation (2), &p.getRecording().getCCAutomation (3));
    ASSERT_EQ (p.getRecording().getCCAutomation (3).lanes.size(), 1u);
    EXPECT_FLOAT_EQ (p.getRecording().getCCAutomation (3).lanes[0].getValueAtBeat (2.0f), 0.75f);
    // Asking for the removed id still returns an object, but it must not be the lanes of one of
    // the 15 remaining tracks, or edits would land on the wrong track.
    for (int position = 0; position < 15; ++position)
        EXPECT_NE (&p.getRecording().getCCAutomation (2), p.getRecording().peekTrackCCAutomation (position)) << position;
    // The next track also moved down by one; its empty lanes show that the marked point did not
    // slip over to it.
    EXPECT_TRUE (p.getRecording().getCCAutomation (4).lanes.empty());
}
