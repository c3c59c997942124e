// Effect chains in the state document against a session of plain chains:
// the track reverb's migration into the chain and a reverb mix beside a
// chain without reverb.

#include "EffectChainSession.h"

#include "effects/EffectChain.h"

#include <gtest/gtest.h>

using namespace zibrotest;

TEST (EffectChainDocument, TrackReverbMovesIntoTheChainOnce)
{
    struct Case
    {
        const char* what;
        float mix;
        const char* chain;
        std::vector<juce::String> names;
    };
    const Case cases[] = {
        { "a mix above 0.001 and no chain", 0.5f, "", { "Reverb" } },
        { "in front of the saved entries", 0.5f, "<EffectChain><Effect name=\"Gain\"/></EffectChain>", { "Reverb", "Gain" } },
        { "a Reverb anywhere in the chain stays the only one", 0.5f,
          "<EffectChain><Effect name=\"Gain\"/><Effect name=\"Reverb\"/></EffectChain>", { "Gain", "Reverb" } },
        { "a mix of 0.001 or less adds none", 0.0005f, "", {} },
    };
    for (const auto& c : cases)
    {
        ChainSession s;
        s.insert[0].addEffect ("Saturation"); // replaced by the load
        Sonvale::Track record (4);
        record.reverbMix = c.mix;
        record.reverbSize = 0.8f;
        readTrack (s, juce::String ("<Track id=\"4\">") + c.chain + "</Track>", record);
        EXPECT_EQ (names (s.insert[0]), c.names) << c.what;
        if (! c.names.empty() && c.names.front() == "Reverb")
        {
            EXPECT_FLOAT_EQ (s.insert[0].effects[0].airwindows->getParameter (0), 0.8f);
            EXPECT_FLOAT_EQ (s.insert[0].effects[0].airwindows->getParameter (1), 0.5f);
        }
    }

    // The migrated reverb takes an id that no saved entry holds.
    ChainSession s;
    Sonvale::Track record (0);
    record.reverbMix = 0.3f;
    readTrack (s, "<Track><EffectChain nextEffectId=\"2\"><Effect name=\"Gain\" effectId=\"5\"/></EffectChain></Track>", record);
    EXPECT_EQ (ids (s.insert[0]), (std::vector<int> { 6, 5 }));
}

TEST (EffectChainDocument, ATrackReverbMixBesideAChainWithoutReverbComesBackAsItWas)
{
    // The track's own reverb plays beside such a chain; a saved session must
    // not turn it into a chain "Reverb".
    struct Case
    {
        const char* what;
        float mix;
        std::vector<std::string> chain;
    };
    const Case cases[] = {
        { "an empty chain", 0.5f, {} },
        { "a chain of other effects", 0.4f, { "Gain", "Saturation" } },
        { "a bypassed Reverb is the track's reverb", 0.4f, { "Gain", "Reverb" } },
        { "no mix", 0.0f, { "Gain" } },
    };
    for (const auto& c : cases)
    {
        ChainSession a;
        for (const auto& name : c.chain)
            ASSERT_NE (a.insert[0].addEffect (name), nullptr) << c.what;
        if (! a.insert[0].effects.empty())
            a.insert[0].effects.back().bypassed = true;
        Sonvale::Track record (3);
        record.reverbMix = c.mix;
        record.reverbSize = 0.7f;
        const auto first = writtenTrack (a, record);

        ChainSession b;
        Sonvale::Track restored (record);
        readTrack (b, first, restored);
        EXPECT_EQ (names (b.insert[0]), names (a.insert[0])) << c.what;
        EXPECT_EQ (ids (b.insert[0]), ids (a.insert[0])) << c.what;
        EXPECT_EQ (writtenTrack (b, restored), first) << c.what;
    }

    // Byte for byte as before where nothing could have moved: no chain and no
    // mix writes nothing, a chain holding a "Reverb" only its entries.
    ChainSession quiet;
    EXPECT_EQ (writtenTrack (quiet, Sonvale::Track (0)), "<Track/>");
    ChainSession withReverb;
    withReverb.insert[0].addEffect ("Reverb");
    Sonvale::Track mixed (0);
    mixed.reverbMix = 0.5f;
    EXPECT_EQ (xml (writtenTrack (withReverb, mixed))->getChildByName ("EffectChain")->getNumAttributes(), 1);
}
