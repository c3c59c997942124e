// Listing a folder of 10,000 listed files into the file browser's rows (a
// navigation; target under 300 ms), and the folder read alone.

#include "presets/FileBrowser.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int fileCount = 10000;

// Fills the folder on the first call and hands the same one to both benchmarks after that. The
// temporary home has to be set up before the user's home directory is looked up, because the files
// are created beneath it.
juce::File bigFolder()
{
    static juce::File folder;
    if (folder != juce::File())
        return folder;
    zibrobench::runTempHome();
    folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("many");
    folder.createDirectory();
    static const char* const extensions[] = { ".wav", ".mid", ".flac", ".sfz", ".txt" };
    // k % 4 picks among the first four extensions, 2,500 files of each.
    for (int k = 0; k < fileCount; ++k)
        folder.getChildFile ("file " + juce::String (k) + extensions[k % 4]).create();
    folder.getChildFile ("skipped.txt").create();
    return folder;
}

void BM_ListFolderIntoRows (benchmark::State& state)
{
    // Declared before the browser so that it is destroyed after it.
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = bigFolder();
    FileBrowser::BrowserContainer browser ({}, false);
    browser.setSize (300, 600);
    for (auto _ : state)
    {
        browser.navigateTo (folder);
        // Each listed file must give exactly one child component; a row for skipped.txt would make
        // 10,001 and fail the run.
        if (browser.getList().getNumChildComponents() != fileCount)
            state.SkipWithError ("not every file was listed");
    }
}
BENCHMARK (BM_ListFolderIntoRows)->Unit (benchmark::kMillisecond)->Iterations (5);

void BM_ReadFolder (benchmark::State& state)
{
    const auto folder = bigFolder();
    for (auto _ : state)
    {
        const auto listing = FileBrowser::listFolder (folder);
        benchmark::DoNotOptimize (listing.files.size());
    }
}
BENCHMARK (BM_ReadFolder)->Unit (benchmark::kMillisecond);
} // namespace
