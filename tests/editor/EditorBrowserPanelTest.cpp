// The side browser panel and the editor's other launchers: opening,
// switching and closing the panel, its width limits, the video browser's
// connections, the sample preview (its tempo-synced rate, a second
// activation, a path leaving the samples folder), the background analysis
// written into the processor's catalogue while a downloaded pack is indexed
// into it, the instrument button's label, the instrument browser's track
// and the catalogue overlay. Pictures go to ZIBRO_EDITOR_SHOTS (else editor-shots).

#include "EditorWiringRig.h"

#include "editor/EditorInstruments.h"
#include "editor/EditorProjectState.h"
#include "instrumentbrowser/BrowserOverlay.h"
#include "instrumentbrowser/InstrumentBrowser.h"
#include "presets/FilePreviewPlayer.h"
#include "processor/MediaPlayback.h"
#include "processor/TrackInstruments.h"
#include "samplelib/MediaBrowserPanel.h"
#include "settings/SettingsMenuComponent.h"
#include "store/StoreOverlayComponent.h"
#include "support/HostParameters.h"
#include "support/MessagePump.h"
#include "support/SteppedBrowserClock.h"
#include "support/TestAudioFiles.h"
#include "userdata/ZibroPaths.h"
#include "video/VideoViews.h"

namespace
{
using namespace editortest;

// The folder for the pictures. The fallback is passed as a full path because juce::File expects an
// absolute one, and the variable should hold an absolute path for the same reason.
juce::File shotsFolder()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable (
        "ZIBRO_EDITOR_SHOTS", juce::File::getCurrentWorkingDirectory().getChildFile ("editor-shots").getFullPathName()));
}

TEST (EditorBrowserPanel, OpensSwitchesAndCloses)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    dropSplash (e);
    // The argument picks the view: false for samples, true for videos.
    e.toggleBrowserPanel (false);
    ASSERT_NE (e.mediaBrowserPanel, nullptr);
    // Kept as a plain pointer so that later checks can tell whether the editor still uses this
    // same panel or has built another.
    auto* panel = e.mediaBrowserPanel.get();
    EXPECT_TRUE (panel->isVisible());
    EXPECT_EQ (panel->fileBrowser, nullptr) << "the panel's own file list is not used";
    EXPECT_EQ (panel->getTitle(), "Samples");
    EXPECT_EQ (panel->getCloseButton().getTooltip(), "Close samples browser");
    ASSERT_NE (e.sampleBrowser, nullptr);
    EXPECT_EQ (e.sampleBrowser->getParentComponent(), panel);
    // The view leaves 4 pixels free at the left and 32 at the top for the title row: a panel of
    // 300 by 800 gives it 296 by 768.
    EXPECT_EQ (e.sampleBrowser->getBounds(), juce::Rectangle<int> (4, 32, panel->getWidth() - 4, panel->getHeight() - 32));
    EXPECT_TRUE (e.sampleLibraryButton.getToggleState());
    EXPECT_FALSE (e.videoLibraryButton.getToggleState());
    zibrotest::savePng (e.createComponentSnapshot (e.getLocalBounds()), shotsFolder().getChildFile ("side-browser-samples.png"));

    // Samples, then videos: the view switches, the panel stays.
    e.toggleBrowserPanel (true);
    EXPECT_TRUE (e.browserPanelVisible);
    EXPECT_EQ (e.mediaBrowserPanel.get(), panel);
    // The old view is destroyed on a switch, not hidden, so a pointer to it must not be kept
    // across the toggle.
    EXPECT_EQ (e.sampleBrowser, nullptr);
    ASSERT_NE (e.videoBrowser, nullptr);
    EXPECT_EQ (panel->getTitle(), "Videos");
    EXPECT_EQ (panel->getCloseButton().getTooltip(), "Close videos browser");
    EXPECT_FALSE (e.sampleLibraryButton.getToggleState());
    EXPECT_TRUE (e.videoLibraryButton.getToggleState());
    zibrotest::savePng (e.createComponentSnapshot (e.getLocalBounds()), shotsFolder().getChildFile ("side-browser-videos.png"));

    // The panel's close button closes the view it shows; the panel is kept.
    panel->getCloseButton().triggerClick();
    // triggerClick posts the click as a message, so nothing has closed until the queue is pumped.
    zibrotest::pumpPending();
    EXPECT_FALSE (e.browserPanelVisible);
    EXPECT_FALSE (panel->isVisible());
    EXPECT_EQ (e.videoBrowser, nullptr);
    EXPECT_FALSE (e.videoLibraryButton.getToggleState());

    // Samples twice: open, then closed.
    e.toggleBrowserPanel (false);
    // What a toggle does depends on the view now shown: the same view again closes the panel,
    // while the other one, as above, only switches.
    EXPECT_TRUE (e.browserPanelVisible);
    e.toggleBrowserPanel (false);
    EXPECT_FALSE (e.browserPanelVisible);
    EXPECT_EQ (e.sampleBrowser, nullptr);
    EXPECT_EQ (e.mediaBrowserPanel.get(), panel);
}

