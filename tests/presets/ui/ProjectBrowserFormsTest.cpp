// The project browser's save-as-new form, its recent strip, the prompt about
// project files found outside the library, its layout and its pictures.

#include "BrowserRig.h"

#include "preferences/UserPreferences.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "userdata/ZibroPaths.h"

namespace
{
using namespace browsertest;
using Info = ProjectLibrary::ProjectInfo;

// Joins text and id, as in "drafts=2", so that one comparison checks the order, the captions and
// the ids together.
juce::StringArray itemsOf (juce::ComboBox& box)
{
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (box.getItemText (i) + "=" + juce::String (box.getItemId (i)));
    return items;
}

// The saved preferences as a new reader finds them.
bool savedScanAnswer()
{
    // A fresh object loads from disk, so this tells whether the answer was really saved and not
    // just set in the rig's own preferences.
    UserPreferences reread;
    reread.load();
    return reread.getProjectMigrationScanComplete();
}
} // namespace

// Checks what the form proposes, how the extra category field moves the buttons, and that Cancel
// brings the lists back.
TEST (ProjectBrowserForm, ProposesACopyOfTheOpenProjectInUncategorized)
{
    BROWSER_NEEDS_DISPLAY();
    BrowserRig r;
    const auto song = projectWithVersions (*r.p, "Song", "Songs", { 2 });
    Info made;
    // These two projects exist only for their categories: one that the form must leave out, and a
    // lower-case one that shows how the names are sorted. Their text is never loaded.
    ASSERT_TRUE (ProjectLibrary::createProject ("Old", "Imported", "x", made).wasOk());
    ASSERT_TRUE (ProjectLibrary::createProject ("Idea", "drafts", "x", made).wasOk());
    // Loading makes Song the session's current project, and the proposed name is built from that.
    r.browser->loadVersionFile (song, ProjectLibrary::currentVersionFile (song));

    r.click ("Save As New");
    EXPECT_TRUE (r.browser->isSaveAsNewShown());
    EXPECT_FALSE (r.list ("Projects").isVisible());
    EXPECT_FALSE (r.list ("Categories").isVisible());
    EXPECT_EQ (r.editor ("Project name").getText(), "Song (copy)");
    // Keyboard focus needs a component that is showing. The rig only gives the browser bounds and
    // does not put it on the desktop, so the second half covers that case.
    EXPECT_TRUE (r.editor ("Project name").hasKeyboardFocus (false) || ! r.browser->isShowing());
    auto& box = r.categoryBox();
    // Uncategorized leads, and the others follow without regard to case: a case-sensitive sort
    // would put "Songs" before "drafts". The entry for a new category has an id far from the
    // running ones.
    EXPECT_EQ (itemsOf (box).joinIntoString (","), "Uncategorized=1,drafts=2,Songs=3,+ New Category...=9999")
        << "\"Imported\" is never offered; \"Uncategorized\" always is";
    EXPECT_EQ (box.getText(), "Uncategorized");
    EXPECT_FALSE (r.editor ("New category").isVisible());

    auto& create = r.button ("Create");
    auto& cancel = r.button ("Cancel");
    const auto createBefore = create.getBounds(), cancelBefore = cancel.getBounds();
    box.setSelectedId (9999, juce::sendNotificationSync);
    EXPECT_TRUE (r.editor ("New category").isVisible());
    // The extra field takes one step of the form, 28 pixels of height and a gap of 6, so both
    // buttons move down by 34.
    EXPECT_EQ (create.getBounds(), createBefore.translated (0, 34));
    EXPECT_EQ (cancel.getBounds(), cancelBefore.translated (0, 34));
    // Any ordinary category hides the field again, and the buttons return to where they were.
    box.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FALSE (r.editor ("New category").isVisible());
    EXPECT_EQ (create.getBounds(), createBefore);

    r.click ("Cancel");
    EXPECT_FALSE (r.browser->isSaveAsNewShown());
    EXPECT_TRUE (r.list ("Projects").isVisible());

    // Without a current project the name starts empty.
    r.session().clearCurrentProject();
    r.click ("Save As New");
    EXPECT_EQ (r.editor ("Project name").getText(), "");
}

