#pragma once

// Render-time evaluation of automation: what value a controller or an
// automatable target has at a beat, decided between the lane itself, the
// track's automation clips and the controller events inside its MIDI clips;
// and the appliers that push those values into track level and pan, the synth
// envelope and the effects of a track's insert chain.
//
// Every evaluator answers -1 when no source holds a value; callers then keep
// their default. The pure forms take the track list directly so they can be
// checked without a processor.
//
// Threads: the audio thread, once per block and track, inside the instrument
// render, on the block's copy of the project; no allocation (a clip's points are evaluated through a per-thread
// scratch lane that only grows), no lock but the chains' own spin locks.

#include "model/AutomationLane.h"
#include "model/MidiCCAutomation.h"
#include "model/Track.h"
#include "model/TrackListView.h"

#include <array>
#include <vector>

class AirwindowsEffectChain;
namespace juce
{
class AudioPluginInstance;
}
namespace Playback
{
class RenderContext;
}

namespace AutomationEval
{
// Lane types the render reads.
enum LaneType : int32_t
{
    trackVolume = 0,
    trackPan = 1,
    pluginParameter = 6,
    synthParameter = 7,
    builtInEffectParameter = 8,
    graphNodePort = 10,
};

// ---- pure forms (any thread on its own data) ----

// Controller value 0..1 or -1: the lane, then the track's automation clips,
// then its MIDI clips' controller events, a later source overriding.
float ccValueAtBeat (Sonvale::TrackListView tracks, const MidiCC::Lane* lane, int trackId, int cc,
                     float beat) noexcept;

// Lane value 0..1 or -1: the lane, then the automation clips of the lane's
// track (or the track-less clips for track id -1).
float laneValueAtBeat (Sonvale::TrackListView tracks, const std::vector<Sonvale::AutomationClip>& tracklessClips,
                       const Automation::AutomationLane* lane, const Automation::LaneId& id, float beat) noexcept;

// First lane of the store with that identity (type, sub-parameter, track,
// effect index; graph node and port for graph lanes, note for per-note lanes).
const Automation::AutomationLane* findLane (const Automation::AutomationStore& store, const Automation::LaneId& id) noexcept;
const MidiCC::Lane* findCCLane (const MidiCC::TrackCCAutomation& automation, int cc) noexcept;

// The envelope an automated attack/decay/sustain/release value stands for.
float attackOrDecaySeconds (float value) noexcept;   // 5000^v x 0.001
float releaseSeconds (float value) noexcept;         // 100^v x 0.05

// ---- processor forms (audio thread) ----

// The public entry of the lane evaluator (the video side reads automation through it).
float effectiveLaneValueAtBeat (const Playback::RenderContext& processor, const Automation::AutomationLane* lane,
                                const Automation::LaneId& id, float beat) noexcept;

float getEffectiveCCValueAtBeat (const Playback::RenderContext& processor, const MidiCC::Lane* lane, int trackId, int cc,
                                 float beat) noexcept;
float getEffectiveAutomationLaneValueAtBeat (const Playback::RenderContext& processor, const Automation::AutomationLane* lane,
                                             const Automation::LaneId& id, float beat) noexcept;

float getAutomatedTrackVolume (int trackId, float beat, float defaultVolume, const Automation::AutomationStore& store,
                               const Playback::RenderContext& processor) noexcept;
float getAutomatedTrackPan (int trackId, float beat, float defaultPan, const Automation::AutomationStore& store,
                            const Playback::RenderContext& processor) noexcept;

// Attack, decay, sustain, release after automation; `automated` tells
// whether any of them is. The block keeps the result in its own state (the
// stored track record is the user's setting and is never written here).
std::array<float, 4> applySynthParamAutomation (const Playback::RenderContext& processor, int trackId, float beat,
                                                const Automation::AutomationStore& store, bool& automated) noexcept;

void applyAirwindowsParamAutomation (AirwindowsEffectChain& chain, int trackId, float beat,
                                     const Automation::AutomationStore& store, const Playback::RenderContext& processor) noexcept;
void applyVST3EffectChainAutomation (AirwindowsEffectChain& chain, int trackId, float beat,
                                     const Automation::AutomationStore& store, const Playback::RenderContext& processor) noexcept;
// A hosted plug-in's parameter at that index set to value (notifying its
// host side as automation playback); an index outside its list does nothing.
void setHostedPluginParameter (juce::AudioPluginInstance& instance, int param, float value) noexcept;
// The plug-in parameter lanes of the track's hosted instrument (effect index
// -1) that hold points, each within the instance's parameter list, onto its
// parameters.
void applyHostedInstrumentAutomation (juce::AudioPluginInstance& instance, int trackId, float beat,
                                      const Automation::AutomationStore& store,
                                      const Playback::RenderContext& processor) noexcept;
void applyGridAudioParamModulation (AirwindowsEffectChain& chain, int trackId, Playback::RenderContext& processor) noexcept;
} // namespace AutomationEval
