// The MTS-ESP master publisher against the fake library (and its variants
// lacking names): loading, the enabling order and fallbacks, the default
// tuning, per-note and per-channel publication, deregistration.
#include "instances/MTSMasterWrapper.h"

#include "FakeMtsState.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <dlfcn.h>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Opening a path that is already loaded gives the same image, so the state seen here is the one
// the wrapper's calls change. The handle stays open, which keeps the returned reference valid
// after a wrapper is gone.
FakeMtsState& stateOf (const char* path)
{
    void* handle = dlopen (path, RTLD_NOW | RTLD_LOCAL); // the image the wrapper loads too
    using StateFn = FakeMtsState* (*) ();
    return *reinterpret_cast<StateFn> (dlsym (handle, "fakeMts_state"))();
}

FakeMtsState& fake() { return stateOf (ZIBRO_FAKE_MTS_PATH); }

// Copies only the first callCount entries, so setting callCount to 0 is enough to start a new log.
// Writes of single notes do not appear in it; they are counted in noteWrites and channelWrites.
std::vector<std::string> callsOf (const FakeMtsState& s)
{
    std::vector<std::string> out;
    for (int i = 0; i < s.callCount; ++i)
        out.emplace_back (s.calls[i]);
    return out;
}

// Seven calls and then one SetMultiChannelOff for each of the 16 channels, 23 in all.
// RegisterMaster is not among them, since enabling a second time sends the tuning without
// registering.
std::vector<std::string> defaultTuningCalls()
{
    std::vector<std::string> calls { "SetScaleName", "SetPeriodRatio", "SetMapSize", "SetMapStartKey",
                                     "SetRefKey",    "ClearNoteFilter", "SetNoteTunings" };
    calls.insert (calls.end(), 16, "SetMultiChannelOff");
    return calls;
}

struct Publisher : ::testing::Test
{
    void SetUp() override
    {
        // The state belongs to the loaded library and not to the fixture, so it would carry over
        // from test to test without this.
        fake() = FakeMtsState {};
        stateOf (ZIBRO_FAKE_MTS_REQUIRED_ONLY_PATH) = FakeMtsState {};
    }
    static MTSMasterWrapper make (const char* path = ZIBRO_FAKE_MTS_PATH)
    {
        // The first path does not exist, so each wrapper made here also shows that the search goes
        // on to the next one.
        return MTSMasterWrapper (std::vector<std::string> { "/nonexistent/libMTS.so", path });
    }
};
} // namespace

TEST_F (Publisher, UnavailableLibraries)
{
    MTSMasterWrapper none (std::vector<std::string> { "/nonexistent/libMTS.so", "/also/missing/libMTS.so" });
    EXPECT_FALSE (none.isLibraryAvailable());
    EXPECT_EQ (none.getNumClients(), 0);
    EXPECT_FALSE (none.setEnabled (true, false));
    EXPECT_FALSE (none.canRegister());

    // This library loads but lacks a required name. It has to count as unavailable as a whole, and
    // enabling must stop before it registers anything.
    MTSMasterWrapper lacking (std::vector<std::string> { ZIBRO_FAKE_MTS_NO_NOTE_TUNING_PATH });
    EXPECT_FALSE (lacking.isLibraryAvailable()) << "a required name is missing";
    EXPECT_FALSE (lacking.setEnabled (true, false));
    EXPECT_EQ (stateOf (ZIBRO_FAKE_MTS_NO_NOTE_TUNING_PATH).registerCalls, 0);
}

TEST_F (Publisher, AnotherMasterIsReplacedOnlyWhenItsIpcMayBeReinitialised)
{
    fake().outsideMaster = true;
    auto w = make();
    EXPECT_FALSE (w.canRegister());
    EXPECT_FALSE (w.setEnabled (true, false));
    EXPECT_EQ (fake().registerCalls, 0);
    EXPECT_FALSE (w.isEnabled());

    // The second argument is the permission to reinitialise. With the outside master still
    // present, it alone turns the refusal above into one reinitialise followed by one
    // registration.
    EXPECT_TRUE (w.setEnabled (true, true));
    EXPECT_EQ (fake().reinitializeCalls, 1);
    EXPECT_EQ (fake().registerCalls, 1);
    EXPECT_TRUE (w.isRegistered());

    // Without MTS_HasIPC and MTS_Reinitialize, a master present stays in place.
    auto& minimal = stateOf (ZIBRO_FAKE_MTS_REQUIRED_ONLY_PATH);
    minimal.staleMaster = true;
    auto plain = make (ZIBRO_FAKE_MTS_REQUIRED_ONLY_PATH);
    EXPECT_FALSE (plain.setEnabled (true, true));
    EXPECT_EQ (minimal.registerCalls, 0);
}

