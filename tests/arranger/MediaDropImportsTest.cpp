// Audio clips made from dropped files, and video drops through the background job runner.

#include "MediaDropRig.h"

#include "support/HostileWav.h"
#include "support/SpecialFiles.h"

#include "processor/ClipEditing.h"
#include "processor/Transport.h"
#include "video/MediaClipOperations.h"

using namespace mediadroptest;

namespace
{
// The clip operation the drops add audio clips with.
TEST (MediaDrops, AnAudioClipFromAFileTakesTheNextIdAndTheFilesLengthAtThePreviewTempo)
{
    DropRig r (2);
    r.p->getTransport().setPreviewBpm (120.0);
    // Clip 7 is on track 0 while the calls below target track 1. The first clip added there gets
    // id 8, so the four refused calls in between use up no id.
    r.addClip (0, 7, 0.0f, 1.0f);
    const auto wav = r.folder.wav ("Kick.wav", 0.75);
    auto& clips = r.p->getClipEditing();
    const int t = r.trackId (1);
    EXPECT_EQ (clips.addAudioClipFromFile (wav.getFullPathName(), 999, 0.0f, 0.0, 0.0), -1) << "unknown track";
    EXPECT_EQ (clips.addAudioClipFromFile ("Kick.wav", t, 0.0f, 0.0, 0.0), -1) << "relative";
    EXPECT_EQ (clips.addAudioClipFromFile (r.folder.dir.getFullPathName() + "/gone.wav", t, 0.0f, 0.0, 0.0), -1);
    EXPECT_EQ (clips.addAudioClipFromFile (r.folder.text ("junk.wav").getFullPathName(), t, 0.0f, 0.0, 0.0), -1);
    // Clip 7 is not of the audio kind, so it does not count here and zero means that no refused
    // call left a clip behind.
    EXPECT_EQ (r.audioClipCount(), 0);

    // Beat -3 is raised to 0, and the duration of 0 has the length read from the file: 0.75 s *
    // 120 / 60 = 1.5 beats.
    EXPECT_EQ (clips.addAudioClipFromFile (wav.getFullPathName(), t, -3.0f, 0.0, 0.0), 8);
    // The given 3.0 s wins over the file's 0.75 s: 3 * 120 / 60 = 6 beats.
    EXPECT_EQ (clips.addAudioClipFromFile (wav.getFullPathName(), t, 2.5f, 3.0, 48000.0), 9);
    ASSERT_EQ (r.tracks()[1].clips.size(), 2u);
    const auto& read = r.tracks()[1].clips[0];
    EXPECT_EQ (read.name, "Kick");
    EXPECT_EQ (read.trackId, t);
    EXPECT_FLOAT_EQ (read.startBeat, 0.0f);
    EXPECT_NEAR (read.lengthBeats, 1.5f, 1.0e-4f) << "0.75 s read from the file at 120 bpm";
    EXPECT_EQ (read.audioFilePath, wav.getFullPathName());
    const auto& given = r.tracks()[1].clips[1];
    EXPECT_FLOAT_EQ (given.startBeat, 2.5f);
    EXPECT_FLOAT_EQ (given.lengthBeats, 6.0f) << "a given duration is taken as it is";
    EXPECT_EQ (r.undoSteps(), 0u) << "the caller takes the step";
}

// Every file a clip is made from goes through the guarded audio reader: a
// WAV whose "smpl" chunk claims 4 GiB, or whose format chunk claims 21,501
// channels, makes no clip, and a path that is no regular file makes none
// even with its duration given (a FIFO blocked the reader in its open).
TEST (MediaDrops, AnAudioClipComesOnlyFromAFileTheGuardedReaderOpens)
{
    DropRig r (2);
    const int t = r.trackId (1);
    auto& clips = r.p->getClipEditing();
    const auto write = [&r] (const char* name, const std::vector<std::uint8_t>& bytes) {
        const auto f = r.folder.dir.getChildFile (name);
        f.replaceWithData (bytes.data(), bytes.size());
        return f;
    };
    // The chunk's size field promises almost 4 GiB, but only the two bytes "ab" back it up.
    auto hugeSmpl = zibrotest::wavWithChunks ({ 1, 2, 3, 4 }, { { "smpl", 0xFFFFFFF0u, "ab" } });
    auto wide = zibrotest::hostileWav ({ 21501, 16, 44100, 8, 0 });
    for (const auto& f : { write ("huge-smpl.wav", hugeSmpl), write ("wide.wav", wide) })
        EXPECT_EQ (clips.addAudioClipFromFile (f.getFullPathName(), t, 0.0f, 0.0, 0.0), -1) << f.getFileName();

    zibrotest::SpecialFiles special;
    // Both durations are tried because 0 needs the length from the file while 2 does not; the
    // refusal must not depend on that read.
    for (const auto& [label, file] : special.refused ("drop.wav"))
        for (const double seconds : { 0.0, 2.0 })
        {
            SCOPED_TRACE (juce::String (label) + ", duration " + juce::String (seconds));
            // Opening a FIFO for reading can block until a writer opens it, so the call runs under
            // a helper that tells whether it came back by itself. The init-capture copies file
            // because a structured binding cannot be captured directly before C++20.
            const auto added = zibrotest::returnsBeforeAWriterCame (special.fifo, [&clips, t, file = file, seconds] {
                return clips.addAudioClipFromFile (file.getFullPathName(), t, 0.0f, seconds, 0.0) >= 0;
            });
            // An empty optional would not match, so this demands both that the call returned and
            // that it added nothing.
            EXPECT_EQ (added, std::optional<bool> (false));
        }
    EXPECT_EQ (r.audioClipCount(), 0);
}

struct VideoDropRig : DropRig
{
    Sonvale::MediaClipOperations ops;
    std::vector<juce::String> warnings;
    VideoDropRig() : DropRig (2)
    {
        ops.tracks = &tracks();
        view->mediaOperations = &ops;
        view->showVideoWarning = [this] (const juce::String&, const juce::String& text) { warnings.push_back (text); };
    }
    ~VideoDropRig() { settle(); }
    // Waits for the background job to end, then runs the messages still queued on this thread. It
    // takes a clear flag as finished, so a drop that is itself deferred has to be pumped before
    // this is called.
    void settle()
    {
        zibrotest::pumpUntil ([this] { return ! view->videoJobRunning.load(); });
        zibrotest::pumpPending();
    }
    // Counts the recorded import calls. A record reads "add", path, track id and beat, separated
    // by spaces.
    int adds() const
    {
        int n = 0;
        for (const auto& c : ops.recordedCalls())
            n += c.startsWith ("add ") ? 1 : 0;
        return n;
    }
};

TEST (MediaDrops, AVideoDropMarksItsTargetAndImportsInTheBackground)
{
    VideoDropRig r;
    const auto clip = r.folder.text ("clip.mp4");
    const juce::StringArray files { clip.getFullPathName() };
    // The first field is the id the imported clip gets, and the second is the error text, empty
    // for success.
    r.ops.setImportResult ({ 40, {}, 8.0f });
    r.view->fileDragEnter (files, DropRig::x (2), r.laneY (1));
    EXPECT_TRUE (r.view->mediaDropValid);
    EXPECT_EQ (r.view->previewClipId, -1) << "no preview clip for video";
    EXPECT_EQ (r.undoSteps(), 0u);
    r.view->filesDropped (files, DropRig::x (2), r.laneY (1));
    r.settle();
    // The drop at pixel 100 is beat 2 at 50 px per beat, hence the 2 that ends the record.
    EXPECT_EQ (r.ops.recordedCalls().front(),
               "add " + clip.getFullPathName() + " " + juce::String (r.trackId (1)) + " 2");
    EXPECT_EQ (r.undoSteps(), 1u);
    ASSERT_EQ (r.tracks()[1].clips.size(), 1u);
    EXPECT_EQ (r.tracks()[1].clips[0].id, 40);
}

TEST (MediaDrops, AVideoDropWhileAJobRunsDoesNothing)
{
    VideoDropRig r;
    const juce::StringArray files { r.folder.text ("clip.webm").getFullPathName() };
    juce::WaitableEvent gate;
    // The job holds a reference to gate, which is destroyed before the rig, so the job has to
    // finish before this scope ends. The 20 s timeout keeps a failed test from blocking it
    // forever.
    r.view->runVideoJobAsync ([&gate]() -> juce::String {
        gate.wait (20000);
        return {};
    });
    // Tries an existing lane and the new-track lane, as the second could also leave an empty track
    // behind.
    for (const int y : { r.laneY (0), r.newLaneY() })
    {
        r.view->fileDragEnter (files, DropRig::x (1), y);
        r.view->filesDropped (files, DropRig::x (1), y);
        zibrotest::pumpPending();
    }
    // Has to come before settle, which waits for the very job that is held at the gate.
    gate.signal();
    r.settle();
    EXPECT_EQ (r.adds(), 0);
    EXPECT_EQ (r.tracks().size(), 2u) << "no track either";
    EXPECT_EQ (r.undoSteps(), 0u);
    EXPECT_TRUE (r.warnings.empty());
}

TEST (MediaDrops, AVideoOnTheNewTrackLaneMakesTheTrackEvenWhenTheImportFails)
{
    VideoDropRig r;
    const auto still = r.folder.text ("still.PNG");
    // An id of -1 with a text is a failed import; the text must reach the warning unchanged.
    r.ops.setImportResult ({ -1, "file has no video stream", 4.0f });
    r.view->fileDragEnter ({ still.getFullPathName() }, DropRig::x (6), r.newLaneY());
    r.view->filesDropped ({ still.getFullPathName() }, DropRig::x (6), r.newLaneY());
    // Runs the deferred drop, which makes the track and starts the job. Without it settle could
    // find no job running yet and return too early.
    zibrotest::pumpPending();
    r.settle();
    ASSERT_EQ (r.tracks().size(), 3u);
    const int newId = r.trackId (2);
    EXPECT_EQ (r.p->getTrackSettings().getSelectedTrackId(), newId);
    EXPECT_EQ (r.selectedTracks, std::vector<int> { newId });
    EXPECT_EQ (r.ops.recordedCalls().front(), "add " + still.getFullPathName() + " " + juce::String (newId) + " 6");
    EXPECT_EQ (r.warnings, std::vector<juce::String> { "file has no video stream" });
    EXPECT_EQ (r.undoSteps(), 1u) << "the track's step only";
}
} // namespace
