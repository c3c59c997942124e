/*
 * Keeps the panel's lane list and layout, and copies its view state to and from the processor.
 * Heights and hit tests go through walkLanes, so they agree on which lanes are laid out and where.
 * The controller list is the processor's own, while fold states, velocity flags and automation
 * rows are panel copies: loadUIStateFromProcessor fills them, and a change lasts beyond this panel
 * only once persistUIStateChange has run. Edits to the lane list persist first, then call
 * onLayoutChanged, then repaint. A 4 Hz timer picks up automation lanes that gained points
 * elsewhere.
 */
#include "lanes/MidiCCLanePanel.h"
#include "lanes/LaneEditSteps.h"

#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "lanes/LaneTracksAndTimeline.h"
#include "state/SettingsElements.h"

#include <algorithm>
#include <cmath>

MidiCCLanePanel::MidiCCLanePanel (ProcessorFacets& p, bool forAuxRoll) : processor (p), isAux (forAuxRoll)
{
    // Runs while currentTrackId is still 0, so track 0's lanes are revealed here; a later
    // setTrackId (0) returns early.
    loadUIStateFromProcessor();
    setOpaque (true);
    addChildComponent (pointTooltip);
    createCustomCursors();
    startTimerHz (4);
}

MidiCCLanePanel::~MidiCCLanePanel()
{
    // Stopped while the members that timerCallback reads still exist.
    stopTimer();
}

MidiCC::TrackCCAutomation& MidiCCLanePanel::ccAutomation() const
{
    // An id no track has (the track-less context, a removed track) shows the
    // lanes of the track at the clamped position, as its visible list does.
    const auto tracks = LaneTracks (processor);
    int id = currentTrackId;
    // With three tracks, an unknown id -1 takes the first track and 9 the third; with no tracks
    // the id goes on unchanged.
    if (tracks.trackIndexForId (id) < 0 && tracks.getNumTracks() > 0)
        id = tracks.getTracks()[(std::size_t) juce::jlimit (0, tracks.getNumTracks() - 1, id)].id;
    return processor.getRecording().getCCAutomation (id);
}

std::vector<int>& MidiCCLanePanel::getVisibleLanes() const
{
    return LaneTracks (processor).getVisibleCCLanes (currentTrackId);
}

lanes::GridSettings MidiCCLanePanel::gridSettings() const
{
    // The values are positional, so their order must match the members of GridSettings; swapped
    // integers would still compile.
    return { pixelsPerBeat, snapDivision, gridSwingEnabled, gridSwingAmount, gridSwingDivision, timeSigNumerator,
             timeSigDenominator };
}

void MidiCCLanePanel::setTrackId (int trackId)
{
    if (trackId == currentTrackId)
        return;
    // Set before the reveal, which filters the store by this id.
    currentTrackId = trackId;
    revealAutomationLanesWithDataForCurrentTrack();
    if (onLayoutChanged)
        onLayoutChanged();
    repaint();
}

void MidiCCLanePanel::setScrollAndZoom (int newScrollX, float newPixelsPerBeat, int numerator, int denominator,
                                        int newSnapDivision, float swingAmount, bool swingEnabled, int swingDivision)
{
    // Limited before the comparison below, so a caller repeating 1.5 matches the stored 1.0 and
    // causes no repaint.
    swingAmount = juce::jlimit (-1.0f, 1.0f, swingAmount);
    switch (swingDivision)
    {
        case 1: case 2: case 4: case 8: case 16: case 32: break;
        // An unlisted division such as 3 becomes 4, also ahead of the comparison.
        default: swingDivision = 4;
    }
    // Only the swing amount has a tolerance. A smaller change leaves the old value stored, so slow
    // drift still gets through once it adds up to more than 1e-4.
    if (newScrollX == scrollX && newPixelsPerBeat == pixelsPerBeat && numerator == timeSigNumerator
        && denominator == timeSigDenominator && newSnapDivision == snapDivision && swingEnabled == gridSwingEnabled
        && swingDivision == gridSwingDivision && std::abs (swingAmount - gridSwingAmount) <= 1e-4f)
        return;
    scrollX = newScrollX;
    pixelsPerBeat = newPixelsPerBeat;
    timeSigNumerator = numerator;
    timeSigDenominator = denominator;
    snapDivision = newSnapDivision;
    gridSwingAmount = swingAmount;
    gridSwingEnabled = swingEnabled;
    gridSwingDivision = swingDivision;
    repaint();
}

void MidiCCLanePanel::setTimeSelection (bool has, float start, float end)
{
    // onTimeSelectionChanged is not called from here, so an owner passing its selection on from
    // that callback does not loop.
    if (has == hasTimeSelection && start == timeSelectionStart && end == timeSelectionEnd)
        return;
    hasTimeSelection = has;
    timeSelectionStart = start;
    timeSelectionEnd = end;
    repaint();
}

bool MidiCCLanePanel::isLaneExpanded (int cc) const
{
    const auto it = ccLaneExpanded.find (cc);
    return it == ccLaneExpanded.end() || it->second;
}