// Tries the names that must be refused first, then one that goes through. After each refusal the
// form has to stay open so the name can be corrected.
TEST (ProjectBrowserForm, CreateSavesTheSessionAsANewProjectOnlyUnderAFreeName)
{
    BROWSER_NEEDS_DISPLAY();
    BrowserRig r;
    Info taken;
    // The text "kept" is a marker: if it is still there after the refused Create, the existing
    // project was not overwritten.
    ASSERT_TRUE (ProjectLibrary::createProject ("Taken", "Uncategorized", "kept", taken).wasOk());
    // Two notes in the session, counted again in the new project's file further down.
    r.addNote (60, 0.0f);
    r.addNote (64, 1.0f);
    r.browser->showSaveAsNewPrompt();
    const auto projects = [] { return ProjectLibrary::listProjects ({}).size(); };

    // Spaces alone count as no name, just like an empty field.
    for (const char* blank : { "", "   " })
    {
        r.editor ("Project name").setText (blank);
        r.click ("Create");
        EXPECT_TRUE (r.browser->isSaveAsNewShown()) << "'" << blank << "'";
    }
    // The form still has its default category, Uncategorized, which is the one this project lies
    // in.
    r.editor ("Project name").setText ("Taken");
    r.click ("Create");
    EXPECT_TRUE (r.browser->isSaveAsNewShown()) << "the name is taken: the form stays";
    EXPECT_EQ (projects(), 1u);
    EXPECT_EQ (ProjectLibrary::currentVersionFile (taken).loadFileAsString(), "kept");
    EXPECT_FALSE (r.session().hasCurrentProject());

    // Into a new category typed in the form.
    r.categoryBox().setSelectedId (9999, juce::sendNotificationSync);
    // Both fields are given outer spaces, which must be gone from the stored category and project
    // name.
    r.editor ("New category").setText ("  Sketches ");
    r.editor ("Project name").setText (" Tune ");
    r.click ("Create");
    EXPECT_FALSE (r.browser->isSaveAsNewShown());
    EXPECT_TRUE (r.list ("Projects").isVisible());
    ASSERT_TRUE (r.session().hasCurrentProject());
    const auto made = *r.session().getCurrentProject();
    EXPECT_EQ (made.name, "Tune");
    EXPECT_EQ (made.category, "Sketches");
    // The session must now point at the new project's file, so that a later save goes there.
    EXPECT_EQ (r.session().getCurrentProjectFile(), ProjectLibrary::currentVersionFile (made));
    // Read back through another processor, so the two notes are known to be in the file and not
    // just in the session.
    EXPECT_EQ (notesIn (r.session().getCurrentProjectFile()), 2);
    EXPECT_FALSE (r.session().isProjectModified());
    // The new category and project appear without the browser being reopened.
    EXPECT_TRUE (r.browser->getCategoryNames().contains ("Sketches"));
    EXPECT_TRUE (r.rowNames().contains ("Tune"));
}

