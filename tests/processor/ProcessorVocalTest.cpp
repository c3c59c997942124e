/*
 * Runs a whole plugin processor against a fake DiffSinger client and checks how edits to singing
 * tracks turn into renders, previews, resynthesis requests and exports. The rigs replace the
 * client factory and the DiffSinger pipeline's clock, so debounce time advances when a test ticks
 * it and server launches are recorded instead of performed. Tests change tracks or notes, notify
 * the processor, tick or trigger, then read pipeline state and the debug log. That log is shared
 * by the process, so the rig resets it at the start and tests that count lines depend on this.
 */
#include "processor/FileExchange.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/NotesAndLinks.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/VocalTracks.h"
#include "vocal/VocalResynthEngine.h"
#include "BlockRig.h"

#include "log/DebugLog.h"
#include "userdata/ZibroPaths.h"
#include "vocal/VocalPhrases.h"
#include "model/AutomationLane.h"
#include "model/Note.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "vocal/VocalSegments.h"
#include "vocal/VocalVoices.h"
#include "vocal/pipelines/DiffSingerSidecar.h"
#include "vocal/pipelines/RenderPipelines.h"
#include "vocal/ExpressionCurves.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using blocktest::pluginFlavour;
using blocktest::Rig;

// A DiffSinger client with a fixed voice list whose server starts on request.
class FakeDiffSinger : public DiffSingerSidecar
{
public:
    // The second entry is built so that its display name and its folder name differ. A setting of
    // "kiritan" can match through the display name, ignoring case, while "take of kiri_v2" can
    // match through the folder name. Both lead to /v/kiri_v2.
    std::vector<DiffSinger::VoicebankInfo> voices { { "Alice Soft", "/v/alice", { "a", "b" } },
                                                    { "Kiritan Natural", "/v/kiri_v2", {} } };
    // Paths are kept in call order, so a test can check both which voice was asked for and how
    // often the server was started.
    juce::StringArray launches, queries;
    int cancels = 0;

    std::vector<DiffSinger::VoicebankInfo> getInstalledVoices() const override { return voices; }
    bool launchPersistent (const juce::String& path) override
    {
        // The flag is set without starting a process. It belongs to the base class, so the
        // inherited isPersistentServerRunning() and shutdownInternal() keep working on the fake as
        // they would on a running server.
        launches.add (path);
        serverRunning = true;
        return true;
    }
    void queryCapabilities (const juce::String& path) override { queries.add (path); }
    void cancelAllRenders() override { ++cancels; }
};

juce::String log() { return debuglog::writtenTextForTesting(); }
// Counts occurrences by searching again one character past the last hit, so overlapping matches
// count too: "aa" is found twice in "aaa". The loop ends when indexOf returns -1.
int count (const juce::String& text, const juce::String& part)
{
    int n = 0;
    for (int i = text.indexOf (part); i >= 0; i = text.indexOf (i + 1, part))
        ++n;
    return n;
}

// A plugin rig with hand-driven DiffSinger time. Both lambdas capture this, so the rig has to stay
// at its address while the processor can still call them; a copy would leave them writing to and
// reading from the first object.
struct VocalRig : Rig
{
    // Milliseconds as seen by the DiffSinger pipeline. Nothing but tickUntil() moves it, so real
    // time spent in a test does not count towards the debounce.
    double now = 0.0;
    // Borrowed pointer: the processor receives ownership through the factory's unique_ptr. It
    // stays null until the processor first asks for a client, which several tests use to check
    // when that happens.
    FakeDiffSinger* client = nullptr;

    VocalRig() : Rig (pluginFlavour)
    {
        debuglog::resetProcessStateForTesting(); // the log of this test's home
        // Has to be in place before a track becomes a DiffSinger track or gets a voice, because
        // those actions create the client.
        p->getVocalTracks().diffSingerClientFactory = [this] {
            auto made = std::make_unique<FakeDiffSinger>();
            client = made.get();
            return made;
        };
        p->getVocalTracks().getDiffSingerPipelineForEdit().clock = [this] { return now; };
    }

    // Drives the DiffSinger debounce timer in 100 ms steps.
    void tickUntil (double until)
    {
        // The argument is an absolute time, not a duration, and time carries over between calls.
        // From 3000, tickUntil (3300.0) makes three ticks at 3100, 3200 and 3300; a target less
        // than 100 ms ahead makes none.
        while (now + 100.0 <= until)
        {
            // The clock moves before the tick, so the tick sees the new time and the last one runs
            // exactly at the target when that is a multiple of 100.
            now += 100.0;
            p->getVocalTracks().getDiffSingerPipelineForEdit().timerTick();
        }
    }

    // Returns the note's id, which the tests use for later lookups. The fixed 100 is the velocity
    // and comes back as the gain of 100/127 in the resynthesis test.
    int addNote (int track, float start, float length, int midi = 60)
    {
        return p->getNotesAndLinks().addNoteWithParams (midi, start, length, 100, track);
    }
};

