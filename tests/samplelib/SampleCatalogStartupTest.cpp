// The catalogue's start-up: reading sample-index.json (kinds, defaults,
// corrupt files), the first migration, and the pack-folder comparison that
// indexes new packs, drops vanished ones and saves only on a change.

#include "samplelib/SampleCatalogStartup.h"

#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

namespace
{
struct CapturingLogger : juce::Logger
{
    juce::StringArray lines;
    void logMessage (const juce::String& message) override { lines.add (message); }
};

// The temporary home is declared first, so it is in place before the catalogue and preferences are
// built and goes away after them.
struct StartupFixture : ::testing::Test
{
    zibrotest::ScopedTempHome home;
    CapturingLogger logger;
    SampleCatalog catalog;
    UserPreferences preferences;

    StartupFixture() { juce::Logger::setCurrentLogger (&logger); }
    // JUCE keeps only a raw pointer to the logger, so it is unset here, before the logger member
    // is destroyed.
    ~StartupFixture() override { juce::Logger::setCurrentLogger (nullptr); }

    juce::File indexFile() const { return ZibroPaths::getSampleCatalogFile(); }
    juce::File samples() const { return ZibroPaths::getDataDirectory().getChildFile ("Samples"); }
    // Writes four bytes, not decodable audio: what the tests expect of such files comes from their
    // names and folders alone.
    void touch (const juce::String& relative) const
    {
        auto f = samples().getChildFile (relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("RIFF");
    }
    // Sets the flag in memory only. Without it the start-up takes the first-migration path, which
    // skips the pack comparison.
    void migrated() { preferences.setSampleLibraryMigrated (true); }
};

TEST_F (StartupFixture, ReadsEntriesWithDefaultsAndKinds)
{
    migrated();
    indexFile().getParentDirectory().createDirectory();
    // Seven array items leave three entries: the string and the number are skipped, the dot-file
    // is dropped, and "a2" takes over the slot of "a" because their paths match. No entry names a
    // pack, so the pack comparison has no reason to drop any.
    indexFile().replaceWithText (R"({
        "schemaVersion": 1, "lastScan": "x",
        "entries": [
            { "id": "a", "path": "/s/kick.wav", "type": "one_shot", "genre": ["house", 4], "bpm": 124.5, "key": "Am",
              "duration": 0.5, "sampleRate": 48000, "channels": 2, "tags": ["dry"], "source": "user",
              "curated": true, "confidence": 0.75, "favorite": true, "category": "Drums", "subcategory": "Kick", "sha256": "ff" },
            { "id": "b", "path": "/s/odd.wav", "type": "drum", "source": "curated", "bpm": "96abc" },
            { "id": "c", "path": "/s/.hidden.wav" },
            { "id": "d", "path": "/s/bare.wav" },
            "not an object", 7,
            { "id": "a2", "path": "/s/kick.wav", "type": "loop" }
        ],
        "stickyTags": [ { "folderPath": "/s/Drums", "tag": "drums" }, 3, { "folderPath": "/s/Pads", "tag": "pad" } ]
    })");
    samplelib::runSampleCatalogStartup (catalog, preferences);
    ASSERT_TRUE (catalog.isReady());

    const auto& e = catalog.getEntries();
    ASSERT_EQ (e.size(), 3u);
    EXPECT_EQ (e[0].id, "a2") << "same path replaces";
    EXPECT_EQ (e[0].type, SampleCatalog::loop);
    EXPECT_EQ (catalog.indexOfId ("a2"), 0);
    // Replacing an entry must also remove its old id from the lookup, or "a" would still lead to
    // the slot that "a2" now holds.
    EXPECT_EQ (catalog.indexOfId ("a"), -1);
    // An unrecognised word falls back instead of rejecting the entry: "drum" is no known type and
    // "curated" no known source. A number given as text is read up to its first non-digit, so
    // "96abc" gives 96.
    EXPECT_EQ (e[1].type, SampleCatalog::unknownType);
    EXPECT_EQ (e[1].source, SampleCatalog::heuristic);
    EXPECT_FLOAT_EQ (e[1].bpm, 96.0f);
    EXPECT_EQ (e[2].id, "d");
    EXPECT_EQ (e[2].type, SampleCatalog::unknownType);
    EXPECT_EQ (e[2].source, SampleCatalog::heuristic);
    EXPECT_FALSE (e[2].curated);
    EXPECT_EQ (catalog.indexOfPath ("/s/bare.wav"), 2);
    // The bare 3 between the two tag objects is skipped, so "pad" comes second.
    ASSERT_EQ (catalog.getStickyTags().size(), 2u);
    EXPECT_EQ (catalog.getStickyTags()[1].tag, "pad");

