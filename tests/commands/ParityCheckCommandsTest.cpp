// The format round-trip self-test, through a real client and called on the
// message thread: the report's lines on an edited and on an empty project,
// the early end when the scratch file cannot be made, the undo step of the
// import, the scratch file's name and mode, and a client editing notes while
// the test runs (run under TSan for the data races the message-thread hop
// keeps away).

#include "MainEditorRig.h"
#include "ServedSession.h"
#include "TcpClient.h"

#include "commands/CrossFormatParityTest.h"
#include "editing/NoteStore.h"
#include "processor/NotesAndLinks.h"
#include "support/MessagePump.h"
#include "support/XServerErrors.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
using namespace commandstest;

// TMPDIR points at path while alive.
struct ScopedTmpDir
{
    // Copies the old value before setenv, which may invalidate the pointer getenv returned. The
    // variable belongs to the whole process, so threads running meanwhile see the new path too.
    explicit ScopedTmpDir (const juce::String& path)
    {
        if (const char* old = std::getenv ("TMPDIR"))
            saved = old;
        ::setenv ("TMPDIR", path.toRawUTF8(), 1);
    }
    // Puts back what the constructor found. When two are nested, the inner one therefore returns
    // to the outer one's folder and not to the original setting.
    ~ScopedTmpDir()
    {
        if (saved)
            ::setenv ("TMPDIR", saved->c_str(), 1);
        else
            ::unsetenv ("TMPDIR");
    }
    // Empty means the variable was not set at all, which differs from being set to an empty string
    // and is undone by unsetting it.
    std::optional<std::string> saved;
};

// Looks only in the folder itself. The names start with a dot, and findFiles includes hidden files
// unless told to ignore them.
juce::StringArray scratchFilesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, ".zibro-parity-*"))
        names.add (f.getFileName());
    return names;
}

class ParityCheck : public ServedSession
{
protected:
    // The command's report with its quotes and escapes undone.
    juce::String report()
    {
        // The reply is a JSON string, so the outer quotes are cut off and the escaped quotes and
        // line breaks turned back, which lets the tests compare plain report lines.
        const auto quoted = text ("cross_format_parity_check");
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one.
        EXPECT_TRUE (quoted.startsWithChar ('"') && quoted.endsWithChar ('"')) << quoted;
        return quoted.substring (1, quoted.length() - 1).replace ("\\\"", "\"").replace ("\\n", "\n");
    }

    // Builds the project the tests count on: notes at beats 0, 1 and 2, with the second linked as
    // slave to the first. This is where "Notes: 3  Links: 1" comes from.
    void addLinkedNotes()
    {
        const auto made = call ("create_notes", "{\"notes\":[{\"midiNote\":60,\"startBeat\":0},"
                                                "{\"midiNote\":64,\"startBeat\":1,\"velocity\":90},"
                                                "{\"midiNote\":67,\"startBeat\":2,\"lengthBeats\":0.5}]}");
        // Guards the two indexed ids below. A failed ASSERT leaves only this helper, and the
        // calling test carries on.
        ASSERT_EQ (made["noteIds"].size(), 3);
        ASSERT_EQ (text ("create_link", "{\"slaveNoteId\":" + made["noteIds"][1].toString()
                                            + ",\"masterNoteId\":" + made["noteIds"][0].toString() + "}"),
                   okReply);
    }

    // Copies the notes while the lock is held. The caller gets its own vector and can compare it
    // later without the lock, even after the project has changed.
    std::vector<Sonvale::Note> notes()
    {
        auto& area = processor->getNotesAndLinks();
        const auto held = area.lockNotes();
        return area.getNoteStore().notes().toVector();
    }

    // Must be declared before tmpdir: the folder has to exist before TMPDIR points at it, and the
    // variable is restored before the folder object is destroyed.
    zibrotest::ScopedTempDir tmp;
    ScopedTmpDir tmpdir { juce::String (tmp.path().string()) };
};