TEST (ProcessorVocal, DeferredNotificationsWaitForTheGestureToEnd)
{
    VocalRig rig;
    auto& p = *rig.p;
    p.getTrackInstruments().setTrackSynthType (0, Sonvale::SynthType::DiffSinger);
    // Switching the type flags the track by itself. Without this pass the track would already be
    // dirty and the checks below could not tell which call flagged it.
    rig.tickUntil (1000.0); // the type change's own render pass
    auto& pipeline = p.getVocalTracks().getDiffSingerPipelineForEdit();
    ASSERT_FALSE (pipeline.isTrackDirty (0));

    p.getFileExchange().setVocalUpdatesSuspended (true);
    p.getVocalTracks().notifyVocalTrackChanged (0);
    EXPECT_FALSE (pipeline.isTrackDirty (0));
    p.getFileExchange().setVocalUpdatesSuspended (false);
    // The flag is checked after a fresh notification, so this shows that notifications work again
    // once the suspension ends. It does not settle whether the one sent during the suspension was
    // remembered.
    p.getVocalTracks().notifyVocalTrackChanged (0);
    EXPECT_TRUE (pipeline.isTrackDirty (0));

    p.getVocalTracks().notifyVocalTrackChanged (12345); // no such track
    p.getTrackInstruments().setTrackSynthType (0, Sonvale::SynthType::SoundFont);
    // Lets the flag raised while the track was still DiffSinger run its course first; otherwise
    // the last check could see that old flag instead of the effect of the final notification.
    rig.tickUntil (3000.0);
    p.getVocalTracks().notifyVocalTrackChanged (0);
    EXPECT_FALSE (pipeline.isTrackDirty (0)) << "not a vocal track";
}

TEST (ProcessorVocal, TwoNotificationsThreeHundredMillisecondsApartRenderOnce)
{
    VocalRig rig;
    auto& p = *rig.p;
    p.getTrackInstruments().setTrackSynthType (0, Sonvale::SynthType::DiffSinger);
    rig.tickUntil (1000.0);
    const int id = rig.addNote (0, 1.0f, 1.0f);
    rig.tickUntil (3000.0);
    // Baselines are taken after the type change and the new note have settled, so the expectations
    // below measure just the edit and its two notifications.
    const int passes = p.getVocalTracks().getDiffSingerPipeline().getRenderPassCount();
    const int renders = p.getVocalTracks().getDiffSingerPipeline().getTrackRenderCount();
    const int dirtyLines = count (log(), "[RenderPipeline] [RENDER] Track 0 marked dirty (debounce 500ms)");

    p.getNotesAndLinks().findNoteForEdit (id)->lengthBeats = 2.0f; // an edit ...
    p.getVocalTracks().notifyVocalTrackChanged (0);           // ... notified at 3000 ms
    rig.tickUntil (3300.0);
    p.getVocalTracks().notifyVocalTrackChanged (0); // and 300 ms later
    // The second notification at 3300 restarts the 500 ms wait. A wait counted from the first
    // would have ended at 3500, so an unchanged count at 3700 shows the restart; the pass is due
    // at 3300 + 500 = 3800.
    rig.tickUntil (3700.0);
    EXPECT_EQ (p.getVocalTracks().getDiffSingerPipeline().getRenderPassCount(), passes) << "still waiting at 3700 ms";
    rig.tickUntil (3800.0);
    EXPECT_EQ (p.getVocalTracks().getDiffSingerPipeline().getRenderPassCount(), passes + 1) << "500 ms after the second";
    EXPECT_EQ (p.getVocalTracks().getDiffSingerPipeline().getTrackRenderCount(), renders + 1);
    // More than two further seconds of ticks show that the first notification has not left a
    // second pass behind. Both notifications are still logged, hence two more dirty lines for one
    // render.
    rig.tickUntil (6000.0);
    EXPECT_EQ (p.getVocalTracks().getDiffSingerPipeline().getRenderPassCount(), passes + 1);
    EXPECT_EQ (count (log(), "[RenderPipeline] [RENDER] Track 0 marked dirty (debounce 500ms)"), dirtyLines + 2);
}