TEST_F (Publisher, EnablingPublishesTheDefaultInItsOrder)
{
    fake().clients = 3;
    auto w = make();
    ASSERT_TRUE (w.setEnabled (true, false));
    auto expected = defaultTuningCalls();
    // Registration has to come before any tuning call; the vectors are compared in order, so a
    // tuning sent too early fails here.
    expected.insert (expected.begin(), "RegisterMaster");
    EXPECT_EQ (callsOf (fake()), expected);
    EXPECT_STREQ (fake().scaleName, "Zibro");
    EXPECT_DOUBLE_EQ (fake().periodRatio, 2.0);
    EXPECT_EQ (fake().mapSize, -1);
    EXPECT_EQ (fake().mapStartKey, -1);
    EXPECT_EQ (fake().refKey, -1);
    EXPECT_DOUBLE_EQ (fake().table[69], 440.0);
    // Key 60 is nine semitones below 69: 440 * 2^(-9/12) = 261.6256.
    EXPECT_NEAR (fake().table[60], 261.6256, 1e-4);
    // The whole table went in one SetNoteTunings call, so no single note was written.
    EXPECT_EQ (fake().noteWrites, 0);
    EXPECT_EQ (w.getNumClients(), 3);

    // Only the required names: the table goes as 128 single notes.
    auto& minimal = stateOf (ZIBRO_FAKE_MTS_REQUIRED_ONLY_PATH);
    auto plain = make (ZIBRO_FAKE_MTS_REQUIRED_ONLY_PATH);
    ASSERT_TRUE (plain.setEnabled (true, false));
    EXPECT_EQ (minimal.noteWrites, 128);
    EXPECT_DOUBLE_EQ (minimal.table[0], MTSMasterWrapper::equalTemperamentFrequency (0));
    EXPECT_EQ (plain.getNumClients(), 0);
    EXPECT_FALSE (plain.shouldUpdateLibrary());
    plain.publishNoteTuning (60, 3, 300.0); // no per-channel names: global only
    // The 128 notes of the default table and this one. Channel 3 is a valid channel, but without
    // the names for it only the global table is written.
    EXPECT_EQ (minimal.noteWrites, 129);
}

TEST_F (Publisher, NotesArePublishedPastAHundredthOfACent)
{
    auto w = make();
    ASSERT_TRUE (w.setEnabled (true, false));
    // Clears the log of calls only; noteWrites is still 0, because enabling sent the table whole.
    fake().callCount = 0;

    // Equal to the default that enabling sent, so nothing goes out: the comparison starts from the
    // default table, not from an empty one.
    w.publishNoteTuning (69, 16, 440.0);
    w.publishNoteTuning (69, 16, 440.002); // 0.0079 cent
    EXPECT_EQ (fake().noteWrites, 0);
    w.publishNoteTuning (69, 16, 440.01); // 0.0393 cent
    EXPECT_EQ (fake().noteWrites, 1);
    EXPECT_DOUBLE_EQ (fake().table[69], 440.01);
    w.publishNoteTuning (69, 16, 440.01);
    EXPECT_EQ (fake().noteWrites, 1) << "the cache holds what was sent";

    // Key 200 is clamped to 127, and channel -1 means the global table only.
    w.publishNoteTuning (200, -1, 500.0);
    EXPECT_DOUBLE_EQ (fake().table[127], 500.0);
    // Channel 3 would be accepted, so it is the frequency alone that stops these calls, for the
    // global table as well as the channel's.
    for (double bad : { 0.0, -1.0, std::nan (""), std::numeric_limits<double>::infinity() })
        w.publishNoteTuning (60, 3, bad);
    EXPECT_EQ (fake().noteWrites, 2);
    EXPECT_EQ (fake().channelWrites, 0) << "channels 16 and -1 and bad frequencies publish no channel";
    EXPECT_TRUE (callsOf (fake()).empty());

    // Channel 3's first note sends its whole table and switches it on once.
    w.publishNoteTuning (64, 3, 330.0);
    w.publishNoteTuning (65, 3, 350.0);
    EXPECT_EQ (callsOf (fake()), (std::vector<std::string> { "SetMultiChannelNoteTunings", "SetMultiChannelOn" }));
    // Both notes count as single channel writes, the first one too, beside the table that was sent
    // when the channel was switched on.
    EXPECT_EQ (fake().channelWrites, 2);
    EXPECT_DOUBLE_EQ (fake().channelTable[3][64], 330.0);
    // Key 60 was never published on channel 3; its value comes from the default table the channel
    // starts with.
    EXPECT_NEAR (fake().channelTable[3][60], 261.6256, 1e-4);
    EXPECT_TRUE (fake().multiChannel[3]);
}