TEST_F (ParityCheck, ThroughTheCommandPathsAAndBPassAndPathCIsSkipped)
{
    addLinkedNotes();
    const auto r = report();
    EXPECT_TRUE (r.startsWith ("=== Cross-Format Parity Smoke Test (Phase 2.14) ===\nNotes: 3  Links: 1  Tracks: ")) << r;
    for (const char* line : { "  Note count: 3  PASS\n", "  Link count: 1  PASS\n",
                              "  Note field parity (pre/post XML): PASS (sampled 3)\n", "  Import: PASS\n",
                              "  Notes round-trip: PASS (3 vs 3)\n", "  Links round-trip: PASS (1 vs 1)\n",
                              "  Note fields sampled: 3 (post-import state visible)\n",
                              "  SKIPPED: not on the message thread (ClientHandler); Paths A+B above cover the same roundtrip.\n" })
        EXPECT_TRUE (r.contains (line)) << line << r;
    // The number of tracks is left open. The line is cut out after its label, and only its ending
    // has to be PASS.
    EXPECT_TRUE (r.contains ("  Track count: ") && r.fromFirstOccurrenceOf ("  Track count: ", false, false).upToFirstOccurrenceOf ("\n", false, false).endsWith ("  PASS")) << r;
    EXPECT_FALSE (r.contains ("FAIL")) << r;
    EXPECT_TRUE (r.endsWith ("\n=== Test Complete ===\n")) << r;
    // The fixture points TMPDIR at this folder, so a scratch file left behind by the check would
    // be found here.
    EXPECT_TRUE (scratchFilesIn (juce::File (tmp.path().string())).isEmpty());
}

TEST_F (ParityCheck, AnEmptyProjectPassesEveryLineWithNothingSampled)
{
    const auto r = report();
    for (const char* line : { "Notes: 0  Links: 0", "  Note count: 0  PASS\n", "  Link count: 0  PASS\n",
                              "  Note field parity (pre/post XML): PASS (sampled 0)\n",
                              "  Notes round-trip: PASS (0 vs 0)\n", "  Links round-trip: PASS (0 vs 0)\n",
                              "  Note fields sampled: 0 (post-import state visible)\n" })
        EXPECT_TRUE (r.contains (line)) << line << r;
    EXPECT_FALSE (r.contains ("FAIL")) << r;
    EXPECT_TRUE (r.endsWith ("=== Test Complete ===\n")) << r;
}

TEST_F (ParityCheck, AScratchFileThatCannotBeMadeEndsTheReportAtTheExport)
{
    addLinkedNotes();
    const auto missing = juce::File (tmp.path().string()).getChildFile ("gone");
    const auto locked = juce::File (tmp.path().string()).getChildFile ("locked");
    // The folder must exist for this case. Mode 0500 then lets it be entered and listed, but no
    // file can be created in it.
    ASSERT_TRUE (locked.createDirectory().wasOk());
    ::chmod (locked.getFullPathName().toRawUTF8(), 0500);
    for (const auto& folder : { missing, locked })
    {
        if (folder == locked && ::geteuid() == 0)
            continue; // root writes anywhere
        // Lives for one pass of the loop, so TMPDIR is back at the fixture's folder before the
        // next case starts.
        ScopedTmpDir unwritable (folder.getFullPathName());
        // A completed import adds one undo step, so an unchanged count shows that the check
        // stopped before importing.
        const auto before = undoSteps();
        const auto r = report();
        EXPECT_TRUE (r.endsWith ("\n--- Path B: .zibro YAML (MidiExporter) ---\n  Export FAILED\n")) << r;
        EXPECT_FALSE (r.contains ("Path C")) << r;
        EXPECT_EQ (undoSteps(), before) << "nothing was imported";
    }
    ::chmod (locked.getFullPathName().toRawUTF8(), 0700);
}

TEST_F (ParityCheck, UndoAfterTheCheckRestoresTheProjectAsItWas)
{
    addLinkedNotes();
    // Taken before the check runs, since the import replaces the live notes this is compared with.
    const auto before = notes();
    const auto stepsBefore = undoSteps();
    ASSERT_TRUE (report().endsWith ("=== Test Complete ===\n"));
    // Exactly one step, which is why the single undo below is enough to get the whole project
    // back.
    EXPECT_EQ (undoSteps(), stepsBefore + 1) << "the import's one step";
    ASSERT_EQ (text ("undo"), okReply);
    const auto after = notes();
    // Ends the test on differing counts, so the loop can index both lists by the same position.
    ASSERT_EQ (after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_EQ (after[i].id, before[i].id);
        // An empty diff means the compared fields agree within the tolerance of diffNotes, not bit
        // for bit.
        EXPECT_EQ (CrossFormatParityTest::diffNotes (after[i], before[i]), "");
    }
}