TEST (ProcessorVocal, VoiceSetterAndServerStart)
{
    VocalRig rig;
    auto& p = *rig.p;
    // Not a DiffSinger track yet: stored, client made, server started, nothing flagged.
    const int before = p.getVocalTracks().getDiffSingerPipeline().getRenderPassCount();
    p.getVocalTracks().setTrackDiffSingerVoice (0, "kiritan");
    EXPECT_EQ (p.getVocalTracks().getTrackDiffSingerVoice (0), juce::String ("kiritan"));
    EXPECT_EQ (p.getVocalTracks().getTrackDiffSingerVoice (777), juce::String ("kiritan")) << "unknown id: the first track's";
    ASSERT_NE (rig.client, nullptr);
    EXPECT_EQ (p.getVocalTracks().getDiffSingerPipeline().getClient(), rig.client);
    // The setting "kiritan" is resolved to an installed voice first; the server gets that voice's
    // path, not the text stored on the track.
    EXPECT_EQ (rig.client->launches, juce::StringArray ("/v/kiri_v2"));
    EXPECT_EQ (rig.client->queries, juce::StringArray ("/v/kiri_v2"));
    EXPECT_FALSE (p.getVocalTracks().getDiffSingerPipeline().isTrackDirty (0));
    rig.tickUntil (1000.0);
    EXPECT_EQ (p.getVocalTracks().getDiffSingerPipeline().getRenderPassCount(), before);

    // A server that stopped starts again on the next notification and the
    // track renders again although its notes did not change.
    p.getTrackInstruments().setTrackSynthType (0, Sonvale::SynthType::DiffSinger);
    rig.tickUntil (2000.0);
    // Stops the server behind the processor's back. The launch count of 2 below also shows that
    // the type change above did not start it again, since the server was still running then.
    rig.client->shutdownInternal();
    p.getVocalTracks().notifyVocalTrackChanged (0);
    EXPECT_EQ (rig.client->launches.size(), 2);
    EXPECT_TRUE (log().contains ("[DiffSinger] Auto-launching persistent server for voice: kiritan"));
    {
        auto* state = p.getVocalTracks().getDiffSingerPipelineForEdit().trackStateAt (0);
        // The content hash is shared with the render side and guarded by the state's mutex. The
        // inner block releases the lock before the rig is torn down.
        const std::lock_guard<std::mutex> held (state->mutex);
        // A cleared hash cannot pass for that of the last rendered notes, so the next pass does
        // not skip the track as unchanged.
        EXPECT_EQ (state->lastContentHash, 0u);
    }
}

TEST (ProcessorVocal, TheLastTrackLeavingDiffSingerStopsTheServer)
{
    VocalRig rig;
    auto& p = *rig.p;
    p.getTrackSettings().addTrack (false);
    // Tracks are addressed by id, so the new track's id is read back from the list instead of
    // being assumed from its position.
    const int second = p.getTrackSettings().getTracks().back().id;
    p.getTrackInstruments().setTrackSynthType (0, Sonvale::SynthType::DiffSinger);
    ASSERT_NE (rig.client, nullptr) << "a DiffSinger track gets the client";
    auto* client = rig.client;
    p.getVocalTracks().setTrackDiffSingerVoice (0, "kiritan");
    p.getTrackInstruments().setTrackSynthType (second, Sonvale::SynthType::DiffSinger);
    ASSERT_TRUE (client->isPersistentServerRunning());

    p.getTrackInstruments().setTrackSynthType (0, Sonvale::SynthType::FM);
    EXPECT_TRUE (client->isPersistentServerRunning()) << "another track still sings";
    EXPECT_EQ (client->cancels, 0);
    // Setting the type a track already has must not count as leaving DiffSinger, or the server
    // would stop under the one track still using it.
    p.getTrackInstruments().setTrackSynthType (second, Sonvale::SynthType::DiffSinger); // no change of type
    EXPECT_TRUE (client->isPersistentServerRunning());
    // Utau is a singing type as well, yet the server stops: what counts is whether a DiffSinger
    // track remains, not whether a vocal track does.
    p.getTrackInstruments().setTrackSynthType (second, Sonvale::SynthType::Utau);
    EXPECT_FALSE (client->isPersistentServerRunning());
    EXPECT_EQ (client->cancels, 1);
    EXPECT_EQ (p.getVocalTracks().getDiffSingerClient(), client) << "the client stays";

    // Singing again starts the server again.
    p.getTrackInstruments().setTrackSynthType (0, Sonvale::SynthType::DiffSinger);
    EXPECT_TRUE (client->isPersistentServerRunning());
    // One launch from choosing the voice at the start and one from this return. The voice stored
    // on track 0 survived its time as an FM track, so no new choice is needed.
    EXPECT_EQ (client->launches.size(), 2);
}

TEST (ProcessorVocal, RestoredDiffSingerTrackGetsTheClient)
{
    VocalRig rig;
    juce::MemoryBlock state;
    {
        // This processor is made without the rig's factory, so saving its state cannot set
        // rig.client. The client found after the restore therefore comes from the restoring
        // processor.
        auto ownedSource = createProcessor (pluginFlavour);
        auto& source = *ownedSource;
        source.getTrackInstruments().setTrackSynthType (1, Sonvale::SynthType::DiffSinger);
        source.getStateInformation (state);
    }
    auto& p = *rig.p;
    ASSERT_EQ (p.getVocalTracks().getDiffSingerClient(), nullptr);
    p.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_NE (rig.client, nullptr);
    EXPECT_EQ (p.getVocalTracks().getDiffSingerClient(), rig.client);
    EXPECT_EQ (p.getVocalTracks().getDiffSingerPipeline().getClient(), rig.client);
}

