// The effect search as it is typed: a library of 5,000 effects in 50
// categories and 1,000 hosted effect plug-ins, the keys "c", "co", "com" one
// after another.
//   - BM_MatchKeystroke: the library match of one query (no rows);
//   - BM_KeystrokeWithPage: the whole search page rebuilt in a browser on a
//     real processor whose scanner lists the 1,000 plug-ins, rows and all
//     (target: under 30 ms a key).

#include "effectbrowser/BrowserContainer.h"
#include "effectbrowser/EffectSearch.h"
#include "effectbrowser/FixtureLibrary.h" // the tests' fixture library

#include "hosting/VST3PluginScanner.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace
{
// Times a search at two depths over generated data: the bare match against the built-in library,
// and the browser page that also draws on the plug-ins listed by a processor's scanner.
// SyntheticLibrary fills the fixture's tables and hosted() makes one plug-in description per
// index, both without randomness, so every run searches the same names. Each benchmark's argument
// is an index into keys, and all set-up stays outside the timed loop.
constexpr int categoryCount = 50, effectsPerCategory = 100, hostedCount = 1000;
const std::array<const char*, 3> keys { "c", "co", "com" };

struct SyntheticLibrary : effectbrowsertest::FixtureLibrary
{
    SyntheticLibrary()
    {
        static const std::array<const char*, 8> words { "Comp", "Chorus", "Delay", "Reverb", "Filter", "Drive", "Echo", "Gate" };
        for (int c = 0; c < categoryCount; ++c)
        {
            const auto category = std::string (c % 10 == 0 ? "Dynamics " : "Group ") + std::to_string (c);
            for (int e = 0; e < effectsPerCategory; ++e)
            {
                // The number is unique across the library, so no name overwrites another in
                // entries. Category 3, effect 7 gives words[10 % 8], "Delay", and 307, hence
                // "Delay307" in "Group 3".
                const auto name = std::string (words[(size_t) ((c + e) % 8)]) + std::to_string (c * effectsPerCategory + e);
                categories[category].insert (name);
                entries[name] = { category, "a one-line description of " + name };
            }
        }
    }
};

juce::PluginDescription hosted (int i)
{
    static const std::array<const char*, 6> kinds { "Fx|Dynamics", "Fx|Reverb", "Fx|Delay", "Fx|EQ", "Fx", "Fx|Modulation" };
    juce::PluginDescription d;
    // Every fourth plug-in is a compressor, 250 of the 1,000. For i = 8 this gives "Compressor 8"
    // by "Maker 8" in "Fx|Delay".
    d.name = (i % 4 == 0 ? "Compressor " : "Effect ") + juce::String (i);
    d.manufacturerName = "Maker " + juce::String (i % 40);
    d.category = kinds[(size_t) (i % 6)];
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/plugins/" + d.name + ".vst3";
    // The id is hashed from the path, which differs for each index because the name does; JUCE's
    // plug-in list replaces an entry that has the same file and id.
    d.uniqueId = d.deprecatedUid = (int) d.fileOrIdentifier.hashCode();
    return d;
}

void BM_MatchKeystroke (benchmark::State& state)
{
    const SyntheticLibrary library;
    const juce::String key (keys[(size_t) state.range (0)]);
    // The predicate accepts every name, so it narrows nothing and the query alone decides the
    // matches.
    for (auto _ : state)
        benchmark::DoNotOptimize (EffectBrowser::findBuiltInMatches (library.categories, key, [] (const std::string&) { return true; }));
}
BENCHMARK (BM_MatchKeystroke)->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);

void BM_KeystrokeWithPage (benchmark::State& state)
{
    const auto& home = zibrobench::runTempHome();
    juce::ignoreUnused (home);
    juce::ScopedJuceInitialiser_GUI gui;
    const SyntheticLibrary library;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    processor->getProjectSession().setEffectTier (EffectBrowser::fullSet);
    auto& scanner = processor->getPluginHosting().getVST3Scanner();
    {
        // The scope ends the lock before the browser is built; std::mutex is not recursive, so
        // locking it again on this thread while held would be undefined.
        const std::lock_guard<std::mutex> held (scanner.getListLock());
        for (int i = 0; i < hostedCount; ++i)
            scanner.getKnownPluginList().addType (hosted (i));
    }
    {
        EffectBrowser::BrowserContainer container (processor.get(), 0, {}, false, library.tables());
        container.setSize (700, 520);
        const juce::String key (keys[(size_t) state.range (0)]);
        for (auto _ : state)
            container.showSearchResults (key);
        state.counters["rows"] = (double) container.effectButtons.size();
    }
}
// DenseRange includes both ends, so 0 to 2 runs all three keys; a key added to the array needs a
// wider range here and above.
BENCHMARK (BM_KeystrokeWithPage)->DenseRange (0, 2)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
