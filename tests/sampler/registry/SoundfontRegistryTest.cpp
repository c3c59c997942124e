/*
 * Runs a SoundfontRegistry against temporary folders and a real SoundfontSynth, and checks what it
 * scans, caches, loads and reports. Most tests take the same path: write files into the harness's
 * folders, build the registry, load the cache or scan, then read the results from queries,
 * metrics, the log and the engine's loaded banks. Work runs on three sides: the calling thread, a
 * warm-up thread that checks the folders and may scan, and a loader thread that brings banks into
 * the engine. Tests therefore wait for the warm-up first and the loader second before they look at
 * the engine. Change notices and load log lines are posted, and take effect when the harness runs
 * them.
 */
#include "RegistryFixture.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>

using namespace registrytest;

namespace
{
// Member order matters: members are destroyed in reverse, so the registry goes first and joins its
// threads while the engine and the harness they use still exist.
struct Fixture : ::testing::Test
{
    Harness h;
    SoundfontSynth engine;
    std::unique_ptr<SoundfontRegistry> registry;

    // Assigning over a live registry would build the new one before the old one is destroyed.
    // Tests that simulate a restart call registry.reset() first, so the two don't overlap on the
    // same cache file.
    void make() { registry = std::make_unique<SoundfontRegistry> (engine, h.config()); }

    // A library "Kits" of `n` playable SF2 members k0 ... in the base folder.
    void kits (int n)
    {
        // With n at most 10 the names have one digit, so name order is number order and index i of
        // the library is the member "k" + i.
        for (int i = 0; i < n; ++i)
            writePlayableSf2 (h.folders[0] / "Kits" / ("k" + std::to_string (i) + ".sf2"));
    }
};
} // namespace

TEST_F (Fixture, ScanPublishesSavesAndNotifiesAndTheNextStartComesFromTheCache)
{
    writeStubSf2 (h.folders[0] / "Grand.sf2", 2);
    writeSfz (h.folders[0] / "Strings" / "violin.sfz");
    ageFolder (h.folders[0]);
    make();
    registry->loadCache();
    int changes = 0;
    registry->setSoundfontRegistryChangedCallback ([&] { ++changes; });
    // The first argument asks for a default font to be loaded into the engine, the second forces a
    // scan even when the registry is ready. Neither is wanted here: a fresh registry scans anyway.
    registry->loadAllSoundfonts (false, false);
    EXPECT_TRUE (registry->isReady());
    EXPECT_FALSE (registry->isFromCache());
    EXPECT_EQ (registry->getAvailableSoundfonts(), juce::StringArray ({ "Grand", "Strings" }));
    EXPECT_TRUE (fs::exists (h.cache));
    // found counts one sound font (Grand) plus one library (Strings, named after its folder and
    // not after violin.sfz). The prefix stops at "elapsed=" because the time differs from run to
    // run.
    EXPECT_EQ (h.loggedStartingWith ("soundfont registry scan indexed found=2 sfzLibraries=1 sf2CacheHits=0 sf2Parsed=1 recent=0 elapsed="), 1);
    // The callback is posted and not called from inside the scan, so changes stays 0 until this
    // line runs the one queued item.
    EXPECT_EQ (h.runPosted(), 1);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (registry->getSoundfontRegistryMetrics().scans, 1);

    // Ready and not forced: a skip, which neither notifies nor sees a new file.
    writeStubSf2 (h.folders[0] / "New.sf2", 2);
    registry->loadAllSoundfonts (false, false);
    EXPECT_TRUE (h.logged ("soundfont registry scan skipped; registry already ready"));
    EXPECT_EQ (h.runPosted(), 0);
    EXPECT_EQ (registry->getAvailableSoundfonts().size(), 2);

    // A start from the cache, then the warm-up: the folder changed, so it scans.
    registry.reset();
    make();
    registry->loadCache();
    EXPECT_TRUE (registry->isFromCache());
    EXPECT_EQ (registry->getAvailableSoundfonts().size(), 2);
    registry->startSoundfontWarmupAsync();
    registry->waitForWarmup();
    EXPECT_EQ (registry->getAvailableSoundfonts().size(), 3);
    // The count belongs to the new registry alone; the scan made by the first one went away with
    // it.
    EXPECT_EQ (registry->getSoundfontRegistryMetrics().scans, 1);
    // Grand is unchanged and comes from the cache (one hit), New is parsed, and Strings is the
    // library: 1 + 1 + 1 = 3 found.
    EXPECT_EQ (h.loggedStartingWith ("soundfont registry scan indexed found=3 sfzLibraries=1 sf2CacheHits=1 sf2Parsed=1"), 1);
}

