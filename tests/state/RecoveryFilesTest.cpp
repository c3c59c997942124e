/*
 * Checks that recovery files are written, read, listed and pruned without losing the last good
 * state. Most tests build a snapshot, send it through the recovery writer into a folder of their
 * own under a temporary home, and compare what the reader and the lister return; others place
 * hand-written text under a recovery file name to see what is rejected or replaced by a default.
 * Failed writes are produced by a fault hook and by a small file system filled to the end. One
 * test runs many stores in parallel on a shared folder, where pruning and writing meet. Mounting
 * uses Linux calls, so that part is skipped where the process may not mount.
 */
#include "state/ProjectStateStore.h"

#include "presets/ProjectLibrary.h"
#include "safeio/AtomicFile.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <cstring>

#include <atomic>
#include <thread>

namespace
{
// Each test passes its own home, so the counts of files in a folder are not disturbed by other
// tests.
juce::File tempFolder (const zibrotest::ScopedTempHome& home, const char* name)
{
    auto f = juce::File (home.root().string()).getChildFile (name);
    f.createDirectory();
    return f;
}

// The file name comes from the uuid alone, so two snapshots with the same uuid and folder aim at
// the same file. The failure tests use this to try to overwrite an older save. The note count
// doubles as a mark by which a test can tell which write it is looking at.
AutosaveSnapshot snapshotOf (const juce::File& folder, const juce::String& uuid, int noteCount, juce::int64 ts = 1000)
{
    AutosaveSnapshot s;
    s.instanceUUID = uuid;
    s.file = folder.getChildFile (zibro::recovery::recoveryFileName (uuid));
    s.timestampMs = ts;
    for (int i = 0; i < noteCount; ++i)
    {
        Sonvale::Note n;
        n.id = i + 1;
        // The remainder keeps pitches between 60 and 71 however many notes are asked for, also for
        // the 2000 of the full-disk test.
        n.midiNote = 60 + i % 12;
        n.startBeat = (float) i;
        s.notes.push_back (n);
    }
    // Ids run from 1 to the note count, so the next free one is one higher: three notes take 1 to
    // 3 and this becomes 4.
    s.nextNoteId = noteCount + 1;
    s.tracks.emplace_back (0);
    return s;
}

// Distinct for each i and always 32 digits long: 99 is added to 0x1000, giving 1063, which is
// filled up with zeros on the left.
juce::String uuidFor (int i) { return juce::String::toHexString (0x1000 + i).paddedLeft ('0', 32); }

TEST (RecoveryDocument, WritesOptionalAttributesOnlyWhereTheyCarrySomething)
{
    AutosaveSnapshot s;
    s.instanceUUID = "abc";
    // Too large for 32 bits, so a writer that narrowed the time to an int would change the text
    // checked below.
    s.timestampMs = 1234567890123;
    Sonvale::Note plain;
    plain.id = 1;
    Sonvale::Note sampled;
    sampled.id = 2;
    sampled.editDetails().samplePath = "/x.wav"; // offset 0, rate 1, mode 0: only the path
    sampled.isRoot = true;
    // Group 0 is a real value, since -1 stands for no group. The writer must therefore not treat
    // zero as nothing to write.
    sampled.rootPathSplitGroupId = 0;
    // Tension 0.0005 is too small to be written and sCurve 0.3 is not, so one point shows both
    // outcomes.
    sampled.pitchBendPoints.push_back ({ 0.5f, 2.0f, 0.0005f, 0.3f });
    s.notes = { plain, sampled };
    Sonvale::Track t (0);
    t.muted = true;
    t.laneHeightScale = 2.0f;
    s.tracks.push_back (t);
    s.links.push_back ({ 9, 2, 1, 3, 2, -1 });

    const auto doc = zibro::recovery::buildRecoveryDocument (s);
    EXPECT_EQ (doc->getStringAttribute ("saveTimestamp"), "1234567890123");
    EXPECT_EQ (doc->getAttributeName (0), "stateVersion");
    // The notes come first in the document, in snapshot order, so the first two children are the
    // plain and the sampled one.
    const auto* n1 = doc->getChildElement (0);
    const auto* n2 = doc->getChildElement (1);
    for (const char* a : { "centsOffset", "muted", "isRoot", "rootPathSplitGroupId", "samplePath", "sampleOffsetSec" })
        EXPECT_FALSE (n1->hasAttribute (a)) << a;
    EXPECT_EQ (n2->getStringAttribute ("samplePath"), "/x.wav");
    for (const char* a : { "sampleOffsetSec", "samplePlaybackRate", "sampleMode" })
        EXPECT_FALSE (n2->hasAttribute (a)) << a;
    EXPECT_EQ (n2->getStringAttribute ("isRoot"), "1");
    // The fallback of -1 keeps a missing attribute from passing as the expected 0.
    EXPECT_EQ (n2->getIntAttribute ("rootPathSplitGroupId", -1), 0);
    const auto* bend = n2->getChildByName ("BendPoint");
    ASSERT_NE (bend, nullptr);
    EXPECT_FALSE (bend->hasAttribute ("tension"));
    EXPECT_TRUE (bend->hasAttribute ("sCurve"));
    const auto* track = doc->getChildByName ("Track");
    // The track above never sets this, so it shows that the attribute is written for an otherwise
    // fresh track too.
    EXPECT_EQ (track->getStringAttribute ("useExternalInstrument"), "1");
    EXPECT_EQ (track->getStringAttribute ("muted"), "1");
    EXPECT_FALSE (track->hasAttribute ("soloed"));
    EXPECT_TRUE (track->hasAttribute ("laneHeightScale"));
    EXPECT_EQ (doc->getChildByName ("Link")->getIntAttribute ("octaveTranspose"), -1);
}

// Two good files, six bad ones and one temporary share the folder. The lister must return the good
// two and pass over the rest without giving up at the first bad one.
TEST (RecoveryFiles, WriteThenReadKeepsTheSessionAndSkipsEveryBadFile)
{
    zibrotest::ScopedTempHome home;
    const auto folder = tempFolder (home, "Recovery");
    // The save times 5000 and 9000 are far apart and given by hand, so the expected order of the
    // listing does not hang on the clock.
    auto good = snapshotOf (folder, uuidFor (1), 3, 5000);
    good.tracks.front().laneHeightScale = 9.0f; // read back clamped to 5
    good.links.push_back ({ 4, 2, 1, 3, 2, 0 });
    ASSERT_TRUE (zibro::recovery::writeRecoveryFile (good).written);
    ASSERT_TRUE (zibro::recovery::writeRecoveryFile (snapshotOf (folder, uuidFor (2), 1, 9000)).written);

    // The text of a good save is the raw material for the truncated file and for the temporary.
    // The temporary is therefore complete and readable, and only its name can keep it out of the
    // list.
    const auto text = good.file.loadFileAsString();
    struct Bad
    {
        // The cases fail at different points: some are not XML at all, one has another root, one
        // lacks the save time and one has a version other than 1. A well-formed document is thus
        // not enough.
        const char* name;
        juce::String content;
    } bad[] = {
        { "truncated", text.substring (0, text.length() / 2) },
        { "wrong root", "<Other stateVersion=\"1\" saveTimestamp=\"7\"/>" },
        { "junk", "\x01\x02 not xml at all" },
        { "no timestamp", "<SonvaleState stateVersion=\"1\"><Note id=\"1\"/></SonvaleState>" },
        { "version 2", "<SonvaleState stateVersion=\"2\" saveTimestamp=\"99999\"/>" },
        { "empty", "" },
    };
    for (int i = 0; i < (int) std::size (bad); ++i)
    {
        // The bad content gets a regular recovery file name, so the lister has to reject it by
        // content.
        const auto f = folder.getChildFile (zibro::recovery::recoveryFileName ("bad" + juce::String (i)));
        ASSERT_TRUE (f.replaceWithText (bad[i].content));
        EXPECT_FALSE (zibro::recovery::readRecoveryFile (f).has_value()) << bad[i].name;
    }
    // A temporary of a write in progress is never listed.
    folder.getChildFile (".zibro_autosave_" + uuidFor (3) + ".xml.zibro-tmp-1-abc").replaceWithText (text);

    const auto listed = zibro::recovery::listRecoveryFiles (folder);
    // Stops before the entries are indexed when the count is wrong.
    ASSERT_EQ (listed.size(), 2u);
    EXPECT_EQ (listed[0].instanceUUID, uuidFor (2)); // newest save time first, not file time
    EXPECT_EQ (listed[1].saveTimeMs, 5000);
    EXPECT_EQ (listed[1].noteCount, 3);
    EXPECT_EQ (listed[1].linkCount, 1);

    const auto read = zibro::recovery::readRecoveryFile (good.file);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->notes.size(), 3u);
    EXPECT_EQ (read->notes[2].startBeat, 2.0f);
    // Three notes were saved, so the next id is 4 and a restored session does not hand out an id
    // already in use.
    EXPECT_EQ (read->nextNoteId, 4);
    ASSERT_EQ (read->tracks.size(), 1u);
    // The 9 was saved as it stood and is limited on reading.
    EXPECT_EQ (read->tracks[0].laneHeightScale, 5.0f);
    EXPECT_EQ (read->links[0].masterHarmonic, 2);
}

