// Screenshots of media drags in flight: an audio file over the new-track lane
// (the lane hot in cyan with its ghost clip), a video over it (violet), and
// the audio preview clip on a lane. The PNGs land in $ZIBRO_ARRANGER_SHOTS
// (default: arranger-shots in the working folder); tests/gui/run.sh runs
// these under its display too.

#include "ArrangerRig.h"

#include "model/Clip.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>

namespace
{
using namespace arrangertest;


struct DropShotRig : ArrangerRig
{
    juce::File dir = freshTempFolder ("zibro-drop-shots");
    juce::String audio, video;

    DropShotRig() : ArrangerRig (3)
    {
        dir.createDirectory();
        audio = dir.getChildFile ("Drum Loop.wav").getFullPathName();
        video = dir.getChildFile ("Take 3.mp4").getFullPathName();
        juce::File (video).replaceWithText ("video");
        {
            juce::AudioBuffer<float> buffer (1, 44100 * 2);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (0, i, 0.6f * std::sin ((float) i * 0.01f) * std::exp (-(float) (i % 11025) / 3000.0f));
            auto out = std::make_unique<juce::FileOutputStream> (juce::File (audio));
            std::unique_ptr<juce::AudioFormatWriter> writer (
                juce::WavAudioFormat().createWriterFor (out.get(), 44100.0, 1, 16, {}, 0));
            out.release();
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
        addClip (0, 1, 1.0f, 4.0f).name = "Lead";
        addClip (1, 2, 6.0f, 8.0f).name = "Bass";
        addClip (2, 3, 2.0f, 3.0f).name = "Pad";
        inViewport (1000, 220);
    }
    ~DropShotRig() { dir.deleteRecursively(); }
    static int x (float beat) { return (int) std::round (beat * 54.0f); }
};

TEST (MediaDropScreenshots, AHotDropLaneForAudioAndForVideo)
{
    DropShotRig r;
    const int laneY = 3 * 48 + 24;
    r.view->fileDragEnter ({ r.audio }, DropShotRig::x (2), 20);
    r.view->fileDragMove ({ r.audio }, DropShotRig::x (4), laneY);
    ASSERT_TRUE (r.view->mediaDropOnNewTrackLane);
    const auto audioShot = shootArranger (r.viewport, "drop-lane-hot-audio");

    r.view->fileDragExit ({ r.audio });
    r.view->fileDragEnter ({ r.video }, DropShotRig::x (4), laneY);
    ASSERT_TRUE (r.view->mediaDropOnNewTrackLane);
    const auto videoShot = shootArranger (r.viewport, "drop-lane-hot-video");
    r.view->fileDragExit ({ r.video });
    const auto restShot = shootArranger (r.viewport, "drop-lane-gone");

    // The ghost clip at beat 4 in the lane's accent, cyan for audio and violet for video.
    const auto ghost = juce::Point<int> (DropShotRig::x (4) + 20, laneY);
    const auto a = audioShot.getPixelAt (ghost.x, ghost.y), v = videoShot.getPixelAt (ghost.x, ghost.y);
    EXPECT_GT (a.getGreen(), a.getRed()) << "cyan";
    EXPECT_GT (v.getRed(), v.getGreen()) << "violet";
    EXPECT_NE (restShot.getPixelAt (ghost.x, ghost.y), a) << "the lane goes with the drag";
}

TEST (MediaDropScreenshots, TheAudioPreviewClipOnALane)
{
    DropShotRig r;
    r.view->fileDragEnter ({ r.audio }, DropShotRig::x (9), 48 + 20);
    r.view->fileDragMove ({ r.audio }, DropShotRig::x (10), 2 * 48 + 20);
    ASSERT_GE (r.view->previewClipId, 0);
    shootArranger (r.viewport, "drop-preview-on-lane");
    r.view->fileDragExit ({ r.audio });
}
} // namespace
