#pragma once

// Stand-in for the track list beside the piano roll (the main one and the
// auxiliary roll's). Of its gestures it has a row's press and drag-out
// (TrackSidebarDragOut.cpp): its rows are the listed tracks in order, each
// as tall as the arranger's lane, under the "Multi Track" switch's header
// when it shows. Message thread.

#include "log/CallRecord.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <set>
#include <vector>

class ProcessorFacets;

class TrackSidebarComponent : public juce::Component
{
public:
    explicit TrackSidebarComponent (ProcessorFacets& p) : processor (p) { addChildComponent (multiTrackButton); }

    ProcessorFacets& processor;
    float rowScale = 1.0f; // sidebar width / 180, set on every layout
    int scrollOffset = 0, extraScrollPadding = 0;
    int selectedTrackId = 0;
    std::set<int> selectedTrackIds; // the multi-selection
    int selectionAnchorId = -1;
    bool trackFilterActive = false;
    std::set<int> trackFilter;
    bool selectionRefreshPending = false; // the selected row changed: redraw it on the next paint
    // The list's own "Multi Track" switch, shown while the aux roll is.
    juce::TextButton multiTrackButton { "Multi Track" };

    std::function<void (int offset)> onScrolled;
    std::function<void()> onResizeDragStart;
    std::function<void (float factor, int anchorY)> onResizeDrag;
    std::function<void (int trackId)> onTrackSelected;
    std::function<void (const std::set<int>&)> onTrackSelectionChanged;
    std::function<void (int trackId)> onInstrumentClicked;
    std::function<void()> onTrackLayoutChanged;
    std::function<void (int trackId)> onMoveSelectedNotesToTrack;
    std::function<void()> onTracksChanged;
    std::function<void (bool)> onMultiTrackEditChanged;
    // Instance mode lists the channels of running instances instead of tracks.
    bool instanceMode = false;
    ProcessorFacets* selectedInstance = nullptr;
    // The instance whose notes the main roll edits in instance mode (null: none).
    ProcessorFacets* activeProcessor = nullptr;
    std::function<void (ProcessorFacets*)> onActiveProcessorChanged;
    std::function<void (ProcessorFacets* instance, int channel)> onChannelSelected, onInstanceInstrumentClicked;
    std::function<void (ProcessorFacets* instance, const std::set<int>& channels)> onChannelSelectionChanged;

    // In instance mode: the channels shown (empty filter: all) and the pop-up that picks them.
    bool channelFilterActive = false;
    std::set<int> channelFilter;
    void hideChannelPopup() { calls.push_back ("hideChannelPopup"); }
    void updateButtons() { calls.push_back ("updateButtons"); }

    int contentHeight = 38 * 8; // what getTotalHeight answers
    int getTotalHeight() const { return contentHeight; }
    void clampScrollOffset() { calls.push_back ("clampScrollOffset"); }
    void layoutMeterStrips() { calls.push_back ("layoutMeterStrips"); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff24262c)); }

    // The auxiliary roll's list; its drags say "aux".
    bool isAuxSidebar = false;
    // A press on a track row and a drag of 7 pixels or more start the track's
    // drag (TrackDragDescription.h) in the parent drag container, once. A
    // left press released without that drag in the upper half of a row,
    // right of its colour bar, number and menu mark (where the instrument
    // name goes), asks for that track's instrument browser.
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    // The listed track whose row holds y (component pixels); -1 for none.
    int trackIdAtY (int y) const;
    int pressedTrack = -1;
    bool pressOnInstrumentName = false;

    CallRecord calls;
};
