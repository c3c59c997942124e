// The window's project commands on the processor: a project opened from the
// library becomes the current project, so the next save writes the opened
// file; a file from elsewhere leaves no current project to save into.

#include "ProjectActions.h"

#include "presets/ProjectLibrary.h"
#include "processor/ProcessorFacets.h"
#include "processor/FileExchange.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProjectSession.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

namespace
{
// A library project "Song" at version 2, its version file holding one note.
ProjectLibrary::ProjectInfo makeLibraryProject()
{
    ProjectLibrary::ProjectInfo info;
    info.name = "Song";
    info.category = "Sketches";
    // The folder follows category and name beneath the projects directory, matching the fields
    // above.
    info.folder = ZibroPaths::getProjectsDirectory().getChildFile ("Sketches").getChildFile ("Song");
    info.folder.createDirectory();
    info.currentVersion = 2;
    EXPECT_TRUE (ProjectLibrary::writeMeta (info).wasOk());
    // A separate processor writes the file, so the one under test starts without this note or any
    // current project.
    auto ownedAuthor = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& author = *ownedAuthor;
    zibrotest::addStoredNote (author, 60, 0.0f);
    EXPECT_TRUE (author.getFileExchange().exportToZibroFile (ProjectLibrary::currentVersionFile (info)));
    return info;
}

// Loads the file into a fresh processor, so the count reflects what is on disk and not what
// another processor holds. A failed import gives -1, which keeps it apart from a project with 0
// notes.
int notesIn (const juce::File& file)
{
    auto ownedReader = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& reader = *ownedReader;
    return reader.getFileExchange().importFromZibroFile (file) ? (int) reader.getNotesAndLinks().getNotes().size() : -1;
}
} // namespace

TEST (ProjectActions, SaveAfterOpeningALibraryProjectWritesTheOpenedFile)
{
    // Has to come before makeLibraryProject(), which creates folders under the projects directory.
    zibrotest::ScopedTempHome home;
    const auto info = makeLibraryProject();
    const auto file = ProjectLibrary::currentVersionFile (info);

    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    auto ops = ZibroShell::makeProcessorProjectOperations (&p.getAudioProcessor());
    ASSERT_NE (ops, nullptr);
    ASSERT_TRUE (ops->importProjectFile (file));
    // Importing loads the content; this call, made after it, ties the session to the library
    // project the file belongs to.
    ops->noteProjectOpened (file);
    ASSERT_TRUE (p.getProjectSession().hasCurrentProject());
    EXPECT_EQ (p.getProjectSession().getCurrentProject()->name, "Song");
    EXPECT_EQ (p.getProjectSession().getCurrentProject()->currentVersion, 2);
    EXPECT_EQ (p.getProjectSession().getCurrentProjectFile(), file);
    EXPECT_FALSE (ops->isProjectModified()); // the import's own edit mark is cleared

    zibrotest::addStoredNote (p, 64, 1.0f);
    // Sets the mark explicitly, so the last check shows that saving cleared it.
    p.getProjectSession().markProjectModified();
    ASSERT_TRUE (ops->saveCurrentProject());
    // One note from the library file plus the one added here.
    EXPECT_EQ (notesIn (file), 2);
    EXPECT_FALSE (ops->isProjectModified());
}

TEST (ProjectActions, OpeningAFileOfNoLibraryProjectLeavesNoProjectToSaveOver)
{
    zibrotest::ScopedTempHome home;
    const auto info = makeLibraryProject();
    const auto version = ProjectLibrary::currentVersionFile (info);
    const auto loose = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("loose.zibro");
    // Deeper than the project folder (its renders, say): no project of its own.
    const auto deeper = info.folder.getChildFile ("renders").getChildFile ("take.zibro");
    // Lies directly in the project folder, unlike the deeper file, but is in the other export
    // format and is not the project's version file.
    const auto ji = info.folder.getChildFile ("take.ji");
    {
        auto ownedAuthor = createProcessor (ProcessorFlavour::standaloneProgram());
        auto& author = *ownedAuthor;
        // Three notes against the library version's one, so a save into the wrong file would
        // change that version's count from 1 to 3.
        for (int i = 0; i < 3; ++i)
            zibrotest::addStoredNote (author, 70 + i, (float) i);
        ASSERT_TRUE (author.getFileExchange().exportToZibroFile (loose));
        ASSERT_TRUE (deeper.getParentDirectory().createDirectory());
        ASSERT_TRUE (author.getFileExchange().exportToZibroFile (deeper));
        ASSERT_TRUE (author.getFileExchange().exportToJiFile (ji));
    }
    EXPECT_TRUE (ProjectLibrary::isInsideLibrary (version));
    // Being inside the library depends on location alone, so the deeper file counts as inside
    // although projectForFile() finds no project for it. The projects directory does not count as
    // inside itself.
    EXPECT_TRUE (ProjectLibrary::isInsideLibrary (deeper));
    EXPECT_FALSE (ProjectLibrary::isInsideLibrary (loose));
    EXPECT_FALSE (ProjectLibrary::isInsideLibrary (ZibroPaths::getProjectsDirectory()));
    EXPECT_FALSE (ProjectLibrary::projectForFile (deeper).has_value());

    for (const auto& file : { loose, deeper, ji })
    {
        // The library project was current before this file was opened.
        auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
        // A new processor for each file keeps one pass's session from leaking into the next.
        auto& p = *owned;
        auto ops = ZibroShell::makeProcessorProjectOperations (&p.getAudioProcessor());
        ASSERT_TRUE (ops->importProjectFile (version));
        ops->noteProjectOpened (version);
        ASSERT_TRUE (p.getProjectSession().hasCurrentProject());

        ASSERT_TRUE (ops->importProjectFile (file)) << file.getFileName();
        // Must drop the project made current above; if it stayed, the save below would write the
        // three imported notes over the library version.
        ops->noteProjectOpened (file);
        EXPECT_FALSE (p.getProjectSession().hasCurrentProject()) << file.getFileName();
        EXPECT_FALSE (ops->saveCurrentProject()); // the window then shows the project browser
        // Read back from disk: the version still holds its single note after the refused save.
        EXPECT_EQ (notesIn (version), 1) << file.getFileName();
    }
}