TEST_F (Fixture, WarmupFastPathPreloadsOnlyValidRecentPresets)
{
    kits (10);
    // The folders are aged before the scan and left alone after it, so the later warm-up finds
    // them unchanged and can take the fast path.
    for (auto& f : h.folders)
        ageFolder (f);
    make();
    registry->loadAllSoundfonts (false, false);
    // A recent list (Kits, 3), (Gone, 0), (Kits, 99) in the cache file.
    {
        // Nothing has been resolved yet, so the list is spliced in by hand, just before the
        // closing tag of the cache the scan saved.
        auto text = jf (h.cache).loadFileAsString();
        text = text.replace ("</SoundfontRegistryCache>", "<RecentSfz><Entry name=\"Kits\" index=\"3\"/><Entry name=\"Gone\" index=\"0\"/>"
                                                          "<Entry name=\"Kits\" index=\"99\"/></RecentSfz></SoundfontRegistryCache>");
        jf (h.cache).replaceWithText (text);
    }
    // Destroying the old registry has to leave the edited cache file as it is, or loadCache below
    // would find no recent entries.
    registry.reset();
    make();
    registry->loadCache();
    // (Kits, 99) survives reading because its library exists. Its index, outside 0 to 9, is
    // rejected later, when the warm-up preloads.
    EXPECT_EQ (registry->getRecentSfzPresets().size(), 2u) << "the entry of a missing library is dropped on reading";
    registry->startSoundfontWarmupAsync();
    registry->waitForWarmup();
    // The warm-up just hands the preload to the loader thread, so its end doesn't mean that k3 is
    // in the engine yet.
    registry->waitForLoaderIdle();
    EXPECT_TRUE (h.logged ("soundfont registry fast path: directories unchanged (Phase 2)"));
    EXPECT_TRUE (h.logged ("preloaded 1 recent SFZ preset(s)"));
    EXPECT_TRUE (h.logged ("soundfont warmup thread end"));
    const auto m = registry->getSoundfontRegistryMetrics();
    EXPECT_EQ (m.scans, 0);
    EXPECT_EQ (m.fastPathHits, 1);
    EXPECT_EQ (m.recentPreloads, 1);
    EXPECT_EQ (m.asyncResolves, 1);
    // A preload belongs to no track, so the bank has the plain member name without a "|t" suffix.
    EXPECT_TRUE (engine.isSoundfontLoaded ("k3"));
    EXPECT_TRUE (registry->isFromCache());

    // Still from the cache: a second request runs the warm-up again.
    registry->startSoundfontWarmupAsync();
    registry->waitForWarmup();
    // The harness's log keeps growing over the whole test: one line from the first request and one
    // from this one.
    EXPECT_EQ (h.loggedStartingWith ("soundfont warmup queued"), 2);
}

TEST_F (Fixture, WarmupIsNotQueuedAfterAnEarlierScanWithoutCache)
{
    make();
    registry->loadCache();
    // loadCache found no file, so this scan makes the registry ready with fresh data. The warm-up
    // has nothing to refresh, and the request below is dropped.
    registry->loadAllSoundfonts (true, false);
    registry->startSoundfontWarmupAsync();
    registry->waitForWarmup();
    EXPECT_EQ (h.loggedStartingWith ("soundfont warmup queued"), 0);
}

TEST_F (Fixture, RescanClearsTheRecentListAndTheWarmupRewritesTheCache)
{
    kits (2);
    make();
    registry->loadAllSoundfonts (false, false);
    // The name comes back at once, and the call also puts (Kits, 1) on the recent list, which the
    // save below writes out.
    EXPECT_EQ (registry->resolveSfzPreset ("Kits", 1, -1), juce::String ("k1"));
    registry->saveSoundfontRegistryCache();
    EXPECT_TRUE (jf (h.cache).loadFileAsString().contains ("RecentSfz"));
    // The rescan queues a warm-up itself. The cache is rewritten by that thread, so the file may
    // be read only after waitForWarmup.
    registry->rescanAllSoundfonts (true);
    registry->waitForWarmup();
    EXPECT_TRUE (registry->getRecentSfzPresets().empty());
    EXPECT_TRUE (h.logged ("soundfont rescan requested (clearRecent=yes)"));
    EXPECT_EQ (h.loggedStartingWith ("soundfont warmup queued"), 1);
    EXPECT_FALSE (jf (h.cache).loadFileAsString().contains ("RecentSfz"));
    // With the recent list cleared, the warm-up has nothing to preload.
    EXPECT_EQ (registry->getSoundfontRegistryMetrics().asyncResolves, 0);
}

