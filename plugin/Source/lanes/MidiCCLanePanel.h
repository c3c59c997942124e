#pragma once

// The controller and automation lanes under a piano roll (the main one or,
// with forAuxRoll, the auxiliary one): the velocity lane, the track's MIDI
// controller lanes and its automation lanes, top to bottom, each 80 px high
// beside a 60 px header column; folded lanes take no height. The lane lists
// and fold states live in the processor (the visible controller list per
// track, the view state record "main" or "aux"), so a rebuilt panel shows
// what the last one did and the project saves it.
//
// Message thread. A track's controller lanes are shared with the audio
// thread and touched only under that track's spin lock, for as short as a
// copy or a swap: painting copies the visible points out, strokes build the
// new list on a copy and swap it in.

#include "lanes/LaneCurves.h"
#include "model/AutomationLane.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

class ProcessorFacets;
namespace MidiCC
{
struct TrackCCAutomation;
}

class MidiCCLanePanel : public juce::Component, public juce::Timer
{
public:
    static constexpr int headerWidth = 60;
    static constexpr int laneHeight = 80;
    // Lane codes: the velocity lane, none, and the base of automation rows (1000 + position).
    static constexpr int velocityLane = -1, noLane = -2, automationLaneBase = 1000;

    struct LaneHit
    {
        int code = noLane;
        int laneTop = 0;
        int laneHeight = 0;
        Automation::LaneId laneId;
        bool isAutomationLane = false;
    };

    // The small box that follows the pointer while a point is dragged; clicks pass through.
    class PointTooltip : public juce::Component
    {
    public:
        PointTooltip() { setInterceptsMouseClicks (false, false); }
        // Sized to the text (at least 36 x 20); nothing when it is unchanged.
        void setText (const juce::String& newText);
        const juce::String& getText() const noexcept { return text; }
        void paint (juce::Graphics&) override;

    private:
        juce::String text;
    };

    MidiCCLanePanel (ProcessorFacets& p, bool forAuxRoll);
    ~MidiCCLanePanel() override;

    ProcessorFacets& processor;
    const bool isAux;
    // The track whose lanes show; -1 is the track-less context of the tempo lane.
    int currentTrackId = 0;
    const std::set<int>* selectedNotesSource = nullptr;
    bool loopShown = false;
    float loopStart = 0.0f, loopEnd = 0.0f;
    // When 0 or more, what getDesiredHeight answers instead of the lanes' height.
    int desiredHeight = -1;

    std::function<void (const std::set<int>&)> onNoteSelectionChanged;
    // Lanes were added, removed, folded or unfolded: the desired height may differ.
    std::function<void()> onLayoutChanged, onAutomationClipsChanged;
    std::function<void (bool, float, float)> onTimeSelectionChanged;
    std::function<void (const juce::String&)> onHoverHint;

    // --- frame ---
    void setTrackId (int trackId);
    void setScrollAndZoom (int scrollX, float pixelsPerBeat, int timeSigNumerator, int timeSigDenominator,
                           int snapDivision, float gridSwingAmount, bool gridSwingEnabled, int gridSwingDivision);
    void setTimeSelection (bool has, float start, float end);

    int getDesiredHeight() const;
    int getExpandedLanesHeight() const;
    int getVelocityLaneHeight() const;
    // The quick-add chip row under the lanes; none yet.
    int getAddButtonHeight() const { return 0; }

    // The current track's visible controller lanes, in order (the processor's list).
    std::vector<int>& getVisibleLanes() const;
    bool isLaneExpanded (int cc) const;
    bool isVST3LaneForCurrentTrack (int position) const;
    static int getVST3LaneExpansionKey (const Automation::LaneId& lane);

    void addLane (int cc);
    void removeLane (int cc);
    // The header's close mark: a lane holding user data folds, an empty one goes.
    void closeOrCollapseLane (int cc);
    void showLaneContextMenu (int cc);
    // The menu's "Clear All Points": only the anchor stays, at the controller's default.
    void clearAllPoints (int cc);

    LaneHit findLaneAtY (int y) const;
    LaneHit findLaneForCC (int code) const;

    // Lanes of the current track that gained points elsewhere join the list, folded.
    void revealAutomationLanesWithDataForCurrentTrack();
    void persistUIStateChange();
    void loadUIStateFromProcessor();
    void timerCallback() override;

    // Until automation clips can be selected, tests say whether one would take the transform.
    std::function<bool (int)> automationClipTransformFixture;
    bool applySelectedAutomationClipTransformById (int id)
    {
        calls.push_back ("applySelectedAutomationClipTransformById");
        return automationClipTransformFixture ? automationClipTransformFixture (id) : false;
    }