// Follows recent files from the preferences to the strip, then presses the chips: a library file
// opens in the session, any other file goes to the host's callback.
TEST (ProjectBrowserRecent, ChipsOpenLibraryFilesAsTheirProjectAndHandOverOthers)
{
    BROWSER_NEEDS_DISPLAY();
    BrowserRig r;
    // Version 1 has one note and the current version 2 has two, so the note count tells which one
    // a chip opened.
    const auto song = projectWithVersions (*r.p, "Song", "Songs", { 1, 2 });
    const auto loose = r.homeFolder().getChildFile ("loose.zibro");
    ASSERT_TRUE (loose.replaceWithText ("x"));
    const auto gone = r.homeFolder().getChildFile ("gone.zibro");
    ASSERT_TRUE (gone.replaceWithText ("x"));
    // The file touched last comes first in the strip, so the order there is Song, loose, gone.
    for (const auto& f : { gone, loose, ProjectLibrary::versionFile (song, 1) })
        r.preferences().touchRecentProject (f);
    // Deleted only after it was remembered, so the preferences still name it when the entries are
    // rebuilt.
    ASSERT_TRUE (gone.deleteFile());
    r.browser->rebuildMruEntries();

    const auto& entries = r.browser->getRecentEntries();
    ASSERT_EQ (entries.size(), 2u) << "a file that is gone is left out";
    // A library file goes by its project's name, not by that of its version file; any other file
    // shows its own name without the extension.
    EXPECT_EQ (entries[0].displayName, "Song");
    EXPECT_EQ (entries[1].displayName, "loose");
    const auto chips = r.browser->recentChipBounds();
    ASSERT_EQ (chips.size(), 2u);
    EXPECT_EQ (chips[0].getX(), 66);
    // With the rig's height of 498 a chip runs from y 466 to 490, 8 pixels above the bottom edge.
    EXPECT_EQ (chips[0].getY(), r.browser->getHeight() - 32);
    EXPECT_EQ (chips[0].getHeight(), 24);
    EXPECT_EQ (chips[1].getX(), chips[0].getRight() + 4);

    // Chips are found by position in the browser's own mouseDown, so the event is sent to the
    // browser and not to a child component.
    const auto pressAt = [&r] (juce::Point<int> at) {
        const auto now = juce::Time::getCurrentTime();
        r.browser->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                                                juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                r.browser.get(), r.browser.get(), now, at.toFloat(), now, 1, false));
    };
    pressAt ({ chips[0].getRight(), chips[0].getCentreY() }); // just past the chip
    // A rectangle's right and bottom edges lie outside it: a chip from 466 with height 24 ends at
    // 489, so a press at 490 misses. The top left corner pressed further down is inside.
    pressAt ({ chips[0].getCentreX(), chips[0].getBottom() });
    EXPECT_FALSE (r.session().hasCurrentProject());
    pressAt (chips[0].getTopLeft());
    ASSERT_TRUE (r.session().hasCurrentProject());
    EXPECT_EQ (r.session().getCurrentProject()->folder, song.folder);
    // The chip opens the very version that was remembered, although version 2 is the project's
    // current one.
    EXPECT_EQ (r.session().getCurrentProjectFile(), ProjectLibrary::versionFile (song, 1));
    EXPECT_EQ (r.noteCount(), 1);
    EXPECT_TRUE (r.opened.empty());

    pressAt (chips[1].getCentre());
    // The loose file is only reported to the host; the rig's callback records it.
    ASSERT_EQ (r.opened.size(), 1u);
    EXPECT_EQ (r.opened[0], loose);

    // Long names are cut at 140 pixels; chips that would pass the right edge are left out.
    for (int i = 0; i < 10; ++i)
    {
        const auto f = r.homeFolder().getChildFile ("a rather long project file name number " + juce::String (i) + ".zibro");
        ASSERT_TRUE (f.replaceWithText ("x"));
        r.preferences().touchRecentProject (f);
    }
    r.browser->rebuildMruEntries();
    const auto many = r.browser->recentChipBounds();
    // Chips start at 66 and must end by 630. At the full 140 pixels with gaps of 4, three end at
    // 206, 350 and 494, and a fourth would end at 638.
    EXPECT_LT (many.size(), r.browser->getRecentEntries().size());
    for (const auto& chip : many)
    {
        EXPECT_LE (chip.getWidth(), 140);
        EXPECT_LE (chip.getRight(), r.browser->getWidth() - 8);
    }
}

// The fresh home has no project files, so there is nothing to ask. The browser records the scan as
// done by itself, and the answer must reach the disk as well.
TEST (ProjectBrowserMigration, NoLooseFilesSetsTheAnswerAtOnce)
{
    BROWSER_NEEDS_DISPLAY();
    BrowserRig r (false);
    EXPECT_FALSE (r.browser->isMigrationShown());
    EXPECT_TRUE (r.preferences().getProjectMigrationScanComplete());
    EXPECT_TRUE (savedScanAnswer());
}

