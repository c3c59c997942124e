#include "RegistryFixture.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace registrytest;

// Note starts on an audio-like thread while another thread keeps rescanning
// and publishing: the note starts never wait and never allocate.
TEST (SoundfontRegistryConcurrency, NoteStartsNeverBlockWhileScansPublish)
{
    Harness h;
    for (int i = 0; i < 3; ++i)
        writePlayableSf2 (h.folders[0] / "Kits" / ("k" + std::to_string (i) + ".sf2"));
    for (int i = 0; i < 40; ++i)
        writeSfz (h.folders[0] / "Pads" / ("p" + std::to_string (i) + ".sfz"));
    SoundfontSynth engine;
    SoundfontRegistry registry (engine, h.config());
    registry.loadAllSoundfonts (false, false);

    std::atomic<bool> stop { false };
    std::atomic<int> scansDone { 0 };
    std::thread scanner ([&] {
        while (! stop)
        {
            registry.loadAllSoundfonts (false, true);
            ++scansDone;
        }
    });

    std::uint64_t allocations = 0;
    int played = 0;
    std::thread audio ([&] {
        const std::string kits = "Kits", pads = "Pads";
        zibrotest::ScopedAllocationCounter counter;
        // A loaded machine can keep every start of the first rounds inside
        // a publish (each refused at once, as it should be): go on until one
        // plays, within a bound. Reading the clock allocates nothing.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        for (int i = 0; i < 20000 || scansDone < 3 || (played == 0 && std::chrono::steady_clock::now() < giveUp); ++i)
        {
            const std::string* bank = nullptr;
            int preset = 0;
            if (registry.noteStartBank (i % 4, i % 4, (i & 1) ? kits : pads, (i / 4) % 3, bank, preset))
                ++played;
        }
        allocations = counter.allocations();
    });
    audio.join();
    stop = true;
    scanner.join();
    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (played, 0);
}

// With the registry held by another thread (a publish in progress), a note
// start returns at once.
TEST (SoundfontRegistryConcurrency, NoteStartReturnsWhileTheRegistryIsHeld)
{
    Harness h;
    writePlayableSf2 (h.folders[0] / "Kits" / "k0.sf2");
    SoundfontSynth engine;
    SoundfontRegistry registry (engine, h.config());
    registry.loadAllSoundfonts (false, false);

    std::atomic<bool> held { false }, answered { false };
    std::thread holder ([&] {
        const std::lock_guard<std::recursive_mutex> g (registry.mutex());
        held = true;
        // Released once the note start answered, or after a minute (then the test fails).
        for (int i = 0; i < 60000 && ! answered; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });
    while (! held)
        std::this_thread::yield();
    const std::string kits = "Kits", plain = "Plain";
    const std::string* bank = nullptr;
    int preset = 0;
    const bool kitsPlays = registry.noteStartBank (0, 0, kits, 0, bank, preset);
    const bool plainPlays = registry.noteStartBank (1, 1, plain, 0, bank, preset);
    const bool answeredWhileHeld = ! answered.exchange (true);
    holder.join();
    EXPECT_TRUE (answeredWhileHeld);
    EXPECT_TRUE (kitsPlays) << "busy: the name is passed through, as a busy resolution returns it";
    EXPECT_TRUE (plainPlays);
    registry.waitForLoaderIdle();
    ASSERT_TRUE (registry.noteStartBank (0, 0, kits, 0, bank, preset));
    EXPECT_EQ (*bank, "k0|t0");
}