// Sets the age by hand, since files written within the same moment could not be told apart by
// their modification time.
void setModified (const juce::File& f, int secondsAgo)
{
    f.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (secondsAgo));
}

TEST (RecoveryFiles, TwentyOneFilesPruneToTheTwentyNewest)
{
    zibrotest::ScopedTempHome home;
    const auto folder = tempFolder (home, "Recovery");
    for (int i = 0; i < 20; ++i)
    {
        const auto s = snapshotOf (folder, uuidFor (i), 1);
        // Goes past writeRecoveryFile, which prunes as well, so no pruning can run before the ages
        // are set.
        ASSERT_TRUE (zibro::safeio::writeTextAtomically (s.file, zibro::recovery::buildRecoveryDocument (s)->toString()));
        // The ages run from 1000 seconds for uuid 0 down to 981 for uuid 19. All snapshots carry
        // the same save time, so the modification time is what tells them apart.
        setModified (s.file, 1000 - i); // uuid 0 is the oldest
    }
    const auto other = folder.getChildFile ("notes.txt"); // not a recovery file: never pruned
    other.replaceWithText ("keep");
    // Older than every recovery file, so it would be the first to go if pruning looked at age
    // without checking the name.
    setModified (other, 5000);

    // The 21st write prunes the oldest and logs it.
    const auto outcome = zibro::recovery::writeRecoveryFile (snapshotOf (folder, uuidFor (99), 2));
    EXPECT_TRUE (outcome.written);
    EXPECT_EQ (outcome.pruned, 1);
    EXPECT_FALSE (folder.getChildFile (zibro::recovery::recoveryFileName (uuidFor (0))).exists());
    // The second oldest is still there, so pruning stopped after one file: 20 and 1 new make 21,
    // less 1 is 20.
    EXPECT_TRUE (folder.getChildFile (zibro::recovery::recoveryFileName (uuidFor (1))).exists());
    EXPECT_TRUE (other.exists());
    EXPECT_EQ (zibro::recovery::listRecoveryFiles (folder).size(), 20u);
    // A second run finds the folder at the limit and removes nothing.
    EXPECT_EQ (zibro::recovery::pruneRecoveryFolder (folder), 0);
}

