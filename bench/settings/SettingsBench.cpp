// The settings window's costs that grow with the user's files or run on
// every drag step:
//   - the diagnostics report over an 8 MiB debug log and five crash logs (the
//     log is read from its end; target: under 20 ms);
//   - one Theme tab slider step: the palette recomputed, the preferences
//     file saved, the window repainted (target: under 5 ms).

#include "processor/ProcessorFacets.h"
#include "settings/DiagnosticsReport.h"
#include "settings/SettingsMenuComponent.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_DiagnosticsReportOver8MiBLog (benchmark::State& state)
{
    zibrobench::TempHome home;
    const auto root = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("report");
    zibro::diagnostics::ReportPlaces places;
    places.version = "0";
    places.logsFolder = root.getChildFile ("logs");
    places.crashesFolder = root.getChildFile ("crashes");
    places.logsFolder.createDirectory();
    places.crashesFolder.createDirectory();
    {
        juce::FileOutputStream log (places.logsFolder.getChildFile ("zibro_debug.log"));
        const juce::String line = "[Audio] block took 0.31 ms of 5.33 ms; voices 12; notes 240; tracks 16 .........\n";
        for (juce::int64 written = 0; written < (juce::int64 (8) << 20); written += line.length())
            log << line;
    }
    for (int i = 0; i < 5; ++i)
        places.crashesFolder.getChildFile ("crash_" + juce::String (i) + ".log")
            .replaceWithText (juce::String::repeatedString ("stack frame\n", 2000));
    for (auto _ : state)
    {
        places.generated = juce::Time::getCurrentTime();
        benchmark::DoNotOptimize (zibro::diagnostics::buildReport (places).length());
    }
}
BENCHMARK (BM_DiagnosticsReportOver8MiBLog)->Unit (benchmark::kMillisecond);

void BM_ThemeSliderStepWithSave (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    zibrobench::TempHome home;
    auto processor = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    {
        SettingsMenuComponent menu (*processor);
        menu.setSize (472, SettingsMenuComponent::minimumHeight);
        menu.selectTab (SettingsMenuComponent::themeTab);
        int step = 0;
        for (auto _ : state)
            menu.themeSliders[0].setValue ((double) (step++ % 360), juce::sendNotificationSync);
    }
    ThemeManager::getInstance().resetToDefaultTheme();
}
BENCHMARK (BM_ThemeSliderStepWithSave)->Unit (benchmark::kMicrosecond);
} // namespace
