// The project browser's card over the main editor: the toolbar button and the
// project commands open and close it, Escape and a press beside the card
// close it, and a file it hands over opens by its extension.

#include "EditorPaintRig.h"

#include "editor/ProjectBrowserOverlay.h"
#include "presets/ProjectLibrary.h"
#include "processor/FileExchange.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProjectSession.h"
#include "support/MessagePump.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"

namespace
{
using namespace editortest;

juce::MouseEvent pressOn (juce::Component& c, juce::Point<int> at)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             at.toFloat(), now, 1, false);
}

struct BrowserCardRig
{
    ProcessorRig rig { true };
    std::unique_ptr<SonvaleEditor> editor = openEditor (*rig.p);
    ~BrowserCardRig() { closeEditor (*rig.p, editor); }
    ProjectBrowserOverlayComponent* card() { return editor->projectBrowser.get(); }
};
} // namespace

TEST (EditorProjectBrowser, ToolbarButtonAndCommandsOpenAndCloseTheCard)
{
    EDITOR_NEEDS_DISPLAY();
    BrowserCardRig r;
    auto& e = *r.editor;
    e.setSize (1400, 900);
    ASSERT_EQ (r.card(), nullptr);

    e.projectManagerButton.triggerClick();
    zibrotest::pumpPending();
    ASSERT_NE (r.card(), nullptr);
    EXPECT_EQ (r.card()->getParentComponent(), &e);
    EXPECT_EQ (r.card()->getBounds(), e.getLocalBounds());
    EXPECT_EQ (r.card()->getCard(), juce::Rectangle<int> (380, 200, 640, 500));
    EXPECT_EQ (r.card()->getBrowser().getBounds(), juce::Rectangle<int> (381, 201, 638, 498));
    EXPECT_FALSE (r.card()->getBrowser().isSaveAsNewShown());
    for (auto* child : e.getChildren()) // the start-up splash
        if (child->isAlwaysOnTop())
            child->setVisible (false);
    shoot (e, "project-browser-card", 1.0f);

    e.projectManagerButton.triggerClick();
    zibrotest::pumpPending();
    EXPECT_EQ (r.card(), nullptr);

    // Save as new opens the card with its form, and shows the form on an open card.
    e.showSaveAsNewProject (nullptr);
    ASSERT_NE (r.card(), nullptr);
    EXPECT_TRUE (r.card()->getBrowser().isSaveAsNewShown());
    r.card()->getBrowser().hideSaveAsNewPrompt();
    e.showSaveAsNewProject (nullptr);
    EXPECT_TRUE (r.card()->getBrowser().isSaveAsNewShown());

    // A press inside the card keeps it; beside it, or Escape, closes it.
    r.card()->mouseDown (pressOn (*r.card(), { 700, 450 }));
    ASSERT_NE (r.card(), nullptr);
    r.card()->mouseDown (pressOn (*r.card(), { 100, 100 }));
    EXPECT_EQ (r.card(), nullptr);
    e.showProjectBrowser (nullptr);
    EXPECT_FALSE (r.card()->keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (r.card()->keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
    ASSERT_NE (r.card(), nullptr);
    EXPECT_TRUE (r.card()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (r.card(), nullptr);

    // The browser's own close button, and New Project, close it too.
    e.showProjectBrowser (nullptr);
    r.card()->getBrowser().onClose();
    EXPECT_EQ (r.card(), nullptr);
}

TEST (EditorProjectBrowser, AFileHandedOverOpensAsItsLibraryProjectOrAsNone)
{
    EDITOR_NEEDS_DISPLAY();
    BrowserCardRig r;
    auto& p = *r.rig.p;
    auto& session = p.getProjectSession();
    zibrotest::addStoredNote (p, 60, 0.0f);
    ProjectLibrary::ProjectInfo song;
    ASSERT_TRUE (ProjectLibrary::createProject ("Song", "Songs", "", song).wasOk());
    ASSERT_TRUE (p.getFileExchange().exportToZibroFile (ProjectLibrary::currentVersionFile (song)));
    const auto loose = ProjectLibrary::getProjectsRoot().getSiblingFile ("loose.zibro");
    zibrotest::addStoredNote (p, 64, 1.0f);
    ASSERT_TRUE (p.getFileExchange().exportToZibroFile (loose));

    r.editor->showProjectBrowser (nullptr);
    r.card()->onOpenProject (ProjectLibrary::currentVersionFile (song));
    EXPECT_EQ (r.card(), nullptr) << "closed after the open";
    ASSERT_TRUE (session.hasCurrentProject());
    EXPECT_EQ (session.getCurrentProject()->folder, song.folder);
    EXPECT_EQ (session.getCurrentProjectFile(), ProjectLibrary::currentVersionFile (song));
    EXPECT_FALSE (session.isProjectModified());
    EXPECT_EQ ((int) p.getNotesAndLinks().getNotes().size(), 1);

    // A file outside the library leaves no project for Save to write over.
    r.editor->showProjectBrowser (nullptr);
    r.card()->onOpenProject (loose);
    EXPECT_EQ (r.card(), nullptr);
    EXPECT_FALSE (session.hasCurrentProject());
    EXPECT_EQ ((int) p.getNotesAndLinks().getNotes().size(), 2);

    // A file that cannot be opened changes nothing and leaves the card open.
    r.editor->showProjectBrowser (nullptr);
    r.card()->onOpenProject (loose.getSiblingFile ("missing.zibro"));
    EXPECT_NE (r.card(), nullptr);
    EXPECT_EQ ((int) p.getNotesAndLinks().getNotes().size(), 2);
}
