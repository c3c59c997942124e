/*
 * Checks that discarded plug-ins are released and destroyed in order on another thread, and that a
 * wanted plug-in class is found among those in its file. For the first part, traced plug-ins write
 * their number and thread into a shared record, which the test reads once the reaper is idle or
 * gone. The second part matches descriptions by unique id, then by name, first on made-up lists
 * and then through the real scanner program with a fixture bundle.
 */
#include "hosting/HostedPluginReaper.h"
#include "hosting/PluginDescriptionIndex.h"

#include "support/NullProcessor.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace
{
struct Trace
{
    // Guards both lists while plug-ins write from the reaper's thread. The test reads them without
    // it, but only after waitUntilIdle or after the reaper is destroyed.
    std::mutex mutex;
    std::vector<std::pair<int, std::thread::id>> released, destroyed;
};

class TracedPlugin final : public zibrotest::NullProcessor<juce::AudioPluginInstance>
{
public:
    TracedPlugin (Trace& t, int n) : trace (t), number (n) {}
    ~TracedPlugin() override
    {
        const std::lock_guard<std::mutex> lock (trace.mutex);
        trace.destroyed.emplace_back (number, std::this_thread::get_id());
    }
    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Traced"; }
    const juce::String getName() const override { return "Traced"; }
    void releaseResources() override
    {
        // Sleeps before taking the lock, so the record is not held during the delay. The delay
        // also gives waitUntilIdle and the reaper's destructor something to wait for.
        std::this_thread::sleep_for (std::chrono::milliseconds (20)); // a worker taking its time to stop
        const std::lock_guard<std::mutex> lock (trace.mutex);
        trace.released.emplace_back (number, std::this_thread::get_id());
    }

private:
    // Refers to the test's own record, which therefore has to be declared before the reaper and
    // outlive every plug-in handed to it.
    Trace& trace;
    const int number;
};

// Gives each description the same format and file, so only the unique id and the name can tell
// them apart.
juce::PluginDescription described (int uid, const char* name)
{
    juce::PluginDescription d;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/plugins/Bundle.vst3";
    d.uniqueId = uid;
    d.name = name;
    return d;
}
} // namespace

TEST (HostedPluginReaper, ReleasesAndDeletesInOrderOffTheCallersThread)
{
    Trace trace;
    {
        // Lives in an inner scope so that its destructor has run before the final checks, which
        // expect plug-in 3 to be finished too.
        HostedPluginReaper reaper;
        for (int i = 0; i < 3; ++i)
            reaper.dispose (std::make_unique<TracedPlugin> (trace, i));
        // A null plug-in is accepted and leaves no trace: the count stays at three and
        // waitUntilIdle still returns.
        reaper.dispose (nullptr);
        reaper.waitUntilIdle();
        EXPECT_EQ (reaper.pendingCount(), 0);
        ASSERT_EQ (trace.destroyed.size(), 3u);
        reaper.dispose (std::make_unique<TracedPlugin> (trace, 3)); // the destructor finishes it
    }
    ASSERT_EQ (trace.released.size(), 4u);
    ASSERT_EQ (trace.destroyed.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (trace.released[(size_t) i].first, i);
        EXPECT_EQ (trace.destroyed[(size_t) i].first, i);
        // Covers plug-in 3 as well: even while the reaper is being destroyed on this thread, the
        // plug-in is deleted on another.
        EXPECT_NE (trace.destroyed[(size_t) i].second, std::this_thread::get_id());
    }
}

TEST (PluginDescriptionIndex, FindsTheClassAmongItsFilesTypes)
{
    const juce::Array<juce::PluginDescription> inFile { described (11, "Synth A"), described (22, "Synth B"),
                                                        described (33, "Synth C") };
    struct Case
    {
        juce::PluginDescription wanted;
        int index;
    };
    // An id of 0 matches none of the three, so the name decides and gives 0. With id 33 the new
    // name is ignored and the result is 2. If neither matches, the result is -1.
    const Case cases[] = {
        { described (22, "Synth B"), 1 },
        { described (33, "Renamed"), 2 }, // the unique id decides
        { described (0, "Synth A"), 0 },  // then the name
        { described (44, "Absent"), -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (zibro::hosting::indexOfDescription (c.wanted, inFile), c.index) << c.wanted.name;

    // Has the same unique id as Synth A but another file, so it must not be counted: two of the
    // three known classes remain.
    auto other = described (11, "Elsewhere");
    other.fileOrIdentifier = "/plugins/Other.vst3";
    EXPECT_EQ (zibro::hosting::countKnownClassesInFile (described (11, "Synth A"),
                                                        { described (11, "Synth A"), described (22, "Synth B"), other }),
               2);
    // One class in the file: no program is asked.
    EXPECT_EQ (zibro::hosting::findDescriptionIndexInFile (described (22, "Synth B"), 1, juce::File()), 0);
}

TEST (PluginDescriptionIndex, AskTheScannerProgramForABundleWithSeveralClasses)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    ASSERT_FALSE (found.isEmpty());
    const juce::File scanner (ZIBRO_PLUGIN_SCANNER);
    // Passing 2 as the number of classes makes the search ask the scanner program instead of
    // answering 0 at once.
    EXPECT_EQ (zibro::hosting::findDescriptionIndexInFile (*found[0], 2, scanner), 0);
    auto absent = *found[0];
    // Both id and name have to change, since either one alone could still match. Unlike
    // indexOfDescription, which gives -1, this search falls back to 0.
    absent.uniqueId = 12345;
    absent.name = "Not in this bundle";
    EXPECT_EQ (zibro::hosting::findDescriptionIndexInFile (absent, 2, scanner), 0); // logged, first class
}