TEST_F (Fixture, ASecondScanWhileOneRunsReturnsAtOnce)
{
    std::atomic<int> calls { 0 };
    std::atomic<bool> release { false }, inside { false };
    auto config = h.config();
    // The harness's function is copied before it is replaced, and the wrapper captures that copy
    // by value. Calling config.searchFolders from inside the wrapper would make it call itself
    // without end.
    auto folders = config.searchFolders;
    config.searchFolders = [&, folders] {
        if (++calls == 2) // the first scan's own listing
        {
            inside = true;
            while (! release)
                std::this_thread::yield();
        }
        return folders();
    };
    registry = std::make_unique<SoundfontRegistry> (engine, config);
    std::thread first ([&] { registry->loadAllSoundfonts (false, true); });
    // Waits until the first scan is held inside its folder listing, so the second call is certain
    // to overlap it.
    while (! inside)
        std::this_thread::yield();
    // Even a forced scan has to give way here. If it waited for the running one, the test would
    // hang, since release is set only after it returns.
    registry->loadAllSoundfonts (true, true);
    EXPECT_TRUE (h.logged ("soundfont registry scan skipped; scan already running"));
    EXPECT_EQ (h.loggedStartingWith ("soundfont registry scan end"), 0);
    release = true;
    first.join();
    // The skipped call is not counted as a scan.
    EXPECT_EQ (registry->getSoundfontRegistryMetrics().scans, 1);
}

TEST_F (Fixture, DefaultFontCandidatesInOrder)
{
    writePlayableSf2 (h.folders[0] / "MuseScore_General.sf2");
    writePlayableSf2 (h.folders[0] / "FluidR3_GM.sf2");
    writePlayableSf2 (h.folders[0] / "Aardvark.sf2");
    make();
    // The chosen name matches no file, so the built-in candidates decide: FluidR3_GM wins over
    // MuseScore_General, and Aardvark is not reached although it sorts first.
    registry->setDefaultSoundfontName ("Missing");
    registry->loadAllSoundfonts (true, false);
    EXPECT_EQ (engine.getLoadedSoundfontNames(), std::vector<std::string> { "FluidR3_GM" });
    EXPECT_TRUE (std::find (h.out.begin(), h.out.end(),
                            "[Zibro] Loaded 'FluidR3_GM': " + std::to_string (engine.getPresetCount ("FluidR3_GM")) + " presets")
                 != h.out.end());
    EXPECT_EQ (h.loggedStartingWith ("soundfont registry scan end found=3 sfzLibraries=0 elapsed="), 1);

    // The user's choice comes first; with no candidate the first entry loads.
    SoundfontSynth other;
    // Shares the harness's folders with the first registry but loads into its own engine, so the
    // bank loaded above can't show up in the check below.
    SoundfontRegistry chosen (other, h.config());
    chosen.setDefaultSoundfontName ("Aardvark");
    chosen.loadAllSoundfonts (true, true);
    EXPECT_EQ (other.getLoadedSoundfontNames(), std::vector<std::string> { "Aardvark" });
}

TEST_F (Fixture, DebianGeneralMidiBankIsTheDefaultOfANewUser)
{
    const auto banks = SoundfontRegistry::debianSystemBanks();
    const auto fluid = std::find_if (banks.begin(), banks.end(), [] (const auto& b) { return b.first == "FluidR3_GM"; });
    // Must be an ASSERT: fluid is dereferenced next, which is undefined for the end iterator.
    ASSERT_NE (fluid, banks.end());
    if (! fluid->second.existsAsFile())
        GTEST_SKIP() << "fluid-soundfont-gm is not installed";
    auto config = h.config();
    config.systemBanks = banks;
    registry = std::make_unique<SoundfontRegistry> (engine, config);
    registry->loadAllSoundfonts (true, false);
    EXPECT_EQ (registry->getSoundfontPath ("FluidR3_GM"), fluid->second.getFullPathName());
    // General MIDI defines 128 programs, so a count above 100 shows that a full bank was read
    // without tying the test to one exact number.
    EXPECT_GT (registry->getSoundfontPresetCount ("FluidR3_GM"), 100);
    EXPECT_EQ (engine.getLoadedSoundfontNames(), std::vector<std::string> { "FluidR3_GM" });
}

