// The instrument search as it is typed: 5,000 presets in 40 libraries and 500
// hosted instruments, the keys "p", "pi", "pia" one after another.
//   - BM_MatchKeystroke: the match of one query against the index (target:
//     under 1 ms a key);
//   - BM_KeystrokeWithPage: the match and the results page made and shown in
//     a browser on a real processor whose registry holds the 40 libraries
//     (generated banks) and whose scanner lists the 500 instruments (target:
//     under 50 ms a key).

#include "instrumentbrowser/BrowserContainer.h"
#include "instrumentbrowser/InstrumentSearch.h"

#include "hosting/VST3PluginScanner.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "sampler/sf2/Sf2Fixture.h"
#include "support/TempHome.h"
#include "userdata/ZibroPaths.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The two benchmarks build their data from these same sizes: 40 * 125 gives the 5,000 presets,
// beside 500 hosted entries.
constexpr int libraries = 40, presetsPerLibrary = 125, hostedCount = 500;
// Indexed by `state.range (0)`, so the `DenseRange (0, 2)` of both benchmarks must change with the
// number of keys.
const std::array<const char*, 3> keys { "p", "pi", "pia" };

// Names like a General MIDI bank's: some pianos, pads and plucks among others.
std::string presetName (int library, int preset)
{
    // The sum shifts the word order by one per library, while the number keeps names distinct
    // within a library: library 3, preset 9 gives 12 % 10 = 2, "Strings 9".
    static const std::array<const char*, 10> words { "Grand Piano", "Pad", "Strings", "Pluck", "Organ",
                                                     "Bass", "Lead", "Pipe", "Brass", "Choir" };
    return std::string (words[(size_t) ((library + preset) % 10)]) + " " + std::to_string (preset);
}

// Fields repeat on different cycles, so text and format vary independently: 21 is a "Piano model"
// by "Maker 21" in LV2 format, 22 a "Synth" by "Maker 22" in VST3.
juce::PluginDescription hosted (int i)
{
    juce::PluginDescription d;
    d.name = "Instrument " + juce::String (i);
    d.descriptiveName = i % 7 == 0 ? "Piano model" : "Synth";
    d.manufacturerName = "Maker " + juce::String (i % 25);
    d.pluginFormatName = i % 3 == 0 ? "LV2" : "VST3";
    d.isInstrument = true;
    d.fileOrIdentifier = "/plugins/" + d.name;
    // Both ids come from the path, which differs for each `i`; the known-plugin list replaces an
    // entry whose path and ids match, so all 500 stay separate.
    d.uniqueId = d.deprecatedUid = (int) d.fileOrIdentifier.hashCode();
    return d;
}

void BM_MatchKeystroke (benchmark::State& state)
{
    InstrumentBrowser::SearchIndex index;
    for (int i = 0; i < hostedCount; ++i)
    {
        const auto d = hosted (i);
        index.addHosted (d.name, d.descriptiveName, d.manufacturerName, d.pluginFormatName, d.fileOrIdentifier);
    }
    for (int l = 0; l < libraries; ++l)
    {
        std::vector<juce::String> names;
        for (int p = 0; p < presetsPerLibrary; ++p)
            names.push_back (presetName (l, p));
        index.addLibrary ("Library " + juce::String (l), std::move (names));
    }
    // Converted before the loop, so the timing covers the match and not the string's construction.
    const juce::String key (keys[(size_t) state.range (0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize (InstrumentBrowser::matchSearch (index, key));
}
BENCHMARK (BM_MatchKeystroke)->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);

struct SearchSession
{
    SearchSession()
    {
        // The banks are written under the data directory, so the benchmark calls `runTempHome()`
        // before it makes a session.
        const auto fonts = ZibroPaths::getDataDirectory().getChildFile ("Soundfonts");
        fonts.createDirectory();
        for (int l = 0; l < libraries; ++l)
        {
            auto bank = sf2test::standardBank();
            bank.presets.clear();
            // With 125 presets `p % 128` equals `p`, so no number repeats within a bank.
            for (int p = 0; p < presetsPerLibrary; ++p)
                bank.presets.push_back ({ presetName (l, p), (std::uint16_t) (p % 128), 0, { { { sf2test::gen (41, 0) } } } });
            sf2test::writeFile (fonts.getChildFile ("Library " + juce::String (l) + ".sf2").getFullPathName().toStdString(),
                                sf2test::build (bank));
        }
        // Runs after the loop above, since the bank files must be on disk to be loaded.
        processor->getTrackInstruments().getSoundfontRegistry().loadAllSoundfonts (false, true);
        auto& scanner = processor->getPluginHosting().getVST3Scanner();
        {
            // The inner block releases the list lock before the container is set up.
            const std::lock_guard<std::mutex> held (scanner.getListLock());
            for (int i = 0; i < hostedCount; ++i)
                scanner.getKnownPluginList().addType (hosted (i));
        }
        container.setupSidebar (processor.get(), -1, false);
        container.setSize (600, 470);
        container.resized();
        // The result is dropped; calling it here keeps the cost of a first call out of the timed
        // loop.
        container.getSearchIndex();
    }

    // Declared before the container, which is given a raw pointer to it, so the container is
    // destroyed first.
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    InstrumentBrowser::BrowserContainer container;
};

void BM_KeystrokeWithPage (benchmark::State& state)
{
    const auto& home = zibrobench::runTempHome();
    juce::ignoreUnused (home);
    juce::ScopedJuceInitialiser_GUI gui;
    SearchSession session;
    const juce::String key (keys[(size_t) state.range (0)]);
    for (auto _ : state)
        session.container.applySearchFilter (key);
    state.counters["rows"] = (double) session.container.contentViewport.getViewedComponent()->getNumChildComponents();
}
// A fixed count stops the library from rerunning the function, and so rebuilding the whole
// session, to find one.
BENCHMARK (BM_KeystrokeWithPage)->DenseRange (0, 2)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