TEST (EditorBrowserPanel, ItsWidthIsKeptWithinTwoToFourHundred)
{
    EDITOR_NEEDS_DISPLAY();
    // Each pair is the stored width and the width it opens with: 500 comes down to 400, 100 goes
    // up to 200, and 333 lies within the limits and stays.
    for (auto [stored, opened] : { std::pair { 500, 400 }, std::pair { 100, 200 }, std::pair { 333, 333 } })
    {
        SCOPED_TRACE (stored);
        ProcessorRig rig (true);
        // Stored before the editor is made, so the width can only come from the project state.
        EditorProjectState (*rig.p).storeBrowserPanel (false, stored);
        auto editor = openEditor (*rig.p);
        editor->setSize (1400, 900);
        editor->toggleBrowserPanel (false);
        EXPECT_EQ (editor->browserPanelWidth, opened);
        EXPECT_EQ (editor->mediaBrowserPanel->getWidth(), opened);
        EXPECT_EQ (EditorProjectState (*rig.p).getBrowserPanelWidth(), opened) << "stored back by the layout";
        closeEditor (*rig.p, editor);
    }
}

TEST (EditorBrowserPanel, TheVideoBrowsersConnections)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    // Set before the panel opens, because this checks that a new video browser takes its selector
    // from the processor.
    r.p().getMediaPlayback().setVideoImportBeatMatched (true);
    e.toggleBrowserPanel (true);
    auto& browser = *e.videoBrowser;
    EXPECT_EQ (browser.importModeSelector.getSelectedId(), 1) << "Beat-match";
    // The folder set on the browser must also reach the project state, which outlives the browser
    // when the panel closes.
    browser.setFolder ("/media/clips");
    EXPECT_EQ (browser.getFolder(), "/media/clips");
    EXPECT_EQ (EditorProjectState (r.p()).getVideoBrowserFolder(), "/media/clips");
    // Cleared first, so the mark seen below comes from the change of import mode.
    setProjectModified (r.p(), false);
    // The number passed in is the selector's item, not the mode that is read back: item 1 is
    // beat-matched, and item 2 turns that off and reads back as mode 0.
    browser.setImportMode (2);
    EXPECT_FALSE (r.p().getMediaPlayback().isVideoImportBeatMatched());
    EXPECT_EQ (browser.getImportMode(), 0);
    EXPECT_TRUE (EditorProjectState (r.p()).isProjectModified());
    // Thumbnails depend on a helper program, so the check follows whether it is found and holds on
    // machines with or without it.
    EXPECT_EQ (browser.thumbnailProvider != nullptr, VideoSidecar::findHelperBinary().existsAsFile());
}

TEST (EditorBrowserPanel, SamplePreviewRatesAndPaths)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    // One file lies inside the samples folder and one right beside it. Both are real audio, so
    // when the second stays silent below, a missing file is not the reason.
    const auto samples = ZibroPaths::getSamplesDirectory();
    ASSERT_TRUE (zibrotest::writeTestAudio (samples.getChildFile ("Loops/beat.wav"), 44100.0, 2, 2.0));
    ASSERT_TRUE (zibrotest::writeTestAudio (samples.getSiblingFile ("outside.wav"), 44100.0, 2, 2.0));
    auto& player = r.p().getMediaPlayback().getFilePreviewPlayer();
    e.toggleBrowserPanel (false);
    auto& browser = *e.sampleBrowser;
    SampleCatalog::Entry loop;
    loop.path = "Loops/beat.wav";
    loop.type = SampleCatalog::loop;
    loop.bpm = 120.0f;

    // The expected rate is the preview tempo over the loop's own 120 bpm, used only when sync is
    // asked for and the entry is a loop: 90 / 120 = 0.75. Otherwise the rate is 1.
    struct Case
    {
        float previewBpm;
        bool sync;
        int type;
        double rate;
    };
    const Case cases[] = { { 90.0f, true, SampleCatalog::loop, 0.75 },
                           { 600.0f, true, SampleCatalog::loop, 4.0 }, // 5, held at the player's limit
                           { 90.0f, false, SampleCatalog::loop, 1.0 },
                           { 90.0f, true, SampleCatalog::oneShot, 1.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.previewBpm);
        // Every case activates the same path, and activating an entry that is playing stops it.
        // Without this stop, the second case would end the first one's preview instead of starting
        // its own.
        player.stop();
        zibrotest::setRawParameter (r.p(), "previewBpm", c.previewBpm);
        // Only the type changes; the entry keeps its 120 bpm, so the last case shows that a
        // one-shot ignores sync even when its tempo is known.
        loop.type = c.type;
        browser.onEntryActivated (loop, c.sync);
        // The file is decoded on another thread, so the player's state and rate are read only
        // after the load has finished.
        ASSERT_TRUE (player.waitForPendingLoad (10000)); // decoded on the player's loader
        EXPECT_TRUE (player.isPlaying());
        EXPECT_DOUBLE_EQ (player.getPlaybackRate(), c.rate);
        EXPECT_EQ (browser.nowPreviewingPath(), "Loops/beat.wav");
    }
    // The entry that previews stops when activated again.
    browser.onEntryActivated (loop, true);
    // The last case left this entry playing, so the activation just above was its second.
    EXPECT_FALSE (player.isPlaying());
    EXPECT_TRUE (browser.nowPreviewingPath().isEmpty());

    // A manifest's path that leaves the samples folder, or an absolute one, is not played.
    for (const auto* path : { "../outside.wav", "Loops/../../outside.wav" })
    {
        // The second path starts inside the samples folder, goes into Loops and then up two
        // levels, so looking only at how a path begins would let it through.
        auto bad = loop;
        bad.path = path;
        browser.onEntryActivated (bad, false);
        EXPECT_FALSE (player.isPlaying()) << path;
    }
    auto absolute = loop;
    absolute.path = samples.getSiblingFile ("outside.wav").getFullPathName();
    browser.onEntryActivated (absolute, false);
    EXPECT_FALSE (player.isPlaying());
}