bool MidiCCLanePanel::isVST3LaneForCurrentTrack (int position) const
{
    if (position < 0 || position >= (int) vst3Lanes.size())
        return false;
    const auto& lane = vst3Lanes[(std::size_t) position];
    // Tested before the general rule: a type 3 row with track id -1 would otherwise show under
    // every track, as other rows with -1 do.
    if (lane.type == 3)
        return currentTrackId == -1;
    return lane.trackId == -1 || lane.trackId == currentTrackId;
}

int MidiCCLanePanel::getVST3LaneExpansionKey (const Automation::LaneId& lane)
{
    return zibro::state::automationLaneExpansionKey (lane);
}

int MidiCCLanePanel::getVelocityLaneHeight() const
{
    return velocityVisible && velocityExpanded ? laneHeight : 0;
}

int MidiCCLanePanel::getExpandedLanesHeight() const
{
    int height = 0;
    // Folded lanes are not visited, so velocity and two unfolded controllers give 3 x 80 = 240.
    walkLanes ([&] (int, int, int) {
        height += laneHeight;
        return true;
    });
    return height;
}

int MidiCCLanePanel::getDesiredHeight() const
{
    if (desiredHeight >= 0)
        return desiredHeight;
    return getExpandedLanesHeight() + getAddButtonHeight();
}

MidiCCLanePanel::LaneHit MidiCCLanePanel::findLaneAtY (int y) const
{
    LaneHit hit;
    walkLanes ([&] (int code, int top, int position) {
        // The bottom edge belongs to the next lane: with two lanes, y 79 hits the first and 80 the
        // second. A y outside them all leaves the code at noLane.
        if (y < top || y >= top + laneHeight)
            return true;
        hit.code = code;
        hit.laneTop = top;
        hit.laneHeight = laneHeight;
        if (position >= 0)
        {
            hit.laneId = vst3Lanes[(std::size_t) position];
            hit.isAutomationLane = true;
        }
        return false;
    });
    return hit;
}

MidiCCLanePanel::LaneHit MidiCCLanePanel::findLaneForCC (int code) const
{
    LaneHit hit;
    // Answered without the walk, which skips a folded velocity lane. Folded, it is still found,
    // with height 0, whereas a folded controller or automation lane comes back as noLane.
    if (code == velocityLane && velocityVisible)
    {
        hit.code = velocityLane;
        hit.laneHeight = velocityExpanded ? laneHeight : 0;
        return hit;
    }
    walkLanes ([&] (int c, int top, int position) {
        if (c != code)
            return true;
        hit.code = c;
        hit.laneTop = top;
        hit.laneHeight = laneHeight;
        if (position >= 0)
        {
            hit.laneId = vst3Lanes[(std::size_t) position];
            hit.isAutomationLane = true;
        }
        return false;
    });
    return hit;
}

void MidiCCLanePanel::addLane (int cc)
{
    auto& visible = getVisibleLanes();
    // A controller already listed keeps its place and its fold state.
    if (std::find (visible.begin(), visible.end(), cc) != visible.end())
        return;
    visible.push_back (cc);
    ccLaneExpanded[cc] = true;
    persistUIStateChange();
    if (onLayoutChanged)
        onLayoutChanged();
    repaint();
}

void MidiCCLanePanel::removeLane (int cc)
{
    auto& visible = getVisibleLanes();
    // Only the list entry and fold state go; the controller's points are not touched here.
    visible.erase (std::remove (visible.begin(), visible.end(), cc), visible.end());
    ccLaneExpanded.erase (cc);
    persistUIStateChange();
    if (onLayoutChanged)
        onLayoutChanged();
    repaint();
}

void MidiCCLanePanel::closeOrCollapseLane (int cc)
{
    bool holdsData = false;
    {
        // The inner scope frees the spin lock before the lane is removed or the callback runs, so
        // the audio thread is not kept waiting on them.
        auto& automation = ccAutomation();
        const juce::SpinLock::ScopedLockType lock (automation.lock);
        const float defaultValue = lanes::defaultCCValue (cc);
        for (const auto& lane : automation.lanes)
            if (lane.cc == cc)
                holdsData = std::any_of (lane.points.begin(), lane.points.end(), [defaultValue] (const auto& p) {
                    // A point at beat 0 with the default value is just the anchor. With a default
                    // of 0, a point at beat 0 valued 0.5 counts as data, and so does any point at
                    // beat 2.
                    return p.beat > 0.001f || std::abs (p.value - defaultValue) > 1e-4f;
                });
    }
    if (! holdsData)
        return removeLane (cc);
    ccLaneExpanded[cc] = false;
    persistUIStateChange();
    if (onLayoutChanged)
        onLayoutChanged();
    repaint();
}

