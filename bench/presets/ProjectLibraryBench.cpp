// Listing the project library: 1,000 projects in 20 categories, every
// meta.json read and parsed (the browser lists on every refresh; target
// under 50 ms), and one category of 50.

#include "presets/ProjectLibrary.h"
#include "support/TempHome.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int categories = 20, projectsPerCategory = 50;

// Creates the projects once for all three benchmarks. Names repeat between categories ("Project 0"
// to "Project 49" in each), so only category and name together tell projects apart. A failed
// creation aborts, so no benchmark times a partly filled library.
void makeLibrary()
{
    static bool made = false;
    if (made)
        return;
    zibrobench::runTempHome();
    for (int c = 0; c < categories; ++c)
        for (int p = 0; p < projectsPerCategory; ++p)
        {
            ProjectLibrary::ProjectInfo info;
            const auto r = ProjectLibrary::createProject ("Project " + juce::String (p), "Category " + juce::String (c),
                                                          "project text\n", info);
            if (r.failed())
                std::abort();
        }
    made = true;
}

void BM_ListAllProjects (benchmark::State& state)
{
    makeLibrary();
    for (auto _ : state)
    {
        // The empty argument asks for every category, so the result must hold 20 * 50 = 1000
        // entries.
        const auto listed = ProjectLibrary::listProjects ({});
        if (listed.size() != (std::size_t) (categories * projectsPerCategory))
            state.SkipWithError ("not every project was listed");
        benchmark::DoNotOptimize (listed.data());
    }
    state.counters["projects"] = categories * projectsPerCategory;
}
BENCHMARK (BM_ListAllProjects)->Unit (benchmark::kMillisecond);

// The name has to match one that makeLibrary builds, "Category 0" to "Category 19"; change the two
// together.
void BM_ListOneCategory (benchmark::State& state)
{
    makeLibrary();
    for (auto _ : state)
        benchmark::DoNotOptimize (ProjectLibrary::listProjects ("Category 7").data());
}
BENCHMARK (BM_ListOneCategory)->Unit (benchmark::kMillisecond);

void BM_ListCategories (benchmark::State& state)
{
    makeLibrary();
    // The size is taken from the temporary list, so each iteration also pays for building and
    // freeing it.
    for (auto _ : state)
        benchmark::DoNotOptimize (ProjectLibrary::listCategories().size());
}
BENCHMARK (BM_ListCategories)->Unit (benchmark::kMillisecond);
} // namespace
