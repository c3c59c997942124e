#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProjectSession.h"
#include "processor/TrackSettings.h"
#include "processor/ProgramServices.h"
#include "processor/ProcessorStateSession.h"

#include "instances/GlobalInstanceRegistry.h"
#include "support/ScopedTempHome.h"
#include "model/Note.h"
#include "presets/ProjectLibrary.h"
#include "state/ProjectStateStore.h"
#include "state/StateSerializer.h"
#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Records each call with what the teardown had already done at that moment:
// "+server" while the command server still exists (step 5 not yet run),
// "+registered" while the processor is still in the instance registry.
struct RecordingStore final : ProjectStateStore
{
    RecordingStore (std::shared_ptr<std::vector<std::string>> log, bool writes) : calls (std::move (log)), writes (writes)
    {
    }

    bool writeRecoverySnapshot (const AutosaveSnapshot& s) override
    {
        // Fields only: copy-assigning records would run into juce::MemoryBlock's
        // copy of an empty block, which memcpy's from null.
        lastSessionId = s.instanceUUID;
        lastTrackCount = s.tracks.size();
        lastNextTrackId = s.nextTrackId;
        lastTimestampMs = s.timestampMs;
        calls->push_back ("autosave" + context());
        return writes;
    }

    std::string context() const
    {
        std::string c;
        if (projectFile.existsAsFile())
            c += "+saved";
        if (processor != nullptr && processor->getProgramServices().hasCommandServer())
            c += "+server";
        if (processor != nullptr && GlobalInstanceRegistry::findInstance (processor) >= 0)
            c += "+registered";
        return c;
    }

    std::shared_ptr<std::vector<std::string>> calls;
    bool writes;
    juce::File projectFile;
    ProcessorFacets* processor = nullptr;
    juce::String lastSessionId;
    std::size_t lastTrackCount = 0;
    int lastNextTrackId = -1;
    juce::int64 lastTimestampMs = 0;
};

TEST (ProcessorAutosave, TeardownSavesAndWritesInOrderOnlyWhereItShould)
{
    struct Case
    {
        const char* name;
        ProcessorFlavour flavour;
        bool project, pending;
        std::vector<std::string> expected;
    } cases[] = {
        // the project is saved before the recovery copy is written
        { "standalone with project", ProcessorFlavour::standaloneProgram(), true, false,
          { "autosave+saved+server+registered" } },
        { "standalone without project", ProcessorFlavour::standaloneProgram(), false, false,
          { "autosave+server+registered" } },
        // the pending changes get one more write after the threads are joined (server gone)
        { "standalone pending", ProcessorFlavour::standaloneProgram(), true, true,
          { "autosave+saved+server+registered", "autosave+saved+registered" } },
        { "plug-in", ProcessorFlavour::pluginIn ("/usr/bin/host"), true, false, {} },
        { "plug-in pending", ProcessorFlavour::pluginIn ("/usr/bin/host"), true, true, { "autosave+registered" } },
    };
    for (const auto& c : cases)
    {
        zibrotest::ScopedTempHome home;
        auto calls = std::make_shared<std::vector<std::string>>();
        {
            auto owned = createProcessor (c.flavour);
            auto& p = *owned;
            auto store = std::make_unique<RecordingStore> (calls, true);
            store->processor = &p;
            ProjectLibrary::ProjectInfo info;
            info.name = "Song";
            info.folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Song");
            info.folder.createDirectory();
            store->projectFile = ProjectLibrary::currentVersionFile (info);
            if (c.project)
                p.getProjectSession().setCurrentProject (info, store->projectFile);
            p.getProjectSession().setProjectStateStore (std::move (store));
            if (c.pending)
                p.getProjectSession().markAutosavePending();
            EXPECT_TRUE (calls->empty()) << c.name; // nothing before teardown
        }
        EXPECT_EQ (*calls, c.expected) << c.name;
    }
}