// Plants files inside and outside the scanned places, then takes each of the prompt's three
// answers in turn. Only the answers that settle the matter may be saved; the other one has to
// bring the prompt back with the next browser.
TEST (ProjectBrowserMigration, LooseProjectFilesAreOfferedAndCopiedIntoImported)
{
    BROWSER_NEEDS_DISPLAY();
    BrowserRig r;
    // No browser is up while the files are planted; the scan is made by the one that reopen()
    // constructs.
    r.browser.reset();
    const auto home = r.homeFolder();
    const auto data = ZibroPaths::getDataDirectory();
    // The folder is made first, because the fresh home may not have it. An existing folder counts
    // as success, so several files can share one.
    const auto plant = [] (const juce::File& f, const juce::String& text) {
        ASSERT_TRUE (f.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (f.replaceWithText (text));
    };
    // Each text names its source, so an imported project can be traced back to the file it came
    // from. This one clashes with a library project created below.
    plant (home.getChildFile ("Desktop").getChildFile ("Taken.zibro"), "desktop");
    plant (home.getChildFile ("Documents").getChildFile ("Doc.zibro"), "documents");
    // One folder further down than the scan looks, so it must not be offered.
    plant (home.getChildFile ("Music").getChildFile ("deeper").getChildFile ("Deep.zibro"), "not scanned");
    plant (home.getChildFile ("Music").getChildFile ("notes.txt"), "not a project");
    plant (data.getChildFile ("Samples").getChildFile ("Sampled.zibro"), "samples");
    plant (data.getChildFile ("MIDI").getChildFile ("Midi.zibro"), "midi");
    // An empty file is still offered, but leaves no project behind when all are moved.
    plant (data.getChildFile ("Exports").getChildFile ("Empty.zibro"), "");
    Info existing;
    ASSERT_TRUE (ProjectLibrary::createProject ("Taken", "Imported", "already here", existing).wasOk());
    // Reuses the variable, so the folder remembered below is that of "Inside", not that of
    // "Taken".
    ASSERT_TRUE (ProjectLibrary::createProject ("Inside", "Songs", "x", existing).wasOk());
    // A remembered projects folder inside the library is not scanned.
    r.preferences().setDialogProjectsLastDir (existing.folder);
    r.preferences().setProjectMigrationScanComplete (false); // the rig's first browser found nothing

    r.reopen();
    ASSERT_TRUE (r.browser->isMigrationShown());
    juce::StringArray found;
    for (const auto& f : r.browser->getOrphanFiles())
        found.add (f.getFileName());
    // The home folders come first, then the data folders. "Deep" and the text file are missing,
    // and so is anything from the library.
    EXPECT_EQ (found.joinIntoString (","), "Taken.zibro,Doc.zibro,Sampled.zibro,Midi.zibro,Empty.zibro");
    EXPECT_FALSE (r.list ("Projects").isVisible());
    savePicture (*r.browser, "project-browser-migration");

    // "Leave as-is": this time only.
    r.click ("Leave as-is");
    EXPECT_FALSE (r.browser->isMigrationShown());
    EXPECT_TRUE (r.browser->getOrphanFiles().isEmpty());
    EXPECT_TRUE (r.list ("Projects").isVisible());
    // Nothing was saved, so the next browser scans again and shows the prompt once more.
    EXPECT_FALSE (savedScanAnswer());
    r.reopen();
    EXPECT_TRUE (r.browser->isMigrationShown());

    // "Move All to Library": copies under "Imported"; a taken name is passed over, an empty file too.
    r.click ("Move All to Library");
    EXPECT_FALSE (r.browser->isMigrationShown());
    EXPECT_TRUE (savedScanAnswer());
    juce::StringArray imported;
    for (const auto& p : ProjectLibrary::listProjects ("Imported"))
        imported.add (p.name + ":" + ProjectLibrary::currentVersionFile (p).loadFileAsString());
    // Sorted here so that the comparison does not depend on the order in which the library lists
    // projects.
    imported.sort (false);
    // "Taken" still has its own text and not "desktop", so the clash did not overwrite it. "Empty"
    // is absent.
    EXPECT_EQ (imported.joinIntoString (","), "Doc:documents,Midi:midi,Sampled:samples,Taken:already here");
    EXPECT_TRUE (home.getChildFile ("Desktop").getChildFile ("Taken.zibro").existsAsFile()) << "the originals stay";
    EXPECT_TRUE (home.getChildFile ("Documents").getChildFile ("Doc.zibro").existsAsFile());
    r.reopen();
    EXPECT_FALSE (r.browser->isMigrationShown());

    // "Don't ask again" answers for good too.
    r.preferences().setProjectMigrationScanComplete (false);
    r.reopen();
    // The originals were copied and not moved, so once the flag is cleared the same files are
    // found again.
    ASSERT_TRUE (r.browser->isMigrationShown());
    r.click ("Don't ask again");
    EXPECT_FALSE (r.browser->isMigrationShown());
    EXPECT_TRUE (savedScanAnswer());
    // The same four as after the move: this answer copies nothing.
    EXPECT_EQ (ProjectLibrary::listProjects ("Imported").size(), 4u);
}

// Pins the layout at the rig's size of 638 by 498, then at a width too small for the first row of
// buttons.
TEST (ProjectBrowserLayout, RegionsAndControlsLieWhereTheyShould)
{
    BROWSER_NEEDS_DISPLAY();
    BrowserRig r;
    using R = juce::Rectangle<int>;
    // Buttons of 100 pixels with gaps of 6 start at 8, which puts the next ones at 114, 220 and
    // 326.
    EXPECT_EQ (r.button ("New Project").getBounds(), R (8, 6, 100, 30));
    EXPECT_EQ (r.button ("Save").getBounds(), R (114, 6, 100, 30));
    EXPECT_EQ (r.button ("Save Version").getBounds(), R (220, 6, 100, 30));
    EXPECT_EQ (r.button ("Save As New").getBounds(), R (326, 6, 100, 30));
    EXPECT_EQ (r.button ("Open From Disk").getBounds(), R (432, 6, 120, 30));
    EXPECT_EQ (r.button ("Import MIDI").getBounds(), R (8, 42, 100, 30));
    EXPECT_EQ (r.button (juce::String::fromUTF8 ("\xc3\x97")).getBounds(), R (600, 6, 30, 30));
    // The categories take a quarter of the width, 638 / 4 = 159 rounded down, and the projects the
    // remaining 479. Both lists end at 458, which leaves 40 pixels for the recent strip.
    EXPECT_EQ (r.list ("Categories").getBounds(), R (0, 79, 159, 379));
    EXPECT_EQ (r.list ("Projects").getBounds(), R (159, 79, 479, 379));
    EXPECT_EQ (r.list ("Categories").getRowHeight(), 28);
    EXPECT_EQ (r.list ("Projects").getRowHeight(), 30);

    r.browser->showSaveAsNewPrompt();
    // Integer division gives left 159 and top 89 + 79 = 168, so the name field starts at 175, 208.
    const int left = (638 - 320) / 2, top = (498 - 319) / 2 + 79;
    EXPECT_EQ (r.editor ("Project name").getBounds(), R (left + 16, top + 40, 288, 28));
    EXPECT_EQ (r.categoryBox().getBounds(), R (left + 16, top + 74, 288, 28));
    // The two buttons share the fields' width of 288: 141 + 6 + 141.
    EXPECT_EQ (r.button ("Cancel").getBounds(), R (left + 16, top + 108, 141, 28));
    EXPECT_EQ (r.button ("Create").getBounds(), R (left + 163, top + 108, 141, 28));

    // Narrow: the first row's buttons share what is left.
    r.browser->setSize (300, 200);
    // The row ends 8 pixels before the edge, at 292, so a button starting at 220 keeps 72 pixels.
    // The next one would start at 326 and gets no width at all.
    EXPECT_EQ (r.button ("Save Version").getBounds(), R (220, 6, 72, 30));
    EXPECT_EQ (r.button ("Save As New").getWidth(), 0);
    // Still a quarter of the width: 300 / 4 = 75.
    EXPECT_EQ (r.list ("Categories").getWidth(), 75);
}

// Pictures of the lists, the form and the new-category field: looked at by eye.
TEST (ProjectBrowserPictures, ListsAndForm)
{
    BROWSER_NEEDS_DISPLAY();
    BrowserRig r;
    // All projects are written before the load, because each of these calls clears the processor's
    // notes.
    const auto song = projectWithVersions (*r.p, "Moonlight Etude", "Songs", { 1, 2, 3 });
    projectWithVersions (*r.p, "Harmonic Walk", "Songs", { 1 });
    projectWithVersions (*r.p, "Septimal Sketch", "Drafts", { 1, 1 });
    // Opens version 2 although 3 is current, so the picture has an older version open.
    r.browser->loadVersionFile (song, ProjectLibrary::versionFile (song, 2));
    r.addNote (70, 3.0f);
    // Marked by hand, then refreshed, so the lists are drawn for a session with unsaved changes.
    r.session().markProjectModified();
    pump();
    r.browser->refresh();
    const int row = r.rowNames().indexOf ("Moonlight Etude");
    // indexOf gives -1 for a missing name, and that must not reach clickRow as a row number.
    ASSERT_GE (row, 0);
    r.clickRow (row, 60);
    savePicture (*r.browser, "project-browser-lists");

    r.click ("Save As New");
    savePicture (*r.browser, "project-browser-form");
    // Selecting this id brings up the new-category field, which the last picture shows filled in.
    r.categoryBox().setSelectedId (9999, juce::sendNotificationSync);
    r.editor ("New category").setText ("Microtonal");
    savePicture (*r.browser, "project-browser-form-new-category");
}