// A write-fault seam stands in for the full disk where no tmpfs can be mounted.
TEST (RecoveryFiles, AFailedWriteKeepsTheOldFileAndSaysWhy)
{
    zibrotest::ScopedTempHome home;
    const auto folder = tempFolder (home, "Recovery");
    const auto old = snapshotOf (folder, uuidFor (1), 2);
    ASSERT_TRUE (zibro::recovery::writeRecoveryFile (old).written);
    // Kept as text so that the old file can be compared in full after the failure, not just for
    // its existence.
    const auto before = old.file.loadFileAsString();

    // The hook applies to the whole process and makes each write report failure. It is taken out
    // right after the one call under test, before any check, so that later file work is not
    // affected.
    zibro::safeio::detail::setWriteFaultForTesting ([] (std::size_t, std::size_t) { return false; });
    // The same uuid as the old save but 50 notes instead of 2, so any trace of the new content in
    // the old file would show.
    const auto outcome = zibro::recovery::writeRecoveryFile (snapshotOf (folder, uuidFor (1), 50));
    zibro::safeio::detail::setWriteFaultForTesting (nullptr);
    EXPECT_FALSE (outcome.written);
    EXPECT_TRUE (outcome.error.isNotEmpty());
    EXPECT_EQ (old.file.loadFileAsString(), before);
    // The failed attempt must also clear away its own temporary.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*zibro-tmp*").size(), 0);
}