TEST_F (ParityCheck, OnTheMessageThreadPathCRestoresIntoASecondProcessorAndPasses)
{
    addLinkedNotes();
    // Called directly from the test body and not through a client, so it runs on the message
    // thread and path C is carried out instead of skipped.
    const auto r = CrossFormatParityTest::runSmokeTest (*processor);
    for (const char* line : { "  Notes after XML deserialize: PASS (3 vs 3)\n", "  Links after XML deserialize: PASS (1 vs 1)\n" })
        EXPECT_TRUE (r.contains (line)) << line << r;
    // The literal is split after the arrow because a hex escape takes in every hex digit that
    // follows, and the c of "copy" is one.
    EXPECT_TRUE (r.contains (juce::String::fromUTF8 ("  Link fields (orig vs XML\xe2\x86\x92" "copy): PASS (sampled 1)\n"))) << r;
    EXPECT_TRUE (r.contains (juce::String::fromUTF8 ("  Note fields (orig vs XML\xe2\x86\x92" "copy): PASS (sampled 3)\n"))) << r;
    EXPECT_FALSE (r.contains ("SKIPPED")) << r;
    EXPECT_FALSE (r.contains ("FAIL")) << r;
    EXPECT_TRUE (r.endsWith ("\n=== Test Complete ===\n")) << r;
}

TEST_F (ParityCheck, ReportStaysWholeWhileAnotherClientEditsNotes)
{
    addLinkedNotes();
    // Shared between the two threads: stop ends the editing loop, finished tells the pump that the
    // thread is about to end, and edits shows that some requests really got through.
    std::atomic<bool> stop { false }, finished { false };
    std::atomic<int> edits { 0 };
    const int port = server.getPort();
    // Read before the thread starts, so the thread works with a plain number and doesn't touch the
    // server object.
    std::thread editor ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            // Pitches cycle through 40 to 79 while the beat keeps growing from 10, clear of the
            // linked notes at the start. For i = 45 this is pitch 45 at beat 55.
            const auto line = "{\"method\":\"create_note\",\"id\":2,\"params\":{\"midiNote\":" + std::to_string (40 + i % 40)
                              + ",\"startBeat\":" + std::to_string (10 + i) + "}}\n";
            const int fd = connectTo (port);
            if (fd < 0)
                continue;
            sendText (fd, line);
            // Only a reply with a result counts as an edit. A refused or broken request is simply
            // followed by the next one.
            if (readToClose (fd).find ("result") != std::string::npos)
                ++edits;
            ::close (fd);
        }
        finished = true;
    });
    // Each report pumps the message loop, which also serves the editing client.
    for (int round = 0; round < 3; ++round)
    {
        // No note counts are checked here, because the other client adds notes between and during
        // the reports.
        const auto r = report();
        EXPECT_FALSE (r.contains ("FAIL")) << r;
        EXPECT_TRUE (r.endsWith ("=== Test Complete ===\n")) << r;
    }
    // The three reports may be over before an edit has been answered. The wait has to pump, since
    // the message loop serves the editing client.
    zibrotest::pumpUntil ([&] { return edits.load() > 0; }, 10000);
    // The order matters: ask the thread to stop, pump until its last request is answered, then
    // join. Joining straight away would block the message loop that this request may be waiting
    // for.
    stop = true;
    zibrotest::pumpUntil ([&] { return finished.load(); }, 30000);
    editor.join();
    EXPECT_GT (edits.load(), 0);
}

