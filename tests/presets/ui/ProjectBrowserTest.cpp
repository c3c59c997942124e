// The project browser on a real processor: its buttons follow the project
// state, projects open out into their versions, versions open and are
// deleted after asking, and the toolbar's project actions.

#include "BrowserRig.h"

#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "processor/UserSettings.h"
#include "userdata/ZibroPaths.h"

#include <thread>

namespace
{
using namespace browsertest;
using Info = ProjectLibrary::ProjectInfo;

// Loads one version through the browser and then pumps the message loop, so that the buttons have
// caught up with the session when it returns.
void open (BrowserRig& r, const Info& project, int version)
{
    r.browser->loadVersionFile (project, ProjectLibrary::versionFile (project, version));
    pump();
}
} // namespace

// Follows one project through open, edit, Save and Save Version. Save turns on with unsaved
// changes and Save Version with an open project, and both buttons change when the posted update is
// handled, not inside the call that caused it.
TEST (ProjectBrowser, SaveButtonsFollowTheProjectState)
{
    BROWSER_NEEDS_DISPLAY();
    BrowserRig r;
    auto& save = r.button ("Save");
    auto& saveVersion = r.button ("Save Version");
    EXPECT_FALSE (save.isEnabled()) << "no current project";
    EXPECT_FALSE (saveVersion.isEnabled());
    for (const char* always : { "New Project", "Save As New", "Open From Disk", "Import MIDI" })
        EXPECT_TRUE (r.button (always).isEnabled()) << always;

    // The list gives the number of notes in the versions, in order: v1 holds one note and v2 holds
    // two. The note count after loading therefore tells which version was read.
    const auto song = projectWithVersions (*r.p, "Song", "Songs", { 1, 2 });
    open (r, song, 1); // an older version
    EXPECT_EQ (r.noteCount(), 1);
    EXPECT_EQ (r.session().getCurrentProjectFile(), ProjectLibrary::versionFile (song, 1));
    // The session keeps the opened file and the project's current version apart. Here the file is
    // v1 while the current version is 2, and the save below depends on both.
    EXPECT_EQ (r.session().getCurrentProject()->currentVersion, 2) << "loading an older version keeps the current one";
    EXPECT_FALSE (save.isEnabled()) << "just opened";
    EXPECT_TRUE (saveVersion.isEnabled());

    r.addNote (72, 4.0f); // the edit marks the project modified
    r.session().markProjectModified();
    // This has to be checked before pump(), since the posted update turns the button on as soon as
    // it is handled.
    EXPECT_FALSE (save.isEnabled()) << "the notification only posts";
    pump();
    EXPECT_TRUE (save.isEnabled());

    // Save writes the opened file and the current version file.
    r.click ("Save");
    EXPECT_FALSE (save.isEnabled());
    // The opened v1 had one note and gained one, so 2 shows that the edit reached its file.
    EXPECT_EQ (notesIn (ProjectLibrary::versionFile (song, 1)), 2);
    EXPECT_EQ (notesIn (ProjectLibrary::versionFile (song, 2)), 2);

    // Save Version writes v3 and opens it.
    r.addNote (74, 5.0f);
    // The next number comes after the highest existing one, 2, although v1 is the opened file. The
    // new file holds the two saved notes and the one just added, 3 in all.
    r.click ("Save Version");
    EXPECT_EQ (r.session().getCurrentProjectFile(), ProjectLibrary::versionFile (song, 3));
    EXPECT_EQ (r.session().getCurrentProject()->currentVersion, 3);
    EXPECT_EQ (notesIn (ProjectLibrary::versionFile (song, 3)), 3);
    EXPECT_FALSE (save.isEnabled());

    // A change told on another thread reaches the buttons on the message thread only.
    r.session().setProjectModified (true);
    // The join() ends the thread before the button is checked, so a Save that is still disabled
    // means the call left it alone, not that the thread had yet to run.
    std::thread ([&r] { r.browser->projectStateChanged(); }).join();
    EXPECT_FALSE (save.isEnabled());
    pump();
    EXPECT_TRUE (save.isEnabled());
}

