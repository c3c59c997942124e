// The processor's project state: the autosave mark and its timer rule,
// recovery files, the current project, its modified mark and its versions.

#include "processor/ProcessorFacets.h"
#include "processor/DirtyMarks.h"
#include "processor/FileExchange.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProjectSession.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/UndoSteps.h"

#include "editing/NoteStore.h"
#include "model/Track.h"
#include "presets/ProjectLibrary.h"
#include "safeio/AtomicFile.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"
#include "support/MessagePump.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"

#include "ExchangeTestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using exchangetest::plugin;
using exchangetest::homeFile;
using exchangetest::noteIds;
using exchangetest::undoDepth;

// Counts the notifications of the session it is registered with. The session is handed a plain
// pointer, so a test must remove the listener before it goes out of scope. Tests compare
// differences between counts, because earlier calls may already have raised the number.
struct CountingListener final : ProjectSession::ProjectStateListener
{
    int calls = 0;
    void projectStateChanged() override { ++calls; }
};
} // namespace

TEST (ProjectStateAutosave, EveryKindOfEditRaisesThePendingMarkWithItsTimes)
{
    zibrotest::ScopedTempHome home;
    // Four ways in which an edit reaches the autosave mark; each entry must raise it by itself,
    // without help from the others.
    const std::function<void (ProcessorFacets&)> edits[] = {
        [] (ProcessorFacets& p) { p.getDirtyMarks().markStateDirty(); },
        [] (ProcessorFacets& p) { p.getUndoSteps().saveUndoState(); },
        [] (ProcessorFacets& p) { p.getDirtyMarks().markNoteLinkDataChanged(); },
        [] (ProcessorFacets& p) { p.getNotesAndLinks().markNoteLinkDataChanged (true); },
    };
    for (const auto& edit : edits)
    {
        // A fresh processor for each kind of edit keeps a mark raised by one from hiding that
        // another raises none.
        auto owned = createProcessor (plugin());
        auto& p = *owned;
        // The flush removes any mark left from construction, so the one seen after the edit can
        // only come from the edit.
        p.getProjectSession().flushAutosaveIfPending();
        ASSERT_FALSE (p.getProjectSession().isAutosavePending());
        const auto before = juce::Time::currentTimeMillis();
        edit (p);
        EXPECT_TRUE (p.getProjectSession().isAutosavePending());
        // The comparisons allow equality because the clock counts whole milliseconds and the edit
        // may finish within the same one.
        EXPECT_GE (p.getProjectSession().getFirstPendingChangeTimeMs(), before);
        EXPECT_GE (p.getProjectSession().getLastChangeTimeMs(), p.getProjectSession().getFirstPendingChangeTimeMs());
        EXPECT_TRUE (p.getDirtyMarks().isStateTimerRunning()); // the rule gets its ticks
        const auto first = p.getProjectSession().getFirstPendingChangeTimeMs();
        edit (p);
        // Later edits must not move the first time, since the half-minute limit is measured from
        // it; otherwise a steady stream of edits could put off the autosave forever.
        EXPECT_EQ (p.getProjectSession().getFirstPendingChangeTimeMs(), first); // first change since the last autosave
    }
}