void MidiCCLanePanel::clearAllPoints (int cc)
{
    {
        auto& automation = ccAutomation();
        const juce::SpinLock::ScopedLockType lock (automation.lock);
        for (auto& lane : automation.lanes)
            if (lane.cc == cc)
            {
                // Shrinking to one point reallocates nothing under the lock, and an empty list
                // grows to one, so front() is valid either way.
                lane.points.resize (1);
                lane.points.front() = { 0.0f, lanes::defaultCCValue (cc) };
            }
    }
    // Autosave keeps it, as it does a cleared automation lane; no undo step.
    LaneEditSteps (processor).markStateDirty();
    repaint();
}

void MidiCCLanePanel::showLaneContextMenu (int cc)
{
    juce::PopupMenu menu;
    menu.addItem (1, "Remove Lane");
    menu.addItem (2, "Clear All Points");
    menu.addSeparator();
    // The selection's ends may come in either order: 4 to 2 counts as two beats.
    menu.addItem (3, "Make Automation Clip from Time Selection",
                  hasTimeSelection && std::abs (timeSelectionEnd - timeSelectionStart) > 0.001f);
    // The menu answers later, when the panel may be gone; the safe pointer is then null.
    juce::Component::SafePointer<MidiCCLanePanel> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [self, cc] (int id) {
        if (self == nullptr)
            return;
        if (id == 1)
            self->removeLane (cc);
        else if (id == 2)
            self->clearAllPoints (cc);
        else if (id == 3)
            self->makeAutomationClipFromTimeSelection (cc);
    });
}

void MidiCCLanePanel::revealAutomationLanesWithDataForCurrentTrack()
{
    bool appended = false;
    for (const auto& lane : processor.getRecording().getAutomationStore().lanes)
    {
        // Lanes of other tracks wait until setTrackId selects their track.
        if (lane.points.empty() || lane.laneId.trackId != currentTrackId)
            continue;
        const bool listed = std::any_of (vst3Lanes.begin(), vst3Lanes.end(),
                                         [&] (const Automation::LaneId& id) { return id.sameLaneAs (lane.laneId); });
        if (listed)
            continue;
        vst3Lanes.push_back (lane.laneId);
        // Folded rows take no height, so a reveal does not push the other lanes about.
        vst3LaneExpanded[getVST3LaneExpansionKey (lane.laneId)] = false;
        appended = true;
    }
    // Persisting marks the project dirty, so the timer's regular passes must not do it when
    // nothing was added.
    if (appended)
        persistUIStateChange();
}

void MidiCCLanePanel::persistUIStateChange()
{
    // The visible controller list is not copied, since getVisibleLanes already edits the
    // processor's own.
    auto& record = processor.getRecording().getLanePanelUIState (isAux);
    record.velocityVisible = velocityVisible;
    record.velocityExpanded = velocityExpanded;
    record.ccLaneExpanded = ccLaneExpanded;
    record.visibleLanes = vst3Lanes;
    record.laneExpanded = vst3LaneExpanded;
    LaneEditSteps (processor).markStateDirty();
}

void MidiCCLanePanel::loadUIStateFromProcessor()
{
    const auto& record = processor.getRecording().getLanePanelUIState (isAux);
    velocityVisible = record.velocityVisible;
    velocityExpanded = record.velocityExpanded;
    ccLaneExpanded = record.ccLaneExpanded;
    vst3Lanes = record.visibleLanes;
    // Older records keyed the fold state by list position; the key wins when both exist.
    vst3LaneExpanded.clear();
    for (std::size_t j = 0; j < vst3Lanes.size(); ++j)
    {
        // If row 2 has no entry under its key but the record has one under 2, that state moves to
        // the key; with neither, the row counts as unfolded.
        const int key = getVST3LaneExpansionKey (vst3Lanes[j]);
        if (auto it = record.laneExpanded.find (key); it != record.laneExpanded.end())
            vst3LaneExpanded[key] = it->second;
        else if (auto old = record.laneExpanded.find ((int) j); old != record.laneExpanded.end())
            vst3LaneExpanded[key] = old->second;
    }
    // Comes last because it needs the loaded rows to avoid duplicates, and because it may persist,
    // which overwrites the record read above.
    revealAutomationLanesWithDataForCurrentTrack();
}

void MidiCCLanePanel::timerCallback()
{
    const auto before = vst3Lanes.size();
    revealAutomationLanesWithDataForCurrentTrack();
    // The reveal only appends, so an equal size means an unchanged list.
    if (vst3Lanes.size() == before)
        return;
    if (onLayoutChanged)
        onLayoutChanged();
    repaint();
}

float MidiCCLanePanel::snapBeat (float beat) const
{
    // The signatures come from the published map, the grid values from the last setScrollAndZoom.
    const auto published = LaneTimeline (processor).getTimeSignatureMap().readPublished();
    return lanes::snapBeat (*published, gridSettings(), beat);
}

float MidiCCLanePanel::getSnapGridSizeAtBeat (float beat) const
{
    const auto published = LaneTimeline (processor).getTimeSignatureMap().readPublished();
    return lanes::snapGridSizeAtBeat (*published, gridSettings(), beat);
}
