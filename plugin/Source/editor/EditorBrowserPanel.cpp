// The side browser panel (samples or videos) and the editor's other browser
// launchers: the instrument browser, the instrument button's label and the
// content catalogue. The sample browser previews through the processor's
// file player and asks for the background analysis of the catalogue
// (SampleAnalysis.h), whose findings the editor writes in here.
// Message thread.

#include "editor/PluginEditor.h"

#include "editor/EditorInstruments.h"
#include "editor/EditorProjectState.h"
#include "editor/EditorTracksAndTimeline.h"
#include "samplelib/SampleAnalysis.h"

#include "instrumentbrowser/InstrumentBrowser.h"
#include "log/DebugLog.h"
#include "presets/DraggableFileButton.h"
#include "presets/FilePreviewPlayer.h"
#include "processor/MediaPlayback.h"
#include "processor/ProcessorFacets.h"
#include "processor/TimelineReads.h"
#include "processor/TrackList.h"
#include "samplelib/MediaBrowserPanel.h"
#include "settings/SettingsMenuComponent.h"
#include "sidebar/TrackSidebarComponent.h"
#include "store/StoreOverlayComponent.h"
#include "store/StoreWindowing.h"
#include "userdata/ZibroPaths.h"
#include "video/VideoViews.h"

// ---------------------------------------------------------------------------
// The side panel
// ---------------------------------------------------------------------------