// The rule takes the current time as an argument, so the test hands it made-up times instead of
// waiting. It walks through too soon, blocked by playback, overdue, and finally quiet with
// playback stopped.
TEST (ProjectStateAutosave, TimerRuleWaitsForAQuietMomentOrHalfAMinute)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    p.getDirtyMarks().markStateDirty();
    const auto first = p.getProjectSession().getFirstPendingChangeTimeMs();
    const auto last = p.getProjectSession().getLastChangeTimeMs();

    // One second after the last change is refused, while the 1500 ms used at the end of the test
    // is enough once nothing plays.
    EXPECT_FALSE (p.getProjectSession().runAutosaveRule (last + 1000)); // too soon
    p.getTransport().setPreviewPlaying (true);
    // Five seconds would be quiet enough with playback stopped, so the refusal here comes from
    // playing alone.
    EXPECT_FALSE (p.getProjectSession().runAutosaveRule (last + 5000)); // playing: no quiet moment
    EXPECT_TRUE (p.getProjectSession().isAutosavePending());
    EXPECT_TRUE (p.getProjectSession().runAutosaveRule (first + 30000)); // overdue even while playing
    EXPECT_FALSE (p.getProjectSession().isAutosavePending());
    // Zero stands for no pending change; the mark and its first time are cleared as soon as the
    // rule starts a write, even if that write is still running.
    EXPECT_EQ (p.getProjectSession().getFirstPendingChangeTimeMs(), 0);
    // Playback has to stop here, or the runs 1500 ms after the last change would be refused for
    // playing and not for the write in progress.
    p.getTransport().setPreviewPlaying (false);

    // While that write runs the rule starts nothing and keeps the mark.
    p.getDirtyMarks().markStateDirty();
    // The write started by the overdue run goes on in the background and may already be done, so
    // this part is checked only when it is still running.
    if (p.getProjectSession().isAutosaveInProgress())
    {
        EXPECT_FALSE (p.getProjectSession().runAutosaveRule (p.getProjectSession().getLastChangeTimeMs() + 1500));
        EXPECT_TRUE (p.getProjectSession().isAutosavePending());
    }
    // The rule refuses to start while a write runs, so the test waits here before expecting the
    // kept mark to lead to a new autosave.
    while (p.getProjectSession().isAutosaveInProgress())
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_TRUE (p.getProjectSession().runAutosaveRule (p.getProjectSession().getLastChangeTimeMs() + 1500));
    p.getProjectSession().flushAutosaveIfPending();
    p.getProjectSession().writeAutosave (true); // settles the background write
    EXPECT_TRUE (p.getProjectSession().getRecoveryFile().existsAsFile());
}

// Writes a snapshot, changes the session away from it, loads it back, and then undoes the load. A
// second load, of an unusable file, must leave both the notes and the history alone.
TEST (ProjectStateRecovery, LoadPutsTheSnapshotBackAsOneUndoStep)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    p.getTrackSettings().initializeTracks (3);
    const auto a = zibrotest::addStoredNote (p, 60, 0.0f);
    const auto b = zibrotest::addStoredNote (p, 64, 1.0f);
    zibrotest::addLink (p, b.id, a.id, 5, 4);
    // The autosave must be on disk before the next call lists the recovery files.
    ASSERT_TRUE (p.getProjectSession().writeAutosave (true));

    const auto listed = p.getProjectSession().getAvailableRecoverySnapshots();
    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (listed[0].instanceUUID, p.getProjectSession().getAutosaveSessionId());
    EXPECT_EQ (listed[0].noteCount, 2);
    EXPECT_EQ (listed[0].linkCount, 1);

    // Five tracks and a third note make the session differ from the snapshot, so the load has to
    // replace the content: a merge would leave three notes or five tracks.
    p.getTrackSettings().initializeTracks (5);
    p.getUndoSteps().saveUndoState();
    zibrotest::addStoredNote (p, 70, 3.0f);
    const auto beforeLoad = noteIds (p);
    // Taken after the edit's own undo step, so the one extra entry expected below belongs to the
    // load.
    const auto depth = undoDepth (p);
    ASSERT_TRUE (p.getProjectSession().loadRecoverySnapshot (listed[0].file));
    EXPECT_EQ (noteIds (p), (std::vector<int> { a.id, b.id }));
    EXPECT_EQ (p.getNotesAndLinks().getLinks().size(), 1u);
    EXPECT_EQ (p.getTrackSettings().getTracks().size(), 3u);
    EXPECT_EQ (undoDepth (p), depth + 1);
    p.getUndoSteps().undo();
    // One undo brings back all three notes, including the one that was never in the snapshot.
    EXPECT_EQ (noteIds (p), beforeLoad);

    // A file that cannot be read changes nothing and leaves no undo step.
    const auto junk = homeFile ("zibro_autosave_junk.xml");
    // This is well-formed XML with the same root tag as a real snapshot but no tracks in it, so
    // the refusal has to come from its content and not from a parse error.
    junk.replaceWithText ("<SonvaleState stateVersion=\"2\" saveTimestamp=\"1\"/>");
    const auto depthBefore = undoDepth (p);
    EXPECT_FALSE (p.getProjectSession().loadRecoverySnapshot (junk));
    // The undo step may only stay once the file has been accepted; otherwise a failed load would
    // leave the user an undo that does nothing.
    EXPECT_EQ (undoDepth (p), depthBefore);
    EXPECT_EQ (noteIds (p), beforeLoad);
}