TEST (EditorBrowserPanel, AnalysisWritesTheCatalogueWhileAPackIsIndexed)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const auto samples = ZibroPaths::getSamplesDirectory();
    const EditorInstruments instruments (r.p());
    // The catalogue becomes ready while messages are pumped, so the edit below waits for it.
    ASSERT_TRUE (zibrotest::pumpUntil ([&] { return instruments.sampleCatalog().isReady(); }));
    instruments.editSampleCatalog ([&samples] (SampleCatalog& catalog) {
        // Sixty loops and sixty one-shots, each a real file of one second. Neither the sample rate
        // nor the duration is filled in, so the values checked later have to come from the
        // analysis.
        for (int i = 0; i < 120; ++i)
        {
            SampleCatalog::Entry entry;
            entry.id = "a" + juce::String (i);
            entry.path = "Analysed/a" + juce::String (i) + ".wav";
            entry.type = i % 2 == 0 ? SampleCatalog::loop : SampleCatalog::oneShot;
            zibrotest::writeTestAudio (samples.getChildFile (entry.path), 22050.0, 1, 1.0);
            catalog.addEntryInternal (entry);
        }
        return true;
    });
    e.toggleBrowserPanel (false);
    e.sampleBrowser->onAnalyseRequested();
    ASSERT_NE (e.browserAnalysisThread, nullptr);
    // A downloaded pack is indexed into the catalogue meanwhile.
    const auto pack = samples.getChildFile ("Fresh Pack");
    // These files are at 44100 Hz and outside Analysed, so they can't be counted among the
    // analysed entries below.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE (zibrotest::writeTestAudio (pack.getChildFile ("f" + juce::String (i) + ".wav"), 44100.0, 1, 0.2));
    // The downloader's callback is called directly, which stands in for a finished download
    // without any network.
    r.e().settingsMenu.soundfontDownloader.onSamplePackDownloaded (pack);
    e.sampleBrowser->onAnalyseRequested(); // still running: nothing new

    // An entry counts as analysed once it carries the 22050 Hz of its file.
    const auto analysed = [&] {
        int n = 0;
        for (const auto& entry : instruments.sampleCatalog().getEntries())
            n += entry.path.startsWith ("Analysed/") && entry.sampleRate == 22050 ? 1 : 0;
        return n;
    };
    // Both conditions are needed: the thread having ended doesn't by itself show that its findings
    // are in the catalogue. Pumping lets work posted to the message thread run meanwhile.
    ASSERT_TRUE (zibrotest::pumpUntil ([&] { return ! e.browserAnalysisThread->isThreadRunning() && analysed() == 120; }));
    for (const auto& entry : instruments.sampleCatalog().getEntries())
        if (entry.path.startsWith ("Analysed/"))
        {
            EXPECT_NEAR (entry.duration, 1.0f, 1e-3f);
            // The even-numbered entries were added as loops, so the analysis must have corrected
            // their type and not just filled in the blanks.
            EXPECT_EQ (entry.type, SampleCatalog::oneShot) << entry.path << ": one second is no loop";
        }
    // 120 analysed entries and the pack's 30: neither writer may lose what the other one added.
    // More is allowed, as the catalogue may hold other samples.
    EXPECT_GE (instruments.sampleCatalog().getNumSamples(), 150);
    EXPECT_TRUE (ZibroPaths::getSampleCatalogFile().loadFileAsString().contains ("\"sampleRate\": 22050"))
        << "saved after the findings";

    // Asked again, it reads the pack's new entries; closing the panel stops it.
    e.sampleBrowser->onAnalyseRequested();
    e.toggleBrowserPanel (false);
    // Checked with no pumping in between, so closing the panel has to wait for the thread to end
    // before it returns.
    EXPECT_FALSE (e.browserAnalysisThread->isThreadRunning());
    EXPECT_EQ (e.sampleBrowser, nullptr);
    // Messages still queued are delivered here, while the editor and the processor exist.
    zibrotest::pumpPending();
}

