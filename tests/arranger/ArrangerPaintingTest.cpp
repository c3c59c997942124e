// What the arranger and the ruler paint: the label and badge texts, the drop
// lane's accent by file kind, which grid lines show at small zoom, and
// screenshots of every kind of content (MIDI, audio, video with fake
// thumbnails, loops, crossfades, the hot drop lane, the shuttle badge, the
// grids at 10 and 4 pixels per beat, the ruler with its layers). The PNGs land
// in $ZIBRO_ARRANGER_SHOTS (default: arranger-shots in the working folder).

#include "ArrangerRig.h"

#include "arranger/BeatRulerComponent.h"
#include "processor/Transport.h"
#include "support/NoteBuilders.h"
#include "theme/ColorPalette.h"
#include "video/ClipMediaSources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

namespace
{
using arrangertest::ArrangerRig;

juce::File shotFolder()
{
    const char* env = std::getenv ("ZIBRO_ARRANGER_SHOTS");
    auto folder = env != nullptr ? juce::File (env) : juce::File::getCurrentWorkingDirectory().getChildFile ("arranger-shots");
    folder.createDirectory();
    return folder;
}

void saveShot (const juce::Image& image, const juce::String& name)
{
    auto file = shotFolder().getChildFile (name + ".png");
    // juce::FileOutputStream opens an existing file at its end, so without the delete a second run
    // would append the new PNG behind the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Coloured thumbnails by source time, a two-tone waveform, and a render
// cache that has baked every odd clip id and is building the even ones.
struct FakeMedia : Sonvale::ClipMediaSources
{
    int thumbnailsAsked = 0;
    juce::Image getThumbnail (const juce::String&, double, double sec) override
    {
        ++thumbnailsAsked;
        juce::Image image (juce::Image::RGB, 64, 36, true);
        juce::Graphics g (image);
        // The hue runs once round the colour circle in 8 s of source time: second 2 gives 0.25,
        // and second 10 gives it again.
        const auto hue = (float) std::fmod (sec / 8.0, 1.0);
        g.setGradientFill (juce::ColourGradient (juce::Colour::fromHSV (hue, 0.6f, 0.9f, 1.0f), 0, 0,
                                                 juce::Colour::fromHSV (hue, 0.8f, 0.3f, 1.0f), 0, 36, false));
        g.fillAll();
        g.setColour (juce::Colours::white.withAlpha (0.7f));
        g.fillEllipse (22, 8, 20, 20);
        return image;
    }
    // Draws one bar per pixel column in the colour already set on g. Each x is mapped linearly to
    // a time between startSec and endSec, so a given source time gets the same relative height at
    // any width.
    static void wave (juce::Graphics& g, juce::Rectangle<float> area, double startSec, double endSec)
    {
        juce::Path p;
        const float mid = area.getCentreY();
        for (float x = 0; x < area.getWidth(); x += 1.0f)
        {
            const double t = startSec + (endSec - startSec) * x / std::max (1.0f, area.getWidth());
            // The half height swings between 50 and 100 percent of half the area: in a 40 px area
            // it runs from 10 to 20, so bars are 20 to 40 px tall.
            const float a = (float) (0.5 + 0.5 * std::abs (std::sin (t * 3.0))) * area.getHeight() * 0.5f;
            p.addRectangle (area.getX() + x, mid - a, 1.0f, 2.0f * a);
        }
        g.fillPath (p);
    }
    bool drawClipAudio (juce::Graphics& g, const Sonvale::Clip&, juce::Rectangle<float> area, double s, double e) override
    {
        wave (g, area, s, e);
        return true;
    }
    bool drawVideoSoundtrackWarped (juce::Graphics& g, const Sonvale::Clip& clip, juce::Rectangle<float> area, double) override
    {
        // Assumes half a second per beat, which is 120 beats a minute: an 8-beat clip draws
        // seconds 0 to 4.
        wave (g, area, 0.0, clip.lengthBeats * 0.5);
        return true;
    }
    bool isRenderCacheEnabled() const override { return true; }
    // Clips 1 and 2 of the video scene lie side by side in one lane, so one picture gets both
    // states.
    int renderCacheState (int clipId) const override { return clipId % 2 != 0 ? 2 : 1; }
};

juce::Image snapshotOf (juce::Component& c)
{
    // Scale 1.0 makes one image pixel per component pixel, so the tests can use layout coordinates
    // as sample positions.
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

void addNotes (Sonvale::Clip& clip, std::initializer_list<std::pair<float, int>> notes, float length = 0.5f)
{
    auto& edit = clip.notes.edit();
    // Counts on from the notes already there, so a second call on the same clip doesn't repeat
    // ids: an empty clip starts at 1001, one with five notes at 1006.
    int id = 1000 + (int) clip.notes.size();
    for (const auto& [start, midi] : notes)
    {
        Sonvale::ClipNote n;
        n.id = ++id;
        n.startBeat = start;
        n.lengthBeats = length;
        n.midiNote = midi;
        edit.push_back (n);
    }
}

TEST (ArrangerLabels, ClipGroupAndShuttleTexts)
{
    // With the group flag off, the note count of 12 is left out and a loop count above 1 is
    // appended; with it on, the label carries the note count.
    EXPECT_EQ (ArrangerViewComponent::itemLabel ("Bass", false, 12, 4), "Bass x4");
    EXPECT_EQ (ArrangerViewComponent::itemLabel ("Bass", false, 12, 1), "Bass");
    EXPECT_EQ (ArrangerViewComponent::itemLabel ("", false, 0, 1), "Clip");
    EXPECT_EQ (ArrangerViewComponent::itemLabel ("Freeform MIDI", true, 5, 1), "Freeform MIDI (5 notes)");
    EXPECT_EQ (ArrangerViewComponent::shuttleBadgeText (-2.0), juce::String::fromUTF8 ("\xe2\x97\x80\xe2\x97\x80 2x"));
    EXPECT_EQ (ArrangerViewComponent::shuttleBadgeText (4.0), juce::String::fromUTF8 ("\xe2\x96\xb6\xe2\x96\xb6 4x"));
    // The rate is cut to a whole number, not rounded: 2.7 shows as 2. fromUTF8 is needed because
    // juce::String's plain char constructor is meant for ASCII.
    EXPECT_EQ (ArrangerViewComponent::shuttleBadgeText (-2.7), juce::String::fromUTF8 ("\xe2\x97\x80\xe2\x97\x80 2x"));
    EXPECT_EQ (ArrangerViewComponent::shuttleBadgeText (0.0), "");
}

TEST (ArrangerDropLane, VideoAndImageFilesTakeVioletOthersCyan)
{
    struct Case
    {
        const char* path;
        bool video;
    };
    for (const auto& c : { Case { "/m/CLIP.MP4", true }, Case { "/m/a.wav", false }, Case { "/m/Still.JPeG", true },
                           Case { "/m/x.m2ts", true }, Case { "/m/notes.mid", false }, Case { "", false } })
        EXPECT_EQ (ArrangerViewComponent::isVideoOrImageFile (c.path), c.video) << c.path;

    // Lane 48..95 of a 400 x 200 view: (200, 70) lies inside the inner box,
    // away from its dashed outline and the label.
    const auto pixelAt70 = [] (const char* path, bool dragging) {
        ArrangerRig r (1);
        r.view->mediaDragActive = dragging;
        r.view->mediaDropValid = true;
        r.view->mediaDropOnNewTrackLane = true;
        r.view->mediaDragPath = path;
        r.view->setSize (400, 200);
        return snapshotOf (*r.view).getPixelAt (200, 70);
    };
    const auto ground = pixelAt70 ("", false);
    for (const auto& [path, accent] : { std::pair { "/m/CLIP.MP4", ColorPalette::accentViolet },
                                        std::pair { "/m/a.wav", ColorPalette::accentCyan } })
    {
        const auto inside = pixelAt70 (path, true);
        // The paint is rebuilt layer by layer: background, the lane's near-opaque fill, then the
        // accent at 0.18. The order matters, since each overlay mixes with the result so far. The
        // tolerance of 3 absorbs the rounding of 8-bit channels at each blend.
        const auto expected = ground.overlaidWith (ColorPalette::bgBaseBottom.withAlpha (0.95f))
                                  .overlaidWith (accent.withAlpha (0.18f));
        EXPECT_NEAR (inside.getRed(), expected.getRed(), 3) << path;
        EXPECT_NEAR (inside.getGreen(), expected.getGreen(), 3) << path;
        EXPECT_NEAR (inside.getBlue(), expected.getBlue(), 3) << path;
    }
}

TEST (ArrangerDropLane, NotDrawnWith256Tracks)
{
    ArrangerRig r (256);
    r.view->mediaDragActive = true;
    // The view is made one lane taller than its 256 tracks, leaving bare space where a drop lane
    // would go; the sample 20 px into it must match a view with no drag.
    r.view->setSize (400, 256 * 48 + 48);
    const auto image = snapshotOf (*r.view);
    const auto below = image.getPixelAt (200, 256 * 48 + 20);
    ArrangerRig plain (256);
    plain.view->setSize (400, 256 * 48 + 48);
    EXPECT_EQ (snapshotOf (*plain.view).getPixelAt (200, 256 * 48 + 20), below);
}

TEST (ArrangerGrid, SmallZoomsKeepBarLinesAndDropBeatLines)
{
    struct Case
    {
        float ppb;
        std::vector<int> lines, empty; // x positions
    };
    // In 4/4 a bar is 4 x ppb wide. At 4 px a beat the bar lines would stand 16 px apart, so those
    // at 16, 48 and 80 are left out and the ones in 32 px steps stay.
    const Case cases[] = {
        { 10.0f, { 40, 80, 120 }, { 20, 30, 50, 60 } }, // bar 40 px: bars only
        { 4.0f, { 32, 64, 96 }, { 16, 48, 80 } },       // bar 16 px: every second bar
        { 54.0f, { 54, 108, 216 }, {} },                // beats at 54 px
    };
    for (const auto& c : cases)
    {
        ArrangerRig r (1);
        r.timeline.setPixelsPerBeat (c.ppb);
        // Swing shifts odd grid lines, which could move lines off the x positions listed.
        r.view->swingEnabled = false;
        r.view->setSize (600, 48);
        const auto image = snapshotOf (*r.view);
        // Sampled 5 px right of the row's first line, at x 45, 37 or 59, where no beat or bar line
        // falls.
        const auto ground = image.getPixelAt (c.lines[0] + 5, 20);
        for (int x : c.lines)
            EXPECT_NE (image.getPixelAt (x, 20), ground) << c.ppb << " line at " << x;
        for (int x : c.empty)
            EXPECT_EQ (image.getPixelAt (x, 20), ground) << c.ppb << " no line at " << x;
        saveShot (image, "grid-" + juce::String (c.ppb, 0) + "ppb");
    }
}

// --- screenshots ---

struct SceneRig : ArrangerRig
{
    FakeMedia media;
    SceneRig (int tracks) : ArrangerRig (tracks)
    {
        view->mediaSources = &media;
        view->showPlayhead = true;
    }
    juce::Image shoot (int width, int height, const juce::String& name)
    {
        inViewport (width, height);
        view->repaintIfNeeded();
        // The snapshot is of the viewport, not the view, so the picture shows the visible part
        // alone. While nothing is scrolled, beat n sits at x = n x 54.
        auto image = snapshotOf (viewport);
        saveShot (image, name);
        return image;
    }
};

TEST (ArrangerScreenshots, MidiClipsGroupsLoopsSelectionAndMarkers)
{
    SceneRig r (3);
    auto& lead = r.addClip (0, 1, 1.0f, 4.0f);
    lead.name = "Lead";
    addNotes (lead, { { 0.0f, 60 }, { 0.5f, 64 }, { 1.0f, 67 }, { 2.0f, 72 }, { 3.0f, 62 } });
    auto& bass = r.addClip (1, 2, 2.0f, 8.0f);
    bass.name = "Bass";
    bass.loopCount = 4;
    bass.loopLengthBeats = 2.0f;
    addNotes (bass, { { 0.0f, 36 }, { 0.5f, 43 }, { 1.0f, 40 }, { 1.5f, 43 } }, 0.4f);
    auto& fifth = r.addClip (2, 3, 12.0f, 3.0f);
    fifth.name = "A fifth";
    addNotes (fifth, { { 0.0f, 60 }, { 1.0f, 67 } }, 1.0f);
    r.addClip (2, 4, 16.0f, 0.3f); // narrower than 20 px: no label
    // These five notes belong to no clip: they touch end to end from beat 7 to 9.5, past the first
    // track's clip, which ends at 5.
    for (int i = 0; i < 5; ++i)
        zibrotest::addStoredNote (*r.p, 60 + 2 * i, 7.0f + 0.5f * (float) i, 0.5f, r.tracks()[0].id);
    r.view->selection.push_back ({ r.tracks()[0].id, 1 });
    r.view->timeSelectionActive = true;
    r.view->timeSelectionStart = 11.0f;
    r.view->timeSelectionEnd = 13.0f;
    r.view->playheadBeat = 6.0;
    r.p->getTransport().setPreviewStartBeat (1.0);
    arrangertest::placeChordCursor (*r.p, 9.5);
    r.p->getTransport().setShuttleRate (-2.0);
    const auto image = r.shoot (1000, 170, "midi-loops-groups");
    // Both samples share x 162 (beat 3), so a grid line there would touch both. y 20 lies in the
    // first lane, inside Lead's beats 1 to 5; y 100 lies in the third, whose first clip starts at
    // 12.
    EXPECT_NE (image.getPixelAt (54 * 3, 20), image.getPixelAt (54 * 3, 100)); // clip body against empty lane
}

TEST (ArrangerScreenshots, AudioAndCrossfadingClips)
{
    SceneRig r (2);
    // This clip covers beats 1 to 6 and the next one 5 to 10, so they overlap from x 270 to 324.
    // The reference is done with before another clip joins the same track, so a list that moves
    // its clips as it grows can't leave it dangling.
    auto& a = r.addClip (0, 1, 1.0f, 5.0f, Sonvale::Clip::kindAudio);
    a.name = "Voice take";
    a.audioFilePath = "/m/voice.wav";
    auto& b = r.addClip (0, 2, 5.0f, 5.0f, Sonvale::Clip::kindAudio);
    b.name = "Second take";
    b.audioFilePath = "/m/voice2.wav";
    auto& loop = r.addClip (1, 3, 2.0f, 9.0f, Sonvale::Clip::kindAudio);
    loop.name = "Drum loop";
    loop.audioFilePath = "/m/drums.wav";
    loop.loopCount = 3;
    loop.loopLengthBeats = 3.0f;
    loop.audioMarkers.push_back ({ 0.5, 1.0 });
    r.view->playheadBeat = 3.5;
    r.view->playheadFromPreview = false;
    r.p->getTransport().setShuttleRate (4.0);
    const auto image = r.shoot (800, 120, "audio-crossfade");
    // The first take's body (with its wave) against the empty lane after the second take.
    EXPECT_NE (image.getPixelAt (54 * 3, 20), image.getPixelAt (54 * 12, 20));
    // The set keeps each colour once, so its size counts the distinct colours down one column of
    // the clip; a flat fill would give few.
    std::set<juce::uint32> inTake;
    for (int y = 2; y < 40; ++y)
        inTake.insert (image.getPixelAt (54 * 3, y).getARGB());
    EXPECT_GT (inTake.size(), 3u) << "a wave, not a plain box";
}

TEST (ArrangerScreenshots, VideoClipsWithThumbnailsMarkersBadgesAndCrossfade)
{
    SceneRig r (2);
    auto& v = r.addClip (0, 1, 0.5f, 6.0f, Sonvale::Clip::kindVideo);
    v.name = "Intro.mp4";
    v.videoFilePath = "/m/intro.mp4";
    v.videoSourceDurationSec = 12.0f;
    v.videoMarkers = { { 1.0, 1.0 }, { 2.0, 3.0 } };
    v.videoParams.transitionIn.type = 1;
    auto& w = r.addClip (0, 2, 5.5f, 5.0f, Sonvale::Clip::kindVideo);
    w.name = "Scene 2";
    w.videoFilePath = "/m/scene2.mp4";
    w.videoSourceDurationSec = 20.0f;
    auto& looping = r.addClip (1, 3, 1.0f, 8.0f, Sonvale::Clip::kindVideo);
    looping.name = "Loop";
    looping.videoFilePath = "/m/loop.mp4";
    looping.videoSourceDurationSec = 4.0f;
    looping.loopCount = 2;
    // A 70 px lane puts the samples at y 35 in its middle. Beat 13 lies past the second clip's end
    // at 10.5.
    r.view->baseLaneHeight = 70;
    const auto image = r.shoot (800, 170, "video-thumbnails");
    EXPECT_GT (r.media.thumbnailsAsked, 0);
    EXPECT_NE (image.getPixelAt (54 * 3, 35), image.getPixelAt (54 * 13, 35)) << "the clip against the empty lane";

    ArrangerViewComponent::videoClipDebug.set ("filmstrip", false);
    // The first shot has already raised the count, so it starts again from 0. The flag is static,
    // so it is set back after the shot and later tests find the filmstrip on.
    r.media.thumbnailsAsked = 0;
    r.shoot (800, 170, "video-no-filmstrip");
    ArrangerViewComponent::videoClipDebug.set ("all", true);
    EXPECT_EQ (r.media.thumbnailsAsked, 0);
}

TEST (ArrangerScreenshots, HotDropLaneWithGhostClip)
{
    SceneRig r (2);
    r.addClip (0, 1, 1.0f, 3.0f).name = "Chords";
    r.view->mediaDragActive = true;
    r.view->mediaDropValid = true;
    r.view->mediaDropOnNewTrackLane = true;
    r.view->mediaDropBeat = 4.0f;
    r.view->mediaDragPath = "/m/CLIP.MP4";
    r.view->updateContentSize();
    const auto hot = r.shoot (700, 170, "drop-lane-video-hot");
    r.view->mediaDragPath = "/m/take.wav";
    r.view->mediaDropOnNewTrackLane = false;
    const auto cold = r.shoot (700, 170, "drop-lane-audio-cold");
    // The ghost clip and the hot lane are drawn: a region of the picture changes between the two.
    int changed = 0;
    // Both pictures are 700 px wide, so 2000 changed pixels are more than two full-width lines of
    // one pixel, yet far less than the 33600 of a whole 48 px lane.
    for (int y = 0; y < hot.getHeight(); ++y)
        for (int x = 0; x < hot.getWidth(); ++x)
            changed += hot.getPixelAt (x, y) != cold.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changed, 2000);
}

TEST (RulerPainting, BeatNumbersShowFrom22PixelsABeat)
{
    // Bright pixels in the number box of beat 3 (4/4, no processor).
    const auto inkOfBeat3 = [] (float ppb) {
        BeatRulerComponent ruler;
        ruler.pixelsPerBeat = ppb;
        ruler.setSize (600, 30);
        const auto image = snapshotOf (ruler);
        // The box runs from 4 px after the beat's line to 2 px before the next one, which keeps
        // both lines out of the count: x 112 to 160 at 54 px a beat, 48 to 64 at 22. Beat 3 starts
        // at 2 x ppb because beats are numbered from 1.
        const int x0 = (int) std::ceil (2.0f * ppb + 4.0f), x1 = (int) (2.0f * ppb + 4.0f + ppb - 6.0f);
        int ink = 0;
        for (int y = 12; y < 26; ++y)
            for (int x = x0; x < x1; ++x)
                ink += image.getPixelAt (x, y).getBrightness() > 0.4f;
        return ink;
    };
    EXPECT_GT (inkOfBeat3 (54.0f), 10);
    EXPECT_GT (inkOfBeat3 (22.0f), 5);
    EXPECT_EQ (inkOfBeat3 (20.0f), 0);
}

TEST (RulerScreenshots, EveryLayer)
{
    arrangertest::ProcessorHome home;
    auto& transport = home.p->getTransport();
    transport.addOrUpdateTimeSignatureMarker (0.0, 4, 4);
    // The 7/8 bars from beat 8 are 3.5 beats long, so the 3/4 marker at 14 falls inside the bar
    // that began at 11.5 and cuts it short.
    transport.addOrUpdateTimeSignatureMarker (8.0, 7, 8);
    transport.addOrUpdateTimeSignatureMarker (14.0, 3, 4);
    transport.setLoopSection (true, 2.0, 6.0);
    transport.setPreviewStartBeat (1.0);
    arrangertest::placeChordCursor (*home.p, 3.5);
    BeatRulerComponent ruler (*home.p);
    ruler.setSize (1000, 30);
    ruler.selectionStartBeat = 9.0f;
    ruler.selectionEndBeat = 11.0f;
    ruler.showPlayhead = true;
    ruler.playheadBeat = 4.5;
    ruler.swingAmount = 0.4f;
    const auto image = snapshotOf (ruler);
    saveShot (image, "ruler-layers-54ppb");
    EXPECT_FLOAT_EQ (ruler.loopStartBeat, 2.0f); // the paint read the loop section
    // The loop section (beats 2 to 6) and the selection (9 to 11) are marked
    // against the plain ruler between them (beat 7.5).
    int loopDiffers = 0, selectionDiffers = 0;
    for (int y = 0; y < 30; ++y)
    {
        // The compared columns lie 20 px after the lines at beats 4, 7 and 10, so the beat lines
        // themselves stay out of the comparison.
        loopDiffers += image.getPixelAt (54 * 4 + 20, y) != image.getPixelAt (54 * 7 + 20, y) ? 1 : 0;
        selectionDiffers += image.getPixelAt (54 * 10 + 20, y) != image.getPixelAt (54 * 7 + 20, y) ? 1 : 0;
    }
    EXPECT_GT (loopDiffers, 2);
    EXPECT_GT (selectionDiffers, 2);
    ruler.pixelsPerBeat = 20.0f;
    saveShot (snapshotOf (ruler), "ruler-layers-20ppb");
    ruler.pixelsPerBeat = 120.0f;
    // At 120 px a beat a scroll of 800 starts the picture at about beat 6.7, past the loop section
    // and before the selection.
    ruler.scrollX = 800;
    saveShot (snapshotOf (ruler), "ruler-layers-120ppb-scrolled");
}
} // namespace