TEST_F (Publisher, ReEnablingDisablingAndTheDestructor)
{
    {
        auto w = make();
        ASSERT_TRUE (w.setEnabled (true, false));
        // Changes both the global key 69 and channel 2's table, so that the second enable has
        // something to undo in each.
        w.publishNoteTuning (69, 2, 450.0);
        const int asked = fake().hasMasterCalls;
        fake().callCount = 0;
        ASSERT_TRUE (w.setEnabled (true, false));
        EXPECT_EQ (fake().hasMasterCalls, asked) << "a registered master asks no more";
        EXPECT_EQ (callsOf (fake()), defaultTuningCalls());
        EXPECT_DOUBLE_EQ (fake().table[69], 440.0);
        EXPECT_FALSE (fake().multiChannel[2]);

        auto second = make();
        EXPECT_FALSE (second.setEnabled (true, false)) << "the first one's registration is a master";

        // Disabling twice succeeds both times but deregisters once.
        EXPECT_TRUE (w.setEnabled (false, false));
        EXPECT_TRUE (w.setEnabled (false, false));
        EXPECT_EQ (fake().deregisterCalls, 1);
        w.publishNoteTuning (60, 0, 300.0);
        EXPECT_EQ (fake().noteWrites, 1) << "one publish while on, none after";
        ASSERT_TRUE (w.setEnabled (true, false));
    }
    // One from disabling and one from w leaving its scope. The second wrapper is destroyed there
    // too but never registered, so it must not add a third.
    EXPECT_EQ (fake().deregisterCalls, 2) << "the destructor deregisters";
    EXPECT_FALSE (fake().registered);

    fake().version = 0x10002;
    // The wrapper is never enabled here: the library's version can be asked for without
    // registering.
    EXPECT_TRUE (make().shouldUpdateLibrary());
    fake().version = 0x10003;
    EXPECT_FALSE (make().shouldUpdateLibrary());
}

TEST_F (Publisher, PublishingAllocatesNothingAndSkipsWhileAnEnableRuns)
{
    auto w = make();
    ASSERT_TRUE (w.setEnabled (true, false));
    {
        // Counts from here on, so what loading and enabling allocate is left out. The 200 notes
        // run through all 16 channels, so the first use of a channel, which sends a whole table,
        // must not allocate either.
        zibrotest::ScopedAllocationCounter counter;
        for (int i = 0; i < 200; ++i)
            w.publishNoteTuning (i % 128, i % 16, 200.0 + i);
        EXPECT_EQ (counter.allocations(), 0u);
    }

    std::atomic<bool> stop { false };
    // Enabling resets the tables on one thread while this one publishes into them. No frequency is
    // checked, as it depends on which call came last; the test asks only that both finish and the
    // registration stands.
    std::thread restorer ([&] {
        for (int i = 0; i < 300; ++i)
            w.setEnabled (true, false);
        stop = true;
    });
    int published = 0;
    while (! stop)
    {
        w.publishNoteTuning (published % 128, published % 16, 300.0 + (published % 50));
        ++published;
    }
    // The thread holds w and stop by reference, so it has to end before they do.
    restorer.join();
    EXPECT_GT (published, 0);
    EXPECT_TRUE (w.isRegistered());
}