// Loads a handwritten snapshot with values out of range and checks that each is repaired and the
// file still accepted.
TEST (ProjectStateRecovery, LoadClampsLaneHeightAndFallsBackToTheFirstTrack)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    const auto f = homeFile ("zibro_autosave_x.xml");
    // Three faults are planted: selected track 42 does not exist, the next track id is negative,
    // and a lane height of 9 is too large.
    f.replaceWithText ("<SonvaleState stateVersion=\"1\" saveTimestamp=\"5\" selectedTrackId=\"42\" nextTrackId=\"-3\">"
                       "<Track id=\"7\" laneHeightScale=\"9\"/><Track id=\"8\"/><Track id=\"9\" volume=\"0.25\"/>"
                       "</SonvaleState>");
    ASSERT_TRUE (p.getProjectSession().loadRecoverySnapshot (f));
    ASSERT_EQ (p.getTrackSettings().getTracks().size(), 3u);
    // The height 9 is cut to the upper limit of 5.
    EXPECT_EQ (p.getTrackSettings().getTracks()[0].laneHeightScale, 5.0f);
    EXPECT_EQ (p.getTrackSettings().getTracks()[1].midiChannel, 9); // id + 1
    // No track has the id 42, so the selection falls to the first track in the file, whose id is
    // 7.
    EXPECT_EQ (p.getTrackSettings().getSelectedTrackId(), 7);
    // The stored -3 gives way to one above the highest id in use: 9 + 1 = 10, so the next track
    // added cannot share an id with a loaded one.
    EXPECT_EQ (p.getTrackSettings().getNextTrackId(), 10);
    // Volume is looked up by track id, not by position: 9 is the third track.
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTrackVolume (9), 0.25f);
}

TEST (ProjectStateCurrentProject, ModifiedStateNotifiesOnlyOnChange)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    CountingListener l;
    p.getProjectSession().addProjectStateListener (&l);
    // Starts from a known unmodified state; the count is read afterwards, so it does not matter
    // whether this call notified.
    p.getProjectSession().clearProjectModified();
    const int start = l.calls;
    p.getProjectSession().markProjectModified();
    p.getProjectSession().markProjectModified();
    // Two marks in a row give one call, because the second changes nothing; the two clears below
    // likewise add just one more.
    EXPECT_EQ (l.calls, start + 1);
    p.getProjectSession().clearProjectModified();
    p.getProjectSession().clearProjectModified();
    EXPECT_EQ (l.calls, start + 2);
    EXPECT_FALSE (p.getProjectSession().saveCurrentProject()); // no current project
    EXPECT_FALSE (p.getProjectSession().saveCurrentProjectVersion());
    // Repeated calls must return the same id, as the first one creates it and later ones only read
    // it.
    EXPECT_EQ (p.getProjectSession().ensureProjectUUID(), p.getProjectSession().ensureProjectUUID());
    // 128 bits written as hex digits without dashes make 32 characters.
    EXPECT_EQ (p.getProjectSession().ensureProjectUUID().length(), 32);
    p.getProjectSession().removeProjectStateListener (&l);
}

