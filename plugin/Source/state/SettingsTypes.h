#pragma once

// Plain values of the session settings, view state, automation and graph
// parts of the state document, as the serializer hands them to a session and
// takes them back. Defaults are the document's own.
//
// Any thread; plain values.

#include "model/AutomationLane.h"
#include "model/IntervalSets.h"
#include "model/MidiCCAutomation.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace zibro::state
{
struct EditorSettings
{
    int width = 1000;
    int height = 650;
    float uiScale = 1.0f;
    bool browserPanelOpen = false;
    int browserPanelWidth = 280;
    float gridSwingAmount = 0.0f;
    bool gridSwingEnabled = true;
    int gridSwingDivision = 4;
    juce::String sampleBrowserDefaultPath, videoBrowserDefaultPath;
};

struct LoopSectionSettings
{
    bool enabled = false;
    double startBeat = 0.0;
    double endBeat = 0.0;
};

// Controller numbers assigned to tempo and to the harmonic count; -1 for none.
struct MidiCCAssignments
{
    int bpmCC = -1;
    int harmonicsCC = -1;
};

// The chord menu's and chord panels' display choices.
struct ContextMenuSettings
{
    bool intervals = true;
    bool chordsFromRoot = true;
    bool chordsStacked = true;
    bool harmonicSeries = true;
    bool consecutive = true;
    bool linkModeChained = false;
    int autoTuneGroupMode = 0;
    bool autoRootMasters = false;
    bool circleStacked = false;
    bool circleShowMiddleRing = true;
    bool circleShowInnerRing = true;
    bool chordPanelStacked = false;
    bool chordPanelCommonOnly = true;
};

struct AuxPianoRollSettings
{
    bool collapsed = false;
    float splitRatio = 0.5f;
    std::set<int> trackPositions; // positions in the track list
};

// The colour theme; a restore whose theme file is missing asks for the
// default theme instead (resetToDefault).
struct ThemeChoice
{
    juce::String name { "Default" };
    float hueBase = 252.0f;
    float hueAccent = 252.0f;
    float saturation = 1.0f;
    float brightness = 1.0f;
    float contrast = 1.0f;
    juce::String path;
    bool resetToDefault = false;
};

struct BridgePorts
{
    bool connected = false; // written only
    int receivePort = 8000;
    int sendPort = 8001;
};

// One automation lane panel's view state.
struct LanePanelState
{
    bool velocityVisible = true;
    bool velocityExpanded = true;
    std::map<int, bool> ccLaneExpanded;           // controller number -> expanded
    std::vector<Automation::LaneId> visibleLanes; // in panel order
    std::map<int, bool> laneExpanded;             // expansion key (or, in older states, list position) -> expanded
};

// The instrument, tuning, output, metronome and master settings as a session
// hands them to the writer. Parameter-tree values come as the parameters hold
// them; useMPE is derived from the track modes when the document is written.
struct InternalSynthSettings
{
    bool enabled = false;
    bool muteMidi = false;
    int pitchBendRange = 48;
    bool showOnlyActiveChannels = false;
    bool useIntervalSnapping = true;
    int ratioSourceMode = 1;
    float lowestTenneyMinSpacingCents = 0.0f;
    int harmonicWindowStart = 1;
    int harmonicWindowDirection = 0;
    bool harmonicWindowUtonal = false;
    bool useAutoSubIntervals = true;
    bool naturalIntervalsOnly = false;
    bool useCustomSubIntervals = false;
    juce::String defaultSoundfont;
    int effectTier = 0; // 0 basic, 1 recommended, 2 all, 3 hosted only
    float masterVolume = 0.8f;
    bool metronomeEnabled = false;
    float metronomeVolume = 0.6f;
    int metronomeCountIn = 0;
    // For the useMPE derivation.
    bool loadedByZodaHost = false;
    int globalTuningOutputMode = 0;
};

// What a restore applies, in the element's attribute order; an empty optional
// is left alone (absent, or overruled by another attribute or element).
struct InternalSynthRestore
{
    bool enabled = false;
    bool muteMidi = false;
    std::optional<bool> useMPE;
    int pitchBendRange = 48;
    bool showOnlyActiveChannels = false;
    std::optional<bool> useIntervalSnapping;
    std::optional<int> ratioSourceMode;
    float lowestTenneyMinSpacingCents = 0.0f;
    int harmonicWindowStart = 1;
    std::optional<int> harmonicWindowDirection;
    std::optional<bool> harmonicWindowUtonal;
    bool useAutoSubIntervals = true;
    bool naturalIntervalsOnly = false;
    bool useCustomSubIntervals = false;
    std::optional<juce::String> defaultSoundfont;
    int effectTier = 0;
    std::optional<float> masterVolume;
    std::optional<bool> metronomeEnabled;
    std::optional<float> metronomeVolume;
    std::optional<int> metronomeCountIn;
};

// Settings a session keeps for the document where no other part of it owns
// them yet (window geometry, browser paths, controller assignments, menu
// choices, controller lanes of the tracks by id).
struct HeldSettings
{
    EditorSettings editor;
    MidiCCAssignments midiCC;
    ContextMenuSettings contextMenu;
    float auxSplitRatio = 0.5f;
    bool showOnlyActiveChannels = false;
    int effectTier = 0;
    juce::String defaultSoundfont;
    // A restored theme waiting for the state lock to be released.
    std::optional<ThemeChoice> pendingTheme;
};
} // namespace zibro::state