TEST (ProcessorVocal, TrackContextProvider)
{
    VocalRig rig;
    auto& p = *rig.p;
    p.getTrackSettings().addTrack (false);
    const int other = p.getTrackSettings().getTracks().back().id;
    rig.addNote (0, 0.0f, 1.0f);
    EXPECT_FALSE (p.getVocalTracks().buildVocalTrackContext (0).isDiffSinger);
    EXPECT_TRUE (p.getVocalTracks().buildVocalTrackContext (0).notes.empty()) << "not a singing track: the default context";
    EXPECT_FLOAT_EQ (p.getVocalTracks().buildVocalTrackContext (0).breathiness, -1.0f);

    p.getTrackInstruments().setTrackSynthType (0, Sonvale::SynthType::DiffSinger);
    p.getVocalTracks().setTrackDiffSingerVoice (0, "Kiritan Natural v2"); // rule B: holds the folder name? no; contains? no
    // Track 0 holds four notes in the end: the one at beat 0 added before the track sang, this
    // one, a muted one and a bounced one. The last two drop out, which leaves two with this one at
    // index 1.
    const int kept = rig.addNote (0, 1.0f, 1.0f);
    rig.addNote (other, 0.0f, 1.0f); // another track's
    // A muted note and a bounced one do not sing.
    p.getNotesAndLinks().findNoteForEdit (rig.addNote (0, 2.0f, 1.0f))->muted = true;
    p.getNotesAndLinks().findNoteForEdit (rig.addNote (0, 3.0f, 1.0f))->bounced = true;
    const auto c = p.getVocalTracks().buildVocalTrackContext (0);
    EXPECT_TRUE (c.isDiffSinger);
    ASSERT_EQ (c.notes.size(), 2u);
    EXPECT_EQ (c.notes[1].id, kept);
    // Compares addresses: the context refers to the transport's own tempo map instead of carrying
    // a copy.
    EXPECT_EQ (c.tempoMap, &p.getTransport().getTempoMap());
    EXPECT_EQ (c.voicePath, juce::String()) << "no installed voice matches";
    EXPECT_EQ (c.vocoderDir, rig.client->getVocoderDirectory().getFullPathName()) << "set even without a voice";
    EXPECT_FLOAT_EQ (c.expressiveness, 1.0f);

    // This setting contains the folder name kiri_v2, which is enough for a match. The earlier
    // "Kiritan Natural v2" contains no folder name and is longer than the display name, so it
    // found nothing.
    p.getVocalTracks().setTrackDiffSingerVoice (0, "take of kiri_v2");
    EXPECT_EQ (p.getVocalTracks().buildVocalTrackContext (0).voicePath, juce::String ("/v/kiri_v2"));
}

TEST (ProcessorVocal, ExpressionFramesFollowTheTempoMap)
{
    VocalRig rig;
    auto& p = *rig.p;
    p.getTrackInstruments().setTrackSynthType (0, Sonvale::SynthType::DiffSinger);
    // Tempo ramp 60 -> 180 bpm over beats 0..8: beat 4 falls at 4 ln 2 seconds.
    auto& tempo = p.getRecording().getAutomationStore().getLane (Transport::tempoLaneId());
    // Lane values are normalised as (bpm - 20) / 230, so 60 bpm is stored as about 0.174 and 180
    // bpm as about 0.696.
    tempo.addPoint ({ 0.0f, (60.0f - 20.0f) / 230.0f });
    tempo.addPoint ({ 8.0f, (180.0f - 20.0f) / 230.0f });
    // The points take effect on beat and second conversions once they are copied into the tempo
    // map. The tempo at beat b is 60 + 15b, so the time is 4 ln (1 + b / 4) seconds, about 2.77 at
    // beat 4.
    p.getTransport().syncAutomationTempoToTempoMap (false);
    ASSERT_NEAR (p.getTransport().getTempoMap().beatToSeconds (4.0), 4.0 * std::log (2.0), 1.0e-6);

    Automation::LaneId gender;
    gender.type = 4;
    gender.subParam = ExpressionCurves::Gender;
    gender.trackId = p.getTrackSettings().getTracks()[0].id;
    auto& lane = p.getRecording().getAutomationStore().getLane (gender);
    // The lane rises from 0 to 1 over eight beats, so beat 4 reads 0.5, which the expected frame
    // value of 0 shows to be the neutral centre. Beat 2.77 would read about 0.35 and miss it.
    lane.addPoint ({ 0.0f, 0.0f });
    lane.addPoint ({ 8.0f, 1.0f });

    // One millisecond is about 44 samples, far less than the 512-sample hop, so the frame count
    // has to be rounded up to one.
    const auto frames = p.getVocalTracks().buildVocalExpressionFrames (0, 4.0 * std::log (2.0), 0.001, 512, 44100);
    ASSERT_EQ (frames.gender.size(), 1u) << "a phrase shorter than a frame still has one";
    EXPECT_NEAR (frames.gender[0], 0.0f, 1.0e-4) << "beat 4 on the map (one tempo would give beat 2.77)";
    EXPECT_TRUE (frames.tension.empty()) << "no lane, no store phrase";
    EXPECT_TRUE (frames.speakerCurves.empty()) << "no client: no speaker curves";

    p.getTrackSettings().addTrack (false);
    EXPECT_EQ (p.getVocalTracks().buildVocalExpressionFrames (99, 4.0 * std::log (2.0), 0.001, 512, 44100).gender.size(), 0u)
        << "beyond the last: the last track, which has no lane";
    EXPECT_EQ (p.getVocalTracks().buildVocalExpressionFrames (-1, 4.0 * std::log (2.0), 0.001, 512, 44100).gender, frames.gender)
        << "negative: the first track";
}

