// The paint pass's cache area and blits, the velocity line, the previews of
// dropped audio and MIDI, the remote-instance banner, the slow-paint log on a
// test clock, and the stored notes written in place while another thread
// refreshes the render snapshot from them.

#include "PaintTestRig.h"

#include "analysis/AudioImportDialog.h"
#include "preferences/UserPreferences.h"
#include "processor/RenderCopies.h"
#include "support/HostParameters.h"
#include "theme/ColorPalette.h"

#include <algorithm>
#include <atomic>
#include <thread>

using namespace painttest;

TEST (PianoRollPaint, TheCacheAreaGrowsAroundTheVisibleViewAndIsKeptWhileItCoversIt)
{
    RollRig r;
    auto& roll = *r.roll; // 6912 x 3456
    // Without a viewport the clip is grown (at least 192 by 128 px each way) and cut at the roll's edges,
    // and an empty clip stands for the whole roll.
    EXPECT_EQ (roll.getViewportCacheBounds ({ 100, 100, 300, 200 }), juce::Rectangle<int> (0, 0, 592, 428));
    EXPECT_EQ (roll.getViewportCacheBounds ({ 150, 150, 100, 100 }), juce::Rectangle<int> (0, 0, 592, 428)); // kept
    roll.viewportCacheBounds = {};
    EXPECT_EQ (roll.getViewportCacheBounds ({}), roll.getLocalBounds());

    juce::Viewport viewport;
    viewport.setScrollBarsShown (false, false);
    viewport.setViewedComponent (&roll, false);
    viewport.setSize (900, 300);
    struct Case
    {
        const char* what;
        juce::Point<int> view;
        juce::Rectangle<int> want;
    };
    const Case cases[] = {
        { "grown by a third of the width and at least 128 rows of pixels", { 2000, 1000 },
          { 2000 - 300, 1000 - 128, 900 + 600, 300 + 256 } },
        { "a small scroll stays inside: kept", { 2100, 1050 }, { 1700, 872, 1500, 556 } },
        { "cut at the roll's top left", { 0, 0 }, { 0, 0, 900 + 300, 300 + 128 } },
    };
    roll.viewportCacheBounds = {};
    for (const auto& c : cases)
    {
        viewport.setViewPosition (c.view);
        EXPECT_EQ (roll.getViewportCacheBounds ({ 0, 0, 10, 10 }), c.want) << c.what;
        EXPECT_EQ (roll.viewportCacheBounds, c.want) << c.what;
    }
    viewport.setViewedComponent (nullptr, false);
}

TEST (PianoRollPaint, ACachedLayerIsBlittedOnlyWhereItWasDrawnAndTheClipAllows)
{
    juce::Image layer (juce::Image::ARGB, 100, 50, true);
    layer.clear ({ 0, 0, 50, 50 }, juce::Colours::red);
    layer.clear ({ 50, 0, 50, 50 }, juce::Colours::blue);
    juce::Image target (juce::Image::ARGB, 300, 200, true);
    {
        juce::Graphics g (target);
        g.reduceClipRegion (0, 0, 260, 200);
        PianoRollComponent::drawCachedLayer (g, layer, { 200, 100, 100, 50 });
        PianoRollComponent::drawCachedLayer (g, juce::Image(), { 0, 0, 100, 50 }); // a null layer draws nothing
        PianoRollComponent::drawCachedLayer (g, layer, { 0, 0, 0, 50 });            // nor an empty area
    }
    EXPECT_EQ (target.getPixelAt (210, 120), juce::Colours::red);
    EXPECT_EQ (target.getPixelAt (255, 120), juce::Colours::blue);
    EXPECT_EQ (target.getPixelAt (265, 120).getAlpha(), 0); // outside the clip
    EXPECT_EQ (target.getPixelAt (210, 99).getAlpha(), 0);
    EXPECT_EQ (target.getPixelAt (10, 10).getAlpha(), 0);
}

TEST (PianoRollPaint, TheVelocityLineReads127AtTheTopAnd1AtTheBottom)
{
    struct Case
    {
        float y;
        int height, velocity;
    };
    for (auto c : { Case { 0.0f, 3456, 127 }, Case { 3456.0f, 3456, 1 }, Case { 1728.0f, 3456, 63 },
                    Case { -50.0f, 3456, 127 }, Case { 5000.0f, 3456, 1 }, Case { 10.0f, 0, 1 } })
        EXPECT_EQ (PianoRollComponent::velocityForLineY (c.y, c.height), c.velocity) << c.y << " of " << c.height;
}

