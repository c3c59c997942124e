// Effect chains in the state document against a session of plain chains:
// saved ids and the entries they pair with, built-in parameters and bypass.

#include "EffectChainSession.h"

#include "effects/EffectChain.h"
#include "state/StateSerializer.h"

#include <gtest/gtest.h>

using namespace zibrotest;

// Small XML chains are restored into a session and the resulting entries are compared with a table
// of expected values. The first test gives each case its own session with a preset id counter,
// checks the ids and the counter, then adds one more entry to see that its id is new. The second
// test restores every case into one session, relying on each restore to replace the entry before
// it, and takes the expected defaults from an effect created on its own.
TEST (EffectChainDocument, SavedIdsPairWithTheEntriesTheirElementsMade)
{
    struct Case
    {
        const char* what;
        int counterBefore;
        const char* chain;
        // Listed in chain order, not sorted: { 0, 5, 2 } means the second entry holds id 5.
        std::vector<int> ids;
        int counterAfter;
    };
    // The counter ends above every id in use: a saved counter of 3 with a largest id of 5 gives 6.
    // Elements that make no entry do not raise it, so the dropped effectId 11 leaves the saved 10
    // in place. It may also end higher than the ids need, as with { 2, 0, 1 } and 5.
    const Case cases[] = {
        { "saved ids as they were, the counter past the largest", 0,
          "<MasterEffectChain nextEffectId=\"3\"><Effect name=\"Gain\" effectId=\"0\"/><Effect name=\"Gain\" effectId=\"5\"/>"
          "<Effect name=\"Gain\" effectId=\"2\"/></MasterEffectChain>",
          { 0, 5, 2 }, 6 },
        { "no entries: the counter never goes down", 9, "<MasterEffectChain nextEffectId=\"4\"/>", {}, 9 },
        { "an unknown effect takes no id from the ones after it", 0,
          "<MasterEffectChain nextEffectId=\"10\"><Effect name=\"Gain\" effectId=\"7\"/><Effect name=\"NoSuchEffect\" effectId=\"8\"/>"
          "<Effect name=\"\" effectId=\"11\"/><Effect name=\"Gain\" effectId=\"9\"/></MasterEffectChain>",
          { 7, 9 }, 10 },
        { "an entry without a saved id takes a fresh one no saved id claims", 0,
          "<MasterEffectChain><Effect name=\"Gain\"/><Effect name=\"Gain\" effectId=\"0\"/><Effect name=\"Gain\" effectId=\"1\"/>"
          "</MasterEffectChain>",
          { 2, 0, 1 }, 5 },
        { "a repeated saved id goes to the first entry only", 0,
          "<MasterEffectChain><Effect name=\"Gain\" effectId=\"4\"/><Effect name=\"Gain\" effectId=\"4\"/></MasterEffectChain>",
          { 4, 1 }, 5 },
        { "other children do not count", 0,
          "<MasterEffectChain><Note/><Effect name=\"Gain\" effectId=\"3\"/></MasterEffectChain>", { 3 }, 4 },
        { "ids and counters beyond the bound read as absent", 0,
          "<MasterEffectChain nextEffectId=\"2147483647\"><Effect name=\"Gain\" effectId=\"2147483647\"/></MasterEffectChain>",
          { 0 }, 1 << 30 },
        { "a placeholder keeps its saved id", 2,
          "<MasterEffectChain><VST3Effect pluginId=\"gone\" effectId=\"40\" state=\"3.abc\"/></MasterEffectChain>", { 40 },
          41 },
    };
    for (const auto& c : cases)
    {
        ChainSession s;
        // Set before the restore, because the counter already in the session is a lower bound: 9
        // stays 9 when the document says 4.
        s.master.setNextEffectId (c.counterBefore);
        StateSerializer::restoreDocument (s, *document (c.chain), StateSaveContext::Project);
        EXPECT_EQ (ids (s.master), c.ids) << c.what;
        // Read before the extra entry is added, since that takes an id of its own.
        EXPECT_EQ (s.master.peekNextEffectId(), c.counterAfter) << c.what;
        // Later entries never repeat a restored id.
        const int next = s.master.addEffect (AirwindowsEffectChain::Entry {});
        for (const int id : c.ids)
            EXPECT_NE (next, id) << c.what;
    }
}

TEST (EffectChainDocument, BuiltInParametersAndBypass)
{
    ChainSession s;
    const auto reference = AirwindowsEffect::create ("Saturation", 44100.0f);
    ASSERT_NE (reference, nullptr);
    // The loop below reads parameters 0 to 2 and each case lists three values, so a different
    // count would make the table meaningless.
    ASSERT_EQ (reference->nParams, 3);
    struct Case
    {
        const char* what;
        const char* attributes;
        std::array<float, 3> values;
    };
    // Read from an untouched effect, so the table holds no default values of its own.
    const float d1 = reference->getParameter (1), d2 = reference->getParameter (2);
    // nParams limits which attributes are read: with nParams 1, the p1 of 0.2 is ignored and
    // parameter 1 keeps d1.
    const Case cases[] = {
        { "more nParams than the effect has", "nParams=\"9\" p0=\"0.1\" p1=\"0.2\" p2=\"0.3\" p3=\"0.4\"", { 0.1f, 0.2f, 0.3f } },
        { "fewer: the rest keep the new effect's values", "nParams=\"1\" p0=\"0.1\" p1=\"0.2\"", { 0.1f, d1, d2 } },
        { "absent nParams: every parameter, missing ones at their values", "p0=\"0.1\" p2=\"0.3\"", { 0.1f, d1, 0.3f } },
        { "values clamp to 0..1", "p0=\"1.5\" p1=\"-0.2\"", { 1.0f, 0.0f, d2 } },
        { "nParams 0 sets nothing", "nParams=\"0\" p0=\"0.9\"", { reference->getParameter (0), d1, d2 } },
    };
    for (const auto& c : cases)
    {
        StateSerializer::restoreDocument (
            s, *document (juce::String ("<MasterEffectChain><Effect name=\"Saturation\" bypassed=\"1\" ") + c.attributes + "/></MasterEffectChain>"),
            StateSaveContext::Project);
        // The session is shared between cases, so a size of 1 also shows that the previous case's
        // entry is gone. It must hold before effects[0] is read.
        ASSERT_EQ (s.master.effects.size(), 1u) << c.what;
        EXPECT_TRUE (s.master.effects[0].isBypassed());
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ (s.master.effects[0].airwindows->getParameter (k), c.values[(std::size_t) k]) << c.what << " p" << k;
    }
}
