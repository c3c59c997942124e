// The session's timeline maps, automation lanes and clips, controller lanes,
// lane panels, session graph and effect ids as the state document reads and
// replaces them (under the state lock, see ProcessorStateSession.h).
// Written against the areas, so this file needs no plug-in processor.

#include "processor/ProcessorStateSession.h"

#include "processor/ProcessorFacets.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/SessionGraphs.h"
#include "graph/engine/SessionGraph.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"

#include "effects/EffectChain.h"
#include "graph/GraphDoc.h"
#include "model/MidiCCAutomation.h"
#include "model/Track.h"

#include <algorithm>
#include <iterator>

using namespace zibro::state;

// Gives the state document direct access to the session's timeline data: most accessors return
// pointers to the live objects, so what a restore writes through them is in place at once. A full
// restore first empties the lanes, clips, panels and session graph here, so that anything the
// document does not mention ends up empty instead of left over. Controller lanes are reached by
// position in the track list, effect ids by track id. The session graph has a separate recompile
// step because writing to its document does not compile it.
void ProcessorStateSession::clearForFullRestore()
{
    // The automation lanes (the tempo lane among them, which the tempo
    // step rebuilds), the master automation clips and both lane panels.
    areas.getRecording().getAutomationStore().lanes.clear();
    areas.getTransport().getMasterAutomationClips().clear();
    // Assigning an empty value puts both panels, the main one and the aux one, back to their
    // defaults.
    areas.getRecording().getLanePanelUIState (false) = {};
    areas.getRecording().getLanePanelUIState (true) = {};
    clearSettingsForFullRestore();
}

TempoMap* ProcessorStateSession::tempoMap() { return &areas.getTransport().getTempoMapForEdit(); }
TimeSignatureMap* ProcessorStateSession::timeSignatureMap() { return &areas.getTransport().getTimeSignatureMapForEdit(); }

void ProcessorStateSession::timeSignatureRestored (int numerator, int denominator, double barOriginBeat)
{
    // The numbers are stored as given and only the metronome's copy is bounded, so 0/64 reaches
    // the metronome as 1/32.
    areas.getTransport().storeSignatureNumbers (numerator, denominator);
    areas.getTransport().updateMetronomeSignature (std::max (1, numerator), juce::jlimit (1, 32, denominator), barOriginBeat);
}

int ProcessorStateSession::currentNumerator() { return areas.getTransport().getBeatsPerBar(); }
int ProcessorStateSession::currentDenominator() { return areas.getTransport().getBeatDenominator(); }

Automation::AutomationStore* ProcessorStateSession::automationLanes() { return &areas.getRecording().getAutomationStore(); }
std::vector<Sonvale::AutomationClip>* ProcessorStateSession::masterAutomationClips() { return &areas.getTransport().getMasterAutomationClips(); }

Sonvale::grid::GraphDoc* ProcessorStateSession::sessionGraph() { return &areas.getSessionGraphs().getSessionGraph().doc; }
void ProcessorStateSession::restoreSessionGraph (const juce::XmlElement& graph) { areas.getSessionGraphs().getSessionGraph().fromXml (graph); }
void ProcessorStateSession::recompileSessionGraph() { areas.getSessionGraphs().getSessionGraph().recompile(); }

void ProcessorStateSession::withTrackCCAutomation (
    std::size_t position, const std::function<void (MidiCC::TrackCCAutomation&, std::vector<int>&)>& use)
{
    // For a position beyond the track list the callback is not run at all, so a caller must not
    // count on it having filled anything.
    if (position >= trackRecords.size())
        return;
    // Both per-track arrays may be shorter than the track list. They are only ever grown here,
    // which makes the indexing below valid for any accepted position.
    if (areas.getTrackSettings().visibleCCLanes.size() < trackRecords.size())
        areas.getTrackSettings().visibleCCLanes.resize (trackRecords.size());
    if (areas.getTrackSettings().trackCCLanes.size() < trackRecords.size())
        areas.getRecording().resizeTrackCCLanes (trackRecords.size());
    auto& lanes = *areas.getTrackSettings().trackCCLanes[position];
    // The lock is held for the whole callback. juce::SpinLock is not re-entrant, so the callback
    // must not take this lock again, and it should be short because a waiter spins.
    const juce::SpinLock::ScopedLockType held (lanes.lock);
    use (lanes, areas.getTrackSettings().visibleCCLanes[position]);
}

bool ProcessorStateSession::lanePanel (bool aux, LanePanelState& out)
{
    const auto& s = areas.getRecording().getLanePanelUIState (aux);
    // The values are matched to the fields by position, so reordering the flags in LanePanelState
    // would swap them without a compile error.
    out = { s.velocityVisible, s.velocityExpanded, s.ccLaneExpanded, s.visibleLanes, s.laneExpanded };
    return true;
}

void ProcessorStateSession::applyLanePanel (bool aux, const LanePanelState& s)
{
    auto& target = areas.getRecording().getLanePanelUIState (aux);
    target.velocityVisible = s.velocityVisible;
    target.velocityExpanded = s.velocityExpanded;
    target.ccLaneExpanded = s.ccLaneExpanded;
    target.visibleLanes = s.visibleLanes;
    target.laneExpanded = s.laneExpanded;
}

int ProcessorStateSession::chainEffectId (int trackId, int index)
{
    // Ids -1 and -3 select the two bus chains; any other id has to be found in the track list.
    const AirwindowsEffectChain* chain = nullptr;
    if (trackId == -1)
        chain = &areas.getTrackEffectChains().busChainA;
    else if (trackId == -3)
        chain = &areas.getTrackEffectChains().busChainB;
    else if (! trackRecords.empty())
    {
        // A track id the list no longer has names no chain, never another track's.
        const auto it = std::find_if (trackRecords.begin(), trackRecords.end(), [trackId] (const auto& t) { return t.id == trackId; });
        // Chains lie parallel to the track records, so the position selects the chain, not the id.
        // It is checked against the chain array too, which may be shorter than the list.
        const auto position = (std::size_t) std::distance (trackRecords.begin(), it);
        if (it != trackRecords.end() && position < areas.getTrackEffectChains().trackChains.size())
            chain = &areas.getTrackEffectChains().trackChains[position];
    }
    if (chain == nullptr || index < 0 || index >= (int) chain->effects.size())
        return -1;
    return chain->effects[(std::size_t) index].stableId;
}

void ProcessorStateSession::clearSettingsForFullRestore()
{
    // Only the contents go; the outer arrays keep their length, so they still match the track
    // positions.
    for (auto& visible : areas.getTrackSettings().visibleCCLanes)
        visible.clear();
    for (auto& lanes : areas.getTrackSettings().trackCCLanes)
    {
        // Each track has its own lock, held just while that track's lanes are cleared.
        const juce::SpinLock::ScopedLockType held (lanes->lock);
        lanes->lanes.clear();
    }
    // The session graph becomes empty; its element refills it.
    areas.getSessionGraphs().getSessionGraph().doc = {};
    // Without this the graph compiled from the previous document would stay in use.
    areas.getSessionGraphs().getSessionGraph().recompile();
}
