// The right-click chord menu with a vocabulary of 130 templates in 13
// categories: open it on empty grid (sections built, root selector placed),
// rest on "Chords (From Root)" (a chord browser of 100 chords laid out) and
// hover one chord (its preview sounded, drawn as preview and ghost notes);
// then the popups are destroyed (target: under 5 ms).

#include "chords/ChordTemplates.h"
#include "pianoroll/PianoRollRootSelector.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
std::vector<Sonvale::chords::ChordTemplate> templates130()
{
    const char* categories[] = { "0. Harmonic Series", "0b. Subharmonic Series", "1. Intervals", "2. Major", "3. Minor",
                                 "4. Dominant", "5. Diminished", "6. Suspended", "7. Sixths", "8. Extended",
                                 "9. Altered", "10. Clusters", "11. Quartal" };
    std::vector<Sonvale::chords::ChordTemplate> table;
    for (int i = 0; i < 130; ++i)
        table.push_back ({ std::string (categories[i / 10]) + " chord " + std::to_string (i), categories[i / 10],
                           { { 5, 4, 0 }, { 3, 2, 0 }, { 7 + i % 5, 4, 0 } } });
    return table;
}

juce::MouseEvent eventOn (juce::Component& c, juce::Point<int> at)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), juce::ModifierKeys(),
                             1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at.toFloat(), now, 1, false);
}

void BM_OpenTheChordMenuWith130TemplatesAndHoverOneChord (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    zibrobench::TempHome home;
    auto processor = createProcessor (ProcessorFlavour::standaloneProgram());
    processor->getTrackSettings().initializeTracks (2);
    PianoRollComponent roll (*processor);
    roll.debugLog = [] (const juce::String&) {};
    const auto table = templates130();
    roll.chordMenuTemplates = [&table] { return table; };
    roll.updateSize();
    for (auto _ : state)
    {
        roll.showChordContextMenu (200, 200, 60, 4.0f, -1, {}, {}, false);
        auto& root = *roll.contextRootDropdown;
        root.mouseMove (eventOn (root, root.rowBounds (1).getCentre()));
        auto& browser = *roll.chordDropdown;
        browser.mouseMove (eventOn (browser, browser.itemBounds[5].getCentre()));
        benchmark::DoNotOptimize (roll.previewNotes.size());
        roll.destroyContextPopups();
    }
}
} // namespace

BENCHMARK (BM_OpenTheChordMenuWith130TemplatesAndHoverOneChord)->Unit (benchmark::kMillisecond);