TEST_F (Fixture, ResolveSfzPresetNamesEveryTracksInstanceAndKeepsSixRecent)
{
    kits (8);
    make();
    registry->loadAllSoundfonts (false, false);
    // The bank name is the member's name plus "|t" and the track number, which gives each track
    // its own instance; track -1 means no track and leaves the suffix off.
    EXPECT_EQ (registry->resolveSfzPreset ("Kits", 2, 2), juce::String ("k2|t2"));
    EXPECT_EQ (registry->resolveSfzPreset ("Kits", 2, -1), juce::String ("k2"));
    // Index 50 is past the 8 members, so member 0 is used.
    EXPECT_EQ (registry->resolveSfzPreset ("Kits", 50, 4), juce::String ("k0|t4"));
    EXPECT_EQ (registry->resolveSfzPreset ("Kits", -3, -1), juce::String ("k0"));
    EXPECT_EQ (registry->resolveSfzPreset ("Other", 3, 1), juce::String ("Other")) << "not a library";
    const auto recent = registry->getRecentSfzPresets();
    ASSERT_EQ (recent.size(), 3u);
    // Newest first. The -3 was raised to 0 before it was recorded, while 50 was kept as asked even
    // though it played k0. Index 2, resolved twice, appears once, and "Other" is not recorded as
    // it is no library.
    EXPECT_EQ (recent[0], std::make_pair (std::string ("Kits"), 0));
    EXPECT_EQ (recent[1], std::make_pair (std::string ("Kits"), 50));
    EXPECT_EQ (recent[2], std::make_pair (std::string ("Kits"), 2));

    // Indexes 10 to 16 are seven new entries on top of three. The limit of six keeps 16 down to
    // 11, so 12, used below, is still on the list.
    for (int i = 0; i < 7; ++i)
        registry->resolveSfzPreset ("Kits", 10 + i, -1);
    EXPECT_EQ (registry->getRecentSfzPresets().size(), 6u);
    registry->saveSoundfontRegistryCache();
    registry.reset();
    make();
    registry->loadCache();
    ASSERT_EQ (registry->getRecentSfzPresets().size(), 6u);
    EXPECT_FALSE (registry->isRecentListDirty());
    registry->resolveSfzPreset ("Kits", 12, -1);
    EXPECT_EQ (registry->getRecentSfzPresets().front(), std::make_pair (std::string ("Kits"), 12));
    EXPECT_FALSE (registry->isRecentListDirty()) << "moving an entry to the front does not dirty the cache";
    // Index 1 is not on the list, so this adds an entry instead of moving one, and that does need
    // saving.
    registry->resolveSfzPreset ("Kits", 1, -1);
    EXPECT_TRUE (registry->isRecentListDirty());
}

TEST_F (Fixture, OneBackgroundLoadPerBankWhileItRuns)
{
    kits (2);
    make();
    registry->loadAllSoundfonts (false, false);
    registry->resolveSfzPreset ("Kits", 1, 7);
    // Asks for the same bank again without waiting; a load that is pending or already finished
    // must not be started twice.
    registry->resolveSfzPreset ("Kits", 1, 7);
    registry->waitForLoaderIdle();
    EXPECT_EQ (registry->getSoundfontRegistryMetrics().asyncResolves, 1);
    EXPECT_TRUE (engine.isSoundfontLoaded ("k1|t7"));
    EXPECT_EQ (registry->resolveSfzPreset ("Kits", 1, 7), juce::String ("k1|t7"));
    EXPECT_EQ (registry->getSoundfontRegistryMetrics().asyncResolves, 1);
    EXPECT_EQ (h.runPosted(), 1); // the load's log line (no change callback is set)
    EXPECT_TRUE (h.logged ("SFZ async load complete: k1|t7"));
}