void SonvaleEditor::toggleBrowserPanel (bool videos)
{
    // With the panel open, asking for the other kind swaps the content. Asking for the same kind
    // closes it: samples, videos, videos leaves it closed.
    if (browserPanelVisible && videos != browserPanelShowsVideos)
        browserPanelShowsVideos = videos;
    else
    {
        browserPanelVisible = ! browserPanelVisible;
        browserPanelShowsVideos = videos;
    }

    if (browserPanelVisible)
    {
        // Built on first opening and kept after closing; just the browser inside it is destroyed.
        // Its own close button calls back into this method, so the panel must not be deleted here.
        if (mediaBrowserPanel == nullptr)
        {
            mediaBrowserPanel = std::make_unique<MediaBrowserPanel>();
            // The panel's own file list is not shown here; file rows elsewhere preview on the processor's player.
            mediaBrowserPanel->deleteFileBrowser();
            // One static pointer shared by all these buttons, not one per panel.
            DraggableFileButton::previewPlayer = &processor.getMediaPlayback().getFilePreviewPlayer();
            addAndMakeVisible (*mediaBrowserPanel);
        }
        auto& panel = *mediaBrowserPanel;
        browserPanelWidth = juce::jlimit (200, 400, browserPanelWidth);
        panel.setPreferredWidth (browserPanelWidth); // the layout reads the width back from the panel
        // Passes the kind on show at the time of the click, which leads to the closing branch
        // above. A fixed kind could swap the content instead.
        panel.onClose = [this] { toggleBrowserPanel (browserPanelShowsVideos); };
        const juce::String title (videos ? "Videos" : "Samples");
        panel.setTitle (title);
        panel.getCloseButton().setTooltip ("Close " + title.toLowerCase() + " browser");

        juce::Component* shown = nullptr;
        if (videos)
        {
            // The panel holds one browser at a time. The analysis serves the sample browser, so it
            // is stopped along with it.
            stopSampleAnalysis();
            sampleBrowser.reset();
            if (videoBrowser == nullptr)
            {
                videoBrowser = std::make_unique<VideoBrowserComponent>();
                auto& browser = *videoBrowser;
                browser.getFolder = [this] { return EditorProjectState (processor).getVideoBrowserFolder(); };
                browser.setFolder = [this] (const juce::String& path) {
                    EditorProjectState (processor).setVideoBrowserFolder (path);
                };
                browser.getImportMode = [this] { return processor.getMediaPlayback().isVideoImportBeatMatched() ? 1 : 0; };
                browser.setImportMode = [this] (int itemId) {
                    processor.getMediaPlayback().setVideoImportBeatMatched (itemId == 1);
                    markProjectChanged();
                };
                // The getter gives 1 or 0 while the selector's ids are 1 for beat-matched and 2
                // for not. Set without notification, so merely opening the browser does not run
                // the setter and mark the project as changed.
                browser.importModeSelector.setSelectedId (browser.getImportMode() != 0 ? 1 : 2, juce::dontSendNotification);
                // Called for the creation alone; the returned object is not used here.
                processor.getMediaPlayback().getOrCreateVideoSidecar();
                // The thumbnail provider is set only if the helper program is found on disk;
                // otherwise it stays unset.
                if (VideoSidecar::findHelperBinary().existsAsFile())
                    browser.thumbnailProvider = [this] (const juce::String& path) {
                        return processor.getMediaPlayback().getOrCreateVideoThumbnailCache().getBrowserThumbnail (path);
                    };
                panel.addAndMakeVisible (browser);
                if (const auto folder = VideoBrowserComponent::defaultDirectory(); folder.isDirectory())
                {
                    browser.currentFolder = folder;
                    browser.selectedRow = -1;
                    browser.rebuildList();
                }
            }
            shown = videoBrowser.get();
        }
        else
        {
            videoBrowser.reset();
            if (sampleBrowser == nullptr)
            {
                sampleBrowser = std::make_unique<SampleBrowserComponent> (EditorInstruments (processor).sampleCatalog());
                auto& browser = *sampleBrowser;
                browser.onEntryActivated = [this] (const SampleCatalog::Entry& entry, bool syncToTempo) {
                    activateSampleEntry (entry.path, entry.type, entry.bpm, syncToTempo);
                };
                // Made relative to the samples folder because the catalogue's entries hold their
                // paths that way. Empty while nothing plays.
                browser.nowPreviewingPath = [this]() -> juce::String {
                    const auto& player = processor.getMediaPlayback().getFilePreviewPlayer();
                    if (! player.isPlaying())
                        return {};
                    return player.getCurrentFile().getRelativePathFrom (ZibroPaths::getSamplesDirectory());
                };
                browser.previewProgress = [this] { return processor.getMediaPlayback().getFilePreviewPlayer().getProgress(); };
                browser.onAnalyseRequested = [this] { requestSampleAnalysis(); };
                panel.addAndMakeVisible (browser);
            }
            shown = sampleBrowser.get();
        }
        // Leaves 32 pixels free at the top and 4 at the left. A panel just created still has no
        // height, so the lower limit prevents a negative size until resized() below lays it out.
        shown->setBounds (4, 32, juce::jmax (0, browserPanelWidth - 4), juce::jmax (0, panel.getHeight() - 32));
        panel.repaint();
    }
    else
    {
        stopSampleAnalysis();
        sampleBrowser.reset();
        videoBrowser.reset();
    }
    sampleLibraryButton.setToggleState (browserPanelVisible && ! browserPanelShowsVideos, juce::dontSendNotification);
    videoLibraryButton.setToggleState (browserPanelVisible && browserPanelShowsVideos, juce::dontSendNotification);
    resized();
    repaint();
}

void SonvaleEditor::activateSampleEntry (const juce::String& relativePath, int type, float bpm, bool syncToTempo)
{
    // The catalogue's path is resolved against the samples folder, and one that leads out of it
    // gives no file. The entry is then logged and not played.
    const auto file = sampleanalysis::fileInside (ZibroPaths::getSamplesDirectory(), relativePath);
    if (! file)
    {
        appendDebugLog ("[Samples] Not played, outside the samples folder: " + relativePath);
        return;
    }
    auto& player = processor.getMediaPlayback().getFilePreviewPlayer();
    // Activating the sample that is already playing stops it, so the same click serves as play and
    // stop.
    if (player.isPlaying() && player.getCurrentFile() == *file)
    {
        player.stop();
        return;
    }
    if (! file->existsAsFile())
        return;
    // Only loops with a known tempo are stretched to the project: a 120 bpm loop in a 90 bpm
    // project plays at 0.75. A bpm of 0 on either side keeps the normal rate and avoids dividing
    // by zero.
    double rate = 1.0;
    if (syncToTempo && type == SampleCatalog::loop && bpm > 0.0f)
        if (const double tempo = TimelineReads::previewBpm (processor); tempo > 0.0)
            rate = tempo / (double) bpm;
    player.play (*file, rate);
}