TEST (ProcessorVocal, UtauRunsOnlyResamplersChosenInThePreferences)
{
    VocalRig rig;
    auto& p = *rig.p;
    p.getTrackInstruments().setTrackSynthType (0, Sonvale::SynthType::Utau);
    p.getVocalTracks().setTrackUtauVoicebank (0, "/vb/teto", "Teto");
    rig.addNote (0, 0.0f, 1.0f);
    // The track list is handed out as const. Writing the field directly sets a path on the track
    // without passing through the preferences, as loading a project could.
    auto& track = const_cast<Sonvale::Track&> (p.getTrackSettings().getTracks()[0]);
    track.utauResamplerPath = "/tmp/from-a-project-file";

    std::vector<Sonvale::Note> notes;
    Sonvale::Track out (0);
    double bpm = 0.0;
    ASSERT_TRUE (p.getVocalTracks().provideUtauNotes (0, notes, out, bpm));
    EXPECT_EQ (notes.size(), 1u);
    EXPECT_EQ (out.utauVoicebankName, juce::String ("Teto"));
    EXPECT_EQ (out.utauResamplerPath, juce::String()) << "not chosen by the user: not run";
    EXPECT_TRUE (log().contains ("[UTAU] Track resampler not chosen in the preferences, not run: /tmp/from-a-project-file"));

    p.getVocalTracks().setUtauResamplerPath ("/opt/moresampler");
    // The second choice becomes the current resampler, while the first stays on the list of
    // allowed ones. The checks below need both calls in this order.
    p.getVocalTracks().setUtauResamplerPath ("/tmp/from-a-project-file"); // the user picks it in the settings
    EXPECT_EQ (p.getVocalTracks().getUtauResamplerPath(), juce::String ("/tmp/from-a-project-file"));
    EXPECT_EQ (p.getVocalTracks().getUtauPipeline().getResamplerPath(), juce::String ("/tmp/from-a-project-file"));
    track.utauResamplerPath = "/opt/moresampler";
    notes.clear();
    ASSERT_TRUE (p.getVocalTracks().provideUtauNotes (0, notes, out, bpm));
    EXPECT_EQ (out.utauResamplerPath, juce::String ("/opt/moresampler")) << "chosen earlier: still allowed";

    // A separate object loaded from storage shows that the current path and the allowed list were
    // both saved, not just held in the processor's memory.
    UserPreferences reloaded;
    reloaded.load();
    EXPECT_EQ (reloaded.getUtauResamplerPath(), juce::String ("/tmp/from-a-project-file"));
    EXPECT_TRUE (reloaded.isUtauResamplerAllowed ("/opt/moresampler"));
    EXPECT_FALSE (reloaded.isUtauResamplerAllowed ("/usr/bin/other"));
    EXPECT_FALSE (p.getVocalTracks().provideUtauNotes (5, notes, out, bpm));
}

// Builds a mono phrase in which sample k has the value k / samples, so an output value reveals
// which source sample was read.
VocalRenderedPhrase rampPhrase (int samples, std::vector<int> ids)
{
    VocalRenderedPhrase phrase;
    phrase.audio.setSize (1, samples);
    for (int k = 0; k < samples; ++k)
        phrase.audio.setSample (0, k, (float) k / (float) samples);
    phrase.sampleRate = 44100;
    phrase.durationSeconds = (double) samples / 44100.0;
    phrase.noteIds = std::move (ids);
    return phrase;
}