    // Every field survives the writer and this reader.
    SampleCatalog::Entry full;
    full.id = "k"; full.path = "/s/k.wav"; full.sha256 = "ab"; full.type = SampleCatalog::wavetable;
    full.category = "C"; full.subcategory = "S"; full.pack = "P"; full.genre = { "g1", "g2" }; full.bpm = 90.0f;
    full.key = "F#"; full.duration = 1.5f; full.sampleRate = 44100; full.channels = 1; full.tags = { "t" };
    full.source = SampleCatalog::audioAnalysis; full.curated = true; full.confidence = 0.5f; full.favorite = true;
    SampleCatalog written;
    written.addEntryInternal (full);
    SampleCatalog read;
    // Goes through JSON text rather than handing the object over directly, so the values are
    // parsed again as they would be from a file.
    ASSERT_TRUE (read.fromJson (juce::JSON::parse (juce::JSON::toString (written.toJson()))));
    ASSERT_EQ (read.getNumSamples(), 1);
    const auto& r = read.getEntries()[0];
    EXPECT_EQ (r.sha256, "ab");
    EXPECT_EQ (r.type, SampleCatalog::wavetable);
    EXPECT_EQ (r.genre, full.genre);
    EXPECT_EQ (r.key, "F#");
    EXPECT_EQ (r.source, SampleCatalog::audioAnalysis);
    EXPECT_TRUE (r.favorite);
    EXPECT_FLOAT_EQ (r.confidence, 0.5f);
    EXPECT_EQ (r.sampleRate, 44100);
}

TEST_F (StartupFixture, CorruptFileLoggedAndKept)
{
    migrated();
    // An array and a number are valid JSON but not the object a catalogue needs, so they count as
    // corrupt just like text that does not parse.
    for (const char* text : { "[]", "{ not json", "42" })
    {
        SCOPED_TRACE (text);
        // Cleared each round, so that a message logged for the previous text cannot satisfy the
        // check.
        logger.lines.clear();
        indexFile().getParentDirectory().createDirectory();
        indexFile().replaceWithText (text);
        SampleCatalog fresh;
        samplelib::runSampleCatalogStartup (fresh, preferences);
        EXPECT_TRUE (logger.lines.contains ("[SampleCatalog] Corrupt catalog, starting empty"));
        EXPECT_EQ (fresh.getNumSamples(), 0);
        // The empty catalogue must not be saved over the file, which would destroy whatever could
        // still be recovered from it.
        EXPECT_EQ (indexFile().loadFileAsString(), text);
    }
}

TEST_F (StartupFixture, FirstStartMigratesWithoutComparingPacks)
{
    SampleCatalog seed;
    SampleCatalog::Entry old;
    // This entry's pack has no folder under Samples, so a pack comparison would remove it; that it
    // survives shows none was made.
    old.id = "o"; old.path = "/gone/o.wav"; old.pack = "Old";
    seed.addEntryInternal (old);
    ASSERT_TRUE (seed.save());
    touch ("Fresh/loops/beat loop.wav");
    touch ("loose.flac");

    samplelib::runSampleCatalogStartup (catalog, preferences);
    EXPECT_TRUE (preferences.isSampleLibraryMigrated());
    EXPECT_GE (catalog.indexOfId ("o"), 0) << "no pack comparison on the first start";
    const int beat = catalog.indexOfPath (samples().getChildFile ("Fresh/loops/beat loop.wav").getFullPathName());
    // Must stop the test here: an index of -1 cast to size_t would read far outside the entries.
    ASSERT_GE (beat, 0);
    // The pack is the first folder below Samples, not the file's direct parent "loops".
    EXPECT_EQ (catalog.getEntries()[(size_t) beat].pack, "Fresh");
    EXPECT_EQ (catalog.getEntries()[(size_t) beat].type, SampleCatalog::loop);
    EXPECT_GE (catalog.indexOfPath (samples().getChildFile ("loose.flac").getFullPathName()), 0);

    // A new object loaded from disk, since the fixture's own would show the flag even if it had
    // never been saved.
    UserPreferences reloaded;
    reloaded.load();
    EXPECT_TRUE (reloaded.isSampleLibraryMigrated()) << "the flag is saved";
}

TEST_F (StartupFixture, TheThreadedFormLeavesThePreferencesToItsCaller)
{
    touch ("loose.flac");
    int marks = 0;
    // This overload takes the migrated state as a bool and reports a finished migration through
    // the callback, so it never touches the preferences itself.
    samplelib::runSampleCatalogStartup (catalog, false, [&] { ++marks; });
    EXPECT_EQ (marks, 1);
    EXPECT_FALSE (preferences.isSampleLibraryMigrated()) << "the caller sets the flag where it lives";
    EXPECT_GE (catalog.indexOfPath (samples().getChildFile ("loose.flac").getFullPathName()), 0);
    EXPECT_TRUE (catalog.isReady());

    SampleCatalog again;
    samplelib::runSampleCatalogStartup (again, true, [&] { ++marks; });
    EXPECT_EQ (marks, 1) << "no migration once it ran";
    EXPECT_TRUE (again.isReady());
}

TEST_F (StartupFixture, PacksAddedAndRemovedThenSaved)
{
    migrated();
    SampleCatalog seed;
    // "Old" gets no folder on disk and must go, while "Kept" gets one below and must stay. The
    // loose entry has no pack, so the comparison leaves it alone.
    for (const char* pack : { "Old", "Kept" })
    {
        SampleCatalog::Entry e;
        e.id = pack; e.path = juce::String ("/x/") + pack + ".wav"; e.pack = pack;
        seed.addEntryInternal (e);
    }
    SampleCatalog::Entry loose;
    loose.id = "loose"; loose.path = "/x/loose.wav";
    seed.addEntryInternal (loose);
    ASSERT_TRUE (seed.save());
    touch ("Kept/k.wav");
    touch ("NewPack/one.wav");
    touch ("NewPack/two.aiff");
    touch ("NewPack/readme.txt");
    samples().getChildFile ("EmptyPack").createDirectory();

    samplelib::runSampleCatalogStartup (catalog, preferences);
    EXPECT_EQ (catalog.indexOfId ("Old"), -1);
    EXPECT_EQ (catalog.indexOfId ("Kept"), 0);
    EXPECT_EQ (catalog.indexOfId ("loose"), 1) << "the rest keep their order";
    // Three seeded entries, less "Old", plus one.wav and two.aiff make 4. Kept/k.wav is not added,
    // because only packs new to the catalogue are indexed; readme.txt and the empty folder add
    // nothing.
    EXPECT_EQ (catalog.getNumSamples(), 4);
    // Removing "Old" from the front shifts the entries behind it, so both lookups must give the
    // new positions.
    for (size_t i = 0; i < catalog.getEntries().size(); ++i)
    {
        EXPECT_EQ (catalog.indexOfId (catalog.getEntries()[i].id), (int) i);
        EXPECT_EQ (catalog.indexOfPath (catalog.getEntries()[i].path), (int) i);
    }

    SampleCatalog saved;
    ASSERT_TRUE (samplelib::readCatalogFile (saved, indexFile()));
    EXPECT_EQ (saved.getNumSamples(), 4);

    // Nothing changed since: the file is not written again.
    auto text = indexFile().loadFileAsString().replace ("\"lastScan\"", "\"mark\": 1, \"lastScan\"");
    // The added "mark" key would be lost if the catalogue were written out again, so an unchanged
    // text shows that no save took place.
    indexFile().replaceWithText (text);
    SampleCatalog again;
    // EmptyPack is still on disk without any entries, so this run also shows that such a folder
    // does not count as a change.
    samplelib::runSampleCatalogStartup (again, preferences);
    EXPECT_EQ (again.getNumSamples(), 4);
    EXPECT_EQ (indexFile().loadFileAsString(), text);
}
} // namespace
