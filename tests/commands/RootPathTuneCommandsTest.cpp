// The retuning passes by command: the option readers (defaults, widening,
// conversions, nothing clamped), the result objects and their key order,
// analyze_root_path_tune's targets, the guard around a failing pass and the
// optimiser transforms of batch_transform.

#include "BatchTransformRig.h"

#include "commands/TuningOptimiserJson.h"

namespace
{
using batchtest::BatchTransforms;
using namespace zibro::commands;

// The exact order in which the result object must list its keys. The comparisons are on ordered
// lists, so a key that is moved, added or dropped fails them. The optional "analysis" is not here;
// tests that expect it append it at the end.
const char* const rootPathKeys[] = {
    "notesConsidered", "drumNotesSkipped", "harmonicFrames", "rootsChosen", "rootChanges", "externalRootFrames",
    "zoneCount", "averageZoneLengthBeats", "internalIntervalDriftMean", "internalIntervalDriftMax",
    "internalHarmonicFitMean", "internalHarmonicFitMax", "internalHarmonicDistanceMean", "internalHarmonicDistanceMax",
    "internalHarmonicCostMean", "internalHarmonicCostMax", "harmonicRootConsonanceRewardMean",
    "harmonicRootConsonanceRewardMax", "onsetRootConsonanceRewardMean", "onsetRootConsonanceRewardMax",
    "rootExplanationTenneyMean", "rootExplanationTenneyMaxP95", "rootExplanationTenneyMax",
    "rootExplanationCoverageMean", "transitionDriftMean", "transitionDriftMax", "transitionStepDriftMean",
    "transitionStepDriftRms", "transitionStepDriftP95", "transitionStepDriftP99", "transitionStepDriftMax",
    "transitionStepsOver15Cents", "transitionStepsOver30Cents", "transitionStepsOver50Cents",
    "transitionBoundaryEnergyMean", "transitionBoundaryEnergyMax", "virtualRootUsageRate", "realRootReuseRate",
    "fragmentRate", "boundaryStrengthMean", "boundaryStrengthMax", "boundaryMergeCandidates", "boundaryMergesApplied",
    "harmonicZoneSpans", "averageHarmonicZoneSpanFrames", "maxHarmonicZoneSpanFrames", "frameDecisionWeightMean",
    "frameDecisionWeightMax", "weightedInternalIntervalDriftMean", "weightedTransitionStepDriftMean",
    "weightedTransitionStepDriftRms", "rootLinksCreated", "noteLinksCreated", "totalCost",
};

const char* const perfectHarmonyKeys[] = { "notesConsidered", "candidateEdges", "linksCreated", "rejectedResidual",
                                           "rejectedDistance", "rejectedCycle", "rejectedContradiction",
                                           "temporalBridgeLinks", "commonToneLinks", "unlinkedNotes", "meanTenney",
                                           "worstTenney", "meanResidualCents", "worstResidualCents",
                                           "parentPathDisagreementMax" };

// JUCE's property set keeps insertion order, so this is the order in which the keys were written.
// A value that is no object gives an empty list, which then fails against a key list.
std::vector<juce::String> keysOf (const juce::var& object)
{
    std::vector<juce::String> keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.push_back (property.name.toString());
    return keys;
}

// Taking the array by reference lets the compiler deduce its length, so a key can be added to a
// table without a count to update.
template <std::size_t N>
std::vector<juce::String> listOf (const char* const (&names)[N])
{
    return std::vector<juce::String> (std::begin (names), std::end (names));
}

TEST (TuningOptimiserJson, OptionsAreReadUnclampedOverTheFloatDefaults)
{
    // A void var stands for a request without parameters. The two flags are the fallbacks for
    // apply and includeAnalysis, in that order, as the first two expectations show.
    const auto defaults = getRootPathTuneOptions (juce::var(), false, true);
    EXPECT_FALSE (defaults.apply);
    EXPECT_TRUE (defaults.includeAnalysis);
    EXPECT_TRUE (defaults.saveUndoSnapshot) << "not a key; keeps its built-in value";
    // 0.35f widens to about 0.349999994, which is not the double 0.35. Declaring the default as a
    // double would change the value and fail the second check.
    EXPECT_EQ (defaults.rootEvidenceNeighborWeight, (double) 0.35f) << "the float default widened";
    EXPECT_NE (defaults.rootEvidenceNeighborWeight, 0.35);
    EXPECT_EQ (defaults.harmonicRootConsonanceWorstTenneyHeight, (double) 7.906890595608519f);
    EXPECT_EQ (defaults.maxChainStatesPerFrame, 16);

    // Each value here has another type than its option or lies far out of range. Numbers and words
    // become flags, so 0 and "no" are false and "yes" is true. The text "0.1" and the flag true
    // become numbers, -3.7 is cut towards zero to -3, and 0 and 1e9 pass through as they are.
    const auto read = getRootPathTuneOptions (
        juce::JSON::parse ("{\"apply\":true,\"includeAnalysis\":0,\"maxChainStatesPerFrame\":0,\"onsetThreshold\":\"0.1\","
                           "\"transitionWeight\":true,\"contextRadius\":-3.7,\"linkRootChain\":\"no\","
                           "\"internalHarmonicMaxWeight\":1e9,\"synthesizeVirtualRoots\":\"yes\"}"),
        false, true);
    EXPECT_TRUE (read.apply);
    EXPECT_FALSE (read.includeAnalysis);
    EXPECT_EQ (read.maxChainStatesPerFrame, 0);
    EXPECT_FLOAT_EQ (read.onsetThreshold, 0.1f);
    EXPECT_EQ (read.transitionWeight, 1.0);
    EXPECT_EQ (read.contextRadius, -3);
    EXPECT_FALSE (read.linkRootChain);
    EXPECT_EQ (read.internalHarmonicMaxWeight, 1.0e9);
    EXPECT_TRUE (read.synthesizeVirtualRoots);

    const auto harmony = getPerfectHarmonyOptions (juce::JSON::parse ("{\"saveUndo\":false,\"primeLimit\":97,\"tenneyCeiling\":-1}"));
    EXPECT_FALSE (harmony.saveUndo);
    EXPECT_EQ (harmony.primeLimit, 97);
    EXPECT_EQ (harmony.tenneyCeiling, -1.0);
    // 0.125 is a power of two, so this float default widens without any change, unlike 0.35f.
    EXPECT_EQ (getPerfectHarmonyOptions ({}).nearOverlapBeats, (double) 0.125f);
}

TEST (TuningOptimiserJson, ResultObjectsKeepTheirKeyOrder)
{
    RootPathTuneResult result;
    result.rootsChosen = 3;
    result.totalCost = 2.5;
    auto object = rootPathTuneResultToJson (result);
    EXPECT_EQ (keysOf (object), listOf (rootPathKeys));
    EXPECT_EQ ((int) object["rootsChosen"], 3);
    EXPECT_EQ ((double) object["totalCost"], 2.5);

    // The key appears only once the result holds an analysis, and it comes after totalCost.
    result.analysis = juce::JSON::parse ("{\"frames\":[]}");
    object = rootPathTuneResultToJson (result);
    auto withAnalysis = listOf (rootPathKeys);
    withAnalysis.push_back ("analysis");
    EXPECT_EQ (keysOf (object), withAnalysis);

    // A default result still writes every key, so a client need not handle missing ones.
    EXPECT_EQ (keysOf (perfectHarmonyResultToJson ({})), listOf (perfectHarmonyKeys));
}

TEST (TuningOptimiserJson, AFailingPassLeavesALogLineAndTheZeroResult)
{
    juce::StringArray lines;
    const auto log = [&] (const juce::String& line) { lines.add (line); };
    struct Case
    {
        // The throwing lambdas below name their return type because a body that only throws would
        // be deduced as void and would not fit this signature. The thrown 7 is no std::exception,
        // so it has no message to log and must end in the second wording.
        std::function<RootPathTuneResult()> pass;
        const char* line;
    } cases[] = {
        { [] () -> RootPathTuneResult { throw std::runtime_error ("frames ran out"); },
          "[ROOT PATH] Command transform failed: frames ran out" },
        { [] () -> RootPathTuneResult { throw 7; }, "[ROOT PATH] Command transform failed with an unknown exception" },
    };
    for (const auto& c : cases)
    {
        // Cleared for each case, so that the comparison below demands exactly one line from this
        // pass alone.
        lines.clear();
        const auto result = runGuardedPass<RootPathTuneResult> ("[ROOT PATH]", c.pass, log);
        // Comparing the JSON texts checks every written field against a default result at once.
        EXPECT_EQ (juce::JSON::toString (rootPathTuneResultToJson (result)),
                   juce::JSON::toString (rootPathTuneResultToJson ({})));
        EXPECT_EQ (lines, juce::StringArray (c.line));
    }
    lines.clear();
    RootPathTuneResult ran;
    ran.zoneCount = 4;
    EXPECT_EQ (runGuardedPass<RootPathTuneResult> ("[ROOT PATH]", [&] { return ran; }, log).zoneCount, 4);
    EXPECT_TRUE (lines.isEmpty());
    // The text of bad_alloc differs between standard libraries, so only the start of the line is
    // compared.
    const auto harmony = runGuardedPass<PerfectHarmonyResult> (
        "[PERFECT HARMONY]", [] () -> PerfectHarmonyResult { throw std::bad_alloc(); }, log);
    EXPECT_EQ (harmony.linksCreated, 0);
    // JUCE gives an empty string for an index past the end, so a missing log line fails here
    // instead of crashing.
    EXPECT_TRUE (lines[0].startsWith ("[PERFECT HARMONY] Command transform failed: ")) << lines[0];
}

class RootPathCommands : public BatchTransforms
{
protected:
    // Adds four triads, twelve notes in all, and returns their ids in the order added: made[0] to
    // made[2] are the first chord, made[3] to made[5] the second.
    std::vector<int> chords()
    {
        std::vector<int> made;
        // Only the first chord names its type; the loop's list type is deduced from it and the
        // other braces convert to it.
        for (const auto& chord : { std::vector<int> { 60, 64, 67 }, { 65, 69, 72 }, { 67, 71, 74 }, { 60, 64, 67 } })
        {
            // Computed before the chord's own notes are added, so its three notes share one start.
            // The size is 0, 3, 6 and 9 at this point, which gives beats 0, 1, 2 and 3.
            const float start = (float) (made.size() / 3);
            for (const int pitch : chord)
                made.push_back (add (pitch, start, 1.0f));
        }
        return made;
    }
};

TEST_F (RootPathCommands, AnalysisNamesItsNotesAndChangesNothingByDefault)
{
    const auto made = chords();
    // Both are taken after the notes are in, so that adding them does not count as a change.
    const auto state = zibrotest::hostStateText (*processor);
    const auto steps = undoSteps();
    // A list that matches no note, or an empty one, is an error. It must not fall back to all
    // notes, as a value that is no list does below.
    EXPECT_EQ (run ("analyze_root_path_tune", "{\"noteIds\":[999999]}"), "\"error: no notes found\"");
    EXPECT_EQ (run ("analyze_root_path_tune", "{\"noteIds\":[]}"), "\"error: no notes found\"");

    const auto all = juce::JSON::parse (run ("analyze_root_path_tune", "{\"noteIds\":\"x\"}"));
    ASSERT_TRUE (all.isObject());
    auto withAnalysis = listOf (rootPathKeys);
    withAnalysis.push_back ("analysis");
    EXPECT_EQ (keysOf (all), withAnalysis) << "analysis by default";
    EXPECT_EQ ((int) all["notesConsidered"], (int) made.size()) << "no list: every note";

    // 4242 names no note and is left out without an error, so two of the three ids are counted.
    const auto some = juce::JSON::parse (run ("analyze_root_path_tune", "{\"includeAnalysis\":false,\"noteIds\":"
                                                                            + ids ({ made[0], made[1], 4242 }) + "}"));
    EXPECT_EQ (keysOf (some), listOf (rootPathKeys));
    EXPECT_EQ ((int) some["notesConsidered"], 2);
    EXPECT_EQ (undoSteps(), steps);
    EXPECT_EQ (zibrotest::hostStateText (*processor), state) << "analysing applies nothing";
}

TEST_F (RootPathCommands, HostileCapacityOptionsStayBounded)
{
    chords();
    // The option reader clamps nothing, so the pass itself has to cope with limits of 1e9. A reply
    // that counts the twelve notes shows that it ran to its end.
    const auto reply = juce::JSON::parse (run (
        "analyze_root_path_tune", "{\"maxChainStatesPerFrame\":1e9,\"maxHarmonicZoneSpanFrames\":1e9,"
                                  "\"maxBoundaryMergeOwnedNotes\":1e9,\"enableBoundaryMergeRefinement\":true,"
                                  "\"antiDriftAdjacentZoneRadius\":1e9,\"contextRadius\":1e9,"
                                  "\"includeNeighborRootCandidates\":true,\"neighborCandidateRadius\":1e9}"));
    ASSERT_TRUE (reply.isObject());
    EXPECT_EQ ((int) reply["notesConsidered"], 12);
    // The other extreme, no chain states at all, must still give a result object and not an error
    // text.
    const auto none = juce::JSON::parse (run ("analyze_root_path_tune", "{\"maxChainStatesPerFrame\":0}"));
    EXPECT_TRUE (none.isObject());
}

TEST_F (RootPathCommands, BatchOptimisersTakeOnlyTheirOwnSnapshot)
{
    const auto made = chords();
    const auto steps = undoSteps();
    // In a batch the pass applies its result and leaves the analysis out, the reverse of
    // analyze_root_path_tune's defaults.
    const auto rootPath = batchObject ("{\"transform\":\"root_path_tune\",\"noteIds\":" + ids ({ made[0], made[1], made[2] }) + "}");
    EXPECT_EQ (keysOf (rootPath), listOf (rootPathKeys)) << "no analysis unless asked";
    EXPECT_EQ ((int) rootPath["notesConsidered"], 3);
    // Exactly one more: a second snapshot taken by the batch command around the tuner's would make
    // it two.
    EXPECT_EQ (undoSteps(), steps + 1) << "applied: the tuner's own snapshot";

    // Without apply there must be no step, although the pass runs over all twelve notes.
    const auto dry = batchObject ("{\"transform\":\"root_path_tune\",\"apply\":false,\"includeAnalysis\":true}");
    EXPECT_TRUE (dry.hasProperty ("analysis"));
    EXPECT_EQ ((int) dry["notesConsidered"], (int) made.size());
    EXPECT_EQ (undoSteps(), steps + 1);

    const auto harmony = batchObject ("{\"transform\":\"perfect_harmony\",\"saveUndo\":false}");
    EXPECT_EQ (keysOf (harmony), listOf (perfectHarmonyKeys));
    EXPECT_EQ ((int) harmony["notesConsidered"], (int) made.size()) << "no list: every stored note";
    EXPECT_EQ (undoSteps(), steps + 1) << "saveUndo false: no step";
    // saveUndo is left at its default here, so this run takes the step that the one before did
    // not.
    batchObject ("{\"transform\":\"perfect_harmony\",\"noteIds\":" + ids ({ made[3], made[4] }) + "}");
    EXPECT_EQ (undoSteps(), steps + 2);
}
} // namespace