TEST (ProcessorAutosave, SynchronousWriteCarriesTheSessionAndFlushClearsOnlyAfterAWrite)
{
    zibrotest::ScopedTempHome home;
    auto calls = std::make_shared<std::vector<std::string>>();
    auto made = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/host"));
    auto& p = *made;
    auto owned = std::make_unique<RecordingStore> (calls, false);
    auto* store = owned.get();
    p.getProjectSession().setProjectStateStore (std::move (owned));

    const auto id = p.getProjectSession().getAutosaveSessionId();
    EXPECT_EQ (id.length(), 32); // a UUID in its text form
    p.getTrackSettings().initializeTracks (3);

    // A failed write keeps the changes marked, so they are not forgotten.
    p.getProjectSession().markAutosavePending();
    p.getProjectSession().flushAutosaveIfPending();
    EXPECT_EQ (calls->size(), 1u);
    EXPECT_TRUE (p.getProjectSession().isAutosavePending());
    EXPECT_EQ (store->lastSessionId, id);
    EXPECT_EQ (store->lastTrackCount, 3u);
    EXPECT_EQ (store->lastNextTrackId, 3);
    EXPECT_GT (store->lastTimestampMs, 0);

    store->writes = true;
    EXPECT_TRUE (p.getProjectSession().writeAutosave (true));
    p.getProjectSession().flushAutosaveIfPending();
    EXPECT_FALSE (p.getProjectSession().isAutosavePending());
    p.getProjectSession().flushAutosaveIfPending(); // nothing pending: no write
    EXPECT_EQ (calls->size(), 3u);
}

// The background writer blocks until released, so "in progress" is observable.
struct BlockingStore final : ProjectStateStore
{
    struct Seen
    {
        std::atomic<int> writes { 0 };
        std::atomic<std::size_t> notes { 0 }, firstNotes { 0 };
    };

    bool writeRecoverySnapshot (const AutosaveSnapshot& s) override
    {
        if (seen->writes.load() == 0)
        {
            started.set_value();
            release.wait();
        }
        seen->notes.store (s.notes.size());
        if (seen->writes.load() == 0)
            seen->firstNotes.store (s.notes.size());
        seen->writes.fetch_add (1);
        return true;
    }

    std::promise<void> started;
    std::shared_future<void> release;
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
};

TEST (ProcessorAutosave, BackgroundWriteRefusesASecondAndTeardownJoinsIt)
{
    zibrotest::ScopedTempHome home;
    std::promise<void> releaser;
    auto p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/host"));
    auto owned = std::make_unique<BlockingStore>();
    owned->release = releaser.get_future().share();
    auto started = owned->started.get_future();
    const auto seen = owned->seen;
    p->getProjectSession().setProjectStateStore (std::move (owned));

    Sonvale::Note n;
    n.id = 7;
    p->getNotesAndLinks().appendStoredNote (n);

    ASSERT_TRUE (p->getProjectSession().writeAutosave (false));
    started.wait();
    // The snapshot was copied before the thread ran: later edits do not reach it.
    n.id = 8;
    p->getNotesAndLinks().appendStoredNote (n);
    EXPECT_TRUE (p->getProjectSession().isAutosaveInProgress());
    EXPECT_FALSE (p->getProjectSession().writeAutosave (false)); // one writer at a time, nothing started

    releaser.set_value();
    p.reset(); // joins the writer before the store goes
    // The edit made meanwhile raised the pending mark: teardown writes it too.
    EXPECT_EQ (seen->writes.load(), 2);
    EXPECT_EQ (seen->firstNotes.load(), 1u);
    EXPECT_EQ (seen->notes.load(), 2u);
}

TEST (ProcessorAutosave, SynchronousWriteWaitsForTheBackgroundOne)
{
    zibrotest::ScopedTempHome home;
    std::promise<void> releaser;
    auto made = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/host"));
    auto& p = *made;
    auto owned = std::make_unique<BlockingStore>();
    owned->release = releaser.get_future().share();
    auto started = owned->started.get_future();
    const auto seen = owned->seen;
    p.getProjectSession().setProjectStateStore (std::move (owned));

    ASSERT_TRUE (p.getProjectSession().writeAutosave (false));
    started.wait();
    std::thread releaseLater ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        releaser.set_value();
    });
    EXPECT_TRUE (p.getProjectSession().writeAutosave (true)); // joins the first, then writes here
    EXPECT_EQ (seen->writes.load(), 2);
    EXPECT_FALSE (p.getProjectSession().isAutosaveInProgress());
    releaseLater.join();
    EXPECT_TRUE (p.getProjectSession().writeAutosave (false)); // a finished writer is settled, a new one starts
}
} // namespace