// Follows version 3 of a project through a good save, two failed ones and a step to version 4,
// checking the file, the version number and the modified mark after each.
TEST (ProjectStateCurrentProject, SaveReplacesTheVersionAtomicallyAndKeepsTheMarkOnFailure)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    ProjectLibrary::ProjectInfo info;
    info.name = "Song";
    info.folder = homeFile ("Song");
    info.folder.createDirectory();
    // The folder starts empty and v3.zibro does not exist yet; the first save has to create it
    // under the number set here.
    info.currentVersion = 3;
    p.getProjectSession().setCurrentProject (info, ProjectLibrary::currentVersionFile (info));
    CountingListener l;
    p.getProjectSession().addProjectStateListener (&l);

    zibrotest::addStoredNote (p, 60, 0.0f);
    p.getProjectSession().markProjectModified();
    ASSERT_TRUE (p.getProjectSession().saveCurrentProject());
    EXPECT_FALSE (p.getProjectSession().isProjectModified());
    const auto v3 = info.folder.getChildFile ("v3.zibro");
    const auto saved = v3.loadFileAsString();
    // The project file uses CRLF line ends; loadFileAsString leaves them as they are, so they can
    // be checked here and the same text compared again after the failed saves.
    EXPECT_TRUE (saved.contains ("\r\n"));
    // The folder was created empty, so its metadata must have been written by the session.
    EXPECT_TRUE (ProjectLibrary::readMeta (info.folder).has_value());

    // A write that fails (the disk is full) keeps the old version and the mark.
    zibrotest::addStoredNote (p, 62, 1.0f);
    p.getProjectSession().markProjectModified();
    // The replaced write step reports failure on every call until the hook is set back to nullptr,
    // which must happen before the save that is meant to succeed.
    zibro::safeio::detail::setWriteFaultForTesting ([] (std::size_t, std::size_t) { return false; });
    EXPECT_FALSE (p.getProjectSession().saveCurrentProject());
    EXPECT_FALSE (p.getProjectSession().saveCurrentProjectVersion());
    zibro::safeio::detail::setWriteFaultForTesting (nullptr);
    EXPECT_TRUE (p.getProjectSession().isProjectModified());
    EXPECT_EQ (v3.loadFileAsString(), saved);
    // The failed new version must not advance the number, or the session would point to a v4 file
    // that was never written.
    EXPECT_EQ (p.getProjectSession().getCurrentProject()->currentVersion, 3);

    // A new version becomes current and clears the mark.
    const int before = l.calls;
    ASSERT_TRUE (p.getProjectSession().saveCurrentProjectVersion());
    EXPECT_EQ (p.getProjectSession().getCurrentProject()->currentVersion, 4);
    EXPECT_EQ (p.getProjectSession().getCurrentProjectFile(), info.folder.getChildFile ("v4.zibro"));
    EXPECT_TRUE (p.getProjectSession().getCurrentProjectFile().existsAsFile());
    EXPECT_FALSE (p.getProjectSession().isProjectModified());
    EXPECT_GT (l.calls, before);
    // The metadata on disk must agree with the session's number, since a later open reads the
    // current version from there.
    EXPECT_EQ (ProjectLibrary::readMeta (info.folder)->currentVersion, 4);
    p.getProjectSession().removeProjectStateListener (&l);
}

// The state timer marks the edits since its last run; those made before a
// save or an open are in the file, so they leave the project unmodified.
TEST (ProjectStateCurrentProject, EditsSavedOrOpenedBeforeTheTimerRanLeaveTheProjectUnmodified)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    auto& session = p.getProjectSession();
    // The state timer's run takes what waits (at most its 2 s interval away).
    const auto stateTimerRan = [&p] {
        // The timer runs on the message thread, so messages are pumped until it has taken the
        // waiting edits; 10 seconds leave room for several of its intervals on a slow machine.
        EXPECT_TRUE (zibrotest::pumpUntil ([&p] { return ! p.getDirtyMarks().isStateDirtyPending(); }, 10000));
    };
    ProjectLibrary::ProjectInfo info;
    ASSERT_TRUE (ProjectLibrary::createProject ("Song", "Songs", "", info).wasOk());
    // Writes this session into the new project's version file, so the import below reads a file
    // this program saved.
    ASSERT_TRUE (p.getFileExchange().exportToZibroFile (ProjectLibrary::currentVersionFile (info)));

    // Opened as the browser and the program's window open a project: import, then current.
    ASSERT_TRUE (p.getFileExchange().importFromZibroFile (ProjectLibrary::currentVersionFile (info)));
    session.setCurrentProject (info, ProjectLibrary::currentVersionFile (info));
    // Clearing comes after the import, yet the edits the import made still wait for the timer; its
    // next run must not turn them into a modified mark.
    session.clearProjectModified();
    // Without waiting edits the timer check below would return at once and prove nothing.
    ASSERT_TRUE (p.getDirtyMarks().isStateDirtyPending());
    stateTimerRan();
    EXPECT_FALSE (session.isProjectModified()) << "the open's own edits are what the file holds";

    // An edit saved before the timer's run leaves it unmodified; one after marks it.
    zibrotest::addStoredNote (p, 62, 1.0f);
    // The save comes while the edit still waits for the timer, so the file already holds it when
    // the timer runs.
    ASSERT_TRUE (session.saveCurrentProject());
    stateTimerRan();
    EXPECT_FALSE (session.isProjectModified());
    zibrotest::addStoredNote (p, 64, 2.0f);
    EXPECT_TRUE (p.getDirtyMarks().isStateDirtyPending());
    stateTimerRan();
    // This edit came after the save, so the same timer run that was harmless before now has to
    // mark the project.
    EXPECT_TRUE (session.isProjectModified());

    session.startNewProject();
    // Any edits that starting the new project leaves waiting belong to its starting state, so the
    // timer's run must not count them as changes.
    stateTimerRan();
    EXPECT_FALSE (session.isProjectModified()) << "a new project starts unmodified";
}