void SonvaleEditor::requestSampleAnalysis()
{
    // One analysis at a time; a request during a run is dropped, not queued. A finished thread
    // object may remain and is replaced below.
    if (browserAnalysisThread != nullptr && browserAnalysisThread->isThreadRunning())
        return;
    const EditorInstruments instruments (processor);
    // The catalogue's start-up thread writes it until it is ready.
    if (! instruments.sampleCatalog().isReady())
        return;
    // The jobs are collected here and moved into the thread, so it works on its own list and not
    // on the catalogue. Findings come back in batches through callAsync, which puts the catalogue
    // edit on the message thread. If the editor has closed by then, the safe pointer is null and
    // the batch is dropped.
    auto jobs = sampleanalysis::pendingJobs (instruments.sampleCatalog(), ZibroPaths::getSamplesDirectory());
    juce::Component::SafePointer<SonvaleEditor> safe (this);
    auto thread = std::make_unique<sampleanalysis::AnalysisThread> (
        std::move (jobs), [safe] (std::vector<sampleanalysis::Finding> batch) {
            juce::MessageManager::callAsync ([safe, batch = std::move (batch)] {
                if (auto* editor = safe.getComponent())
                    EditorInstruments (editor->processor).editSampleCatalog (
                        [&batch] (SampleCatalog& catalog) { return sampleanalysis::applyFindings (catalog, batch); });
            });
        });
    // The assignment destroys the previous thread object, which a JUCE thread must not undergo
    // while running; the check at the top ensures it has ended.
    browserAnalysisThread = std::move (thread);
    browserAnalysisThread->startThread (juce::Thread::Priority::low);
}

void SonvaleEditor::stopSampleAnalysis()
{
    if (browserAnalysisThread == nullptr)
        return;
    browserAnalysisThread->signalThreadShouldExit();
    // Waits without a time limit, so the message thread is blocked until the worker notices the
    // signal. This cannot deadlock on the findings, because callAsync posts them without waiting
    // for the message thread. Batches already posted still arrive afterwards and are applied if
    // the editor exists.
    browserAnalysisThread->waitForThreadToExit (-1);
}

// ---------------------------------------------------------------------------
// The instrument browser and the instrument button
// ---------------------------------------------------------------------------

void SonvaleEditor::showInstrumentBrowser (int trackId, juce::Point<int> at)
{
    juce::ignoreUnused (at); // the browser places itself beside the track list
    // -1 stands for the selected track, resolved now, so a later change of selection does not
    // redirect the open browser.
    if (trackId == -1)
        trackId = EditorTracks (processor).getSelectedTrackId();
    InstrumentBrowser::closeIfOpen();
    juce::Component::SafePointer<SonvaleEditor> safe (this);
    InstrumentBrowser::show (
        processor, trackId, this, &trackSidebar,
        [safe] {
            if (auto* editor = safe.getComponent())
                editor->updateInstrumentButtonText();
        },
        { -1, -1 }, {}, {}, {});
}

// The sidebar names another instance's track by its place in that instance's list.
void SonvaleEditor::showInstanceInstrumentBrowser (ProcessorFacets* instance, int trackIndex)
{
    if (instance == nullptr)
        return;
    const auto& tracks = instance->getTrackList().getTracks();
    // An index outside the list, such as one from before a track was removed, becomes -1. This
    // editor's selected track is no substitute, since its id belongs to a different instance.
    const int trackId = trackIndex >= 0 && trackIndex < (int) tracks.size() ? tracks[(size_t) trackIndex].id : -1;
    InstrumentBrowser::closeIfOpen();
    // No callback is passed: the choice concerns the other instance, and this editor's instrument
    // button does not show it.
    InstrumentBrowser::show (*instance, trackId, this, &trackSidebar, {}, { -1, -1 }, {}, {}, {});
}

