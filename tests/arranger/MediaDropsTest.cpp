// Media files dragged onto the arranger, on a real processor with WAVs made
// here: the dropped text as a path (URIs, quotes, plus signs), which files
// are taken at all (only absolute paths of existing regular files of the
// three kinds), the audio preview clip that follows the pointer over lanes
// and goes on the new-track lane, drops on lanes and on the new-track lane
// with their undo steps, the 256-track limit, and video drops through the
// background job runner with the media operations stand-in.

#include "ArrangerRig.h"

#include "arranger/MediaDropPaths.h"
#include "model/Clip.h"
#include "processor/ClipEditing.h"
#include "processor/Transport.h"
#include "video/MediaClipOperations.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>

namespace
{
using namespace arrangertest;

// A folder of its own, removed at the end.
struct Folder
{
    juce::File dir = freshTempFolder ("zibro-drops");
    ~Folder() { dir.deleteRecursively(); }

    // A mono 44.1 kHz WAV of the given length.
    juce::File wav (const juce::String& name, double seconds)
    {
        auto file = dir.getChildFile (name);
        juce::AudioBuffer<float> buffer (1, (int) (seconds * 44100.0));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 0.25f * std::sin ((float) i * 0.05f));
        auto out = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (out.get(), 44100.0, 1, 16, {}, 0));
        EXPECT_NE (writer, nullptr);
        out.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return file;
    }
    juce::File text (const juce::String& name, const juce::String& content = "x")
    {
        auto file = dir.getChildFile (name);
        file.replaceWithText (content);
        return file;
    }
};

struct DropRig : ArrangerRig
{
    Folder folder;
    int viewChanges = 0;
    std::vector<int> selectedTracks;

    explicit DropRig (int trackCount = 3) : ArrangerRig (trackCount)
    {
        timeline.pixelsPerBeat = 50.0f;
        view->snapDivision = 1; // whole beats
        view->setSize (2000, 600);
        view->onViewChanged = [this] { ++viewChanges; };
        view->onTrackSelected = [this] (int id) { selectedTracks.push_back (id); };
    }
    int trackId (int lane) { return tracks()[(size_t) lane].id; }
    std::size_t undoSteps() const { return arrangertest::undoDepth (*p); }
    int audioClipCount()
    {
        int n = 0;
        for (const auto& t : tracks())
            for (const auto& c : t.clips)
                n += c.kind == Sonvale::Clip::kindAudio ? 1 : 0;
        return n;
    }
    int laneY (int lane) const { return lane * 48 + 20; } // lanes are 48 px high
    int newLaneY() { return (int) tracks().size() * 48 + 20; }
    static int x (float beat) { return (int) (beat * 50.0f); }
    bool atRest() const
    {
        return ! view->mediaDragActive && ! view->mediaDropValid && ! view->mediaDropOnNewTrackLane
               && view->mediaDropBeat == -1.0f && view->mediaDropTrackId == -1 && view->mediaDragPath.isEmpty()
               && view->previewClipId == -1 && view->previewTrackId == -1 && view->previewPath.isEmpty();
    }
};