// A real full disk: a small tmpfs (needs the right to mount; skipped without).
class FullDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mountPoint = juce::File (home.root().string()).getChildFile ("small");
        mountPoint.createDirectory();
        // 64 KB is small enough to fill quickly and large enough for the first saves. Skipping in
        // SetUp keeps the test body from running, but TearDown is still called.
        if (::mount ("tmpfs", mountPoint.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror (errno) << ")";
        mounted = true;
    }
    // The flag keeps a skipped test from unmounting something it never mounted. Detaching works
    // even while a file there is still open, and it happens before the members, the temporary home
    // among them, are destroyed.
    void TearDown() override
    {
        if (mounted)
            ::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH);
    }
    // Must run after the old files are saved, because it leaves no room for another write.
    void fill()
    {
        const auto path = mountPoint.getChildFile ("filler").getFullPathName();
        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE (fd, 0);
        char chunk[512] = {};
        // Writes until the call returns 0 or an error, which on this file system means that the
        // space is used up.
        while (::write (fd, chunk, sizeof (chunk)) > 0) {}
        ::close (fd);
    }
    zibrotest::ScopedTempHome home;
    juce::File mountPoint;
    bool mounted = false;
};

TEST_F (FullDisk, SavesFailCleanlyWithTheReasonAndOldFilesIntact)
{
    const auto folder = mountPoint.getChildFile ("Recovery");
    const auto old = snapshotOf (folder, uuidFor (1), 2);
    // Both old saves have to succeed first, otherwise the later comparison would have nothing to
    // protect.
    ASSERT_TRUE (zibro::recovery::writeRecoveryFile (old).written);
    ProjectLibrary::ProjectInfo project;
    project.folder = mountPoint.getChildFile ("Song");
    project.folder.createDirectory();
    ASSERT_TRUE (ProjectLibrary::saveOverCurrent (project, "version one\n").wasOk());
    const auto recoveryBefore = old.file.loadFileAsString();
    fill();

    const auto outcome = zibro::recovery::writeRecoveryFile (snapshotOf (folder, uuidFor (1), 2000));
    EXPECT_FALSE (outcome.written);
    EXPECT_TRUE (outcome.error.isNotEmpty());
    EXPECT_EQ (old.file.loadFileAsString(), recoveryBefore);
    // The old save is still listed as the only one, so the failed write left nothing that passes
    // for a recovery file.
    ASSERT_EQ (zibro::recovery::listRecoveryFiles (folder).size(), 1u);

    // 20000 lines of 10 characters make 200000 bytes, more than the whole disk could hold even
    // when empty.
    const auto saved = ProjectLibrary::saveOverCurrent (project, juce::String::repeatedString ("note line\n", 20000));
    EXPECT_TRUE (saved.failed());
    EXPECT_TRUE (saved.getErrorMessage().startsWith ("Failed to write temporary file")) << saved.getErrorMessage();
    // Saved with a plain newline and read back with a carriage return added: the project save
    // writes Windows line ends.
    EXPECT_EQ (ProjectLibrary::currentVersionFile (project).loadFileAsString(), "version one\r\n");
    // Searches below the mount point too, so it covers the recovery folder and the project folder
    // at once.
    EXPECT_EQ (mountPoint.findChildFiles (juce::File::findFiles, true, "*zibro-tmp*").size(), 0);
}

