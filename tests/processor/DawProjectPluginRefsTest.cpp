// Plug-in devices a DAWproject archive names, matched against the known
// plug-ins: effects, placeholders, instruments and report lines.

#include "processor/DawProjectPluginRefs.h"
#include "model/Track.h"

#include <gtest/gtest.h>

namespace
{
using PluginRef = DawProjectExporter::ImportResult::PluginRef;

// Checks which known plug-in a device reference is matched to, and what resolving a batch of
// references leaves in the tracks, the master effects, the pending instrument loads and the
// report. Two helpers build the known plug-ins and the references from a few strings. The first
// test calls the matcher alone. The second sends track references and then a master reference
// through the resolver with one result object, so the report holds the lines of both calls in
// order.
juce::PluginDescription description (const char* format, const char* name, const char* vendor = "Acme", int uid = 0)
{
    juce::PluginDescription d;
    d.pluginFormatName = format;
    d.name = name;
    d.manufacturerName = vendor;
    // The vendor is not part of the path: both VST3 entries named "Dup" get "/plugins/Dup.VST3"
    // and differ by vendor only.
    d.fileOrIdentifier = juce::String ("/plugins/") + name + "." + format;
    // Both id fields take the same number, so a match by id does not hang on which of them is
    // read.
    d.uniqueId = uid;
    d.deprecatedUid = uid;
    return d;
}

PluginRef ref (const char* format, const char* name, int track, bool instrument = false, const char* id = "",
               const char* vendor = "")
{
    PluginRef r;
    r.format = format;
    r.deviceName = name;
    r.trackIndex = track;
    r.isInstrument = instrument;
    r.deviceId = id;
    r.deviceVendor = vendor;
    // Two known bytes, looked for later in the placeholder's saved state.
    r.state.append ("st", 2);
    return r;
}
} // namespace

TEST (DawProjectPluginRefs, MatchingOrder)
{
    // "Dup" stands at 0 as VST and at 1 and 2 as VST3, so the index found tells the formats apart
    // and the first VST3 from the last.
    juce::Array<juce::PluginDescription> known { description ("VST", "Dup", "Acme", -12345), description ("VST3", "Dup"),
                                                 description ("VST3", "Dup", "Other"), description ("VST", "Solo"),
                                                 description ("VST3", "Big Synth Pro", "Maker") };
    struct Case
    {
        const char* what;
        PluginRef r;
        int expected; // index into known, -1 none
    };
    // The id "-12345" finds entry 0 though no entry is called "Whatever". "Big Synth" with vendor
    // "maker" finds "Big Synth Pro" by "Maker", while "Nope" shows that a known vendor is not
    // enough without a name.
    const std::vector<Case> cases {
        { "VST2 id", ref ("Vst2Plugin", "Whatever", 0, false, "-12345"), 0 },
        { "VST2 id with a letter falls back to the name", ref ("Vst2Plugin", "Dup", 0, false, "12a45"), 2 },
        { "VST2 by name prefers the last VST3", ref ("Vst2Plugin", "dup", 0), 2 },
        { "VST3 by name takes the first VST3", ref ("Vst3Plugin", "DUP", 0), 1 },
        { "non-VST3 only", ref ("AuPlugin", "solo", 0), 3 },
        { "vendor and part of the name", ref ("ClapPlugin", "Big Synth", 0, false, "", "maker"), 4 },
        { "no name", ref ("Vst3Plugin", "", 0), -1 },
        { "unknown", ref ("Vst3Plugin", "Nope", 0, false, "", "Acme"), -1 },
    };
    for (const auto& c : cases)
    {
        const auto* found = Sonvale::dawproject::findPluginForReference (c.r, known);
        if (c.expected < 0)
        {
            EXPECT_EQ (nullptr, found) << c.what;
        }
        else
        {
            // The result points into the list passed in, so addresses are compared; this tells
            // entries apart even where their fields agree.
            EXPECT_EQ (&known.getReference (c.expected), found) << c.what;
        }
    }
}

TEST (DawProjectPluginRefs, ResolutionFillsTracksMasterAndReport)
{
    juce::Array<juce::PluginDescription> known { description ("VST3", "Verb"), description ("VST3", "Keys") };
    std::vector<Sonvale::Track> tracks { Sonvale::Track (0), Sonvale::Track (1), Sonvale::Track (2) };
    // Indexes 7 and 9 lie beyond the three tracks. The lost effect for 7 still gets a report line,
    // while the instrument found for 9 gets neither a line nor a load.
    const std::vector<PluginRef> onTracks { ref ("ZodaPlugin", "Foo", 2), ref ("Vst3Plugin", "Verb", 0),
                                            ref ("Vst3Plugin", "Lost", 7), ref ("Vst3Plugin", "Keys", 1, true),
                                            ref ("Vst2Plugin", "Gone", 0, true, "99"), ref ("Vst3Plugin", "Keys", 9, true) };
    Sonvale::dawproject::PluginResolution out;
    Sonvale::dawproject::resolveDawProjectPluginRefs (onTracks, false, tracks, known, out);
    // With the master flag set, a reference marked as an instrument is still listed as an effect,
    // and its track index of -1 picks no track.
    Sonvale::dawproject::resolveDawProjectPluginRefs ({ ref ("Vst3Plugin", "Keys", -1, true) }, true, tracks, known, out);

    EXPECT_EQ ("NOT loaded: Foo [Zoda] - ZODA hosting not supported yet; kept as missing-plugin placeholder on track 2\n"
               "effect: Verb [Vst3] -> VST3 \"Verb\" on track 0\n"
               "NOT loaded: Lost [Vst3] - not installed (or not scanned yet); kept as missing-plugin placeholder on track 7\n"
               "instrument: Keys [Vst3] -> VST3 \"Keys\" on track 1\n"
               "NOT loaded: Gone [Vst2] - not installed (or not scanned yet); kept as missing plugin with saved state on track 0\n"
               "effect: Keys [Vst3] -> VST3 \"Keys\" on master\n",
               out.report);
    ASSERT_EQ (1u, tracks[2].effectChain.size());
    // A placeholder's id joins "dawproject", the format and the device id with colons, so an empty
    // device id leaves a colon at the end.
    EXPECT_EQ ("dawproject:ZodaPlugin:", tracks[2].effectChain[0].pluginId);
    EXPECT_EQ ("st", tracks[2].effectChain[0].state.toString());
    ASSERT_EQ (1u, tracks[0].effectChain.size());
    EXPECT_EQ (known[0].createIdentifierString(), tracks[0].effectChain[0].pluginId);
    EXPECT_EQ (Sonvale::SynthType::HostedVST3, tracks[1].synthType);
    EXPECT_FALSE (tracks[1].useExternalInstrument);
    EXPECT_EQ ("Keys", tracks[1].vst3PluginName);
    // A missing instrument keeps its placeholder id in the track's instrument field, not in the
    // effect chain, which is why that chain holds one entry above.
    EXPECT_EQ ("dawproject:Vst2Plugin:99", tracks[0].vst3PluginId);
    // Only "Keys" on track 1 waits for loading; the missing instrument on track 0 queues nothing.
    ASSERT_EQ (1u, out.pendingInstrumentLoads.size());
    EXPECT_EQ (1, out.pendingInstrumentLoads[0].first);
    ASSERT_EQ (1u, out.masterEffects.size());
    EXPECT_EQ ("Keys", out.masterEffects[0].name);
}