// Opens, closes and reopens a project's row around a version file added behind the browser's back.
// The row names show when the folder is read: at the first opening, and again at the first opening
// after refresh().
TEST (ProjectBrowser, VersionsAreReadOnTheFirstOpeningUntilARefresh)
{
    BROWSER_NEEDS_DISPLAY();
    BrowserRig r;
    const auto song = projectWithVersions (*r.p, "Song", "Songs", { 1, 1, 1 });
    r.browser->refresh();
    EXPECT_EQ (r.rowNames().joinIntoString (","), "Song");
    EXPECT_EQ (r.list ("Projects").getModel()->getNumRows(), 1);

    // The second argument is a horizontal position within the row. 60 stays clear of the delete
    // chip near the right end, so the click opens or closes the project.
    r.clickRow (0, 60);
    EXPECT_EQ (r.rowNames().joinIntoString (","), "Song,v1,v2,v3");
    // The pair holds the project's index and the version's index, both from zero. Row 0 is the
    // project and row 1 is v1, so row 2 gives project 0 and version 1, which is v2.
    EXPECT_EQ (r.browser->mapRow (2), std::make_pair (0, 1));
    // The four rows are numbered 0 to 3, so row 4 lies past the end and maps to -1 in both places.
    EXPECT_EQ (r.browser->mapRow (4), std::make_pair (-1, -1));

    // The file holds plain text instead of a saved project. That is enough for the row names,
    // which take it in after the refresh without its being opened.
    ASSERT_TRUE (ProjectLibrary::versionFile (song, 4).replaceWithText ("later"));
    // This click closes the row and the next one opens it again, now from the versions already
    // read, so v4 stays out.
    r.clickRow (0, 60);
    EXPECT_EQ (r.rowNames().joinIntoString (","), "Song");
    r.clickRow (0, 60);
    EXPECT_EQ (r.rowNames().joinIntoString (","), "Song,v1,v2,v3") << "not read again";

    r.browser->refresh();
    EXPECT_EQ (r.rowNames().joinIntoString (","), "Song") << "a refresh drops them, collapsed";
    r.clickRow (0, 60);
    EXPECT_EQ (r.rowNames().joinIntoString (","), "Song,v1,v2,v3,v4");

    // A version row's click opens that version; a double click on a project opens its current one.
    r.clickRow (1, 60);
    EXPECT_EQ (r.session().getCurrentProjectFile(), ProjectLibrary::versionFile (song, 1));
    r.doubleClickRow (0);
    EXPECT_EQ (r.session().getCurrentProjectFile(), ProjectLibrary::currentVersionFile (song));
    // The recent list runs from newest to oldest: the double click's file is first and the version
    // opened just before it is second.
    EXPECT_EQ (r.preferences().getRecentProjects()[0], ProjectLibrary::currentVersionFile (song));
    EXPECT_EQ (r.preferences().getRecentProjects()[1], ProjectLibrary::versionFile (song, 1));
}

// Goes through both ways of asking, the chip and the right click, and answers Cancel to the first
// and Delete to the second. The session must stay without a project throughout, because a click
// that asks must not also open the version.
TEST (ProjectBrowser, DeletingAVersionAsksFirstAndCancelKeepsIt)
{
    BROWSER_NEEDS_DISPLAY();
    BrowserRig r;
    const auto song = projectWithVersions (*r.p, "Song", "Songs", { 1, 1, 1 });
    r.browser->refresh();
    r.clickRow (0, 60);
    const int width = r.list ("Projects").getWidth();

    // The chip at the row's right end asks.
    r.clickRow (2, width - 20);
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Delete Version");
    // The description joins the title and the message with a full stop, so this one string checks
    // both.
    EXPECT_EQ (alert->getDescription(), "Delete Version. Delete version \"v2\"?");
    EXPECT_EQ (alert->getNumButtons(), 2);
    answer (0); // Cancel
    EXPECT_TRUE (ProjectLibrary::versionFile (song, 2).existsAsFile());
    EXPECT_EQ (r.rowNames().joinIntoString (","), "Song,v1,v2,v3");
    EXPECT_FALSE (r.session().hasCurrentProject()) << "asking opened nothing";

    // A right click anywhere on the row asks too; Delete removes it and lists again.
    r.clickRow (2, 60, true);
    ASSERT_NE (openAlert(), nullptr);
    answer (1);
    EXPECT_FALSE (ProjectLibrary::versionFile (song, 2).exists());
    // The list is read afresh after the removal, so the project comes back closed, as it does
    // after refresh().
    EXPECT_EQ (r.rowNames().joinIntoString (","), "Song");
    EXPECT_FALSE (r.session().hasCurrentProject());
}