// 25 instances write their recovery files at once, again and again: the folder
// never keeps more than 20, every file kept holds its writer's last write, and
// no lock file stays behind.
TEST (RecoveryConcurrency, TwentyFiveWritersKeepTwentyAndLoseNoWrite)
{
    zibrotest::ScopedTempHome home;
    const auto folder = tempFolder (home, "Recovery");
    constexpr int writers = 25, rounds = 8;
    // Threads only count their failures here, and the check is made on the main thread after they
    // are joined.
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([&, w] {
            // Each thread has its own store, as separate instances would, so the stores share
            // nothing but the folder.
            ProjectStateStore store;
            // The round number serves as both note count and save time, so a complete last write
            // is recognised by its 8 notes.
            for (int r = 1; r <= rounds; ++r)
                if (! store.writeRecoverySnapshot (snapshotOf (folder, uuidFor (w), r, r)))
                    failures.fetch_add (1);
        });
    // The folder is examined only once all writers are done; before that, the counts could still
    // change.
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (failures.load(), 0);
    const auto listed = zibro::recovery::listRecoveryFiles (folder);
    EXPECT_EQ (listed.size(), 20u);
    // Counts the files by name, without reading them. Together with the 20 listed above, it shows
    // that no damaged file is hidden among them.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "zibro_autosave_*").size(), 20);
    for (const auto& l : listed)
        EXPECT_EQ (l.noteCount, rounds) << l.instanceUUID; // the last write, complete
    // The folder lock lives only while a writer holds it.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*").size(), 0);
}
} // namespace

// Whole numbers outside their type (JUCE's atoi and atoll are undefined
// there) read as the field's default; those inside it as their value.
TEST (RecoveryFiles, WholeNumbersOutsideTheirTypeReadAsTheDefault)
{
    zibrotest::ScopedTempHome home;
    const auto folder = tempFolder (home, "Recovery");
    // Whole-number fields have two widths: most are int and the save time is 64 bits. 2147483648
    // is one more than an int can hold, so it gives the default for ids but keeps its value as a
    // save time.
    struct Case
    {
        const char* text;
        std::optional<int> asInt;            // nullopt: the default
        std::optional<std::int64_t> asLarge; // the save time; nullopt: 0
    } cases[] = {
        { "12", 12, 12 },
        { "-2147483648", INT_MIN, -2147483648LL },
        { "2147483648", std::nullopt, 2147483648LL },
        { "-9223372036854775808", std::nullopt, INT64_MIN },
        { "9223372036854775808", std::nullopt, std::nullopt },
        { "9999999999999999999", std::nullopt, std::nullopt },
    };
    // Supplies the default channel from the Track type itself, so the test does not repeat that
    // number.
    const Sonvale::Track fresh (0);
    for (const auto& c : cases)
    {
        const juce::String v (c.text);
        // The same name in each round, so the file is overwritten and the listing below always
        // holds exactly one entry.
        const auto f = folder.getChildFile (zibro::recovery::recoveryFileName (uuidFor (8)));
        ASSERT_TRUE (f.replaceWithText ("<SonvaleState stateVersion=\"1\" saveTimestamp=\"" + v + "\" nextNoteId=\"" + v
                                        + "\" selectedTrackId=\"" + v + "\"><Note id=\"" + v + "\" velocity=\"" + v
                                        + "\"/><Link slaveHarmonic=\"" + v + "\"/><Track id=\"0\" midiChannel=\"" + v
                                        + "\"/></SonvaleState>"));
        const auto read = zibro::recovery::readRecoveryFile (f);
        // A save time outside its range does not make the file unreadable. The attribute is there,
        // so the file is accepted with time 0, unlike the one without a timestamp above.
        ASSERT_TRUE (read.has_value()) << c.text;
        ASSERT_EQ (read->notes.size(), 1u);
        ASSERT_EQ (read->links.size(), 1u);
        ASSERT_EQ (read->tracks.size(), 1u);
        EXPECT_EQ (read->saveTimeMs, c.asLarge.value_or (0)) << c.text;
        // The fallback differs by field: 1 for the next id and the link harmonic, 100 for the
        // velocity and 0 for the ids.
        EXPECT_EQ (read->nextNoteId, c.asInt.value_or (1)) << c.text;
        EXPECT_EQ (read->selectedTrackId, c.asInt.value_or (0)) << c.text;
        EXPECT_EQ (read->notes[0].id, c.asInt.value_or (0)) << c.text;
        // A number that fits its type is kept as it stands, without a limit to the usual velocity
        // range: -2147483648 is read back unchanged.
        EXPECT_EQ (read->notes[0].velocity, c.asInt.value_or (100)) << c.text;
        EXPECT_EQ (read->links[0].slaveHarmonic, c.asInt.value_or (1)) << c.text;
        EXPECT_EQ (read->tracks[0].midiChannel, c.asInt.value_or (fresh.midiChannel)) << c.text;
        const auto listed = zibro::recovery::listRecoveryFiles (folder);
        ASSERT_EQ (listed.size(), 1u);
        // The listing has to agree with the full read about the save time, since it sorts by it.
        EXPECT_EQ (listed[0].saveTimeMs, c.asLarge.value_or (0)) << c.text;
    }
}