TEST (PianoRollPaint, DroppedAudioAndMidiArePreviewedWhereTheyWouldLand)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.showLinks = false;
    const juce::Rectangle<int> area { 0, 1400, 800, 400 };
    r.paint (area);
    const auto plain = r.lastImage;
    auto changed = [&] (float beat, int midi) {
        const int x = roll.beatToX (beat) + 6 - area.getX(), y = roll.midiNoteToY (midi) + 13 - area.getY();
        return r.lastImage.getPixelAt (x, y) != plain.getPixelAt (x, y);
    };

    // MIDI: the ghosts follow the drop point, the anchor pitch landing on the pointed row.
    roll.isMidiDragOver = true;
    roll.midiDragAnchorPitch = 60;
    roll.midiDragGhostNotes = { { 60, 0.0f, 1.0f }, { 64, 2.0f, 1.0f } };
    roll.midiDragPosition = { roll.beatToX (3.0f), roll.midiNoteToY (62) + 2 };
    r.paint (area);
    EXPECT_TRUE (changed (3.0f, 62));
    EXPECT_TRUE (changed (5.0f, 66));
    EXPECT_FALSE (changed (4.2f, 62));
    EXPECT_FALSE (changed (3.0f, 60));
    zibrotest::savePng (r.lastImage, rolltest::shotsFolder().getChildFile ("drop-midi.png"));
    roll.isMidiDragOver = false;

    // Audio over empty space: a four-beat box on the pointed row.
    roll.isAudioDragOver = true;
    roll.audioDragPosition = { roll.beatToX (1.0f), roll.midiNoteToY (63) + 5 };
    r.paint (area);
    EXPECT_TRUE (changed (1.0f, 63));
    EXPECT_TRUE (changed (4.7f, 63));
    EXPECT_FALSE (changed (5.3f, 63));
    EXPECT_FALSE (changed (1.0f, 64));
    zibrotest::savePng (r.lastImage, rolltest::shotsFolder().getChildFile ("drop-audio.png"));

    // Audio onto a note: that note is outlined, wherever the pointer is.
    const auto target = zibrotest::addStoredNote (*r.p, 62, 8.0f, 2.0f);
    roll.audioDragTargetNoteId = target.id;
    r.paint (area);
    EXPECT_TRUE (changed (8.0f, 62));
    EXPECT_TRUE (changed (9.7f, 62));
    EXPECT_FALSE (changed (1.0f, 63));
    zibrotest::savePng (r.lastImage, rolltest::shotsFolder().getChildFile ("drop-audio-onto-note.png"));
    roll.isAudioDragOver = false;

    // A running transcription: its notes, louder ones brighter; nothing once the dialog is gone.
    roll.audioImportDialog = std::make_unique<AudioImportDialog>();
    roll.audioImportDialog->updatePreviewNotes ({ { 64, 0.0f, 2.0f, 127 }, { 64, 3.0f, 2.0f, 10 } });
    r.paint (area);
    EXPECT_TRUE (changed (1.0f, 64));
    EXPECT_TRUE (changed (4.0f, 64));
    EXPECT_FALSE (changed (2.5f, 64));
    const auto pixel = [&] (float beat) {
        return r.lastImage.getPixelAt (roll.beatToX (beat) + 6 - area.getX(), roll.midiNoteToY (64) + 13 - area.getY());
    };
    EXPECT_GT (pixel (1.0f).getBrightness(), pixel (4.0f).getBrightness());
    zibrotest::savePng (r.lastImage, rolltest::shotsFolder().getChildFile ("transcription-preview.png"));
    roll.audioImportDialog.reset();
    r.paint (area);
    EXPECT_FALSE (changed (1.0f, 64));
}