TEST (MediaDropPaths, DroppedTextBecomesAPath)
{
    const struct
    {
        const char* text;
        const char* path;
    } cases[] = {
        { "file://localhost/tmp/My%20Song.wav", "/tmp/My Song.wav" },
        { "file:///home/a.wav", "/home/a.wav" },
        { "FILE://LOCALHOST/x/b.wav", "/x/b.wav" },
        { "file:///tmp/a+b.wav", "/tmp/a b.wav" }, // a URI's plus sign is an escaped blank
        { "/tmp/a+b.wav", "/tmp/a+b.wav" },        // a plain path is never unescaped
        { "/tmp/100%20.wav", "/tmp/100%20.wav" },
        { "  \"/tmp/quoted name.wav\"\n", "/tmp/quoted name.wav" },
        { "'file:///tmp/c.wav'", "/tmp/c.wav" },
        { "http://host/a.wav", "http://host/a.wav" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ArrangerViewComponent::normaliseDroppedPath (c.text), juce::String (c.path)) << c.text;
}

TEST (MediaDropPaths, TheFirstListHoldingTheEndOfThePathDecidesTheKind)
{
    using K = MediaDropPaths::Kind;
    const struct
    {
        const char* path;
        K kind;
    } cases[] = {
        { "/a/clip.gif", K::video }, { "/a/clip.MOV", K::video }, { "/a/x.m2ts", K::video },
        { "/a/x.ogv", K::video },    { "/a/pic.tga", K::image },  { "/a/pic.JPEG", K::image },
        { "/a/s.WAV", K::audio },    { "/a/s.aif", K::audio },    { "/a/s.ogg", K::audio },
        { "/a/song.mid", K::none },  { "/a/notes.txt", K::none }, { "/a/wav", K::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MediaDropPaths::kindOf (c.path), c.kind) << c.path;
    EXPECT_TRUE (ArrangerViewComponent::isVideoFileExtension (".gif"));
    EXPECT_TRUE (ArrangerViewComponent::isVideoOrImageFile ("/a/pic.tga"));
    EXPECT_FALSE (ArrangerViewComponent::isVideoOrImageFile ("/a/s.wav"));
}

// Only an absolute path of an existing regular file is droppable, and it is
// handed on as its full path, never as the dropped text.
TEST (MediaDrops, OnlyAbsolutePathsOfExistingRegularFilesAreTaken)
{
    DropRig r;
    const auto song = r.folder.wav ("song.wav", 0.5);
    r.folder.text ("notes.txt");
    const auto clip = r.folder.text ("clip.MOV");
    const auto gif = r.folder.text ("anim.gif");
    const auto tga = r.folder.text ("pic.tga");
    const auto mid = r.folder.text ("song.mid");
    r.folder.dir.getChildFile ("folder.wav").createDirectory();
    const auto fifo = r.folder.dir.getChildFile ("pipe.wav");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto dir = r.folder.dir.getFullPathName();

    const struct
    {
        juce::String path;
        bool droppable;
    } cases[] = {
        { song.getFullPathName(), true },
        { gif.getFullPathName(), true },
        { tga.getFullPathName(), true },
        { clip.getFullPathName(), true },
        { mid.getFullPathName(), false },
        { dir + "/folder.wav", false },  // a folder
        { fifo.getFullPathName(), false }, // not a regular file
        { dir + "/missing.wav", false },
        { "song.wav", false },            // relative
        { "http://localhost" + dir + "/song.wav", false },
        { "concat:" + song.getFullPathName(), false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (r.view->isDroppablePath (c.path), c.droppable) << c.path;

    // Two paths: the first droppable one decides, as its full path.
    const juce::StringArray two { dir + "/notes.txt", dir + "/clip.MOV" };
    EXPECT_TRUE (r.view->isInterestedInFileDrag (two));
    EXPECT_EQ (r.view->firstAudioPath (two), clip.getFullPathName());
    EXPECT_TRUE (ArrangerViewComponent::isVideoOrImageFile (r.view->firstAudioPath (two)));
    EXPECT_FALSE (r.view->isInterestedInFileDrag ({ dir + "/notes.txt", mid.getFullPathName(), "song.wav" }));

    // A URI of the file reaches the processor as the plain path.
    const auto spaced = r.folder.wav ("My Song.wav", 0.5);
    const auto uri = "file://localhost" + dir + "/My%20Song.wav";
    EXPECT_EQ (r.view->firstAudioPath ({ uri }), spaced.getFullPathName());
    r.view->fileDragEnter ({ uri }, DropRig::x (2), r.laneY (0));
    EXPECT_EQ (r.view->mediaDragPath, spaced.getFullPathName());
    ASSERT_EQ (r.tracks()[0].clips.size(), 1u);
    EXPECT_EQ (r.tracks()[0].clips[0].audioFilePath, spaced.getFullPathName());
    r.view->fileDragExit ({ uri });
}

TEST (MediaDrops, OnePreviewClipFollowsTheDragAcrossLanesAndGoesOnTheNewTrackLane)
{
    DropRig r;
    const juce::StringArray files { r.folder.wav ("loop.wav", 1.0).getFullPathName() };
    const int contentHeight = r.view->getHeight();

    r.view->fileDragEnter (files, DropRig::x (2.3f), r.laneY (0));
    ASSERT_GE (r.view->previewClipId, 0);
    EXPECT_EQ (r.view->previewTrackId, r.trackId (0));
    EXPECT_EQ (r.undoSteps(), 1u) << "the spawn takes one step";
    EXPECT_EQ (r.viewChanges, 1);
    const int previewId = r.view->previewClipId;

    r.view->fileDragMove (files, DropRig::x (4.6f), r.laneY (1));
    r.view->fileDragMove (files, DropRig::x (6.2f), r.laneY (2));
    EXPECT_EQ (r.audioClipCount(), 1) << "moved between tracks, never copied";
    EXPECT_EQ (r.view->previewClipId, previewId);
    EXPECT_EQ (r.view->previewTrackId, r.trackId (2));
    ASSERT_EQ (r.tracks()[2].clips.size(), 1u);
    EXPECT_FLOAT_EQ (r.tracks()[2].clips[0].startBeat, 6.0f) << "at the snapped pointer beat";
    EXPECT_EQ (r.undoSteps(), 1u) << "moves take no step";
    EXPECT_EQ (r.viewChanges, 1) << "moves fire no callback";
    EXPECT_TRUE (r.view->mediaDropValid);
    EXPECT_EQ (r.view->mediaDropTrackId, r.trackId (2));
    EXPECT_FLOAT_EQ (r.view->mediaDropBeat, 6.0f);

    r.view->fileDragMove (files, DropRig::x (3), r.newLaneY());
    EXPECT_EQ (r.audioClipCount(), 0) << "no preview clip on the new-track lane";
    EXPECT_EQ (r.view->previewClipId, -1);
    EXPECT_TRUE (r.view->mediaDropValid && r.view->mediaDropOnNewTrackLane);
    EXPECT_EQ (r.view->mediaDropTrackId, -1);
    EXPECT_EQ (r.undoSteps(), 2u) << "the deletion takes its own step";
    EXPECT_TRUE (r.view->isNewTrackDropLaneShown());
    EXPECT_EQ (r.view->getHeight(), std::max (contentHeight, 4 * 48));

    r.view->fileDragMove (files, DropRig::x (1), r.laneY (1));
    EXPECT_EQ (r.audioClipCount(), 1) << "back on a lane a new preview is spawned";
    EXPECT_EQ (r.tracks()[1].clips.size(), 1u);
    EXPECT_EQ (r.undoSteps(), 3u);

    // Below the new-track lane and at negative coordinates there is no target.
    for (const auto& [px, py] : { std::pair { DropRig::x (1), r.newLaneY() + 48 }, std::pair { -1, r.laneY (0) },
                                  std::pair { DropRig::x (1), -1 } })
    {
        r.view->fileDragMove (files, px, py);
        EXPECT_FALSE (r.view->mediaDropValid) << px << " " << py;
        EXPECT_TRUE (r.view->mediaDragActive);
        EXPECT_EQ (r.audioClipCount(), 0);
    }

    r.view->fileDragMove (files, DropRig::x (1), r.laneY (0));
    r.view->fileDragExit (files);
    EXPECT_EQ (r.audioClipCount(), 0) << "leaving deletes the preview";
    EXPECT_TRUE (r.atRest());
    EXPECT_FALSE (r.view->isNewTrackDropLaneShown());
}

TEST (MediaDrops, ADropOnALaneKeepsThePreviewWithoutASecondClipOrStep)
{
    DropRig r;
    const juce::StringArray files { r.folder.wav ("hit.wav", 0.5).getFullPathName() };
    r.view->fileDragEnter (files, DropRig::x (1), r.laneY (0));
    r.view->fileDragMove (files, DropRig::x (2), r.laneY (1));
    r.view->filesDropped (files, DropRig::x (5.2f), r.laneY (1));
    EXPECT_TRUE (r.atRest());
    zibrotest::pumpPending();
    ASSERT_EQ (r.audioClipCount(), 1);
    ASSERT_EQ (r.tracks()[1].clips.size(), 1u);
    EXPECT_FLOAT_EQ (r.tracks()[1].clips[0].startBeat, 5.0f) << "lands at the drop point";
    EXPECT_EQ (r.undoSteps(), 1u);
    EXPECT_EQ (r.viewChanges, 2) << "spawn and commit";

    arrangertest::undo (*r.p);
    EXPECT_EQ (r.audioClipCount(), 0) << "one undo takes the dropped clip away";
}

TEST (MediaDrops, ADropOnTheNewTrackLaneMakesAndSelectsATrackWithAClipOfTheSamplesLength)
{
    DropRig r (2);
    r.p->getTransport().setPreviewBpm (90.0);
    const juce::StringArray files { r.folder.wav ("pad.wav", 2.0).getFullPathName() };
    r.view->fileDragEnter (files, DropRig::x (2), r.laneY (1));
    r.view->fileDragMove (files, DropRig::x (3.4f), r.newLaneY());
    ASSERT_EQ (r.view->previewClipId, -1);
    const auto stepsBefore = r.undoSteps();
    r.view->filesDropped (files, DropRig::x (3.4f), r.newLaneY());
    EXPECT_TRUE (r.atRest()) << "at rest before the deferred drop runs";
    EXPECT_EQ (r.tracks().size(), 2u);
    zibrotest::pumpPending();

    ASSERT_EQ (r.tracks().size(), 3u);
    const int newId = r.trackId (2);
    EXPECT_EQ (r.p->getTrackSettings().getSelectedTrackId(), newId);
    EXPECT_EQ (r.selectedTracks, std::vector<int> { newId });
    ASSERT_EQ (r.tracks()[2].clips.size(), 1u);
    const auto& clip = r.tracks()[2].clips[0];
    EXPECT_EQ (clip.kind, Sonvale::Clip::kindAudio);
    EXPECT_FLOAT_EQ (clip.startBeat, 3.0f);
    EXPECT_NEAR (clip.lengthBeats, 2.0 * 90.0 / 60.0, 1.0e-3) << "the sample's two seconds at 90 bpm";
    EXPECT_EQ (r.audioClipCount(), 1);
    EXPECT_EQ (r.undoSteps(), stepsBefore + 1) << "track and clip are one step";

    arrangertest::undo (*r.p);
    EXPECT_EQ (r.tracks().size(), 2u);
    EXPECT_EQ (r.audioClipCount(), 0);
}

TEST (MediaDrops, AFileTheSampleCacheCannotReadMakesNoClipAndNoTrack)
{
    DropRig r (1);
    const juce::StringArray files { r.folder.text ("broken.wav", "not audio").getFullPathName() };
    r.view->fileDragEnter (files, DropRig::x (1), r.laneY (0));
    EXPECT_EQ (r.view->previewClipId, -1) << "a failed spawn leaves no preview";
    EXPECT_EQ (r.undoSteps(), 1u) << "its step remains";
    r.view->fileDragMove (files, DropRig::x (1), r.newLaneY());
    r.view->filesDropped (files, DropRig::x (1), r.newLaneY());
    zibrotest::pumpPending();
    EXPECT_EQ (r.tracks().size(), 1u);
    EXPECT_EQ (r.audioClipCount(), 0);
}

TEST (MediaDrops, With256TracksThereIsNoNewTrackLane)
{
    for (const int count : { 255, 256 })
    {
        DropRig r (count);
        const juce::StringArray files { r.folder.wav ("x.wav", 0.25).getFullPathName() };
        r.view->fileDragEnter (files, DropRig::x (1), r.newLaneY());
        EXPECT_EQ (r.view->isNewTrackDropLaneShown(), count == 255) << count;
        EXPECT_EQ (r.view->mediaDropOnNewTrackLane, count == 255) << count;
        r.view->filesDropped (files, DropRig::x (1), r.newLaneY());
        zibrotest::pumpPending();
        EXPECT_EQ ((int) r.tracks().size(), 256) << count;
        EXPECT_EQ (r.audioClipCount(), count == 255 ? 1 : 0) << count;
    }
}

TEST (MediaDrops, DraggedItemsArePathsAsWell)
{
    DropRig r (2);
    juce::Component source;
    const auto file = r.folder.wav ("item.wav", 0.5);
    const auto at = [&] (juce::String text, int x, int y) {
        return juce::DragAndDropTarget::SourceDetails (juce::var (text), &source, { x, y });
    };
    const auto uri = juce::URL (file).toString (false);
    EXPECT_TRUE (r.view->isInterestedInDragSource (at (uri, 0, 0)));
    EXPECT_FALSE (r.view->isInterestedInDragSource (at ("item.wav", 0, 0)));
    EXPECT_FALSE (r.view->isInterestedInDragSource (at ("http://example.org/item.wav", 0, 0)));

    r.view->itemDragEnter (at (file.getFullPathName(), DropRig::x (1), r.laneY (0)));
    r.view->itemDragMove (at (file.getFullPathName(), DropRig::x (3), r.laneY (1)));
    EXPECT_EQ (r.tracks()[1].clips.size(), 1u);
    r.view->itemDragExit (at (file.getFullPathName(), 0, 0));
    EXPECT_EQ (r.audioClipCount(), 0);

    // A drop with no drag before it is imported after the callback returns.
    r.view->itemDropped (at (uri, DropRig::x (4), r.laneY (0)));
    EXPECT_EQ (r.audioClipCount(), 0);
    zibrotest::pumpPending();
    ASSERT_EQ (r.tracks()[0].clips.size(), 1u);
    EXPECT_FLOAT_EQ (r.tracks()[0].clips[0].startBeat, 4.0f);
}

// The clip operation the drops add audio clips with.
TEST (MediaDrops, AnAudioClipFromAFileTakesTheNextIdAndTheFilesLengthAtThePreviewTempo)
{
    DropRig r (2);
    r.p->getTransport().setPreviewBpm (120.0);
    r.addClip (0, 7, 0.0f, 1.0f);
    const auto wav = r.folder.wav ("Kick.wav", 0.75);
    auto& clips = r.p->getClipEditing();
    const int t = r.trackId (1);
    EXPECT_EQ (clips.addAudioClipFromFile (wav.getFullPathName(), 999, 0.0f, 0.0, 0.0), -1) << "unknown track";
    EXPECT_EQ (clips.addAudioClipFromFile ("Kick.wav", t, 0.0f, 0.0, 0.0), -1) << "relative";
    EXPECT_EQ (clips.addAudioClipFromFile (r.folder.dir.getFullPathName() + "/gone.wav", t, 0.0f, 0.0, 0.0), -1);
    EXPECT_EQ (clips.addAudioClipFromFile (r.folder.text ("junk.wav").getFullPathName(), t, 0.0f, 0.0, 0.0), -1);
    EXPECT_EQ (r.audioClipCount(), 0);

    EXPECT_EQ (clips.addAudioClipFromFile (wav.getFullPathName(), t, -3.0f, 0.0, 0.0), 8);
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
    void settle()
    {
        zibrotest::pumpUntil ([this] { return ! view->videoJobRunning.load(); });
        zibrotest::pumpPending();
    }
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
    r.ops.setImportResult ({ 40, {}, 8.0f });
    r.view->fileDragEnter (files, DropRig::x (2), r.laneY (1));
    EXPECT_TRUE (r.view->mediaDropValid);
    EXPECT_EQ (r.view->previewClipId, -1) << "no preview clip for video";
    EXPECT_EQ (r.undoSteps(), 0u);
    r.view->filesDropped (files, DropRig::x (2), r.laneY (1));
    r.settle();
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
    r.view->runVideoJobAsync ([&gate]() -> juce::String {
        gate.wait (20000);
        return {};
    });
    for (const int y : { r.laneY (0), r.newLaneY() })
    {
        r.view->fileDragEnter (files, DropRig::x (1), y);
        r.view->filesDropped (files, DropRig::x (1), y);
        zibrotest::pumpPending();
    }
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
    r.ops.setImportResult ({ -1, "file has no video stream", 4.0f });
    r.view->fileDragEnter ({ still.getFullPathName() }, DropRig::x (6), r.newLaneY());
    r.view->filesDropped ({ still.getFullPathName() }, DropRig::x (6), r.newLaneY());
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