namespace
{
std::vector<juce::String> recoveryFolderEntries()
{
    std::vector<juce::String> names; // hidden ones too: the lock is one
    for (const auto& entry : juce::RangedDirectoryIterator (ZibroPaths::getRecoveryDirectory(), false, "*",
                                                            juce::File::findFilesAndDirectories))
        names.push_back (entry.getFile().getFileName());
    std::sort (names.begin(), names.end());
    return names;
}
} // namespace

// The desktop program restored from its saved state at every start writes the
// one recovery file it wrote before, and a clean quit leaves that file alone
// (no lock beside it); a second program restored from the same state while the
// first runs, and any plug-in instance, keep ids of their own.
TEST (ProcessorAutosave, TheProgramsRestoredSessionKeepsItsRecoveryFileAcrossStarts)
{
    zibrotest::ScopedTempHome home;
    juce::MemoryBlock saved;
    juce::String firstFile;
    {
        auto first = createProcessor (ProcessorFlavour::standaloneProgram());
        ASSERT_TRUE (first->getProjectSession().writeAutosave (true));
        firstFile = first->getProjectSession().getRecoveryFile().getFileName();
        first->getStateInformation (saved);
    }
    EXPECT_EQ (recoveryFolderEntries(), std::vector<juce::String> { firstFile }) << "the quit's write, no lock file";

    for (int start = 0; start < 3; ++start)
    {
        juce::File others[2];
        {
            auto again = createProcessor (ProcessorFlavour::standaloneProgram());
            again->setStateInformation (saved.getData(), (int) saved.getSize());
            EXPECT_EQ (again->getProjectSession().getRecoveryFile().getFileName(), firstFile) << start;
            ASSERT_TRUE (again->getProjectSession().writeAutosave (true));

            // Restored from the same state while that one runs: a file of its own.
            auto second = createProcessor (ProcessorFlavour::standaloneProgram());
            second->setStateInformation (saved.getData(), (int) saved.getSize());
            others[0] = second->getProjectSession().getRecoveryFile();
            auto plugin = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/host"));
            plugin->setStateInformation (saved.getData(), (int) saved.getSize());
            others[1] = plugin->getProjectSession().getRecoveryFile();
        }
        for (const auto& other : others)
        {
            EXPECT_NE (other.getFileName(), firstFile) << start;
            other.deleteFile();
        }
        EXPECT_EQ (recoveryFolderEntries(), std::vector<juce::String> { firstFile }) << start;
    }
}