TEST (ProcessorVocal, SnippetPreviewKeepsPitchAtAnotherOutputRate)
{
    VocalRig rig; // prepared at 48 kHz
    auto& p = *rig.p;
    p.getTrackInstruments().setTrackSynthType (0, Sonvale::SynthType::DiffSinger);
    const int id = rig.addNote (0, 0.0f, 2.0f, 62);
    auto phrase = rampPhrase (44100, { id });
    // A fractional pitch shows the rounding: 60.4 is treated as 60, giving a delta of 2.0 for
    // target 62. Unrounded, the delta would be 1.6.
    phrase.noteMidi[id] = 60.4f;
    p.getVocalTracks().getDiffSingerPipelineForEdit().storeRenderedPhrase (0, phrase);
    p.getTrackSettings().setSelectedTrackId (p.getTrackSettings().getTracks()[0].id);

    p.getVocalTracks().triggerVocalSnippetPreview (0.5, -1, 64); // 0.25 s at 120 bpm
    // At 120 bpm beat 0.5 is 0.25 s, or sample 11025. The 22050 samples are half a second, less
    // than the 33075 left in the phrase. The rate is 44100 / 48000 = 0.91875, with no pitch
    // change.
    EXPECT_TRUE (log().contains ("[SNIPPET] srcStart=11025 srcSamples=22050 rate=0.919 delta=0.0 renderedMidi=64 "
                                 "targetMidi=64 phraseSR=44100 outputSR=48000"));
    p.getVocalTracks().triggerVocalSnippetPreview (0.0, id, 62); // the note's phrase, rendered at 60.4
    // The pitch shift multiplies the sample rate ratio: 0.91875 x 2^(2/12) is about 1.031.
    EXPECT_TRUE (log().contains ("rate=1.031 delta=2.0 renderedMidi=60 targetMidi=62"));
    EXPECT_EQ (p.getVocalTracks().getNumVocalSnippets(), 1) << "the newer snippet replaced the queued one";

    p.getVocalTracks().triggerVocalSnippetPreview (0.5, -1, 64);
    rig.run (2048);
    const float gain = p.getTrackSettings().getTracks()[0].volume;
    const int at = 1000; // past the fade-in: nearest sample at 1000 x 0.91875
    // 1000 x 0.91875 = 918.75 is cut to 918, so the ramp is read at sample 11943 and the output is
    // about 0.271 times the track volume.
    EXPECT_FLOAT_EQ (rig.left()[at], (float) (11025 + (int) (at * 0.91875)) / 44100.0f * gain);
    EXPECT_FLOAT_EQ (rig.right()[at], rig.left()[at]) << "a mono phrase on both channels";

    p.getVocalTracks().triggerVocalSnippetPreview (40.0, -1, 64); // past the phrase
    p.getVocalTracks().triggerVocalSnippetPreview (0.0, 9999, 64); // no such note
    // The three earlier previews logged one line apiece; a position outside the phrase and an
    // unknown note add none.
    EXPECT_EQ (count (log(), "[SNIPPET]"), 3);
}

// Writes a 24-bit stereo sine at 44.1 kHz. It returns void because ASSERT_NE leaves the function
// with a plain return.
void writeSample (const juce::File& file, int samples, double hz)
{
    juce::AudioBuffer<float> audio (2, samples);
    for (int k = 0; k < samples; ++k)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, k, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * k / 44100.0));
    juce::WavAudioFormat wav;
    // A writer that was created owns the stream. Its destruction at the end of the function
    // completes the WAV header and closes the file, so the file can be read once this returns.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, samples);
}

struct ResynthRig : VocalRig
{
    // Initialised after the VocalRig base, so the data directory is looked up with the rig already
    // set up, and before the constructor body writes the file.
    juce::File sample = ZibroPaths::getDataDirectory().getChildFile ("take.wav");

    ResynthRig() { writeSample (sample, 44100, 220.0); }

    // Adds a note that plays a slice of the recording. Start and length are in beats, offset and
    // slice in seconds. MIDI note 57 is 220 Hz, the pitch of the recorded sine.
    int addVocalNote (float start, float length, double offset, double slice)
    {
        const int id = addNote (0, start, length, 57);
        auto* n = p->getNotesAndLinks().findNoteForEdit (id);
        n->editDetails().samplePath = sample.getFullPathName();
        n->editDetails().sampleMode = 2;
        n->editDetails().sampleOffsetSec = offset;
        n->editDetails().originalSliceDurationSec = slice;
        return id;
    }
};

TEST (ProcessorVocal, ResynthesisAnalysesOncePerPhraseThenSendsTheCorrectedCurve)
{
    ResynthRig rig;
    auto& p = *rig.p;
    const int a = rig.addVocalNote (0.0f, 1.0f, 0.0, 0.5); // 0.5 s at 120 bpm
    // This slice begins where the first ends, at 0.5 s, and the notes touch at beat 1, so the two
    // form one phrase of 1 s.
    const int b = rig.addVocalNote (1.0f, 1.0f, 0.5, 0.5);
    // The phrase is identified by its first note, so triggering from the second note below still
    // has to arrive at the hash of the first.
    const auto hash = zibro::vocal::phraseHash (a, rig.sample.getFullPathName());

    p.getVocalTracks().triggerVocalResynth (*p.getNotesAndLinks().findNoteById (b));
    auto* engine = p.getVocalTracks().peekVocalResynthEngine();
    ASSERT_NE (engine, nullptr);
    // Taking the requests empties the queue. The empty result at the end of the test therefore
    // means that the second trigger asked for no new analysis.
    auto requests = engine->takeAnalysisRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].phraseHash, hash);
    EXPECT_EQ (requests[0].audio.getNumSamples(), 44100);
    EXPECT_FALSE (requests[0].segment);
    EXPECT_EQ (engine->getPhraseNoteIds (hash), (std::vector<int> { a, b }));
    EXPECT_FALSE (engine->getCurve (hash).has_value()) << "nothing to resynthesise before the analysis";

    // 200 frames over 1 s are 5 ms apart: frame 50 lies at 0.25 s in the first note and frame 150
    // at 0.75 s in the second.
    engine->storeAnalysis (hash, std::vector<double> (200, 220.0));
    auto* nb = p.getNotesAndLinks().findNoteForEdit (b);
    nb->pitchBendPoints = { { 0.0f, 1.0f }, { 1.0f, 1.0f } };
    // The correction is the bend minus its original, here 1 - 0 = 1 semitone, which lifts 220 Hz
    // to about 233.1 Hz. The first note has no difference and stays at 220.
    nb->editDetails().originalPitchBendPoints = { { 0.0f, 0.0f }, { 1.0f, 0.0f } };
    p.getVocalTracks().triggerVocalResynth (*p.getNotesAndLinks().findNoteById (a));
    const auto curve = engine->getCurve (hash);
    ASSERT_TRUE (curve.has_value());
    ASSERT_EQ (curve->f0.size(), 200u);
    EXPECT_FLOAT_EQ (curve->f0[50], 220.0f);
    EXPECT_NEAR (curve->f0[150], 220.0 * std::pow (2.0, 1.0 / 12.0), 1.0e-3) << "the second note bent up a semitone";
    EXPECT_TRUE (curve->timeMap.empty()) << "timeline and analysis both last 1 s";
    EXPECT_FLOAT_EQ (curve->gain, 100.0f / 127.0f);
    EXPECT_TRUE (engine->takeAnalysisRequests().empty()) << "the analysis is reused";
    EXPECT_TRUE (log().contains ("[VocalResynth] group phraseHash=" + juce::String ((juce::int64) hash)
                                 + " notes=2 offset=0.000 dur=1.000 frames=200 frameMap=0"));
}