TEST_F (Fixture, QueriesAnswerEmptyWhileTheRegistryIsBusy)
{
    kits (2);
    make();
    registry->loadAllSoundfonts (false, false);
    std::atomic<bool> held { false }, done { false };
    std::thread holder ([&] {
        // The lock has to be held by another thread: the mutex is recursive, so the test's own
        // thread would simply get it again and the queries would answer normally.
        const std::lock_guard<std::recursive_mutex> g (registry->mutex());
        held = true;
        while (! done)
            std::this_thread::yield();
    });
    while (! held)
        std::this_thread::yield();
    // These queries must give up rather than wait for the lock, because done is set only after
    // them. The resolve falls back to the name it was given.
    EXPECT_TRUE (registry->getAvailableSoundfonts().isEmpty());
    EXPECT_EQ (registry->resolveSfzPreset ("Kits", 1, 0), juce::String ("Kits"));
    EXPECT_EQ (registry->getSoundfontPresetCount ("Kits"), 0);
    EXPECT_FALSE (registry->ensureSoundfontLoaded ("Kits"));
    done = true;
    holder.join();
    EXPECT_EQ (registry->getSoundfontPresetCount ("Kits"), 2);
}

TEST_F (Fixture, PresetQueriesAndCategories)
{
    // A category is the member's folder path inside the library with the "Programs" level left
    // out: Strings/Programs gives "Strings", Programs alone gives an empty category, and
    // Winds/Wood stays whole.
    const auto lib = h.folders[0] / "Orchestra";
    writeSfz (lib / "Strings" / "Programs" / "violin.sfz");
    writeSfz (lib / "Programs" / "horn.sfz");
    writeSfz (lib / "alone.sfz");
    writeSfz (lib / "Winds" / "Wood" / "oboe.sfz");
    writePlayableSf2 (h.folders[0] / "Std.sf2");
    make();
    EXPECT_EQ (registry->getCurrentSoundfontName(), juce::String ("None"));
    registry->loadAllSoundfonts (false, false);
    // Members sorted by name: alone, horn, oboe, violin.
    EXPECT_EQ (registry->getSfzPresetCategory ("Orchestra", 0), juce::String());
    EXPECT_EQ (registry->getSfzPresetCategory ("Orchestra", 1), juce::String());
    EXPECT_EQ (registry->getSfzPresetCategory ("Orchestra", 2), juce::String ("Winds/Wood"));
    EXPECT_EQ (registry->getSfzPresetCategory ("Orchestra", 3), juce::String ("Strings"));
    // Index 4 is one past the last of the four members and gives an empty category.
    EXPECT_EQ (registry->getSfzPresetCategory ("Orchestra", 4), juce::String());
    EXPECT_EQ (registry->getSoundfontPresetName ("Orchestra", 2, false), juce::String ("oboe"));
    const auto infos = registry->getSoundfontPresetInfos ("Orchestra");
    ASSERT_EQ (infos.size(), 4u);
    // For a library, the program number is the member's position in the sorted list.
    EXPECT_EQ (infos[3].program, 3);
    EXPECT_EQ (infos[3].name, "violin");

    // A sound font answers from its cached headers, without loading.
    EXPECT_EQ (registry->getSoundfontPresetCount ("Std"), 3); // the fixture bank's presets
    EXPECT_FALSE (registry->getSoundfontPresetName ("Std", 0, false).isEmpty());
    EXPECT_TRUE (engine.getLoadedSoundfontNames().empty());
    EXPECT_EQ (registry->getSoundfontPresetName ("Std", 5, false), juce::String());
    EXPECT_TRUE (registry->ensureSoundfontLoaded ("Std"));
    EXPECT_TRUE (engine.isSoundfontLoaded ("Std"));
    EXPECT_FALSE (registry->ensureSoundfontLoaded ("Unknown"));
    EXPECT_TRUE (registry->loadSoundfont ((h.folders[0] / "Std.sf2").string()));
    EXPECT_EQ (registry->getCurrentSoundfontName(), juce::String ("Std"));
}

TEST_F (Fixture, NotificationsOnlyReachASetCallback)
{
    make();
    registry->loadAllSoundfonts (false, true);
    EXPECT_EQ (h.runPosted(), 0);
    int calls = 0;
    registry->setSoundfontRegistryChangedCallback ([&] { ++calls; });
    // Setting an empty function removes the callback, so the next scan posts nothing.
    registry->setSoundfontRegistryChangedCallback ({});
    registry->loadAllSoundfonts (false, true);
    EXPECT_EQ (h.runPosted(), 0);
    EXPECT_EQ (calls, 0);
}

