/*
 * Turns the JSON parameters of a request into option structs for two retuning passes, and their
 * result structs back into JSON objects. The field names serve as the JSON keys: a macro turns
 * each name into text, so renaming a struct field also renames the key that clients send or
 * receive. Options start from their built-in defaults and are overwritten key by key, and results
 * are written in the order of the macro lines. Apart from that, one function runs a callback while
 * the message thread is held, for code that must not race the user interface.
 */
#include "commands/TuningOptimiserJson.h"

#include "commands/CommandParams.h"

#include <juce_events/juce_events.h>

namespace zibro::commands
{
namespace
{
// The type of the field picks the overload. The field's present value is passed as the fallback,
// so a request without the key leaves the field as it was.
void read (const juce::var& p, const char* key, bool& field) { field = getBool (p, key, field); }
void read (const juce::var& p, const char* key, int& field) { field = getInt (p, key, field); }
void read (const juce::var& p, const char* key, float& field) { field = getFloat (p, key, field); }
// The reader's float, widened; an absent key widens the float default too.
void read (const juce::var& p, const char* key, double& field) { field = (double) getFloat (p, key, (float) field); }

// The var takes a counted reference to the new object, which is freed when the last var holding it
// goes.
juce::var objectOf (juce::DynamicObject* object) { return juce::var (object); }
} // namespace

// These two flags are read apart from the rest because their defaults come from the caller, not
// from the struct.
RootPathTuneOptions getRootPathTuneOptions (const juce::var& params, bool applyDefault, bool includeAnalysisDefault)
{
    // Default construction supplies the fallback for every key read below.
    RootPathTuneOptions o;
    o.apply = getBool (params, "apply", applyDefault);
    o.includeAnalysis = getBool (params, "includeAnalysis", includeAnalysisDefault);
// ZIBRO_READ (onsetThreshold) becomes read (params, "onsetThreshold", o.onsetThreshold); with its
// own semicolon. It needs locals called params and o, and stays defined for the next function.
#define ZIBRO_READ(name) read (params, #name, o.name);
    // The order of these lines does not matter, as each touches its own field. An option without a
    // line here keeps its default whatever the request says.
    ZIBRO_READ (includeNeighborRootCandidates)
    ZIBRO_READ (onsetThreshold)
    ZIBRO_READ (analysisQuantizeGridBeats)
    ZIBRO_READ (contextRadius)
    ZIBRO_READ (neighborCandidateRadius)
    ZIBRO_READ (transitionWeight)
    ZIBRO_READ (rootChangePenalty)
    ZIBRO_READ (shortFrameRootPenalty)
    ZIBRO_READ (shortFrameBeatThreshold)
    ZIBRO_READ (virtualRootStartPenalty)
    ZIBRO_READ (shortFrameVirtualRootStartPenalty)
    ZIBRO_READ (weakBeatVirtualRootStartPenalty)
    ZIBRO_READ (weakBeatRootChangeEpsilonBeats)
    ZIBRO_READ (rootEvidenceLookbackBeats)
    ZIBRO_READ (rootEvidenceLookaheadBeats)
    ZIBRO_READ (rootEvidenceNeighborWeight)
    ZIBRO_READ (enableBoundaryMergeRefinement)
    ZIBRO_READ (minimumBoundaryGain)
    ZIBRO_READ (boundaryMergeDriftWeight)
    ZIBRO_READ (maxBoundaryMergeDriftCents)
    ZIBRO_READ (maxBoundaryMergeSpanBeats)
    ZIBRO_READ (maxBoundaryMergeOwnedNotes)
    ZIBRO_READ (enableHarmonicZoneSpanSearch)
    ZIBRO_READ (maxHarmonicZoneSpanFrames)
    ZIBRO_READ (maxHarmonicZoneSpanBeats)
    ZIBRO_READ (maxHarmonicZoneBoundaryDriftCents)
    ZIBRO_READ (matchComplexityWeight)
    ZIBRO_READ (chordTemplateFitWeight)
    ZIBRO_READ (boundaryOnsetWeight)
    ZIBRO_READ (boundaryTransitionEaseWeight)
    ZIBRO_READ (sameRootBoundarySoftPenalty)
    ZIBRO_READ (sameRootBoundaryStrongPenalty)
    ZIBRO_READ (sameRootBoundaryStrongThreshold)
    ZIBRO_READ (contextFirstNeighborWeight)
    ZIBRO_READ (contextSecondNeighborWeight)
    ZIBRO_READ (internalIntervalMeanWeight)
    ZIBRO_READ (internalIntervalMaxWeight)
    ZIBRO_READ (internalIntervalOutlierThresholdCents)
    ZIBRO_READ (internalIntervalOutlierWeight)
    ZIBRO_READ (samePitchUnisonWeight)
    ZIBRO_READ (samePitchUnisonOutlierThresholdCents)
    ZIBRO_READ (samePitchUnisonOutlierWeight)
    ZIBRO_READ (frameDurationWeightReferenceBeats)
    ZIBRO_READ (frameDurationWeightPower)
    ZIBRO_READ (frameDecisionWeightFloor)
    ZIBRO_READ (frameDecisionWeightCeiling)
    ZIBRO_READ (frameVelocityWeight)
    ZIBRO_READ (linkRootChain)
    ZIBRO_READ (maxChainStatesPerFrame)
    ZIBRO_READ (internalIntervalPreservationWeight)
    ZIBRO_READ (internalHarmonicFitWeight)
    ZIBRO_READ (internalHarmonicDistanceWeight)
    ZIBRO_READ (internalHarmonicMaxWeight)
    ZIBRO_READ (harmonicDistanceUnisonWeight)
    ZIBRO_READ (harmonicRootConsonanceRewardWeight)
    ZIBRO_READ (onsetRootConsonanceRewardWeight)
    ZIBRO_READ (triadRootEvidenceRewardWeight)
    ZIBRO_READ (harmonicRootConsonanceFitToleranceCents)
    ZIBRO_READ (harmonicRootConsonanceActiveRootBonus)
    ZIBRO_READ (harmonicRootConsonanceWorstTenneyHeight)
    ZIBRO_READ (harmonicRootConsonanceHeightPower)
    ZIBRO_READ (commonToneShiftWeight)
    ZIBRO_READ (commonToneShiftOutlierThresholdCents)
    ZIBRO_READ (commonToneShiftOutlierWeight)
    ZIBRO_READ (repeatedPitchContinuityMaxGapBeats)
    ZIBRO_READ (repeatedPitchContinuityWeight)
    ZIBRO_READ (repeatedPitchContinuityOutlierThresholdCents)
    ZIBRO_READ (repeatedPitchContinuityOutlierWeight)
    ZIBRO_READ (heldNoteRetuneWeight)
    ZIBRO_READ (heldNoteRetuneOutlierThresholdCents)
    ZIBRO_READ (heldNoteRetuneOutlierWeight)
    ZIBRO_READ (antiDriftAdjacentZoneRadius)
    ZIBRO_READ (scopeVirtualRootsToHarmonicZones)
    ZIBRO_READ (virtualRootZoneBoundaryThreshold)
    ZIBRO_READ (synthesizeVirtualRoots)
    return o;
}

// Works like the root-path reader, but takes no defaults from the caller: a key that is absent,
// saveUndo included, falls back to the struct's own value.
PerfectHarmonyOptions getPerfectHarmonyOptions (const juce::var& params)
{
    PerfectHarmonyOptions o;
    // The macro from the function above works here too because the local struct is again called o.
    ZIBRO_READ (saveUndo)
    ZIBRO_READ (primeLimit)
    ZIBRO_READ (tenneyCeiling)
    ZIBRO_READ (maxResidualCents)
    ZIBRO_READ (maxScanDistanceBeats)
    ZIBRO_READ (nearOverlapBeats)
    ZIBRO_READ (maxParentsPerNote)
    ZIBRO_READ (redundantParentAgreementCents)
    ZIBRO_READ (connectTemporalZones)
    ZIBRO_READ (temporalZoneMaxGapBeats)
    ZIBRO_READ (maxTemporalLinksPerZoneBoundary)
    ZIBRO_READ (linkCommonTones)
    ZIBRO_READ (commonToneReachBeats)
    return o;
}
#undef ZIBRO_READ

// Clients may rely on the order of the keys, which is the order of the setProperty calls, so a new
// statistic has its place in the list below.
juce::var rootPathTuneResultToJson (const RootPathTuneResult& r)
{
    // The plain pointer is kept for the setters only; ownership passes to the var on the next
    // line.
    auto* o = new juce::DynamicObject();
    // Taken before anything is set, so the object has an owner from the start and lives on in the
    // returned value.
    const auto result = objectOf (o);
// The macro expects locals o and r. ZIBRO_INT (zoneCount) sets "zoneCount" to (int) r.zoneCount.
#define ZIBRO_INT(name) o->setProperty (#name, (int) r.name);
// The cast stores the number as a double whatever the field's type, so a field such as
// maxHarmonicZoneSpanFrames also leaves as a floating-point value.
#define ZIBRO_NUM(name) o->setProperty (#name, (double) r.name);
    ZIBRO_INT (notesConsidered)
    ZIBRO_INT (drumNotesSkipped)
    ZIBRO_INT (harmonicFrames)
    ZIBRO_INT (rootsChosen)
    ZIBRO_INT (rootChanges)
    ZIBRO_INT (externalRootFrames)
    ZIBRO_INT (zoneCount)
    ZIBRO_NUM (averageZoneLengthBeats)
    ZIBRO_NUM (internalIntervalDriftMean)
    ZIBRO_NUM (internalIntervalDriftMax)
    ZIBRO_NUM (internalHarmonicFitMean)
    ZIBRO_NUM (internalHarmonicFitMax)
    ZIBRO_NUM (internalHarmonicDistanceMean)
    ZIBRO_NUM (internalHarmonicDistanceMax)
    ZIBRO_NUM (internalHarmonicCostMean)
    ZIBRO_NUM (internalHarmonicCostMax)
    ZIBRO_NUM (harmonicRootConsonanceRewardMean)
    ZIBRO_NUM (harmonicRootConsonanceRewardMax)
    ZIBRO_NUM (onsetRootConsonanceRewardMean)
    ZIBRO_NUM (onsetRootConsonanceRewardMax)
    ZIBRO_NUM (rootExplanationTenneyMean)
    ZIBRO_NUM (rootExplanationTenneyMaxP95)
    ZIBRO_NUM (rootExplanationTenneyMax)
    ZIBRO_NUM (rootExplanationCoverageMean)
    ZIBRO_NUM (transitionDriftMean)
    ZIBRO_NUM (transitionDriftMax)
    ZIBRO_NUM (transitionStepDriftMean)
    ZIBRO_NUM (transitionStepDriftRms)
    ZIBRO_NUM (transitionStepDriftP95)
    ZIBRO_NUM (transitionStepDriftP99)
    ZIBRO_NUM (transitionStepDriftMax)
    ZIBRO_INT (transitionStepsOver15Cents)
    ZIBRO_INT (transitionStepsOver30Cents)
    ZIBRO_INT (transitionStepsOver50Cents)
    ZIBRO_NUM (transitionBoundaryEnergyMean)
    ZIBRO_NUM (transitionBoundaryEnergyMax)
    ZIBRO_NUM (virtualRootUsageRate)
    ZIBRO_NUM (realRootReuseRate)
    ZIBRO_NUM (fragmentRate)
    ZIBRO_NUM (boundaryStrengthMean)
    ZIBRO_NUM (boundaryStrengthMax)
    ZIBRO_INT (boundaryMergeCandidates)
    ZIBRO_INT (boundaryMergesApplied)
    ZIBRO_INT (harmonicZoneSpans)
    ZIBRO_NUM (averageHarmonicZoneSpanFrames)
    ZIBRO_NUM (maxHarmonicZoneSpanFrames)
    ZIBRO_NUM (frameDecisionWeightMean)
    ZIBRO_NUM (frameDecisionWeightMax)
    ZIBRO_NUM (weightedInternalIntervalDriftMean)
    ZIBRO_NUM (weightedTransitionStepDriftMean)
    ZIBRO_NUM (weightedTransitionStepDriftRms)
    ZIBRO_INT (rootLinksCreated)
    ZIBRO_INT (noteLinksCreated)
    ZIBRO_NUM (totalCost)
    // An analysis that is not empty: an object, an array or a non-empty text.
    const auto& analysis = r.analysis;
    // An empty object or an empty array still counts as an analysis and is sent; a void or
    // undefined value and an empty text do not.
    const bool hasAnalysis = ! analysis.isVoid() && ! analysis.isUndefined()
                             && ! (analysis.isString() && analysis.toString().isEmpty());
    // Without an analysis the key is left out altogether rather than sent as null, so a client can
    // test for its presence.
    if (hasAnalysis)
        o->setProperty ("analysis", analysis);
    return result;
}

// Uses the same two macros as the function above, which is why the parameter is again r and the
// object pointer o; the macros are undefined once this list ends.
juce::var perfectHarmonyResultToJson (const PerfectHarmonyResult& r)
{
    auto* o = new juce::DynamicObject();
    const auto result = objectOf (o);
    ZIBRO_INT (notesConsidered)
    ZIBRO_INT (candidateEdges)
    ZIBRO_INT (linksCreated)
    ZIBRO_INT (rejectedResidual)
    ZIBRO_INT (rejectedDistance)
    ZIBRO_INT (rejectedCycle)
    ZIBRO_INT (rejectedContradiction)
    ZIBRO_INT (temporalBridgeLinks)
    ZIBRO_INT (commonToneLinks)
    ZIBRO_INT (unlinkedNotes)
    ZIBRO_NUM (meanTenney)
    ZIBRO_NUM (worstTenney)
    ZIBRO_NUM (meanResidualCents)
    ZIBRO_NUM (worstResidualCents)
    ZIBRO_NUM (parentPathDisagreementMax)
#undef ZIBRO_INT
#undef ZIBRO_NUM
    return result;
}

// The optional tells "the lock was not gained, fn never ran" apart from fn returning an empty
// string.
std::optional<juce::String> withMessageThread (const std::function<juce::String()>& fn)
{
    // Asking without creating matters: a message manager made here would take the calling thread
    // for the message thread.
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    // On the message thread itself no lock is needed, so fn runs straight away.
    if (manager != nullptr && manager->isThisTheMessageThread())
        return fn();
    // Held until the function returns, so fn runs and its string is built before the message
    // thread can go on.
    const juce::MessageManagerLock lock;
    if (! lock.lockWasGained())
        return std::nullopt;
    return fn();
}
} // namespace zibro::commands
