// Media files dragged onto the arranger, on a real processor with WAVs made
// here: the dropped text as a path (URIs, quotes, plus signs), which files
// are taken at all (only absolute paths of existing regular files of the
// three kinds), the audio preview clip that follows the pointer over lanes
// and goes on the new-track lane, drops on lanes and on the new-track lane
// with their undo steps, the 256-track limit, and video drops through the
// background job runner with the media operations stand-in.

#include "MediaDropRig.h"

#include "arranger/MediaDropPaths.h"

#include <sys/stat.h>

using namespace mediadroptest;

namespace
{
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
        { "file:///tmp/a+b.wav", "/tmp/a+b.wav" }, // a file URI's plus sign is a plus sign
        { "file:///tmp/caf%C3%A9.wav", "/tmp/caf\xc3\xa9.wav" },
        { "file:///tmp/bad%FF.wav", "/tmp/bad\xef\xbf\xbd.wav" }, // not UTF-8: a replacement character
        { "file:///tmp/a%00b.wav", "/tmp/a%00b.wav" },               // never cut short at a zero byte
        { "/tmp/a+b.wav", "/tmp/a+b.wav" },        // a plain path is never unescaped
        { "/tmp/100%20.wav", "/tmp/100%20.wav" },
        { "  \"/tmp/quoted name.wav\"\n", "/tmp/quoted name.wav" },
        { "'file:///tmp/c.wav'", "/tmp/c.wav" },
        { "http://host/a.wav", "http://host/a.wav" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ArrangerViewComponent::normaliseDroppedPath (c.text), juce::String::fromUTF8 (c.path)) << c.text;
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
} // namespace