namespace
{
// The recovery file as the writer made it before its session document was
// made in two steps and its text streamed: the whole document built on the
// calling thread, then its text. The save times differ between the two
// builds and are taken out; the essential root's time and track counter (no
// edit here moves it) are the file's own, as they line the text the same way.
AutosaveSnapshot oldStyleSnapshot (ProcessorFacets& p)
{
    AutosaveSnapshot s;
    s.notes = p.getNotesAndLinks().getNoteStore().copyNotes();
    s.links = p.getNotesAndLinks().getLinks();
    s.tracks = p.getTrackSettings().getTracks();
    s.instanceUUID = p.getProjectSession().getAutosaveSessionId();
    s.nextNoteId = p.getNotesAndLinks().getNoteStore().peekNextNoteId();
    s.nextLinkId = p.getNotesAndLinks().getLinkStore().nextLinkId();
    s.lastNoteLength = p.getNotesAndLinks().getNoteStore().lastNoteLength;
    s.selectedTrackId = p.getTrackSettings().getSelectedTrackId();
    ProcessorStateSession session (p);
    s.session = StateSerializer::createDocument (session, ProjectSession::hostStateContext, true);
    return s;
}

juce::String oldStyleText (AutosaveSnapshot s, const juce::File& written)
{
    if (const auto xml = juce::parseXML (written))
    {
        s.timestampMs = xml->getStringAttribute ("saveTimestamp").getLargeIntValue();
        s.nextTrackId = xml->getIntAttribute ("nextTrackId", -1);
    }
    return zibro::recovery::recoveryText (s);
}

juce::String withoutSaveTimes (const juce::String& text)
{
    juce::String out;
    int from = 0;
    for (int at = text.indexOf ("saveTimestamp=\""); at >= 0; at = text.indexOf (from, "saveTimestamp=\""))
    {
        const int valueEnd = text.indexOf (at + 15, "\"");
        out << text.substring (from, at) << "saveTimestamp=\"\"";
        from = valueEnd + 1;
    }
    return out + text.substring (from);
}

// A project worth writing: a linked tree with cents, loops of ratios, a
// second track.
void buildLinkedProject (ProcessorFacets& p, int count)
{
    p.getTrackSettings().initializeTracks (2);
    auto& notes = p.getNotesAndLinks();
    std::vector<int> ids;
    for (int k = 0; k < count; ++k)
    {
        Sonvale::Note n;
        n.id = notes.getNoteStore().allocateNoteId();
        n.midiNote = 40 + (k * 7) % 40;
        n.startBeat = 0.5f * (float) k;
        n.lengthBeats = 0.75f;
        n.trackId = k % 2;
        n.centsOffset = k % 9 == 0 ? 13.5f : 0.0f;
        notes.appendStoredNote (n);
        ids.push_back (n.id);
        if (k > 0)
            notes.createLinkWithRatio (n.id, ids[(size_t) ((k * 37 + 11) % k)], 3 + k % 4, 2 + k % 3, false, true);
    }
}
} // namespace

TEST (ProcessorAutosave, TheStreamedRecoveryFileHoldsTheBytesTheWholeDocumentGave)
{
    zibrotest::ScopedTempHome home;
    auto made = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/host"));
    auto& p = *made;
    buildLinkedProject (p, 400);

    ASSERT_TRUE (p.getProjectSession().writeAutosave (true));
    const auto file = p.getProjectSession().getRecoveryFile();
    const auto written = file.loadFileAsString();
    ASSERT_TRUE (written.contains ("<Link ")) << "the session's notes and links were put in";
    EXPECT_EQ (withoutSaveTimes (written), withoutSaveTimes (oldStyleText (oldStyleSnapshot (p), file)));
}

// Edits made while the writer runs do not reach the file: it holds the
// project as it was when the autosave began.
TEST (ProcessorAutosave, ABackgroundWriteRacingEditsHoldsTheProjectAsCaptured)
{
    zibrotest::ScopedTempHome home;
    auto made = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/host"));
    auto& p = *made;
    buildLinkedProject (p, 5000);
    auto& notes = p.getNotesAndLinks();

    const auto before = oldStyleSnapshot (p);
    ASSERT_TRUE (p.getProjectSession().writeAutosave (false));
    int edits = 0;
    std::mt19937 rng (7);
    do
    {
        const auto& stored = notes.getNoteStore().notes();
        const int id = stored[rng() % stored.size()].id;
        switch (edits % 3)
        {
            case 0: notes.deleteNoteById (id); break;
            case 1: notes.addNoteWithParams (50 + (int) (rng() % 20), 0.25f * (float) (rng() % 400), 1.0f, 90, 0); break;
            default:
            {
                const auto& links = notes.getLinkStore().links();
                if (! links.empty())
                    notes.setLinkRatio (links[rng() % links.size()].id, 5, 4, true);
            }
        }
        ++edits;
    } while (p.getProjectSession().isAutosaveInProgress() || edits < 20);

    const auto file = p.getProjectSession().getRecoveryFile();
    const auto expected = withoutSaveTimes (oldStyleText (before, file));
    EXPECT_EQ (withoutSaveTimes (file.loadFileAsString()), expected) << edits << " edits raced the writer";
    EXPECT_NE (withoutSaveTimes (oldStyleText (oldStyleSnapshot (p), file)), expected) << "the edits changed the project";
}
