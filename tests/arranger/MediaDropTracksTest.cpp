// Drops on the new-track lane, unreadable files, the 256-track limit and dragged items as paths.

#include "MediaDropRig.h"

#include "processor/Transport.h"

using namespace mediadroptest;

namespace
{
// Enters over an existing lane first, so a preview clip exists and must be gone before the drop
// makes the real one.
TEST (MediaDrops, ADropOnTheNewTrackLaneMakesAndSelectsATrackWithAClipOfTheSamplesLength)
{
    DropRig r (2);
    r.p->getTransport().setPreviewBpm (90.0);
    const juce::StringArray files { r.folder.wav ("pad.wav", 2.0).getFullPathName() };
    r.view->fileDragEnter (files, DropRig::x (2), r.laneY (1));
    r.view->fileDragMove (files, DropRig::x (3.4f), r.newLaneY());
    ASSERT_EQ (r.view->previewClipId, -1);
    // Read only now, because spawning the preview and deleting it on the way to the new-track lane
    // have each taken a step already.
    const auto stepsBefore = r.undoSteps();
    r.view->filesDropped (files, DropRig::x (3.4f), r.newLaneY());
    EXPECT_TRUE (r.atRest()) << "at rest before the deferred drop runs";
    // The track is not made inside the drop callback; it appears once the queued message is
    // pumped.
    EXPECT_EQ (r.tracks().size(), 2u);
    zibrotest::pumpPending();

    ASSERT_EQ (r.tracks().size(), 3u);
    const int newId = r.trackId (2);
    EXPECT_EQ (r.p->getTrackSettings().getSelectedTrackId(), newId);
    EXPECT_EQ (r.selectedTracks, std::vector<int> { newId });
    ASSERT_EQ (r.tracks()[2].clips.size(), 1u);
    const auto& clip = r.tracks()[2].clips[0];
    EXPECT_EQ (clip.kind, Sonvale::Clip::kindAudio);
    // Beat 3.4 is pixel 170, and the whole-beat snap brings it back to 3.
    EXPECT_FLOAT_EQ (clip.startBeat, 3.0f);
    EXPECT_NEAR (clip.lengthBeats, 2.0 * 90.0 / 60.0, 1.0e-3) << "the sample's two seconds at 90 bpm";
    EXPECT_EQ (r.audioClipCount(), 1);
    EXPECT_EQ (r.undoSteps(), stepsBefore + 1) << "track and clip are one step";

    // A single undo has to remove the clip together with its track.
    arrangertest::undo (*r.p);
    EXPECT_EQ (r.tracks().size(), 2u);
    EXPECT_EQ (r.audioClipCount(), 0);
}

TEST (MediaDrops, AFileTheSampleCacheCannotReadMakesNoClipAndNoTrack)
{
    DropRig r (1);
    // The .wav ending lets the file pass as audio, so the failure comes only when its content is
    // read.
    const juce::StringArray files { r.folder.text ("broken.wav", "not audio").getFullPathName() };
    r.view->fileDragEnter (files, DropRig::x (1), r.laneY (0));
    EXPECT_EQ (r.view->previewClipId, -1) << "a failed spawn leaves no preview";
    // The step is taken even though no clip comes of it, so the undo depth is 1 with nothing
    // added.
    EXPECT_EQ (r.undoSteps(), 1u) << "its step remains";
    r.view->fileDragMove (files, DropRig::x (1), r.newLaneY());
    r.view->filesDropped (files, DropRig::x (1), r.newLaneY());
    zibrotest::pumpPending();
    // An unreadable audio file must not leave an empty track, unlike a failed video import, whose
    // new track stays.
    EXPECT_EQ (r.tracks().size(), 1u);
    EXPECT_EQ (r.audioClipCount(), 0);
}

// Checks both sides of the limit. With 255 tracks the lane shows and the drop makes the 256th;
// with 256 the same spot is no target. Both end at 256 tracks, so the clip count is what tells
// them apart.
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
    // Builds a drag whose description is the path or URI text, with the pointer position in the
    // view's coordinates.
    const auto at = [&] (juce::String text, int x, int y) {
        return juce::DragAndDropTarget::SourceDetails (juce::var (text), &source, { x, y });
    };
    const auto uri = juce::URL (file).toString (false);
    EXPECT_TRUE (r.view->isInterestedInDragSource (at (uri, 0, 0)));
    // The file exists in the test folder, yet its bare name is refused because it is relative.
    EXPECT_FALSE (r.view->isInterestedInDragSource (at ("item.wav", 0, 0)));
    EXPECT_FALSE (r.view->isInterestedInDragSource (at ("http://example.org/item.wav", 0, 0)));

    r.view->itemDragEnter (at (file.getFullPathName(), DropRig::x (1), r.laneY (0)));
    r.view->itemDragMove (at (file.getFullPathName(), DropRig::x (3), r.laneY (1)));
    // The preview has moved along from lane 0 to lane 1, as it does in a file drag.
    EXPECT_EQ (r.tracks()[1].clips.size(), 1u);
    // Leaving removes the preview, so the drop below starts with no drag state.
    r.view->itemDragExit (at (file.getFullPathName(), 0, 0));
    EXPECT_EQ (r.audioClipCount(), 0);

    // A drop with no drag before it is imported after the callback returns.
    r.view->itemDropped (at (uri, DropRig::x (4), r.laneY (0)));
    EXPECT_EQ (r.audioClipCount(), 0);
    zibrotest::pumpPending();
    ASSERT_EQ (r.tracks()[0].clips.size(), 1u);
    EXPECT_FLOAT_EQ (r.tracks()[0].clips[0].startBeat, 4.0f);
}
} // namespace
