// The two track lists' callbacks: selections become the rolls' track sets,
// sidebar scrolling follows the arranger, one width drives the rows of both
// lists and the arranger's lanes, and the ruler's span follows the content.

#include "editor/PluginEditor.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "editor/EditorNoteReads.h"
#include "editor/EditorTracksAndTimeline.h"
#include "lanes/AutomationPanelComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "model/Track.h"
#include "pianoroll/PianoRollComponent.h"
#include "score/PianoKeyboardComponent.h"
#include "sidebar/TrackSidebarComponent.h"
#include "vocaledit/ExpressionLaneComponent.h"

#include <cmath>

namespace
{
// Links the two track sidebars with the piano rolls and the arranger: installSidebarCallbacks sets
// the hooks, and the handlers pass a selection, scroll offset or width on to the other views.
// Track sets go through applyTrackSetRule, which keeps only ids the roll may show. The lists and
// the arranger scroll vertically together, so queryArrangerExtraContentHeight pads the shorter
// ones to a common range. A width becomes a rowScale, and arrangerLaneHeightFor turns that into
// the lane height. A sidebar that is hidden or has no height counts as scroll range 0.
int maxScrollOf (const TrackSidebarComponent& sidebar)
{
    if (! sidebar.isShowing() || sidebar.getHeight() <= 0)
        return 0;
    return juce::jmax (0, sidebar.getTotalHeight() - sidebar.getHeight());
}

bool sidebarCounts (const TrackSidebarComponent& sidebar) { return sidebar.isShowing() && sidebar.getHeight() > 0; }

// Only raises the flags; the caller still has to call repaint, as applyTrackSetRule does.
void markRollDirty (PianoRollComponent& roll)
{
    roll.geometryDirty = true;
    roll.paintCacheDirty = true;
    roll.layoutDirty = true;
}
} // namespace

// The cast cuts off the fraction: scale 1.0 gives 38 pixels, and a 200 pixel sidebar (200 / 180 =
// 1.11) gives 42. The floor of 1 keeps a tiny scale from producing lanes without height.
int SonvaleEditor::arrangerLaneHeightFor (float rowScale) noexcept
{
    return juce::jmax (1, (int) (38.0f * rowScale));
}

void SonvaleEditor::installSidebarCallbacks()
{
    trackSidebar.onTrackSelected = [this] (int id) { handleMainSidebarTrackSelected (id); };
    auxTrackSidebar.onTrackSelected = [this] (int id) { handleAuxSidebarTrackSelected (id); };
    trackSidebar.onTrackSelectionChanged = [this] (const std::set<int>& ids) { applyTrackSetRule (pianoRoll, ids); };
    auxTrackSidebar.onTrackSelectionChanged = [this] (const std::set<int>& ids) { applyTrackSetRule (auxPianoRoll, ids); };
    trackSidebar.onInstrumentClicked = [this] (int id) { showInstrumentBrowser (id, getMouseXYRelative()); };
    trackSidebar.onInstanceInstrumentClicked = [this] (ProcessorFacets* instance, int channel) {
        showInstanceInstrumentBrowser (instance, channel);
    };
    // Channels arrive counted from 1 while previewChannel counts from 0, so channel 10 is stored
    // as 9.
    trackSidebar.onChannelSelected = [this] (ProcessorFacets*, int channel) {
        pianoKeyboard.previewChannel = channel - 1;
        viewRefreshFlags[0] = 1;
    };
    // The channel set is shifted to start at 0 and then filtered like a set of track ids: {0, 1,
    // 3} becomes {0, 2}, the 0 being dropped.
    trackSidebar.onChannelSelectionChanged = [this] (ProcessorFacets*, const std::set<int>& channels) {
        std::set<int> indices;
        for (int c : channels)
            if (c >= 1)
                indices.insert (c - 1);
        applyTrackSetRule (pianoRoll, indices);
    };
    for (auto* sidebar : { &trackSidebar, &auxTrackSidebar })
    {
        sidebar->onScrolled = [this] (int offset) { handleSidebarScrolled (offset); };
        // The drag factor is relative to the width at the drag's start, so that width has to be
        // kept before the first onResizeDrag arrives.
        sidebar->onResizeDragStart = [this] { sidebarWidthAtDragStart = sidebarWidth; };
        sidebar->onResizeDrag = [this] (float factor, int anchorY) { handleSidebarResizeDrag (factor, anchorY); };
        sidebar->onTrackLayoutChanged = [this] { handleTrackLayoutChanged(); };
    }
    arrangerView.onTrackHeightsChanged = [this] { handleTrackLayoutChanged(); };
    arrangerView.onQueryExtraContentHeight = [this] (int maxScroll) { return queryArrangerExtraContentHeight (maxScroll); };
}