TEST (ProcessorVocal, AnalysisOfASingleNoteGivesItsFirstBends)
{
    ResynthRig rig;
    auto& p = *rig.p;
    const int id = rig.addVocalNote (0.0f, 2.0f, 0.0, 1.0);
    p.getNotesAndLinks().findNoteForEdit (id)->editDetails().originalDetectedPitch = 57; // 220 Hz
    p.getVocalTracks().triggerVocalResynth (*p.getNotesAndLinks().findNoteById (id));
    auto* engine = p.getVocalTracks().peekVocalResynthEngine();
    const auto hash = zibro::vocal::phraseHash (id, rig.sample.getFullPathName());
    // A glide of exactly two semitones across the 200 frames, from 220 Hz to about 246.9 Hz.
    std::vector<double> rising (200);
    for (size_t j = 0; j < rising.size(); ++j)
        rising[j] = 220.0 * std::pow (2.0, 2.0 * (double) j / 199.0 / 12.0);
    engine->storeAnalysis (hash, rising);

    ASSERT_TRUE (engine->onAnalysisReady != nullptr);
    // The test calls the ready callback itself in place of a finished analysis. The result has to
    // be stored first, because the callback receives just the hash.
    engine->onAnalysisReady (hash);
    const auto* n = p.getNotesAndLinks().findNoteById (id);
    ASSERT_GE (n->pitchBendPoints.size(), 2u);
    EXPECT_NEAR (n->pitchBendPoints.front().semi, 0.0f, 1.0e-3);
    EXPECT_NEAR (n->pitchBendPoints.back().semi, 2.0f, 1.0e-3);
    // Bend positions are fractions of the note: the last of 200 frames sits at 199 / 200 = 0.995,
    // not at 1.
    EXPECT_NEAR (n->pitchBendPoints.back().pos, 0.995f, 1.0e-3);
    EXPECT_EQ (n->pitchBendPoints.size(), n->details().originalPitchBendPoints.size());
    const auto curve = engine->getCurve (hash);
    ASSERT_TRUE (curve.has_value()) << "triggered again with the analysis present";
    // Bends equal their originals: no bend correction, the recording's contour kept
    // (a tuning shift of the solved pitch may move it as a whole).
    EXPECT_NEAR (curve->f0[199] / curve->f0[0], rising[199] / rising[0], 1.0e-4);
}

TEST (ProcessorVocal, HostRestoreResynthesisesRecordedPhrasesOnceItReturns)
{
    ResynthRig rig;
    auto& p = *rig.p;
    const int analysed = rig.addVocalNote (0.0f, 1.0f, 0.0, 0.5);
    // Original bends mark a note as analysed before. The restore uses them to pick what to
    // resynthesise, so the second note at beat 4 yields no request.
    p.getNotesAndLinks().findNoteForEdit (analysed)->editDetails().originalPitchBendPoints = { { 0.0f, 0.0f }, { 1.0f, 0.0f } };
    rig.addVocalNote (4.0f, 1.0f, 0.0, 0.5); // never analysed: no original bends
    juce::MemoryBlock state;
    p.getStateInformation (state);

    p.setStateInformation (state.getData(), (int) state.getSize());
    auto* engine = p.getVocalTracks().peekVocalResynthEngine();
    EXPECT_TRUE (engine == nullptr || engine->takeAnalysisRequests().empty()) << "posted, not run inside the restore";
    // Runs the message loop for 50 ms so that the work posted by the restore is carried out. The
    // engine is fetched again afterwards because it may not have existed before.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    engine = p.getVocalTracks().peekVocalResynthEngine();
    ASSERT_NE (engine, nullptr);
    const auto requests = engine->takeAnalysisRequests();
    ASSERT_EQ (requests.size(), 1u);
    // The hash is built from the note's id, so this also requires the id to survive saving and
    // restoring.
    EXPECT_EQ (requests[0].phraseHash, zibro::vocal::phraseHash (analysed, rig.sample.getFullPathName()));
}

