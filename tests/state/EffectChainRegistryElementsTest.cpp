// Effect chains in the state document against a session of plain chains:
// built-ins handed in as objects save under their registry names.

#include "EffectChainSession.h"

#include "effects/EffectChain.h"
#include "effects/EffectRegistry.h"
#include "effects/library/AirwinRegistry.h"
#include "state/StateSerializer.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

using namespace zibrotest;

TEST (EffectChainDocument, BuiltInsHandedInAsObjectsSaveUnderTheirRegistryNames)
{
    // Most built-ins show a display name that is not their registry name
    // ("Stereo Width" for "StereoWidth"); only the registry name loads again.
    zibrotest::ScopedTempHome home;
    EffectRegistry::initAirwindowsRegistry();
    ChainSession a;
    std::vector<juce::String> registered;
    for (const auto& record : AirwinRegistry::registry)
    {
        AirwindowsEffectChain::Entry e;
        e.builtIn = AirwinRegistry::create (record.name);
        ASSERT_NE (e.builtIn, nullptr) << record.name;
        for (int k = 0; k < e.builtIn->getNumParameters(); ++k)
            e.builtIn->setParameter (k, 0.25f + 0.5f * (float) ((k * 7) % 5) / 4.0f);
        a.master.addEffect (std::move (e));
        registered.push_back (record.name);
    }
    ASSERT_GT (registered.size(), 20u);

    const auto doc = saved (a);
    ChainSession b;
    ASSERT_EQ (StateSerializer::restoreDocument (b, *doc, StateSaveContext::Project), StateSerializer::LoadOutcome::restored);
    EXPECT_EQ (names (b.master), registered);
    ASSERT_EQ (b.master.effects.size(), a.master.effects.size());
    for (std::size_t i = 0; i < a.master.effects.size(); ++i)
    {
        const auto* was = a.master.effects[i].builtInEffect();
        const auto* now = b.master.effects[i].builtInEffect();
        ASSERT_NE (now, nullptr) << registered[i];
        for (int k = 0; k < was->getNumParameters(); ++k)
            EXPECT_FLOAT_EQ (now->getParameter (k), was->getParameter (k)) << registered[i] << " p" << k;
    }
    EXPECT_EQ (text (saved (b)->getChildByName ("MasterEffectChain")), text (doc->getChildByName ("MasterEffectChain")));
}