// Filters the ids and stores the result only if it differs from the roll's set, so a repeated
// selection costs no rebuild. With ids {1, 2, 5}, where 2 is an aux track the roll hides and 5 no
// longer exists, the roll gets {1}. The result may be empty.
void SonvaleEditor::applyTrackSetRule (PianoRollComponent& roll, const std::set<int>& ids)
{
    const auto tracks = EditorTracks (processor);
    const auto& aux = tracks.getAuxTrackIds();
    std::set<int> kept;
    for (int id : ids)
    {
        // Ids only grow, so after a removal an existing track can be at or past the count: ask by id.
        if (id < 0 || tracks.trackIndexForId (id) < 0)
            continue;
        if (! roll.showAuxTracks && aux.count (id) != 0)
            continue;
        // The filter counts only while trackFilterActive is on; ids left in an inactive filter
        // hide nothing.
        if (roll.trackFilterActive && roll.trackFilter.count (id) == 0)
            continue;
        kept.insert (id);
    }
    if (kept != roll.selectedTrackIds)
    {
        // kept is moved from here and must not be read after this.
        roll.selectedTrackIds = std::move (kept);
        markRollDirty (roll);
        roll.repaint();
    }
    // Raised even when the set stayed the same: slot 4 for the aux roll, slot 0 for the main one.
    viewRefreshFlags[&roll == &auxPianoRoll ? 4 : 0] = 1;
}

void SonvaleEditor::handleMainSidebarTrackSelected (int trackId)
{
    syncMainTrackSelection (trackId, false);
    const auto& list = EditorTracks (processor).getTracks();
    if (list.empty())
        return;
    // An id that matches no track falls back to the first one; the return on an empty list is what
    // makes front() valid.
    const Sonvale::Track* track = &list.front();
    for (const auto& t : list)
        if (t.id == trackId)
        {
            track = &t;
            break;
        }
    const bool vocal = track->synthType == Sonvale::SynthType::DiffSinger || track->synthType == Sonvale::SynthType::Utau;
    // Layout is redone only if the track's vocal state differs from what the expression panel
    // shows, so moving between two ordinary tracks skips it.
    if (vocal != expressionLanePanel.showsVocalTrack)
        resized();
}

void SonvaleEditor::handleAuxSidebarTrackSelected (int trackId)
{
    auxPianoRoll.selectedTrackId = trackId;
    auxTrackSidebar.selectedTrackId = trackId;
    auxTrackSidebar.selectionRefreshPending = true;
    auxPianoKeyboard.previewChannel = trackId;
    // Lanes are revealed only when the track really changes, so choosing the current track again
    // leaves the panel as it is.
    if (auxCcLanePanel.currentTrackId != trackId)
    {
        auxCcLanePanel.currentTrackId = trackId;
        auxCcLanePanel.revealAutomationLanesWithDataForCurrentTrack();
        if (auxCcLanePanel.onLayoutChanged)
            auxCcLanePanel.onLayoutChanged();
        auxCcLanePanel.repaint();
    }
    if (auxAutomationPanel.currentTrackId != trackId)
    {
        auxAutomationPanel.currentTrackId = trackId;
        auxAutomationPanel.populateLaneSelector();
        auxAutomationPanel.repaint();
    }
    viewRefreshFlags[4] = 1;
    viewRefreshFlags[5] = 1;
}

void SonvaleEditor::handleSidebarScrolled (int offset)
{
    if (arrangerViewShown)
        arrangerViewport.setViewPosition (arrangerViewport.getViewPositionX(), offset);
}