// The check re-imports the live project (tracks, instruments, effect
// chains, tempo map, session graph) while the open editor's 30 Hz refresh
// reads the same members: both run on the message thread, so under
// ThreadSanitizer (scripts/tsan.sh runs this suite) nothing races.
TEST_F (ParityCheck, ConcurrencyTheOpenEditorRefreshesWhileAClientRunsTheCheck)
{
    // The variable is tested first, so without it the desktop is not asked for its displays.
    if (std::getenv ("DISPLAY") == nullptr || juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    prepareXServerForWindows();
    zibrotest::OpenMainEditor editor (*processor);
    ASSERT_TRUE (editor.isOpen());
    addLinkedNotes();
    text ("set_tempo_map", "{\"points\":[{\"beat\":0,\"bpm\":97},{\"beat\":8,\"bpm\":130}]}");
    std::atomic<bool> done { false };
    // A plain string is enough: only the client thread writes it, and the test reads it after the
    // join. Each round overwrites it, so the last reply received is the one checked.
    std::string reply;
    const int port = server.getPort();
    std::thread client ([&]
    {
        // A few checks in a row, so the editor's ticks fall between and during them.
        for (int round = 0; round < 4; ++round)
        {
            const int fd = connectTo (port);
            if (fd < 0)
                continue;
            sendText (fd, "{\"method\":\"cross_format_parity_check\",\"id\":3}\n");
            reply = readToClose (fd);
            ::close (fd);
        }
        done = true;
    });
    // The message loop runs the editor's ticks and the check's hop alike; a
    // tick is also run between each round of the loop.
    zibrotest::pumpUntil ([&] { editor.refreshTick(); return done.load(); }, 60000);
    client.join();
    EXPECT_NE (reply.find ("Import: PASS"), std::string::npos) << reply;
    EXPECT_EQ (reply.find ("FAIL"), std::string::npos) << reply;
    // Still three after several imports, so each one replaced the notes instead of adding to them.
    EXPECT_EQ (notes().size(), 3u);
}

// The left value in each line is the default note's, such as 60 for the pitch or 64 for the pan,
// so changing a default means changing its row. Floats are shown with four decimals. A drift of
// 0.0009 gives no line, and neither do lyrics or the root flag, which are not compared.
TEST (CrossFormatParity, EachDifferingFieldGivesOneLineAndSmallFloatDriftNone)
{
    const Sonvale::Note base;
    struct Case
    {
        std::function<void (Sonvale::Note&)> change;
        const char* line;
    } cases[] = {
        { [] (auto& n) { n.midiNote = 61; }, "  midiNote: 60 vs 61\n" },
        { [] (auto& n) { n.startBeat = 0.5f; }, "  startBeat: 0.0000 vs 0.5000\n" },
        { [] (auto& n) { n.lengthBeats = 2.0f; }, "  lengthBeats: 1.0000 vs 2.0000\n" },
        { [] (auto& n) { n.velocity = 1; }, "  velocity: 100 vs 1\n" },
        { [] (auto& n) { n.trackId = 3; }, "  trackId: 0 vs 3\n" },
        { [] (auto& n) { n.centsOffset = -12.5f; }, "  centsOffset: 0.0000 vs -12.5000\n" },
        { [] (auto& n) { n.edoStep = 7; }, nullptr },
        { [] (auto& n) { n.edoMicroCents = 0.25f; }, "  edoMicroCents: 0.0000 vs 0.2500\n" },
        { [] (auto& n) { n.muted = true; }, "  muted: 0 vs 1\n" },
        { [] (auto& n) { n.pan = 0; }, "  pan: 64 vs 0\n" },
        { [] (auto& n) { n.expression = 1; }, "  expression: 127 vs 1\n" },
        { [] (auto& n) { n.pitchBendPoints.push_back ({}); }, "  pitchBendPoints: 0 vs 1\n" },
        { [] (auto& n) { n.startBeat += 0.0009f; n.centsOffset = 0.0009f; }, "" },
        { [] (auto& n) { n.editDetails().lyrics = "la"; n.isRoot = true; }, "" },
    };
    for (const auto& c : cases)
    {
        auto other = base;
        c.change (other);
        const auto diff = CrossFormatParityTest::diffNotes (base, other);
        // A null line marks the field whose default is read from the note itself instead of being
        // spelled out in the table.
        if (c.line == nullptr)
            EXPECT_EQ (diff, "  edoStep: " + juce::String (base.edoStep) + " vs 7\n");
        else
            EXPECT_EQ (diff, c.line);
    }
    // With two fields changed, the lines follow each other in the order of the comparison, with
    // nothing between them.
    auto many = base;
    many.midiNote = 62;
    many.pan = 10;
    EXPECT_EQ (CrossFormatParityTest::diffNotes (base, many), "  midiNote: 60 vs 62\n  pan: 64 vs 10\n");
}

TEST (CrossFormatParity, TheScratchFileIsNewHiddenPrivateAndNeverTheSameName)
{
    zibrotest::ScopedTempDir dir;
    const juce::File folder (dir.path().string());
    const auto a = CrossFormatParityTest::createScratchFile (folder);
    // Made while the first file still exists in the same folder, so the second call has to come up
    // with another name.
    const auto b = CrossFormatParityTest::createScratchFile (folder);
    ASSERT_TRUE (a.existsAsFile());
    ASSERT_TRUE (b.existsAsFile());
    EXPECT_NE (a, b);
    for (const auto& f : { a, b })
    {
        EXPECT_TRUE (f.getFileName().startsWithChar ('.')) << f.getFileName();
        EXPECT_EQ (f.getFileExtension(), ".zibro");
        EXPECT_EQ (f.getParentDirectory(), folder);
        struct stat st {};
        // The mode below is only meaningful if stat succeeded in filling the structure.
        ASSERT_EQ (::stat (f.getFullPathName().toRawUTF8(), &st), 0);
        // The mask drops the file type bits and leaves the permissions: 0600 is read and write for
        // the owner and nothing for others.
        EXPECT_EQ (st.st_mode & 0777, 0600u);
        EXPECT_EQ (f.getSize(), 0);
    }
    // Failure is reported as an empty File, not as a path that doesn't exist, so a caller can tell
    // by comparing with a default one.
    EXPECT_EQ (CrossFormatParityTest::createScratchFile (folder.getChildFile ("missing")), juce::File());
}
} // namespace
