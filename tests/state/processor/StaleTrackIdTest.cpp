// Calls addressed by a track id that no track has (one of a removed track,
// one never handed out) are refused: they change no track, and answer
// with their refusal (null, false, -1 or an empty result).

#include "processor/ProcessorFacets.h"
#include "processor/ClipEditing.h"
#include "processor/ProcessorStateSession.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "processor/UndoSteps.h"

#include "support/HostStateText.h"
#include "support/RichProject.h"
#include "support/ScopedTempHome.h"
#include "model/AutomationLane.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

// The name is only for the failure message. A call without an answer to judge returns true, and
// the comparison of the host state before and after it then decides alone.
struct StaleCall
{
    const char* name;
    // True when the call answered with its refusal.
    std::function<bool (ProcessorFacets&, int staleId)> call;
};

std::vector<StaleCall> staleCalls()
{
    using P = ProcessorFacets;
    return {
        { "controller lanes written", [] (P& p, int id) {
             // Even a stale id yields a lane set that can be written to, so the refusal shows in
             // two ways: the set starts out empty, and the writes appear in no track.
             auto& automation = p.getRecording().getCCAutomation (id);
             // Held until the lambda returns, so it covers both the look at the lanes and the
             // writes.
             const juce::SpinLock::ScopedLockType held (automation.lock);
             // Read before the writes, since lanes 74 and 7 would make the set non-empty.
             const bool empty = automation.lanes.empty();
             automation.getOrCreateLane (74).setPoint (1.0f, 0.9f);
             automation.getOrCreateLane (7).setPoint (3.0f, 0.1f);
             return empty;
         } },
        { "controller lanes written twice", [] (P& p, int id) {
             // What an earlier call wrote reaches neither a track nor the next caller.
             p.getRecording().getCCAutomation (id).getOrCreateLane (11).setPoint (0.5f, 0.5f);
             // Fetches the set a second time: lane 11, written just above, must already be gone.
             return p.getRecording().getCCAutomation (id).lanes.empty();
         } },
        { "chain effect id of a graph sink", [] (P& p, int id) {
             // The session object lives only for this query; -1 means that no effect was found at
             // position 0 of the chain.
             ProcessorStateSession session (p);
             return session.chainEffectId (id, 0) == -1;
         } },
        { "effect chain", [] (P& p, int id) { return p.getTrackEffectChains().getEffectChain (id) == nullptr; } },
        { "track volume", [] (P& p, int id) {
             // The value is meant to stand out: if the call landed on a real track, its volume
             // should differ in the host state text.
             p.getTrackSettings().setTrackVolume (id, 0.05f);
             return true;
         } },
        { "track name", [] (P& p, int id) {
             p.getTrackSettings().setTrackName (id, "Stale");
             return true;
         } },
        { "synth type", [] (P& p, int id) {
             p.getTrackInstruments().setTrackSynthType (id, Sonvale::SynthType::VirtualAnalog);
             return true;
         } },
        { "virtual-analogue engine", [] (P& p, int id) { return p.getTrackInstruments().getOrCreateTrackVA (id) == nullptr; } },
        { "virtual-analogue setting", [] (P& p, int id) {
             p.getTrackInstruments().handleVAParamChange (id, "glide_time", 0.7f);
             return true;
         } },
        { "FM unison", [] (P& p, int id) {
             p.getTrackInstruments().setTrackDx7Unison (id, 8, 0.9, 0.9);
             return true;
         } },
        { "host parameter of the track", [] (P& p, int id) {
             // Takes the automation route to a track's parameter, where the id travels inside a
             // lane id and not as an argument of its own.
             Automation::LaneId lane;
             lane.type = 1;
             lane.trackId = id;
             p.getRecording().applyHostParam (lane, 0.05f, -1);
             return true;
         } },
        { "move a clip", [] (P& p, int id) { return ! p.getClipEditing().moveClip (id, 7, 30.0f, true); } },
        { "wrap free notes", [] (P& p, int id) { return ! p.getClipEditing().wrapTrackMidiInClip (id); } },
        { "delete free notes", [] (P& p, int id) { return ! p.getClipEditing().deleteTrackFreeformMidi (id); } },
        { "remove the track", [] (P& p, int id) {
             // An unknown id must remove nothing, neither the last track nor any other.
             p.getTrackSettings().removeTrack (id);
             return true;
         } },
    };
}
} // namespace

// Runs each call with each stale id on one shared project. That works because a refused call
// leaves no trace, so every call meets the same state.
TEST (StaleTrackId, CallsForATrackNoTrackHasAreRefused)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    const auto project = zibrotest::buildRichProject (p);
    // The last track goes: a lookup that clamps would reach the one before it.
    const int removed = project.trackIds.back();
    p.getTrackSettings().removeTrack (removed);
    // Read after the removal, so whatever that did to the undo history is not counted against the
    // refused calls.
    const auto undoDepth = p.getUndoSteps().undoDepth();
    // Three kinds of stale id: one that did belong to a track, one beyond those in use, and a
    // negative one.
    for (const int stale : { removed, 999, -7 })
        for (const auto& c : staleCalls())
        {
            // Taken anew before every call, so a change is reported under the call that made it.
            const auto before = zibrotest::hostStateText (p);
            EXPECT_TRUE (c.call (p, stale)) << c.name << " with id " << stale;
            const auto after = zibrotest::hostStateText (p);
            // Compares inside EXPECT_TRUE so that a failure prints only the first difference and
            // not both full state texts.
            EXPECT_TRUE (after == before) << c.name << " with id " << stale << " " << zibrotest::firstDifference (before, after);
        }
    EXPECT_EQ (p.getUndoSteps().undoDepth(), undoDepth) << "no refused call takes an undo step";
}
