/*
 * Sets up a standalone processor and a lane panel with fixed zoom, lanes and size, so that tests
 * can name positions by beat and value. Mouse events are built by hand and passed straight to the
 * panel's handlers, without a window. A press stores its position and later events carry it as
 * their origin, so a drag or release has to follow a press. After a gesture, the tests read the
 * store, the undo depth and the panel's own drag state.
 */
#pragma once

// What the lane gesture tests share.

#include "AutomationClipTestRig.h"

#include "model/Note.h"
#include "processor/NotesAndLinks.h"
#include "support/MessagePump.h"
#include "support/NoteBuilders.h"

#include <cmath>

using lanestest::ClipRig;
using MK = juce::ModifierKeys;

namespace lanegesturetest
{
const MK left (MK::leftButtonModifier), right (MK::rightButtonModifier);
inline MK leftWith (int flags) { return MK (MK::leftButtonModifier | flags); }

// Controller lane 1 at the top (y 0..79), the first track's volume row under it (80..159); 40 px per beat.
struct GestureRig : ClipRig
{
    Automation::LaneId volume = lanestest::laneId (0, t0);
    std::vector<std::tuple<bool, float, float>> selections;

    GestureRig()
    {
        // A standalone program: dirty marks show as the project's modified mark.
        LanesRig::panel.reset();
        // The earlier panel is gone by now, so it does not outlive the processor it was made for.
        // The new panel is made once the tracks exist.
        p = createProcessor (ProcessorFlavour::standaloneProgram());
        p->getTrackSettings().initializeTracks (2);
        remake();
        // Read again from the new processor, since the values set by the initialisers came from
        // the one just replaced.
        t0 = trackId (0);
        volume = lanestest::laneId (0, t0);
        panel().currentTrackId = t0;
        panel().setScrollAndZoom (0, 40.0f, 4, 4, 0, 0.0f, true, 4);
        panel().velocityVisible = false;
        panel().addLane (1);
        panel().addVST3Lane (volume);
        // Comes after the lanes are added, because the desired height depends on them.
        panel().setSize (1000, panel().getDesiredHeight());
        panel().onTimeSelectionChanged = [this] (bool on, float s, float e) { selections.emplace_back (on, s, e); };
    }

    // The body starts at x 60, so beat 2.5 is at 60 + 100 = 160. The 40 here has to match the zoom
    // set in the constructor, with no scroll.
    static int x (float beat) { return 60 + (int) std::lround (beat * 40.0f); }
    static int ccY (float value) { return (int) std::lround ((1.0f - value) * 80.0f); }
    // The value runs downwards from 1 at the top: 0.25 gives 80 + 60 = y 140.
    static int rowY (float value) { return 80 + (int) std::lround ((1.0f - value) * 80.0f); }

    // Events as the component gets them.
    juce::Point<float> pressedAt;
    // The last argument tells the panel whether the mouse moved since the press; it is true as
    // soon as the position differs from the stored one.
    juce::MouseEvent event (juce::Point<int> at, MK mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods, 0.0f, 0.0f,
                                 0.0f, 0.0f, 0.0f, &panel(), &panel(), now, pressedAt, now, 1,
                                 at.toFloat() != pressedAt);
    }
    void down (juce::Point<int> at, MK mods = left)
    {
        pressedAt = at.toFloat();
        panel().mouseDown (event (at, mods));
    }
    void drag (juce::Point<int> at, MK mods = left) { panel().mouseDrag (event (at, mods)); }
    // The buttons are removed for the release, while Ctrl or Alt stay in the modifiers.
    void up (juce::Point<int> at, MK mods = left) { panel().mouseUp (event (at, mods.withoutMouseButtons())); }
    void hover (juce::Point<int> at) { panel().mouseMove (event (at, {})); }
    void exit() { panel().mouseExit (event ({ 0, 0 }, {})); }

    void gesture (juce::Point<int> from, juce::Point<int> to, MK mods = left)
    {
        down (from, mods);
        drag (to, mods);
        up (to, mods);
    }
    // Still sends a drag event between press and release, but one of zero distance.
    void click (juce::Point<int> at, MK mods = left) { gesture (at, at, mods); }

    std::vector<Automation::AutomationPoint>& rowPoints() { return storeLane (volume).points; }
    std::size_t undoSteps() { return lanestest::undoDepth (*p); }
    // True when no drag flag, active lane, dragged id or snapshot is left over. -1 stands for none
    // in the ids, lanes and mouse position. A new kind of drag state has to be added here for the
    // tests to notice it.
    bool idle()
    {
        auto& q = panel();
        return ! q.ccDrawing && ! q.ccErasing && ! q.ccPointDragging && ! q.automationPointDragging
               && ! q.selectingTime && ! q.clipDrawActive && q.clipDragMode == 0 && q.clipDragClipId == -1
               && q.activeCCLane == -1 && q.activeAutomationLane == -1 && q.velocityDragNoteId == -1
               && q.lastMousePosition == juce::Point<int> (-1, -1) && q.clipDragSnapshots.empty();
    }
};
} // namespace lanegesturetest
