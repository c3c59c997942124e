// The editor's layout by hand in its unscaled pixels: each region takes
// min(its wanted size, what is left) in a fixed order. The size is stored in
// the processor on every layout, so the next editor opens at it.

#include "editor/PluginEditor.h"
#include "editor/MasterOutputStrip.h"

#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"

namespace
{
constexpr int toolbarHeight = 36, hintBarHeight = 22, rulerHeight = 24, clipLaneHeight = 28, keyboardWidth = 60,
              buttonSize = 28;

juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int wanted)
{
    return area.removeFromTop (juce::jmin (wanted, area.getHeight()));
}
juce::Rectangle<int> takeBottom (juce::Rectangle<int>& area, int wanted)
{
    return area.removeFromBottom (juce::jmin (wanted, area.getHeight()));
}
juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int wanted)
{
    return area.removeFromLeft (juce::jmin (wanted, area.getWidth()));
}
} // namespace

void SonvaleEditor::resized()
{
    processor.getProjectSession().storeEditorSize (getWidth(), getHeight());

    auto area = getLocalBounds();
    regions = {};
    if (updateBanner.isVisible())
        updateBanner.setBounds (takeTop (area, 28));
    regions.topToolbar = takeTop (area, toolbarHeight);
    regions.hintBar = takeBottom (area, hintBarHeight);
    hintBar.setBounds (regions.hintBar);

    // The first toolbar row: the buttons in their order, then the instrument button.
    auto row = regions.topToolbar.reduced (4, 4);
    for (auto* b : { &newProjectButton, &loadImportButton, &saveExportButton, &settingsButton, &multiTrackEditButton,
                     &arrangerViewButton, &undockPianoRollButton, &metronomeGroupButton, &quantizeButton, &swingButton,
                     &timeSelectToolButton })
    {
        b->setBounds (takeLeft (row, buttonSize));
        takeLeft (row, 4);
    }
    instrumentButton.setBounds (takeLeft (row, 160));

    regions.leftColumn = takeLeft (area, sidebarWidth);
    auto column = regions.leftColumn;
    if (masterOutputStrip != nullptr)
    {
        regions.masterStrip = takeTop (column, MasterOutputStrip::stripHeight);
        masterOutputStrip->setBounds (regions.masterStrip);
    }
    regions.trackList = column;
    trackSidebarViewport.setBounds (regions.trackList);
    trackSidebar.setSize (juce::jmax (1, regions.trackList.getWidth() - 8), juce::jmax (1, regions.trackList.getHeight()));

    if (arrangerViewShown)
    {
        regions.arranger = takeTop (area, area.getHeight() / 3);
        arrangerViewport.setBounds (regions.arranger);
        arrangerView.updateContentSize();
    }
    arrangerViewport.setVisible (arrangerViewShown && undockedArrangerWindow == nullptr);

    regions.ruler = takeTop (area, rulerHeight);
    beatRuler.setBounds (regions.ruler.withTrimmedLeft (juce::jmin (keyboardWidth, regions.ruler.getWidth())));
    if (clipLaneShown)
    {
        regions.clipLane = takeTop (area, clipLaneHeight);
        clipLane.setBounds (regions.clipLane);
    }
    clipLane.setVisible (clipLaneShown);

    const int lanesHeight = ccLanePanel.getDesiredHeight();
    if (lanesHeight > 0)
        regions.lanes = takeBottom (area, lanesHeight);
    ccLanePanel.setBounds (regions.lanes);

    if (undockedPianoRollWindow == nullptr)
    {
        regions.keyboard = takeLeft (area, keyboardWidth);
        regions.pianoRoll = area;
        pianoKeyboard.setBounds (regions.keyboard);
        pianoKeyboard.setVisible (true);
        pianoRollViewport.setBounds (regions.pianoRoll);
        pianoRollViewport.setVisible (true);
    }
    else
    {
        pianoKeyboard.setVisible (false);
    }
    pianoKeyboard.noteHeight = pianoRoll.noteHeight;
}

void SonvaleEditor::layoutBottomBarSubRow()
{
    resized();
}