// Calls deleteVersionFile() directly, past the question asked by the rows, and takes a project
// from three versions down to one. The opened file decides the outcome: deleting it loads another
// version, while deleting a different one must leave the notes being edited alone.
TEST (ProjectBrowser, DeletingTheOpenVersionOpensTheNewCurrentOneAndAnotherOnlyUpdatesTheRecord)
{
    BROWSER_NEEDS_DISPLAY();
    BrowserRig r;
    const auto song = projectWithVersions (*r.p, "Song", "Songs", { 1, 2, 3 });
    open (r, song, 3);
    ASSERT_EQ (r.noteCount(), 3);

    r.browser->deleteVersionFile (song, ProjectLibrary::versionFile (song, 3));
    pump();
    EXPECT_EQ (r.noteCount(), 2) << "v2 was opened in its place";
    EXPECT_EQ (r.session().getCurrentProjectFile(), ProjectLibrary::versionFile (song, 2));
    EXPECT_EQ (r.session().getCurrentProject()->currentVersion, 2);
    EXPECT_FALSE (r.session().isProjectModified());

    // With unsaved changes, deleting v1 leaves the session and its mark alone.
    const auto before = r.session().getCurrentProject()->modifiedAt;
    r.addNote (80, 8.0f);
    r.session().markProjectModified();
    // The wait lets the clock move on. Without it the record written by the deletion could carry
    // the same time as before, and the strict comparison below would fail.
    juce::Thread::sleep (5);
    // The song variable still describes the project with three versions and v3 as current, so the
    // record is read again from the folder after the first deletion.
    const auto record = *ProjectLibrary::readMeta (song.folder);
    r.browser->deleteVersionFile (record, ProjectLibrary::versionFile (song, 1));
    pump();
    // Two notes came from v2 and one was added without saving. A reload of v2 would have dropped
    // the count back to 2.
    EXPECT_EQ (r.noteCount(), 3);
    EXPECT_EQ (r.session().getCurrentProjectFile(), ProjectLibrary::versionFile (song, 2));
    EXPECT_EQ (r.session().getCurrentProject()->currentVersion, 2);
    EXPECT_GT (r.session().getCurrentProject()->modifiedAt, before) << "the record follows the library";
    EXPECT_TRUE (r.session().isProjectModified()) << "the unsaved changes stay marked";
    EXPECT_TRUE (r.button ("Save").isEnabled());

    // The last version stays, and the browser says why.
    r.browser->deleteVersionFile (*ProjectLibrary::readMeta (song.folder), ProjectLibrary::versionFile (song, 2));
    pump();
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getDescription(), "Delete Version Failed. A project must keep at least one version");
    answer (0);
    EXPECT_TRUE (ProjectLibrary::versionFile (song, 2).existsAsFile());
}

