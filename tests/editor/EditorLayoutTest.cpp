// The main editor's hand layout with the stand-in views: what each region
// gets at a given size when space runs out, the split view with the aux roll,
// the track filters of the main and aux views, the clip-lane rule, the
// project grid, the side browser, overlays and floating panels, and what the
// layout writes back to the processor.

#include "EditorRig.h"

#include "editor/EditorProjectState.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "chordpanel/ChordPanelComponent.h"
#include "devicechain/DevicePanel.h"
#include "editor/MasterOutputStrip.h"
#include "jichordpanel/JIChordPanelComponent.h"
#include "lanes/AutomationPanelComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "model/Clip.h"
#include "pianoroll/PianoRollComponent.h"
#include "presets/ProjectBrowserComponent.h"
#include "processor/TrackSettings.h"
#include "samplelib/MediaBrowserPanel.h"
#include "settings/SettingsOverlayComponent.h"
#include "sidebar/TrackSidebarComponent.h"
#include "tutorial/TutorialOverlay.h"
#include "video/VideoViews.h"

#include "support/XServerErrors.h"

namespace
{
using namespace editortest;
using R = juce::Rectangle<int>;

// The editor off the desktop, so any size can be given to it.
struct LayoutRig
{
    ProcessorRig rig;
    std::unique_ptr<SonvaleEditor> editor;
    explicit LayoutRig (bool standalone) : rig (standalone)
    {
        prepareXServerForWindows();
        editor = std::make_unique<SonvaleEditor> (*rig.p);
        // The region tables leave the lane panels (80 px of velocity lane by default) out.
        editor->ccLanePanel.desiredHeight = editor->auxCcLanePanel.desiredHeight = 0;
    }
    ~LayoutRig() { closeEditor (*rig.p, editor); }
    ProcessorFacets& p() { return *rig.p; }
    TrackSettings& tracks() { return rig.p->getTrackSettings(); }
    void size (int w, int h)
    {
        editor->setSize (w, h);
        editor->resized();
    }
    // Adds one track and sends it to the aux roll.
    int addAuxTrack()
    {
        const int id = tracks().addTrack (false);
        tracks().moveTrackToAux (id);
        return id;
    }
};

TEST (EditorLayout, RegionsTakeWhatIsLeftInTheirOrder)
{
    EDITOR_NEEDS_DISPLAY();
    struct Case
    {
        const char* name;
        bool standalone, banner;
        int w, h, devicePanelHeight;
        R banner_, device, master, ruler, roll, trackList, grid;
    };
    const Case cases[] = {
        // Four text buttons of 30 over the 62-pixel grid: 470 - 62 - 120 = 288 for the list.
        { "plain", true, false, 800, 500, 0, {}, { 0, 500, 800, 0 }, { 0, 0, 220, 30 }, { 220, 0, 580, 30 },
          { 220, 30, 580, 470 }, { 0, 30, 220, 288 }, { 0, 438, 220, 62 } },
        { "banner and device panel", true, true, 1000, 700, 200, { 0, 0, 1000, 32 }, { 0, 500, 1000, 200 },
          { 0, 32, 220, 30 }, { 220, 32, 780, 30 }, { 220, 62, 780, 438 }, { 0, 62, 220, 256 },
          { 0, 438, 220, 62 } },
        { "under 32 high, banner takes all", true, true, 800, 20, 100, { 0, 0, 800, 20 }, { 0, 20, 800, 0 },
          { 0, 20, 220, 0 }, { 220, 20, 580, 0 }, { 220, 20, 580, 0 }, { 0, 20, 220, 0 }, { 0, 20, 220, 0 } },
        { "device panel taller than the window", true, true, 800, 500, 900, { 0, 0, 800, 32 },
          { 0, 32, 800, 468 }, { 0, 32, 220, 0 }, { 220, 32, 580, 0 }, { 220, 32, 580, 0 },
          { 0, 32, 220, 0 }, { 0, 32, 220, 0 } },
        { "plug-in: no strip, list at the top", false, false, 800, 500, 0, {}, { 0, 500, 800, 0 }, {},
          { 220, 0, 580, 30 }, { 220, 30, 580, 470 }, { 0, 0, 220, 318 }, { 0, 438, 220, 62 } },
        { "left column under 62: grid takes all", true, false, 800, 80, 0, {}, { 0, 80, 800, 0 },
          { 0, 0, 220, 30 }, { 220, 0, 580, 30 }, { 220, 30, 580, 50 }, { 0, 30, 220, 0 }, { 0, 30, 220, 50 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LayoutRig r (c.standalone);
        auto& e = *r.editor;
        e.updateBanner.setVisible (c.banner);
        e.devicePanel.panelHeight = c.devicePanelHeight;
        r.size (c.w, c.h);
        if (c.banner)
            EXPECT_EQ (e.updateBanner.getBounds(), c.banner_);
        EXPECT_EQ (e.devicePanel.getBounds(), c.device);
        if (e.masterOutputStrip != nullptr)
            EXPECT_EQ (e.masterOutputStrip->getBounds(), c.master);
        EXPECT_EQ (e.beatRuler.getBounds(), c.ruler);
        EXPECT_EQ (e.pianoRollViewport.getBounds(), c.roll);
        EXPECT_EQ (e.trackSidebarViewport.getBounds(), c.trackList);
        EXPECT_EQ (e.regions.projectGrid, c.grid);
        // The left column's buttons never get a negative size.
        for (juce::Button* b : std::initializer_list<juce::Button*> { &e.videoEditorButton, &e.sessionGraphButton,
                                                                      &e.viewModeButton, &e.multiTrackButton,
                                                                      &e.newProjectButton, &e.settingsButton })
        {
            EXPECT_GE (b->getWidth(), 0);
            EXPECT_GE (b->getHeight(), 0);
        }
        // Written back for the next editor.
        EXPECT_EQ (EditorProjectState (r.p()).getEditorWidth(), c.w);
        EXPECT_EQ (EditorProjectState (r.p()).getEditorHeight(), c.h);
    }
}

TEST (EditorLayout, TheProjectGridSplitsOddWidthsIntoThreeColumnsTheLastTakingTheRest)
{
    EDITOR_NEEDS_DISPLAY();
    LayoutRig r (false);
    auto& e = *r.editor;
    struct Case
    {
        int sidebarWidth, cwid, lastWidth;
    };
    // inner = width - 8; cwid = (inner - 4) / 3; last = inner - 2 (cwid + 2).
    for (const auto c : { Case { 220, 69, 70 }, Case { 121, 36, 37 }, Case { 137, 41, 43 }, Case { 400, 129, 130 } })
    {
        SCOPED_TRACE (c.sidebarWidth);
        e.sidebarWidth = c.sidebarWidth;
        r.size (900, 600);
        const int top = 600 - 62 + 3, rh = (62 - 6 - 2) / 2;
        EXPECT_EQ (e.newProjectButton.getBounds(), R (4, top, c.cwid, rh));
        EXPECT_EQ (e.loadImportButton.getBounds(), R (4 + c.cwid + 2, top, c.cwid, rh));
        EXPECT_EQ (e.saveExportButton.getBounds(), R (4 + 2 * (c.cwid + 2), top, c.lastWidth, rh));
        EXPECT_EQ (e.projectManagerButton.getBounds(), R (4, top + rh + 2, c.cwid, rh));
        EXPECT_EQ (e.settingsButton.getBounds().getRight(), c.sidebarWidth - 4);
        EXPECT_EQ (e.arrangerView.laneHeight, juce::jmax (1, 38 * c.sidebarWidth / 180));
    }
}

TEST (EditorLayout, TheSplitViewWinsOverTheArrangerAndCarriesTheHintBar)
{
    EDITOR_NEEDS_DISPLAY();
    ProcessorRig rig (true);
    EditorProjectState (*rig.p).storeAuxSplitFraction (0.85f); // from an earlier run
    prepareXServerForWindows();
    auto editor = std::make_unique<SonvaleEditor> (*rig.p);
    auto& e = *editor;
    e.ccLanePanel.desiredHeight = e.auxCcLanePanel.desiredHeight = 0; // the split's sums leave the lane panels out
    auto& tracks = rig.p->getTrackSettings();
    const int auxId = tracks.addTrack (false);
    tracks.moveTrackToAux (auxId);
    e.arrangerViewShown = true;
    e.setSize (1000, 700);
    e.resized();

    ASSERT_TRUE (e.auxPianoRollShown);
    EXPECT_FALSE (e.arrangerViewport.isVisible());
    EXPECT_FALSE (e.clipLane.isVisible());
    EXPECT_TRUE (e.clipLane.getBounds().isEmpty());
    // 670 under the ruler: the main part gets trunc(0.15 x 670) = 100, the splitter 6, the aux roll the rest.
    EXPECT_EQ (e.pianoRollViewport.getBounds(), R (220, 30, 780, 100));
    EXPECT_EQ (e.auxSplitY, 130);
    EXPECT_EQ (e.auxPianoRollViewport.getBounds(), R (220, 136, 780, 564));
    EXPECT_TRUE (e.auxPianoRollViewport.isVisible());
    EXPECT_EQ (&e.activeViewport(), &e.auxPianoRollViewport);
    // The hint bar and the library buttons follow the aux view (sb = 12).
    const int right = 1000 - 12, bottom = 700 - 12, hw = juce::jmin (right - 220 - 10, 800);
    EXPECT_EQ (e.hintBar.getBounds(), R (right - hw - 5, bottom - 20, hw, 18));
    EXPECT_EQ (e.sampleLibraryButton.getBounds(), R (right - 30, bottom - 48, 24, 24));
    // The circle of fifths stays with the main roll.
    EXPECT_EQ (e.circleOfFifths.getBounds(), R (1000 - 12 - 340, 30 + 28, 340, 340));

    // Left column of 670: main share 100 with the toggle's 30 at its bottom, gap 6, grid 62 at the bottom.
    EXPECT_EQ (e.trackSidebarViewport.getBounds(), R (0, 30, 220, 70));
    EXPECT_EQ (e.auxToggleButton.getBounds(), R (4, 30 + 100 - 30 + 3, 212, 24));
    EXPECT_EQ (e.auxTrackSidebarViewport.getBounds(), R (0, 136, 220, 670 - 106 - 62));
    EXPECT_EQ (e.trackSidebar.getHeight(), 200);
    // The text buttons are hidden here; the lists' own multi-track switch shows instead.
    for (auto* b : { &e.multiTrackButton, &e.viewModeButton, &e.videoEditorButton, &e.sessionGraphButton })
        EXPECT_FALSE (b->isVisible());
    EXPECT_TRUE (e.trackSidebar.multiTrackButton.isVisible());

    // The fraction is written back clamped.
    for (auto [asked, stored] : { std::pair { 0.05f, 0.15f }, { 0.95f, 0.85f }, { 0.4f, 0.4f } })
    {
        SCOPED_TRACE (asked);
        e.auxSplitFraction = asked;
        e.resized();
        EXPECT_FLOAT_EQ (EditorProjectState (*rig.p).getAuxSplitFraction(), stored);
        EXPECT_EQ (e.pianoRollViewport.getHeight(), (int) ((1.0f - asked) * 670.0f));
    }
    closeEditor (*rig.p, editor);
}

TEST (EditorLayout, AuxTracksStayOutOfTheMainViewsWhetherOrNotTheAuxRollShows)
{
    EDITOR_NEEDS_DISPLAY();
    struct Case
    {
        const char* name;
        bool collapsed;
    };
    for (const auto c : { Case { "aux roll shown", false }, Case { "aux roll hidden", true } })
    {
        SCOPED_TRACE (c.name);
        LayoutRig r (true);
        auto& e = *r.editor;
        // Ids only grow: make one of 20 or more, and one aux track.
        int highId = -1;
        while (highId < 20)
            highId = r.tracks().addTrack (false);
        const int auxId = r.addAuxTrack();
        r.tracks().setAuxPianoRollCollapsed (c.collapsed);
        r.size (1000, 700);

        EXPECT_EQ (e.auxPianoRollShown, ! c.collapsed);
        EXPECT_TRUE (e.auxToggleButton.isVisible());
        std::set<int> expectMain;
        for (const auto& t : r.tracks().getTracks())
            if (t.id != auxId)
                expectMain.insert (t.id);
        for (auto [filter, active] : { std::pair { &e.pianoRoll.trackFilter, e.pianoRoll.trackFilterActive },
                                       { &e.trackSidebar.trackFilter, e.trackSidebar.trackFilterActive } })
        {
            EXPECT_TRUE (active);
            EXPECT_EQ (*filter, expectMain);
            EXPECT_EQ (filter->count (highId), 1u);
            EXPECT_EQ (filter->count (auxId), 0u);
        }
        EXPECT_EQ (e.auxPianoRoll.trackFilterActive, ! c.collapsed);
        if (! c.collapsed)
        {
            EXPECT_EQ (e.auxPianoRoll.trackFilter, std::set<int> { auxId });
            EXPECT_EQ (e.auxTrackSidebar.trackFilter, std::set<int> { auxId });
            EXPECT_EQ (e.auxPianoRoll.selectedTrackId, auxId);
        }
        else
        {
            // Single layout: the toggle sits in the slot above the four text buttons.
            EXPECT_EQ (e.auxToggleButton.getBounds(), R (4, 30 + 670 - 62 - 120 - 30 + 3, 212, 24));
            EXPECT_FALSE (e.auxPianoRollViewport.isVisible());
        }
    }
}

TEST (EditorLayout, NoAuxTracksClearsTheMainFilters)
{
    EDITOR_NEEDS_DISPLAY();
    LayoutRig r (false);
    auto& e = *r.editor;
    e.pianoRoll.trackFilterActive = true;
    e.pianoRoll.trackFilter = { 3 };
    r.size (1000, 700);
    EXPECT_FALSE (e.pianoRoll.trackFilterActive);
    EXPECT_TRUE (e.pianoRoll.trackFilter.empty());
    EXPECT_FALSE (e.trackSidebar.trackFilterActive);
    EXPECT_FALSE (e.auxToggleButton.isVisible());
}

TEST (EditorLayout, TheClipLaneShowsForClipsOrFreeMidiOnlyUnderThePianoRollInSingleTrackMode)
{
    EDITOR_NEEDS_DISPLAY();
    struct Case
    {
        const char* name;
        bool switchOn, clip, freeNote, arranger, multiTrack, shown;
    };
    const Case cases[] = {
        { "nothing on the track", true, false, false, false, false, false },
        { "a clip", true, true, false, false, false, true },
        { "a free note", true, false, true, false, false, true },
        { "switched off", false, true, true, false, false, false },
        { "arranger shown", true, true, false, true, false, false },
        { "multi-track editing", true, false, true, false, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LayoutRig r (true);
        auto& e = *r.editor;
        const int track = r.tracks().getSelectedTrackId();
        if (c.clip)
            r.tracks().getTracksForEdit()[(std::size_t) r.tracks().trackIndexForId (track)].clips.emplace_back();
        if (c.freeNote)
            addNote (r.p(), 60, 0.0f, 1.0f, 100, track);
        e.clipLaneShown = c.switchOn;
        e.arrangerViewShown = c.arranger;
        e.pianoRoll.multiTrackEdit = c.multiTrack;
        r.size (1000, 700);
        EXPECT_EQ (e.clipLane.isVisible(), c.shown);
        EXPECT_EQ (e.clipLane.getBounds(), c.shown ? R (220, 30, 780, 36) : R());
        // The view starts under whatever was taken above it.
        auto& view = c.arranger ? static_cast<juce::Component&> (e.arrangerViewport) : e.pianoRollViewport;
        EXPECT_EQ (view.getY(), c.shown ? 66 : 30);
    }
}

TEST (EditorLayout, LanePanelsStackUnderTheViewAndHideWithEmptyBounds)
{
    EDITOR_NEEDS_DISPLAY();
    LayoutRig r (true);
    auto& e = *r.editor;
    e.clipLaneShown = false;
    e.automationPanelShown = true;
    e.ccLanePanel.desiredHeight = 90;
    r.size (1000, 700);
    EXPECT_EQ (e.automationPanel.getBounds(), R (220, 580, 780, 120));
    EXPECT_EQ (e.ccLanePanel.getBounds(), R (220, 490, 780, 90));
    EXPECT_EQ (e.pianoRollViewport.getBounds(), R (220, 30, 780, 460));
    EXPECT_EQ (e.automationPanel.currentTrackId, r.tracks().getSelectedTrackId());
    EXPECT_EQ (e.ccLanePanel.currentTrackId, r.tracks().getSelectedTrackId());

    // The arranger has no automation panel; a panel wanting nothing is hidden with empty bounds.
    e.ccLanePanel.desiredHeight = 0;
    e.arrangerViewShown = true;
    e.resized();
    EXPECT_FALSE (e.automationPanel.isVisible());
    EXPECT_TRUE (e.automationPanel.getBounds().isEmpty());
    EXPECT_TRUE (e.ccLanePanel.getBounds().isEmpty());
    EXPECT_EQ (e.arrangerViewport.getBounds(), R (220, 30, 780, 670));
    EXPECT_FALSE (e.pianoRollViewport.isVisible());
}

TEST (EditorLayout, SideBrowserTakesItsWidthFromThePanel)
{
    EDITOR_NEEDS_DISPLAY();
    LayoutRig r (true);
    auto& e = *r.editor;
    e.mediaBrowserPanel = std::make_unique<MediaBrowserPanel>();
    e.sampleBrowser = std::make_unique<SampleBrowserComponent>();
    e.videoBrowser = std::make_unique<VideoBrowserComponent>();
    auto* samples = e.sampleBrowser.get();
    auto* videos = e.videoBrowser.get();
    e.mediaBrowserPanel->addChildComponent (*samples);
    e.mediaBrowserPanel->addChildComponent (*videos);
    e.addChildComponent (*e.mediaBrowserPanel);
    e.browserPanelVisible = true;
    e.mediaBrowserPanel->setSize (333, 10); // the user dragged its edge
    r.size (1000, 700);

    EXPECT_EQ (e.browserPanelWidth, 333);
    EXPECT_EQ (e.mediaBrowserPanel->getBounds(), R (1000 - 333, 0, 333, 700));
    EXPECT_TRUE (e.mediaBrowserPanel->isVisible());
    EXPECT_EQ (samples->getBounds(), R (4, 32, 329, 668));
    EXPECT_EQ (videos->getBounds(), samples->getBounds());
    EXPECT_EQ (e.beatRuler.getBounds(), R (220, 0, 1000 - 220 - 333, 30));
    EXPECT_TRUE (EditorProjectState (r.p()).isBrowserPanelOpen());
    EXPECT_EQ (EditorProjectState (r.p()).getBrowserPanelWidth(), 333);

    // Wider than the content column: it takes the column.
    e.mediaBrowserPanel->setSize (2000, 10);
    e.resized();
    EXPECT_EQ (e.mediaBrowserPanel->getBounds(), R (220, 0, 780, 700));
    EXPECT_EQ (e.pianoRollViewport.getWidth(), 0);

    e.browserPanelVisible = false;
    e.resized();
    EXPECT_FALSE (e.mediaBrowserPanel->isVisible());
    EXPECT_FALSE (EditorProjectState (r.p()).isBrowserPanelOpen());
    e.removeChildComponent (e.mediaBrowserPanel.get());
}

TEST (EditorLayout, OverlaysFillTheWindowAndFloatingPanelsComeBackInside)
{
    EDITOR_NEEDS_DISPLAY();
    LayoutRig r (true);
    auto& e = *r.editor;
    e.tutorialOverlay = std::make_unique<TutorialOverlay>();
    e.dockedVideoEditor = std::make_unique<VideoEditorContent>();
    e.settingsOverlay = std::make_unique<SettingsOverlayComponent>();
    e.projectBrowser = std::make_unique<ProjectBrowserComponent>(); // not in the editor: left alone
    const std::initializer_list<juce::Component*> overlays { e.dockedVideoEditor.get(), e.tutorialOverlay.get(),
                                                             e.settingsOverlay.get() };
    for (auto* c : overlays)
        e.addAndMakeVisible (*c);
    e.projectBrowser->setBounds (1, 2, 3, 4);
    e.latticePanel = std::make_unique<juce::Component>();
    e.addAndMakeVisible (*e.latticePanel);
    e.latticePanel->setBounds (100, 100, 300, 200);
    e.chordPanel.setBounds (1300, 850, 300, 200);
    e.chordPanel.setVisible (true);
    e.jiChordPanel.setBounds (-50, 600, 1200, 200); // wider than the window
    e.jiChordPanel.setVisible (true);
    r.size (1000, 700);

    for (auto* c : overlays)
        EXPECT_EQ (c->getBounds(), e.getLocalBounds());
    EXPECT_EQ (e.projectBrowser->getBounds(), R (1, 2, 3, 4));
    // The tutorial comes last, so it is the frontmost child (below the always-on-top splash).
    juce::Component* front = nullptr;
    for (auto* child : e.getChildren())
        if (! child->isAlwaysOnTop())
            front = child;
    EXPECT_EQ (front, e.tutorialOverlay.get());
    EXPECT_GT (e.getIndexOfChildComponent (e.dockedVideoEditor.get()), e.getIndexOfChildComponent (&e.pianoRollViewport));

    EXPECT_EQ (e.latticePanel->getBounds(), R (100, 100, 300, 200));
    EXPECT_EQ (e.chordPanel.getBounds(), R (700, 500, 300, 200));
    EXPECT_EQ (e.jiChordPanel.getBounds(), R (0, 500, 1200, 200));
    EXPECT_EQ (e.pianoRoll.calls.back(), "bringActiveDialogToFront");

    for (auto* c : overlays)
        e.removeChildComponent (c);
    e.removeChildComponent (e.latticePanel.get());
}
} // namespace