void SonvaleEditor::handleSidebarResizeDrag (float factor, int anchorY)
{
    // Computed from the start width every time, so rounding does not pile up over a long drag:
    // start 180 and factor 1.25 give 225, before the limits.
    const int w = juce::jlimit (minSidebarWidth, maxSidebarWidth,
                                (int) std::lround ((double) sidebarWidthAtDragStart * (double) factor));
    if (w == sidebarWidth)
        return;
    sidebarWidth = w;
    const float rowScale = (float) w / 180.0f;
    for (auto* sidebar : { &trackSidebar, &auxTrackSidebar })
    {
        sidebar->rowScale = rowScale;
        sidebar->clampScrollOffset();
        sidebar->repaint();
    }

    // The old lane height and view position are read before the content is resized, because the
    // anchor calculation below needs both as they were.
    const int oldLaneHeight = arrangerView.laneHeight;
    const int oldViewY = arrangerViewport.getViewPositionY();
    const int newLaneHeight = arrangerLaneHeightFor (rowScale);
    if (newLaneHeight != oldLaneHeight)
    {
        arrangerView.laneHeight = newLaneHeight;
        arrangerView.repaint();
    }
    // The content takes its new height before the view is moved: a Viewport limits the position to
    // the size its content has at that moment.
    arrangerView.updateContentSize();
    resized();

    if (arrangerViewShown)
    {
        // The row under the drag's start stays under it.
        const double ratio = oldLaneHeight < 1 ? 0.0 : (double) newLaneHeight / (double) oldLaneHeight;
        // Example: lanes grow from 40 to 50 with the view at 120 and the anchor at 80. The row at
        // content height 200 moves to 250, and 250 - 80 = 170 becomes the new position, which
        // leaves the row at 80 on screen. The ratio is 0 if there was no valid old height.
        const int y = juce::jmax (0, (int) (ratio * (double) (anchorY + oldViewY)) - anchorY);
        arrangerViewport.setViewPosition (arrangerViewport.getViewPositionX(), y);
    }
    repaint();
}

// Finds the longest scroll range of the three views, pads each visible sidebar up to it and
// returns what the arranger lacks. With ranges of 100 for the arranger, 160 for the main list and
// 40 for the aux list, the aux list gets 120 of padding and the arranger is told 60.
int SonvaleEditor::queryArrangerExtraContentHeight (int arrangerMaxScroll)
{
    const int mMain = maxScrollOf (trackSidebar), mAux = maxScrollOf (auxTrackSidebar);
    const int e = juce::jmax (arrangerMaxScroll, mMain, mAux);
    for (auto* sidebar : { &trackSidebar, &auxTrackSidebar })
    {
        if (! sidebarCounts (*sidebar))
            continue;
        const int padding = juce::jmax (0, e - maxScrollOf (*sidebar));
        if (padding != sidebar->extraScrollPadding)
        {
            // Less padding can leave the old offset past the end, so it is clamped right after the
            // change.
            sidebar->extraScrollPadding = padding;
            sidebar->clampScrollOffset();
        }
    }
    return e - arrangerMaxScroll;
}

// Takes the later of the last free note's end and the last clip's end, rounds up and adds 64
// beats. An end at 300.5 gives 365 and an end at 100 gives the minimum of 256, unless the roll is
// longer still.
int SonvaleEditor::contentTimelineBeats() const
{
    double end = EditorNotes (processor).getFreeNotesEndBeat();
    for (const auto& track : EditorTracks (processor).getTracks())
        for (const auto& clip : track.clips)
            end = juce::jmax (end, (double) clip.startBeat + (double) clip.lengthBeats);
    return juce::jmax ((int) std::ceil (end) + 64, 256, pianoRoll.totalBeats);
}

// The lane height comes from the main sidebar's scale. The ruler spans the content while the
// arranger is shown, and otherwise just the main roll's beats.
void SonvaleEditor::handleTrackLayoutChanged()
{
    const int laneHeight = arrangerLaneHeightFor (trackSidebar.rowScale);
    if (laneHeight != arrangerView.laneHeight)
    {
        arrangerView.laneHeight = laneHeight;
        arrangerView.repaint();
    }
    arrangerView.updateContentSize();
    beatRuler.totalBeats = arrangerViewShown ? contentTimelineBeats() : pianoRoll.totalBeats;
    resized();
    trackSidebar.repaint();
    auxTrackSidebar.repaint();
    arrangerView.repaint();
}