// The audio side: a library preset plays nothing until the loader thread has
// its bank; afterwards the track's own bank plays, preset 0.
TEST_F (Fixture, NoteStartsPostRequestsAndPlayOnceReady)
{
    kits (3);
    writePlayableSf2 (h.folders[0] / "Std.sf2");
    make();
    registry->loadAllSoundfonts (false, false);
    // The strings are built here, outside the counted blocks, so that their own allocations can't
    // be blamed on noteStartBank.
    const std::string kits = "Kits", std = "Std";
    const std::string* bank = nullptr;
    int preset = -1;
    {
        zibrotest::ScopedAllocationCounter counter;
        // False means that the bank isn't loaded yet, but the call has already posted the request.
        // The instance is named from the second argument, so it becomes "k2|t30" and not "k2|t3".
        EXPECT_FALSE (registry->noteStartBank (3, 30, kits, 2, bank, preset));
        EXPECT_TRUE (registry->noteStartBank (4, 40, std, 1, bank, preset)) << "a sound font plays once loaded";
        EXPECT_EQ (*bank, "Std");
        EXPECT_EQ (counter.allocations(), 0u);
    }
    registry->waitForLoaderIdle();
    EXPECT_TRUE (engine.isSoundfontLoaded ("k2|t30"));
    EXPECT_TRUE (engine.isSoundfontLoaded ("Std")) << "lazily loaded by the loader thread";
    {
        zibrotest::ScopedAllocationCounter counter;
        // ASSERT and not EXPECT, since bank starts as null and is dereferenced on the next line.
        ASSERT_TRUE (registry->noteStartBank (3, 30, kits, 2, bank, preset));
        EXPECT_EQ (*bank, "k2|t30");
        EXPECT_EQ (preset, 0);
        ASSERT_TRUE (registry->noteStartBank (4, 40, std, 1, bank, preset));
        EXPECT_EQ (*bank, "Std");
        EXPECT_EQ (preset, 1);
        // With a bank number the preset is a program of that bank: the kit,
        // program 0 of bank 128, is third in the list.
        ASSERT_TRUE (registry->noteStartBank (4, 40, std, 0, bank, preset, 128));
        EXPECT_EQ (preset, 2);
        ASSERT_TRUE (registry->noteStartBank (4, 40, std, 1, bank, preset, 0));
        EXPECT_EQ (preset, 1);
        ASSERT_TRUE (registry->noteStartBank (4, 40, std, 2, bank, preset, 7));
        EXPECT_EQ (preset, 2) << "no such program: a position in the list";
        EXPECT_EQ (counter.allocations(), 0u);
    }
    // The note start put its library preset on the recent list as well.
    EXPECT_EQ (registry->getRecentSfzPresets().front(), std::make_pair (kits, 2));

    // Another preset is another request.
    EXPECT_FALSE (registry->noteStartBank (3, 30, kits, 0, bank, preset));
    registry->waitForLoaderIdle();
    ASSERT_TRUE (registry->noteStartBank (3, 30, kits, 0, bank, preset));
    EXPECT_EQ (*bank, "k0|t30");
}

// Destroying the registry stops a scan in progress and joins the warm-up.
TEST_F (Fixture, DestructionJoinsARunningWarmup)
{
    for (int i = 0; i < 200; ++i)
        writeSfz (h.folders[0] / ("Lib" + std::to_string (i % 7)) / ("f" + std::to_string (i) + ".sfz"));
    std::atomic<int> entered { 0 }, left { 0 };
    auto config = h.config();
    auto folders = config.searchFolders;
    config.searchFolders = [&, folders] {
        ++entered;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        auto f = folders();
        ++left;
        return f;
    };
    registry = std::make_unique<SoundfontRegistry> (engine, config);
    registry->startSoundfontWarmupAsync();
    while (entered == 0)
        std::this_thread::yield();
    // The reset must happen inside the test body: the search function refers to the local
    // counters, while the fixture's registry would otherwise outlive them.
    registry.reset();
    // Equal counts mean that each listing that was entered has also returned, so the destructor
    // waited for it despite the 20 ms sleep.
    EXPECT_EQ (entered.load(), left.load());
    const int after = entered;
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (entered.load(), after) << "nothing runs after destruction";
}