    // --- view mirror, written by setScrollAndZoom and setTimeSelection ---
    int scrollX = 0;
    float pixelsPerBeat = 54.0f;
    int timeSigNumerator = 4, timeSigDenominator = 4;
    int snapDivision = 0; // 0: adaptive
    float gridSwingAmount = 0.0f;
    bool gridSwingEnabled = true;
    int gridSwingDivision = 4;
    bool hasTimeSelection = false;
    float timeSelectionStart = 0.0f, timeSelectionEnd = 0.0f;

    // --- lane state (panel-wide; copied into the processor's record on change) ---
    std::map<int, bool> ccLaneExpanded;           // controller -> unfolded (absent: unfolded)
    std::vector<Automation::LaneId> vst3Lanes;    // automation lanes, all tracks
    std::map<int, bool> vst3LaneExpanded;         // expansion key -> unfolded (absent: unfolded)
    bool velocityVisible = true, velocityExpanded = true;
    int velocityLaneMode = 0; // 0 velocity, 1 pan, 2 expression

    // --- painting ---
    void paint (juce::Graphics&) override;
    void paintLaneBackground (juce::Graphics&, juce::Rectangle<int> lane, int cc, bool expanded);
    void paintLaneHeader (juce::Graphics&, juce::Rectangle<int> lane, int cc, bool expanded);
    void paintLaneGrid (juce::Graphics&, juce::Rectangle<int> body);
    void paintAddButton (juce::Graphics&, juce::Rectangle<int> row);
    void paintLaneCurve (juce::Graphics&, juce::Rectangle<int> body, int cc);
    static juce::Colour getCCColor (int cc);
    static juce::Colour getVST3LaneColor (int position);
    static juce::Rectangle<int> getCloseButtonRect (int laneTop) { return { 46, laneTop + 3, 11, 11 }; }
    // The header label: the controller's common name, else "CC" and its number.
    static juce::String getLaneLabel (int cc);

    // --- drawing ---
    int activeCCLane = -1; // the controller of the running stroke or sweep
    juce::Point<int> lastMousePosition { -1, -1 }; // (-1, -1) before a gesture's first step
    // One step of a freehand stroke / eraser sweep on the active lane; the
    // caller stores the position in lastMousePosition after each.
    void handleDraw (juce::Point<int> position, int laneTop, int laneHeight);
    void handleErase (juce::Point<int> position);
    // The end of a stroke: the active lane is simplified (tolerance 0.04).
    void finishStroke();
    float snapBeat (float beat) const;
    float getSnapGridSizeAtBeat (float beat) const;
    float beatAtX (int x) const noexcept { return ((float) x - (float) headerWidth + (float) scrollX) / pixelsPerBeat; }
    static float valueAtY (int y, int laneTop, int laneHeight) noexcept
    {
        return juce::jlimit (0.0f, 1.0f, 1.0f - (float) (y - laneTop) / (float) juce::jmax (1, laneHeight));
    }

    PointTooltip pointTooltip;
    std::vector<juce::String> calls;

private:
    MidiCC::TrackCCAutomation& ccAutomation() const;
    lanes::GridSettings gridSettings() const;
    template <typename Visit>
    void walkLanes (Visit&& visit) const; // visit (code, top, position) per laid-out lane; false stops

    void paintDenseCurve (juce::Graphics&, juce::Colour, float height, int firstColumn, int columns);
    void paintDenseDots (juce::Graphics&, juce::Colour, int firstColumn, int columns);

    // Reused so painting and strokes allocate nothing once warm.
    std::vector<lanes::CCPoint> strokeCopy, strokeScratch, paintPoints;
    lanes::CurveGeometry curve;
    std::vector<lanes::GridLine> gridLines;
    std::vector<float> columnLo, columnHi;
    lanes::Markers paintMarkers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiCCLanePanel)
};

// The lane walk every layout query, hit test and the painting share.
template <typename Visit>
void MidiCCLanePanel::walkLanes (Visit&& visit) const
{
    int y = 0;
    if (velocityVisible && velocityExpanded)
    {
        if (! visit (velocityLane, y, -1))
            return;
        y += laneHeight;
    }
    for (int cc : getVisibleLanes())
    {
        if (! isLaneExpanded (cc))
            continue;
        if (! visit (cc, y, -1))
            return;
        y += laneHeight;
    }
    for (int i = 0; i < (int) vst3Lanes.size(); ++i)
    {
        if (! isVST3LaneForCurrentTrack (i))
            continue;
        const auto it = vst3LaneExpanded.find (getVST3LaneExpansionKey (vst3Lanes[(std::size_t) i]));
        if (it != vst3LaneExpanded.end() && ! it->second)
            continue;
        if (! visit (automationLaneBase + i, y, i))
            return;
        y += laneHeight;
    }
}