TEST (ProcessorVocal, BlobsOfASampleNoteFillOnlyEmptyBends)
{
    ResynthRig rig;
    auto& p = *rig.p;
    struct Case
    {
        bool hadBends;
        std::vector<int> kinds;
        int blobKind;
        size_t bends;
    };
    // The cases cover bends written to an empty note, an empty note whose blobs give no bends, and
    // a note whose single existing bend must survive. In the first, three blobs of two points
    // yield two bends, not six.
    for (const auto& c : { Case { false, { 1, 0, 5 }, 1, 2 }, Case { false, { 1, 3 }, 2, 0 }, Case { true, { 0 }, 0, 1 } })
    {
        const int id = rig.addNote (0, 0.0f, 1.0f);
        auto* n = p.getNotesAndLinks().findNoteForEdit (id);
        n->editDetails().samplePath = rig.sample.getFullPathName();
        if (c.hadBends)
            n->pitchBendPoints = { { 0.5f, 3.0f } };
        std::vector<VocalSegmenter::NoteBlob> blobs;
        for (int k : c.kinds)
            blobs.push_back ({ k, { { 0.0f, 0.5f }, { 1.0f, 0.2f } } });
        // The handler is given nothing but this hash and the blobs, so the hash has to be built
        // from the note's own id and sample path for the note to be found.
        p.getVocalTracks().handleVocalBlobsReady (zibro::vocal::samplePhraseHash (id, n->details().samplePath, 0.0, 1.0f), blobs);
        n = p.getNotesAndLinks().findNoteForEdit (id);
        EXPECT_EQ (n->blobKind, c.blobKind) << id;
        EXPECT_EQ (n->pitchBendPoints.size(), c.bends) << id;
        EXPECT_EQ (p.getVocalTracks().getVocalBlobCache().getBlobs (id).size(), c.kinds.size());
        EXPECT_TRUE (n->details().originalPitchBendPoints.empty());
    }
    EXPECT_TRUE (log().contains (": 1 voiced, 1 unvoiced, 1 breath"));
    EXPECT_TRUE (log().contains ("pitchBendPoints non-empty (clobber guard)"));
    EXPECT_TRUE (log().contains ("[VocalSegmenter] Wrote 2 pitch bend points to note "));
}

TEST (ProcessorVocal, ExportOnTheMessageThreadDoesNotWait)
{
    VocalRig rig;
    auto& p = *rig.p;
    p.getTrackInstruments().setTrackSynthType (0, Sonvale::SynthType::Utau);
    ASSERT_TRUE (p.getVocalTracks().anyVocalRendersPending()) << "the type change asked for a render";
    const auto file = ZibroPaths::getDataDirectory().getChildFile ("mix.wav");
    ASSERT_TRUE (p.getFileExchange().exportToAudioFile (file, 16, 44100, 0.0, 1.0, FileExchange::ExportFormat::WAV, -1, false));
    // The test runs on the message thread, which would also have to drive the pipeline's timer.
    // Waiting here would hold up the very render being waited for.
    EXPECT_TRUE (log().contains ("skipping vocal-render wait"));
}

TEST (ProcessorVocalConcurrency, ExportWaitsForAPendingRender)
{
    VocalRig rig;
    auto& p = *rig.p;
    p.getTrackInstruments().setTrackSynthType (0, Sonvale::SynthType::Utau);
    ASSERT_TRUE (p.getVocalTracks().anyVocalRendersPending());
    const auto file = ZibroPaths::getDataDirectory().getChildFile ("mix.wav");

    std::atomic<bool> done { false }, ok { false };
    // The export runs off the message thread, so it may wait while this thread drives the timer.
    // Until join(), the checks are EXPECT, not ASSERT: an early return would destroy a joinable
    // thread and end the whole process.
    std::thread exporter ([&] {
        ok = p.getFileExchange().exportToAudioFile (file, 16, 44100, 0.0, 1.0, FileExchange::ExportFormat::WAV, -1, false);
        done = true;
    });
    // Bounds the polling, so an export that does not reach its wait leads to a failed check
    // instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (50);
    while (! log().contains ("Waiting for in-flight vocal renders before bounce...")
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_TRUE (log().contains ("Waiting for in-flight vocal renders before bounce..."));
    // Gives the exporter time to finish too early, which makes the check that it is still waiting
    // meaningful.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_FALSE (done.load()) << "still waiting while the render is pending";
    EXPECT_FALSE (p.getTransport().isExportInProgress()) << "the render state is not entered yet";

    // The pipeline's timer renders the track (two ticks: one quiet, one render).
    p.getVocalTracks().getUtauPipelineForEdit().timerTick();
    p.getVocalTracks().getUtauPipelineForEdit().timerTick();
    exporter.join();
    EXPECT_TRUE (ok.load());
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (log().contains ("[Export Audio] Vocal renders complete"));
}
} // namespace
