// The window's "save as new project" command (action 9, sent by the editor's
// Save / Export menu) on the program's own editor: it opens the project
// browser with its form, and Create saves the session as a new library
// project that becomes the current one.

#include "WindowRig.h"

#include "editor/PluginEditor.h"
#include "editor/ProjectBrowserOverlay.h"
#include "presets/ProjectLibrary.h"
#include "processor/FileExchange.h"
#include "processor/MainEditorMaker.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "support/ComponentSearch.h"
#include "support/MessagePump.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"

TEST_F (StandaloneWindow, SaveAsNewCommandSavesANewLibraryProject)
{
    if (! windowtest::haveDisplay())
        GTEST_SKIP() << "no display";
    zibrotest::ScopedTempHome home;
    // installAsMainEditor replaces a program-wide maker, so the one in force is kept first and put
    // back as the last step, after this test's window is gone.
    const auto previousMaker = getMainEditorMaker();
    SonvaleEditor::installAsMainEditor();
    {
        // The window's holder is handed a pointer to these settings, so they are declared first
        // and destroyed after the window.
        juce::PropertiesFile settings (windowtest::settingsOptions());
        auto window = windowtest::openWindow (settings);
        window->setVisible (true);
        auto* processor = dynamic_cast<ProcessorFacets*> (window->getPluginHolder()->getProcessor());
        ASSERT_NE (processor, nullptr);
        auto* editor = dynamic_cast<SonvaleEditor*> (processor->getAudioProcessor().getActiveEditor());
        ASSERT_NE (editor, nullptr);
        zibrotest::addStoredNote (*processor, 60, 0.0f);
        zibrotest::addStoredNote (*processor, 67, 1.0f);

        window->handleMenuResult (9);
        ASSERT_NE (editor->projectBrowser.get(), nullptr);
        // The reference is used again after Create, so the test also relies on the overlay staying
        // alive when its form closes.
        auto& browser = editor->projectBrowser->getBrowser();
        ASSERT_TRUE (browser.isSaveAsNewShown());
        // The controls are found by component name and button text; a renamed one comes back null
        // and stops the test at the checks below.
        auto* name = zibrotest::findChild<juce::TextEditor> (browser, [] (juce::TextEditor& t) { return t.getName() == "Project name"; });
        auto* create = zibrotest::findChild<juce::TextButton> (browser, [] (juce::TextButton& b) { return b.getButtonText() == "Create"; });
        ASSERT_NE (name, nullptr);
        ASSERT_NE (create, nullptr);
        EXPECT_TRUE (name->isShowing());
        name->setText ("From the menu");
        create->triggerClick();
        // triggerClick posts a message instead of clicking at once, so nothing is saved until the
        // queue has run.
        zibrotest::pumpPending();

        auto& session = processor->getProjectSession();
        ASSERT_TRUE (session.hasCurrentProject());
        const auto project = *session.getCurrentProject();
        EXPECT_EQ (project.name, "From the menu");
        EXPECT_EQ (project.category, "Uncategorized");
        EXPECT_EQ (session.getCurrentProjectFile(), ProjectLibrary::versionFile (project, 1));
        EXPECT_FALSE (browser.isSaveAsNewShown());
        ASSERT_EQ (ProjectLibrary::listProjects ("Uncategorized").size(), 1u);

        // A second processor reads the saved file, so the count of 2 comes from disk and not from
        // the session that wrote it.
        auto reader = createProcessor (ProcessorFlavour::standaloneProgram());
        ASSERT_TRUE (reader->getFileExchange().importFromZibroFile (session.getCurrentProjectFile()));
        EXPECT_EQ (reader->getNotesAndLinks().getNotes().size(), 2u);

        // Save (action 7) now writes into that project.
        zibrotest::addStoredNote (*processor, 72, 2.0f);
        window->handleMenuResult (7);
        // Importing again replaces what the reader held: the count goes from 2 to 3, where adding
        // to the old notes would give 5.
        ASSERT_TRUE (reader->getFileExchange().importFromZibroFile (session.getCurrentProjectFile()));
        EXPECT_EQ (reader->getNotesAndLinks().getNotes().size(), 3u);
    }
    setMainEditorMaker (previousMaker);
}
