// Auto-tune: the notes cut into chords by time and linked inside each chord
// with the ratios linkNoteToMaster chooses from their 12-TET pitches, lone
// notes hung on the chord before them; or the whole job handed to root-path
// tuning. The plan is pure (HarmonicLinkSteps); here it is carried out.
// Message thread.

#include "pianoroll/HarmonicLinkSteps.h"
#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/PianoRollUndo.h"

#include "harmony/LinkStore.h"
#include "harmony/RootPathTuner.h"
#include "processor/HarmonyTools.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"

namespace ls = pianoroll::linksteps;

void PianoRollComponent::autoTuneNotes (const std::set<int>& noteIds, int groupMode)
{
    if (noteIds.size() < 2)
        return;
    auto& p = *getEditProcessor();
    RollNotes notes (p);

    if (groupMode == 2)
    {
        // Takes its own undo step.
        const auto r = p.getHarmonyTools().optimizeRootPathTune (noteIds);
        logLine ("[AUTO-TUNE ROOT PATH] notes=" + juce::String (r.notesConsidered)
                 + " frames=" + juce::String (r.harmonicFrames) + " roots=" + juce::String (r.rootsChosen)
                 + " rootLinks=" + juce::String (r.rootLinksCreated) + " noteLinks=" + juce::String (r.noteLinksCreated));
        invalidateRelationshipCache();
        repaint();
        return;
    }

    const auto started = clock->steadyMicros();
    auto edit = PianoRollUndo (p).beginEdit ("Auto-tune");

    std::vector<ls::TuneNote> tuned;
    {
        const auto reads = notes.read();
        for (const int id : noteIds)
            if (const auto* n = reads.find (id))
                tuned.push_back ({ id, n->midiNote, ls::twelveTetHz (n->midiNote), n->startBeat,
                                   n->startBeat + n->lengthBeats });
    }
    const auto grouping = groupMode == 1 ? ls::ChordGrouping::sameStart : ls::ChordGrouping::overlapping;
    const auto plan = ls::planAutoTune (std::move (tuned), grouping, p.getProjectSession().isLinkModeChained(),
                                        [this] (float beat) { return getSnapGridSizeAtBeat (beat); });
    const auto settings = notes.getRatioSearchSettings();
    for (const auto& step : plan.links)
        linkNoteToMasterWith (settings, step.slaveId, step.masterId, step.slaveHz, step.masterHz);

    const size_t links = notes.read().links().links().size();
    const auto elapsedMs = (clock->steadyMicros() - started) / 1000;
    logLine ("[AUTO-TUNE PERF] total=" + juce::String (elapsedMs) + "ms" + " notes=" + juce::String ((int) selectedNoteIds.size())
             + " chords=" + juce::String (plan.chords) + " links=" + juce::String ((int) links));
    invalidateRelationshipCache();
    repaint();
}