TEST (EditorBrowserPanel, InstrumentButtonAndBrowser)
{
    EDITOR_NEEDS_DISPLAY();
    const juce::String thirty ("Concert Grand Piano Bright 300");
    ASSERT_EQ (thirty.length(), 30);
    // A label holds at most 22 characters. The longer name is cut to 19 and given three dots,
    // which makes 22 again; the next check passes a name of exactly 22 and gets it back whole.
    EXPECT_EQ (SonvaleEditor::instrumentButtonLabel (true, 3, thirty), "Concert Grand Piano...");
    EXPECT_EQ (SonvaleEditor::instrumentButtonLabel (true, 3, thirty.substring (0, 22)), thirty.substring (0, 22));
    // An empty name falls back to the preset's number, and with no soundfont loaded the name is
    // ignored altogether.
    EXPECT_EQ (SonvaleEditor::instrumentButtonLabel (true, 3, {}), "Preset 3");
    EXPECT_EQ (SonvaleEditor::instrumentButtonLabel (false, 3, "Piano"), "No Soundfont");

    // Time for the browser is stepped by hand, so the gaps between openings don't depend on how
    // fast the machine runs.
    zibrotest::SteppedBrowserClock clock;
    WiringRig r;
    auto& e = r.e();
    const int first = trackIdList (r.p()).front(), track = addTrack (r.p());
    clock.advance (500);
    e.showInstrumentBrowser (first, {});
    ASSERT_EQ (instrumentBrowserTrack (e), first);
    // The browser is open on the first track while another is selected, so the button's result
    // shows which of the two it follows.
    selectTrack (r.p(), track);
    clock.advance (500);
    e.instrumentButton.triggerClick();
    zibrotest::pumpPending();
    EXPECT_EQ (instrumentBrowserTrack (e), track) << "the toolbar's -1 is the selected track";
    // Counted among the editor's children, because asking for the browser's track alone would not
    // reveal a second overlay left underneath.
    int open = 0;
    for (auto* child : e.getChildren())
        open += dynamic_cast<InstrumentBrowser::BrowserOverlay*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (open, 1) << "an open browser goes first";
    InstrumentBrowser::closeIfOpen (&e);
    clock.advance (500);
    // With no instance to edit, the call must open nothing.
    e.showInstanceInstrumentBrowser (nullptr, 2);
    EXPECT_FALSE (instrumentBrowserOpen (e));
}

TEST (EditorBrowserPanel, TheCatalogueOverlay)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    dropSplash (e);
    // Set to something other than 1 before the catalogue opens, so the zoom checked below must
    // have come from the editor's scale.
    e.setGuiScale (1.5f);
    e.showStoreOverlay (nullptr, "drums");
    ASSERT_NE (e.storeOverlay, nullptr);
    EXPECT_TRUE (e.storeOverlay->isVisible());
    EXPECT_EQ (e.storeOverlay->getParentComponent(), &e);
    EXPECT_EQ (e.storeOverlay->getBounds(), e.getLocalBounds());
    EXPECT_EQ (StoreWebView::initialCategory(), "drums");
    EXPECT_FLOAT_EQ (StoreWebView::uiZoom(), 1.5f);
    e.setGuiScale (1.0f);
    auto* overlay = e.storeOverlay.get();
    // With an empty category the call works as a toggle: it hides the catalogue here, and the same
    // call shows it again just below.
    e.showStoreOverlay (nullptr, {});
    EXPECT_FALSE (overlay->isVisible()) << "an empty category hides a visible catalogue";
    e.showStoreOverlay (nullptr, {});
    EXPECT_EQ (e.storeOverlay.get(), overlay) << "built once";
    EXPECT_TRUE (overlay->isVisible());
    // The overlay has to report Escape as used, besides hiding itself.
    EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (overlay->isVisible());
}
} // namespace