TEST (ProjectBrowser, CategoriesFilterTheProjectsAndAFolderNamedAllShowsEveryOne)
{
    BROWSER_NEEDS_DISPLAY();
    BrowserRig r;
    Info made;
    ASSERT_TRUE (ProjectLibrary::createProject ("InAll", "All", "x", made).wasOk());
    ASSERT_TRUE (ProjectLibrary::createProject ("Tune", "Songs", "x", made).wasOk());
    ASSERT_TRUE (ProjectLibrary::createProject ("Idea", "drafts", "x", made).wasOk());
    r.browser->refresh();
    // The first "All" is the browser's own entry and the second is the folder of that name. The
    // folders are sorted without regard to case, which puts "drafts" before "Songs".
    EXPECT_EQ (r.browser->getCategoryNames().joinIntoString (","), "All,All,drafts,Songs");
    EXPECT_EQ (r.browser->getSelectedCategoryRow(), 0);
    // Sorts the names before joining them, so that the checks below don't depend on the order in
    // which the browser lists projects.
    const auto shown = [&r] {
        auto names = r.rowNames();
        names.sort (false);
        return names.joinIntoString (",");
    };
    EXPECT_EQ (shown(), "Idea,InAll,Tune");

    r.clickCategory (3);
    EXPECT_EQ (r.browser->getSelectedCategory(), "Songs");
    EXPECT_EQ (shown(), "Tune");
    r.browser->refresh();
    EXPECT_EQ (r.browser->getSelectedCategoryRow(), 3) << "a refresh keeps the row and the filter";
    EXPECT_EQ (shown(), "Tune");
    // Just InAll lies in this folder, yet all three projects appear, because its name matches the
    // entry that shows everything.
    r.clickCategory (1); // the folder named "All"
    EXPECT_EQ (r.browser->getSelectedCategory(), "All");
    EXPECT_EQ (shown(), "Idea,InAll,Tune");
    r.clickCategory (2);
    EXPECT_EQ (shown(), "Idea");
}

TEST (ProjectBrowser, NewProjectStartsAfreshAndCloses)
{
    BROWSER_NEEDS_DISPLAY();
    BrowserRig r;
    const auto song = projectWithVersions (*r.p, "Song", "Songs", { 2 });
    open (r, song, 1);
    ASSERT_EQ (r.noteCount(), 2);
    r.click ("New Project");
    EXPECT_EQ (r.closes, 1);
    EXPECT_EQ (r.noteCount(), 0);
    EXPECT_FALSE (r.session().hasCurrentProject());

    r.click ("Import MIDI");
    // The button's text is not ASCII, so it has to be built from its UTF-8 bytes for the lookup by
    // name to match.
    r.click (juce::String::fromUTF8 ("\xc3\x97"));
    EXPECT_EQ (r.midiImports, 1);
    // The count runs through the whole test: one close came from New Project and one more from the
    // two clicks above.
    EXPECT_EQ (r.closes, 2);
}

TEST (ProjectBrowser, OpenFromDiskStartsInTheLastFolderAndRemembersTheNewOne)
{
    BROWSER_NEEDS_DISPLAY();
    BrowserRig r;
    juce::File startedIn;
    juce::File answerWith;
    // Takes the place of the file dialog and answers at once, inside the click. Both files are
    // captured by reference, so a later change to answerWith alters the next answer. An empty file
    // counts as cancelling.
    r.browser->chooseFile = [&] (const juce::File& start, std::function<void (const juce::File&)> chosen) {
        startedIn = start;
        chosen (answerWith);
    };
    r.click ("Open From Disk");
    EXPECT_EQ (startedIn, ProjectLibrary::getProjectsRoot()) << "nothing remembered yet";
    EXPECT_TRUE (r.opened.empty()) << "cancelled";

    const auto elsewhere = r.homeFolder().getChildFile ("Elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    // The folder exists but the file is never created: the test checks the path handed on and the
    // parent folder remembered, not a load.
    answerWith = elsewhere.getChildFile ("tune.zibro");
    r.click ("Open From Disk");
    ASSERT_EQ (r.opened.size(), 1u);
    EXPECT_EQ (r.opened[0], answerWith);
    EXPECT_EQ (r.preferences().getDialogProjectsLastDir(), elsewhere);
    r.click ("Open From Disk");
    EXPECT_EQ (startedIn, elsewhere);
}

