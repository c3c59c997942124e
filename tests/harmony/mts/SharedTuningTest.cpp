/*
 * Runs the publisher switch, the mirror of an outside tuning and the note snapshots against a fake
 * MTS library. Publisher and client load the same image, so a note sent by one can be read back
 * through the other, and the tests steer the library by writing to its state. The mirror and the
 * snapshots write to GlobalInstanceRegistry, which is shared by the whole process, so a test that
 * registers an instance has to unregister it before it ends.
 */
#include "harmony/mts/SharedTuning.h"
#include "harmony/mts/MtsEspClient.h"

#include "FakeMtsState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>

namespace
{
// The fake library's state; the same image the wrapper and client load.
FakeMtsState& fake()
{
    // Opened once and kept for the whole run, so the state outlives each wrapper and client that a
    // test creates.
    static void* handle = dlopen (ZIBRO_FAKE_MTS_PATH, RTLD_NOW | RTLD_LOCAL);
    using StateFn = FakeMtsState* (*) ();
    auto fn = reinterpret_cast<StateFn> (dlsym (handle, "fakeMts_state"));
    return *fn();
}

// Wipes the library's state before each test, as the image stays loaded between them. The two
// aliases below only give this one fixture two suite names.
struct SharedTuningFixture : ::testing::Test
{
    void SetUp() override { fake() = FakeMtsState {}; }
};
using MtsMasterPublisher = SharedTuningFixture;
using MtsSharedTuning = SharedTuningFixture;

// The flag is passed by reference and follows the publisher's state. A refused switch must leave
// it alone and report flagChanged as false, while the log line tells a missing library from a
// master already present.
TEST_F (MtsMasterPublisher, EnableResultsAndLogLines)
{
    {
        MTSMasterWrapper missing (std::vector<std::string> { "/nonexistent/libMTS.so" });
        bool flag = false;
        const auto out = mts::switchMasterPublisher (missing, flag, true, false);
        EXPECT_FALSE (out.result);
        EXPECT_FALSE (flag);
        EXPECT_FALSE (out.flagChanged);
        EXPECT_EQ (out.logLine, "[MTS-ESP] master publisher unavailable (libMTS not found)");
    }
    {
        fake().outsideMaster = true;
        MTSMasterWrapper w (std::vector<std::string> { ZIBRO_FAKE_MTS_PATH });
        bool flag = false;
        const auto out = mts::switchMasterPublisher (w, flag, true, false);
        EXPECT_FALSE (out.result);
        EXPECT_EQ (out.logLine, "[MTS-ESP] master publisher unavailable (another master may already be active)");
        // The blocks share one SetUp, so the next one would be refused as well if this stayed set.
        fake().outsideMaster = false;
    }
    {
        fake().clients = 2;
        MTSMasterWrapper w (std::vector<std::string> { ZIBRO_FAKE_MTS_PATH });
        bool flag = false;
        const auto out = mts::switchMasterPublisher (w, flag, true, false);
        EXPECT_TRUE (out.result);
        EXPECT_TRUE (flag);
        EXPECT_TRUE (out.flagChanged);
        EXPECT_EQ (out.logLine, "[MTS-ESP] master publisher enabled clients=2");
        EXPECT_TRUE (fake().registered);
        EXPECT_EQ (fake().tableWrites, 1); // 12-TET, once
        EXPECT_DOUBLE_EQ (fake().table[69], 440.0);
        EXPECT_NEAR (fake().table[60], 261.6256, 1e-4);

        // Note tuning: only changes of at least 0.01 cent, channel tables for 0..15.
        w.publishNoteTuning (69, 3, 440.0);
        EXPECT_EQ (fake().noteWrites, 0);
        w.publishNoteTuning (200, 3, 500.0); // clamped to 127
        EXPECT_DOUBLE_EQ (fake().table[127], 500.0);
        EXPECT_DOUBLE_EQ (fake().channelTable[3][127], 500.0);
        // Neither value may reach the global table; channel 16 lies outside 0..15, so no channel
        // table is involved.
        w.publishNoteTuning (60, 16, std::nan (""));
        w.publishNoteTuning (60, 16, -1.0);
        EXPECT_EQ (fake().noteWrites, 1);
        // About 2.48 cents above the default 261.6256, well past the threshold, and global only
        // because of channel 16.
        w.publishNoteTuning (60, 16, 262.0);
        EXPECT_EQ (fake().noteWrites, 2);
        // Key 127 on channel 3 is the one write. The earlier 440.0 on that channel added none,
        // since a channel's notes are compared with the 12-TET table it starts from.
        EXPECT_EQ (fake().channelWrites, 1);
        EXPECT_EQ (fake().tableWrites, 1);

        const auto off = mts::switchMasterPublisher (w, flag, false, false);
        EXPECT_TRUE (off.result);
        EXPECT_TRUE (off.flagChanged);
        EXPECT_EQ (off.logLine, "[MTS-ESP] master publisher disabled");
        EXPECT_FALSE (fake().registered);
        // Publishing while off is dropped silently, so the count on the next line stays at 2.
        w.publishNoteTuning (61, 0, 300.0);
        EXPECT_EQ (fake().noteWrites, 2);

        // Disabling when already off: true, no state change.
        const auto again = mts::switchMasterPublisher (w, flag, false, false);
        EXPECT_TRUE (again.result);
        EXPECT_FALSE (again.flagChanged);
    }
}

// A4 on channel 2 and a comma above it on channel 3: a client reading either
// channel hears that channel's note, whatever the other one sent last.
TEST_F (MtsMasterPublisher, TwoChannelsKeepTheirOwnTuningOfOneKey)
{
    MTSMasterWrapper w (std::vector<std::string> { ZIBRO_FAKE_MTS_PATH });
    ASSERT_TRUE (w.setEnabled (true, false));
    mts::MtsEspClient client (std::vector<std::string> { ZIBRO_FAKE_MTS_PATH });
    // 440 * 81 / 80 = 445.5 Hz.
    const double comma = 440.0 * 81.0 / 80.0;
    // 440.0 is already the 12-TET value, yet channel 1 has to be switched on with its own table.
    // Left off, it would follow the global table, where the next call puts 445.5 on the same key.
    w.publishNoteTuning (69, 1, 440.0);
    w.publishNoteTuning (69, 2, comma);
    EXPECT_DOUBLE_EQ (client.noteToFrequency (69, 1), 440.0);
    EXPECT_DOUBLE_EQ (client.noteToFrequency (69, 2), comma);
    EXPECT_NEAR (client.noteToFrequency (60, 2), 261.6256, 1e-4); // a switched-on table starts at 12-TET
    // One table for each of the two channels, sent on first use. The count stays at 2 after the
    // swap below, as later notes go out singly.
    EXPECT_EQ (fake().channelTableWrites, 2);

    // The channels swap: each is compared with what it got, not with the key.
    w.publishNoteTuning (69, 2, 440.0);
    w.publishNoteTuning (69, 1, comma);
    EXPECT_DOUBLE_EQ (client.noteToFrequency (69, 1), comma);
    EXPECT_DOUBLE_EQ (client.noteToFrequency (69, 2), 440.0);
    EXPECT_EQ (fake().channelTableWrites, 2);

    // Enabling again starts from 12-TET with every channel table off.
    ASSERT_TRUE (w.setEnabled (false, false));
    ASSERT_TRUE (w.setEnabled (true, false));
    // Channel 1 last held 445.5, so reading 440 shows that nothing of the earlier tables survived
    // the restart.
    EXPECT_DOUBLE_EQ (client.noteToFrequency (69, 1), 440.0);
}

// The first attempt must be refused without touching the stale master, shown by the count of 0.
// The same wrapper can then be asked again with permission, and registers.
TEST_F (MtsMasterPublisher, StaleMasterIsReinitialisedOnlyWhenAsked)
{
    fake().staleMaster = true;
    MTSMasterWrapper w (std::vector<std::string> { ZIBRO_FAKE_MTS_PATH });
    EXPECT_FALSE (w.setEnabled (true, false));
    EXPECT_EQ (fake().reinitializeCalls, 0);
    EXPECT_TRUE (w.setEnabled (true, true));
    EXPECT_EQ (fake().reinitializeCalls, 1);
    EXPECT_TRUE (fake().registered);
}

TEST_F (MtsSharedTuning, MirrorAndFallbackOnlyOnMaster)
{
    // Only the addresses of these two are used, as identities in the registry. The instance
    // registered first is the master one, so the order of the next lines matters.
    int first = 0, second = 0;
    GlobalInstanceRegistry::registerInstance (&first);
    GlobalInstanceRegistry::registerInstance (&second);
    EXPECT_TRUE (GlobalInstanceRegistry::isMasterInstance (&first));
    EXPECT_FALSE (GlobalInstanceRegistry::isMasterInstance (&second));

    mts::MtsEspClient client (std::vector<std::string> { ZIBRO_FAKE_MTS_PATH });
    // The client registers with the library even though no master is present yet; the outside
    // master appears only afterwards.
    ASSERT_TRUE (client.isRegistered());
    fake().outsideMaster = true;
    fake().outsideOffsetSemitones = 0.5;
    fake().outsideScaleName = "Quarter up";

    // A mirror of its own, since a mirror remembers what it wrote last and the checks below need
    // one with no past.
    mts::SharedTuningMirror other;
    other.update (&second, true, &client);
    EXPECT_FALSE (GlobalInstanceRegistry::hasSharedTuning()); // not the master instance

    mts::SharedTuningMirror mirror;
    mirror.update (&first, false, &client); // useMTSESP off: nothing to clear yet
    EXPECT_FALSE (GlobalInstanceRegistry::hasSharedTuning());
    mirror.update (&first, true, &client);
    auto t = GlobalInstanceRegistry::getSharedTuning();
    EXPECT_TRUE (t.valid);
    EXPECT_EQ (t.getName(), "Quarter up");
    // Half a semitone up: 440 * 2^(0.5/12) is about 452.89 Hz.
    EXPECT_NEAR (t.frequencies[69], 440.0 * std::pow (2.0, 0.5 / 12.0), 1e-9);

    // An unchanged outside tuning is not written again (a table stored
    // meanwhile stays); a changed one is.
    auto other12 = SharedTuningTable::twelveTet();
    // A value no 12-TET table has at key 0, so finding it again proves that the update in between
    // did not write.
    other12.frequencies[0] = 2.0;
    GlobalInstanceRegistry::setSharedTuning (other12);
    mirror.update (&first, true, &client);
    EXPECT_DOUBLE_EQ (GlobalInstanceRegistry::getSharedTuning().frequencies[0], 2.0);
    fake().outsideOffsetSemitones = 0.25;
    mirror.update (&first, true, &client);
    t = GlobalInstanceRegistry::getSharedTuning();
    EXPECT_TRUE (t.valid);
    // A quarter of a semitone gives about 446.4 Hz. The mirror noticed the change by itself,
    // though the table in the registry was no longer the one it had written.
    EXPECT_NEAR (t.frequencies[69], 440.0 * std::pow (2.0, 0.25 / 12.0), 1e-9);

    // The outside master goes: one 12-TET table marked invalid.
    fake().outsideMaster = false;
    // The first update after the master has gone replaces the stored table, so readers do not keep
    // a tuning nobody publishes any more. The following updates have nothing left to clear.
    mirror.update (&first, true, &client);
    t = GlobalInstanceRegistry::getSharedTuning();
    EXPECT_FALSE (t.valid);
    EXPECT_EQ (t.getName(), "");
    EXPECT_DOUBLE_EQ (t.frequencies[69], 440.0);

    // Later calls write nothing: a table stored meanwhile stays.
    auto marker = SharedTuningTable::twelveTet();
    marker.frequencies[0] = 1.0;
    GlobalInstanceRegistry::setSharedTuning (marker);
    mirror.update (&first, true, &client);
    EXPECT_DOUBLE_EQ (GlobalInstanceRegistry::getSharedTuning().frequencies[0], 1.0);

    GlobalInstanceRegistry::unregisterInstance (&first);
    // The role passes on: with the first instance gone, the one still registered becomes the
    // master.
    EXPECT_TRUE (GlobalInstanceRegistry::isMasterInstance (&second));
    GlobalInstanceRegistry::unregisterInstance (&second);
}

TEST_F (MtsSharedTuning, NoteSnapshotsFollowTheSoundingNotes)
{
    int self = 0;
    GlobalInstanceRegistry::registerInstance (&self);
    mts::NoteSnapshotPublisher pub;
    // Each slot holds a key, whether it sounds, and an offset in semitones. The two slots set to
    // false must not show up in the snapshot, which is why it has two notes and not four.
    mts::SoundingNote slots[4] = { { 60, true, 0.0 }, { 64, true, -0.1369 }, { 0, false, 0.0 }, { 0, false, 0.0 } };
    EXPECT_TRUE (pub.publish (&self, slots, 4, 1.5));
    auto snaps = GlobalInstanceRegistry::getNoteSnapshots();
    ASSERT_EQ (snaps.size(), 1u);
    ASSERT_EQ (snaps[0].notes.size(), 2u);
    EXPECT_EQ (snaps[0].notes[1].first, 64);
    EXPECT_NEAR (snaps[0].notes[1].second, 327.03, 0.01); // 5/4 above middle C
    EXPECT_DOUBLE_EQ (snaps[0].timeSeconds, 1.5);

    // The same notes later: nothing published.
    EXPECT_FALSE (pub.publish (&self, slots, 4, 1.75));
    EXPECT_DOUBLE_EQ (GlobalInstanceRegistry::getNoteSnapshots()[0].timeSeconds, 1.5);
    // Two notes replaced by two others, and a note retuned: same count, published.
    slots[0].midiNote = 62;
    slots[1].midiNote = 65;
    EXPECT_TRUE (pub.publish (&self, slots, 4, 2.0));
    EXPECT_EQ (GlobalInstanceRegistry::getNoteSnapshots()[0].notes[0].first, 62);
    // Same keys and same number of notes, only the offset differs. A comparison by key alone would
    // miss it; the frequency becomes about 359.46 Hz.
    slots[1].tuningOffsetSemitones = 0.5;
    EXPECT_TRUE (pub.publish (&self, slots, 4, 2.25));
    EXPECT_NEAR (GlobalInstanceRegistry::getNoteSnapshots()[0].notes[1].second,
                 440.0 * std::pow (2.0, (65 - 69 + 0.5) / 12.0), 0.01);
    // A slot that was silent starts to sound, and the snapshot grows from two notes to three.
    slots[2] = { 67, true, 0.0 };
    EXPECT_TRUE (pub.publish (&self, slots, 4, 2.5));
    EXPECT_EQ (GlobalInstanceRegistry::getNoteSnapshots()[0].notes.size(), 3u);
    GlobalInstanceRegistry::unregisterInstance (&self);
}
} // namespace