juce::String SonvaleEditor::instrumentButtonLabel (bool soundfontLoaded, int preset, const juce::String& presetName)
{
    if (! soundfontLoaded)
        return TRANS ("No Soundfont");
    auto label = presetName.isNotEmpty() ? presetName : "Preset " + juce::String (preset);
    // At most 22 characters: a name of 22 stays whole, one of 23 is cut to 19 plus three dots.
    return label.length() > 22 ? label.substring (0, 19) + "..." : label;
}

void SonvaleEditor::updateInstrumentButtonText()
{
    const EditorInstruments instruments (processor);
    const bool loaded = instruments.isSoundfontLoaded();
    // The preset and its name are read only with a soundfont loaded; otherwise the label ignores
    // both values.
    const int preset = loaded ? instruments.currentSoundfontPreset() : 0;
    instrumentButton.setButtonText (instrumentButtonLabel (loaded, preset, loaded ? instruments.soundfontPresetName (preset) : juce::String()));
}

// ---------------------------------------------------------------------------
// The content catalogue
// ---------------------------------------------------------------------------

void SonvaleEditor::showStoreOverlay (juce::Component* anchor, const juce::String& category)
{
    // Stored before any page is built, so that a new one can start at this category.
    StoreWebView::initialCategory() = category;
    if (storeOverlay != nullptr && storeOverlay->isVisible())
    {
        // With the overlay already open, a call without a category acts as a toggle and hides it,
        // while a call with one moves the open page there.
        if (category.isEmpty())
            storeOverlay->setVisible (false);
        else if (auto* page = storeOverlay->getWebView())
            page->openCategory (category);
        return;
    }
    auto& downloads = settingsMenu.soundfontDownloader;
    downloads.checkInstalledStatus();
    // Normally the catalogue is laid over the editor. A standalone program running natively on
    // Wayland gets a window of its own further down.
    if (! StoreWindowing::isNativeWaylandStandalone())
    {
        StoreWebView::uiZoom() = guiScale;
        if (storeOverlay == nullptr)
        {
            // Built once and hidden on closing, not destroyed, so opening it again reuses the same
            // page.
            storeOverlay = std::make_unique<StoreOverlayComponent> (downloads);
            juce::Component::SafePointer<SonvaleEditor> safe (this);
            storeOverlay->onClose = [safe] {
                if (auto* editor = safe.getComponent(); editor != nullptr && editor->storeOverlay != nullptr)
                    editor->storeOverlay->setVisible (false);
            };
        }
        else if (category.isNotEmpty())
            if (auto* page = storeOverlay->getWebView())
                page->openCategory (category);
        auto& parent = anchor != nullptr ? *anchor : static_cast<juce::Component&> (*this);
        // The overlay can be asked for over different components in turn. JUCE takes it out of its
        // old parent when it is added to the new one, and the bounds are then set anew to fill
        // that parent.
        if (storeOverlay->getParentComponent() != &parent)
            parent.addChildComponent (*storeOverlay);
        storeOverlay->setBounds (parent.getLocalBounds());
        storeOverlay->setVisible (true);
        storeOverlay->toFront (true);
        return;
    }
    // One detached window at a time. Its close handler resets the pointer, which allows the next
    // call to make a new one.
    if (storeWindow != nullptr)
        return;
    StoreWebView::uiZoom() = guiScale;
    storeWindow = std::make_unique<StoreDetachedWebView> (downloads);
    juce::Component::SafePointer<SonvaleEditor> safe (this);
    // The window's own close button asks: it goes one message later.
    storeWindow->onClose = [safe] {
        // Resetting the pointer directly would destroy the window, and this callback with it,
        // while both are still in use.
        juce::MessageManager::callAsync ([safe] {
            if (auto* editor = safe.getComponent())
                editor->storeWindow.reset();
        });
    };
    storeWindow->setVisible (true);
}