TEST (PianoRollPaint, ARemoteEditProcessorShowsTheBanner)
{
    RollRig r;
    RollRig remote;
    auto& roll = *r.roll;
    roll.showLinks = false;
    struct Case
    {
        const char* what;
        std::function<ProcessorFacets*()> provider;
        bool banner;
    };
    const Case cases[] = {
        { "no provider", {}, false },
        { "the own processor", [&] { return r.p.get(); }, false },
        { "none named", [] { return (ProcessorFacets*) nullptr; }, false },
        { "a remote instance", [&] { return remote.p.get(); }, true },
    };
    for (const auto& c : cases)
    {
        roll.editProcessorProvider = c.provider;
        EXPECT_EQ (roll.isEditingRemoteProcessor(), c.banner) << c.what;
        r.paint();
        EXPECT_EQ (r.count (L::remoteBanner), c.banner ? 1 : 0) << c.what;
        const auto top = r.lastImage.getPixelAt (400, 12);
        const auto knob = ColorPalette::knobVolume;
        const bool tinted = std::abs (top.getRed() - knob.getRed()) < 60 && std::abs (top.getGreen() - knob.getGreen()) < 60
                         && std::abs (top.getBlue() - knob.getBlue()) < 60;
        EXPECT_EQ (tinted, c.banner) << c.what;
    }
    // The remote's notes are painted: its links count.
    zibrotest::addLink (*remote.p, zibrotest::addStoredNote (*remote.p, 115, 0.0f).id,
                        zibrotest::addStoredNote (*remote.p, 108, 0.0f).id, 3, 2);
    roll.showLinks = true;
    r.paint();
    EXPECT_EQ (roll.relationshipLabels.size(), 1u);
    zibrotest::savePng (r.lastImage, rolltest::shotsFolder().getChildFile ("remote-banner.png"));
}

TEST (PianoRollPaint, APaintOver16msIsLoggedAtMostOnceASecond)
{
    LinkedRig r (60);
    PianoRollComponent::lastPaintLogMs = 0; // shared by every roll
    std::int64_t paintMicros = 0;
    r.roll->onPaintLayer = [&] (L l) {
        r.layers.push_back (l);
        if (l == L::dropPreviews)
            r.clock.micros += paintMicros; // the pass takes this long
    };
    struct Case
    {
        std::int64_t micros;
        juce::uint32 counterStep;
        bool logged;
    };
    const Case cases[] = {
        { 16000, 2000, false }, { 16001, 0, true }, { 30000, 500, false }, { 30000, 501, true }, { 20000, 1000, false },
    };
    for (const auto& c : cases)
    {
        paintMicros = c.micros;
        r.clock.counter += c.counterStep;
        r.log.clear();
        r.paint ({ 0, 1500, 800, 600 }); // both notes inside
        ASSERT_EQ (r.log.size(), c.logged ? 1u : 0u) << c.micros << " after " << c.counterStep;
        if (c.logged)
        {
            const auto& line = r.log.front();
            EXPECT_TRUE (line.startsWith ("[paint] SLOW " + juce::String (c.micros) + "us  getNotes=")) << line;
            EXPECT_TRUE (line.contains ("notes=2/2  links=1/1  track=0  multi=0  clip=800x600@0,1500")) << line;
        }
    }
}

TEST (PianoRollPaint, InPlaceWritesHoldTheNoteLockAgainstARenderSnapshotRefreshThread)
{
    // Another thread refreshes the render snapshot, as offline renders do: a
    // try-lock of the note lock, then a read of every stored note. The roll's
    // writes in place hold the lock, so the two never overlap (a build with
    // the thread sanitizer reports it if they do).
    LinkedRig r;
    for (int i = 0; i < 200; ++i)
        zibrotest::addStoredNote (*r.p, 40 + i % 40, (float) i * 0.25f);
    auto& store = r.notes();
    auto& copies = r.p->getRenderCopies();
    std::vector<int> ids;
    for (const auto& n : store.getNotes())
        ids.push_back (n.id);

    std::atomic<bool> stop { false };
    std::atomic<long> built { 0 };
    std::thread refresher ([&] {
        while (! stop.load())
            if (copies.refreshRenderSnapshot())
                ++built;
    });
    for (int round = 0; round < 200; ++round)
    {
        {
            auto held = store.lockNotes();
            for (int id : ids)
                store.findNoteForEdit (id)->velocity = 1 + (round + id) % 127;
        }
        store.markNoteLinkDataChanged (false);
    }
    // Let the refresher see the last write before it stops.
    for (long spins = 0; spins < 50'000'000 && copies.getRenderSnapshotGeneration() != store.getNoteLinkGeneration();
         ++spins)
        std::this_thread::yield();
    stop = true;
    refresher.join();
    EXPECT_GT (built.load(), 0);
    EXPECT_EQ (copies.getRenderSnapshotGeneration(), store.getNoteLinkGeneration());
    r.paint ({ 0, 0, 200, 200 });
    EXPECT_EQ (r.count (L::notes), 1);
}