TEST (RecoveryFiles, HostileNumbersReadAsTheDefaultOrTheirValue)
{
    zibrotest::ScopedTempHome home;
    const auto folder = tempFolder (home, "Recovery");
    // The one good value, 2.5, is exact in binary and differs from the defaults written out below,
    // so a field that wrongly fell back would show.
    struct Case
    {
        const char* text;
        bool keepsValue; // else every field reads its default
    } cases[] = {
        { "1e99999999999", false }, // exponent beyond int: undefined in JUCE's reader
        { "-1e99999999999", false },
        { "1e300", false },         // beyond float
        { "nan", false },
        { "abc", false },
        { "2.5", true },
    };
    const Sonvale::Track fresh (0);
    for (const auto& c : cases)
    {
        const juce::String v (c.text);
        const auto f = folder.getChildFile (zibro::recovery::recoveryFileName (uuidFor (7)));
        // The save time stays a plain 7, so the file is accepted in each round and only the
        // decimal fields are put to the test.
        ASSERT_TRUE (f.replaceWithText ("<SonvaleState stateVersion=\"1\" saveTimestamp=\"7\" lastNoteLength=\"" + v
                                        + "\"><Note id=\"1\" startBeat=\"" + v + "\" lengthBeats=\"" + v + "\" centsOffset=\""
                                        + v + "\"><BendPoint pos=\"" + v + "\" semi=\"" + v + "\"/></Note><Track id=\"0\" volume=\""
                                        + v + "\" adsrAttack=\"" + v + "\" laneHeightScale=\"" + v + "\"/></SonvaleState>"));
        const auto read = zibro::recovery::readRecoveryFile (f);
        ASSERT_TRUE (read.has_value()) << c.text;
        ASSERT_EQ (read->notes.size(), 1u);
        ASSERT_EQ (read->notes[0].pitchBendPoints.size(), 1u);
        ASSERT_EQ (read->tracks.size(), 1u);
        const auto& n = read->notes[0];
        const auto& bend = n.pitchBendPoints[0];
        const auto& t = read->tracks[0];
        // Unreadable text gives the field's own default instead of a general 0: 4 beats for the
        // last note length, and 1 beat for a note's length below.
        EXPECT_EQ (read->lastNoteLength, c.keepsValue ? 2.5f : 4.0f) << c.text;
        EXPECT_EQ (n.startBeat, c.keepsValue ? 2.5f : 0.0f) << c.text;
        EXPECT_EQ (n.lengthBeats, c.keepsValue ? 2.5f : 1.0f) << c.text;
        EXPECT_EQ (n.centsOffset, c.keepsValue ? 2.5f : 0.0f) << c.text;
        EXPECT_EQ (bend.pos, c.keepsValue ? 2.5f : 0.0f) << c.text;
        EXPECT_EQ (bend.semi, c.keepsValue ? 2.5f : 0.0f) << c.text;
        EXPECT_EQ (t.volume, c.keepsValue ? 2.5f : fresh.volume) << c.text;
        EXPECT_EQ (t.adsrAttack, c.keepsValue ? 2.5f : fresh.adsrAttack) << c.text;
        // 2.5 lies under the upper limit of 5 for this field, so it comes back unclamped.
        EXPECT_EQ (t.laneHeightScale, c.keepsValue ? 2.5f : 1.0f) << c.text;
    }
}
