/*
 * Lets the user browse, open, save, version and delete library projects, and offers to bring stray
 * project files into the library. ProjectLibrary supplies the categories, projects and versions,
 * the session holds the open project and its modified mark, and file content enters through the
 * processor's file exchange. Clicks on the flattened project list are turned into a project and
 * version by mapRow. The save form and the migration prompt are painted by the browser itself and
 * take the place of the lists while shown. After a library change, refresh() rereads everything.
 */
#include "presets/ui/ProjectBrowserComponent.h"

#include "processor/FileExchange.h"
#include "processor/ProcessorFacets.h"
#include "processor/UserSettings.h"
#include "safeio/AtomicFile.h"
#include "safeio/UntrustedText.h"
#include "theme/ColorPalette.h"
#include "ui/AlertStyle.h"
#include "ui/UiFont.h"
#include "userdata/ZibroPaths.h"

namespace
{
// Migrated files go into this category. It is taken out of the choices in the save form, so it is
// only offered for browsing.
constexpr const char* importedCategory = "Imported";
constexpr const char* uncategorized = "Uncategorized";
// Measured from the right edge of the list. It is wider than the chip's own offset of 30 pixels in
// paintListBoxItem, so a click just beside the chip still asks to delete instead of loading the
// version.
constexpr int deleteChipZone = 34; // the rightmost pixels of a version row that ask to delete it
// 256 MiB, or 268435456 bytes: the size limit passed to the reader for each file that
// migrateOrphans brings in.
constexpr std::int64_t maxProjectTextBytes = std::int64_t (256) << 20;

// Built with fromUTF8 because the plain const char* constructor of juce::String is meant for ASCII
// only.
const juce::String closeMark = juce::String::fromUTF8 ("\xc3\x97"); // ×

// Dates of the rows: date and time without seconds, 24-hour clock.
juce::String shortDate (juce::Time t) { return t.toString (true, true, false, true); }

UserPreferences& preferencesOf (ProcessorFacets& p) { return p.getUserSettings().getUserPreferences(); }
} // namespace

// Builds the controls first, then their callbacks, then registers with the session and fills the
// lists. The orphan scan comes last because it may put up the migration prompt, which hides the
// lists and lays the browser out again.
ProjectBrowserComponent::ProjectBrowserComponent (ProcessorFacets& p) : processor (p), session (p.getProjectSession())
{
    struct Toolbar
    {
        juce::TextButton& button;
        const char* text;
        bool primary;
    };
    for (const auto& b : { Toolbar { newProjectButton, "New Project", false }, Toolbar { saveButton, "Save", false },
                           Toolbar { saveVersionButton, "Save Version", false },
                           Toolbar { saveAsNewButton, "Save As New", true },
                           Toolbar { openFromDiskButton, "Open From Disk", false },
                           Toolbar { importMidiButton, "Import MIDI", false } })
    {
        b.button.setButtonText (TRANS (b.text));
        styleButton (b.button, b.primary);
        addAndMakeVisible (b.button);
    }
    // The cross has no fill or outline of its own, so it is set up here and not through
    // styleButton. It follows the same focus rule: a click does not take the keyboard focus.
    closeButton.setButtonText (closeMark);
    closeButton.setColour (juce::TextButton::buttonColourId, ColorPalette::transparent);
    closeButton.setColour (juce::TextButton::buttonOnColourId, ColorPalette::accentBlue.withAlpha (0.18f));
    closeButton.setColour (juce::TextButton::textColourOffId, ColorPalette::textMuted);
    closeButton.setColour (juce::TextButton::textColourOnId, ColorPalette::textBrightest);
    closeButton.setColour (juce::ComboBox::outlineColourId, ColorPalette::transparent);
    closeButton.setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (closeButton);

    // Transparent lists let the background and the divider painted by paint() show through.
    for (auto* list : { &categoryList, &projectList })
    {
        list->setColour (juce::ListBox::backgroundColourId, ColorPalette::transparent);
        list->setColour (juce::ListBox::outlineColourId, ColorPalette::transparent);
        addAndMakeVisible (*list);
    }
    categoryList.setName ("Categories");
    categoryList.setModel (&categoryModel);
    categoryList.setRowHeight (28);
    projectList.setName ("Projects");
    projectList.setModel (&projectModel);
    projectList.setRowHeight (30);

    // These fields, like the category box and the prompt buttons below, are added with
    // addChildComponent and so start hidden. showSaveAsNewPrompt and showMigrationPrompt make them
    // visible when needed.
    for (auto [editor, name, placeholder] : { std::tuple { &nameEditor, "Project name", "Project name..." },
                                              std::tuple { &newCategoryEditor, "New category", "New category..." } })
    {
        editor->setName (name);
        editor->setTextToShowWhenEmpty (TRANS (placeholder), ColorPalette::textDim);
        editor->setColour (juce::TextEditor::backgroundColourId, ColorPalette::bgDeep);
        editor->setColour (juce::TextEditor::textColourId, ColorPalette::textPrimary);
        editor->setColour (juce::TextEditor::outlineColourId, ColorPalette::borderSubtle);
        addChildComponent (*editor);
    }
    categoryBox.setName ("Category");
    categoryBox.setColour (juce::ComboBox::backgroundColourId, ColorPalette::bgDeep);
    categoryBox.setColour (juce::ComboBox::textColourId, ColorPalette::textPrimary);
    categoryBox.setColour (juce::ComboBox::outlineColourId, ColorPalette::borderSubtle);
    addChildComponent (categoryBox);
    for (auto [button, text, primary] : { std::tuple { &createButton, "Create", true },
                                          std::tuple { &cancelButton, "Cancel", false },
                                          std::tuple { &moveAllButton, "Move All to Library", true },
                                          std::tuple { &leaveButton, "Leave as-is", false },
                                          std::tuple { &dontAskButton, "Don't ask again", false } })
    {
        button->setButtonText (TRANS (text));
        styleButton (*button, primary);
        addChildComponent (*button);
    }

    newProjectButton.onClick = [this] { doNewProject(); };
    saveButton.onClick = [this] { doSave(); };
    saveVersionButton.onClick = [this] { doSaveVersion(); };
    saveAsNewButton.onClick = [this] { showSaveAsNewPrompt(); };
    openFromDiskButton.onClick = [this] { doOpenFromDisk(); };
    // The host's callbacks are tested at click time, since they can be set after construction or
    // not at all, and calling an empty std::function throws.
    importMidiButton.onClick = [this] {
        if (onImportMidi)
            onImportMidi();
    };
    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    createButton.onClick = [this] { executeSaveAsNew(); };
    cancelButton.onClick = [this] { hideSaveAsNewPrompt(); };
    moveAllButton.onClick = [this] { migrateOrphans(); };
    leaveButton.onClick = [this] { hideMigrationPrompt(); };
    // The only answer that ends the scans without moving anything. "Leave as-is" just hides the
    // prompt, so the next browser to be built scans again.
    dontAskButton.onClick = [this] {
        preferencesOf (processor).setProjectMigrationScanComplete (true); // saves
        hideMigrationPrompt();
    };
    categoryModel.onSelect = [this] (int row) { selectCategory (row); };
    // Shows the field for a new category only while the "+ New Category..." entry is selected. The
    // visibility test keeps a repeated change from grabbing the focus again.
    categoryBox.onChange = [this] {
        const bool wanted = categoryBox.getSelectedId() == newCategoryId;
        if (wanted != newCategoryEditor.isVisible())
        {
            newCategoryEditor.setVisible (wanted);
            if (wanted)
                newCategoryEditor.grabKeyboardFocus();
        }
        // The Create and Cancel buttons sit 34 pixels lower while the new category field is
        // visible, so the form needs a new layout after the switch.
        resized();
    };

    closeButton.setTooltip (TRANS ("Close project browser"));
    newProjectButton.setTooltip (TRANS ("Start a blank project without changing user settings"));

    // Paired with the removal in the destructor, so the session does not keep a pointer to a
    // browser that is gone.
    session.addProjectStateListener (this);

    loadCategories();
    loadProjects();
    rebuildMruEntries();
    updateButtonStates();
    repaint();

    // The scan runs at each construction until the preference is set. It is set at once when
    // nothing is found; otherwise it waits for "Move All to Library" or "Don't ask again".
    if (! preferencesOf (processor).getProjectMigrationScanComplete())
    {
        runOrphanScan();
        if (! orphanFiles.isEmpty())
            showMigrationPrompt();
        else
            preferencesOf (processor).setProjectMigrationScanComplete (true); // saves
    }
}

ProjectBrowserComponent::~ProjectBrowserComponent() { session.removeProjectStateListener (this); }

// Rereads the library and the recent projects from scratch. Expanded projects collapse, because
// loadProjects makes new rows; the selected category is kept.
void ProjectBrowserComponent::refresh()
{
    loadCategories();
    loadProjects();
    rebuildMruEntries();
    updateButtonStates();
}

// Save needs an open project with unsaved changes, while Save Version needs only an open project.
// Runs after each refresh and, through projectStateChanged, whenever the session reports a change.
void ProjectBrowserComponent::updateButtonStates()
{
    for (auto* b : { &newProjectButton, &saveAsNewButton, &openFromDiskButton, &importMidiButton })
        b->setEnabled (true);
    saveButton.setEnabled (session.hasCurrentProject() && session.isProjectModified());
    saveVersionButton.setEnabled (session.hasCurrentProject());
    repaint();
}

void ProjectBrowserComponent::loadCategories()
{
    categoryModel.names = ProjectLibrary::listCategories();
    // "All" is not a library category but an extra first row, which loadProjects turns into an
    // empty filter. Row 1 is therefore the first real category.
    categoryModel.names.insert (0, "All");
    categoryList.updateContent();
    // Without a selection yet, row 0 is marked and the filter cleared, so the highlighted "All"
    // row and the project list agree.
    if (categoryModel.selectedRow < 0)
    {
        categoryModel.selectedRow = 0;
        selectedCategory.clear();
    }
    categoryList.repaint();
}

void ProjectBrowserComponent::loadProjects()
{
    // Every row starts collapsed with no versions. Version files are looked up only when a project
    // is first expanded, which keeps this listing from reading each project's versions.
    projectRows.clear();
    const auto filter = selectedCategory == "All" ? juce::String() : selectedCategory;
    for (auto& info : ProjectLibrary::listProjects (filter))
        projectRows.add (new ProjectRow { std::move (info), false, {} });
    projectList.updateContent();
    projectList.repaint();
}

void ProjectBrowserComponent::rebuildMruEntries()
{
    mruEntries.clear();
    for (const auto& file : preferencesOf (processor).getRecentProjects())
    {
        // A recent file that was moved or deleted is left out of the strip, but its entry in the
        // preferences is not removed here.
        if (! file.existsAsFile())
            continue;
        const auto project = ProjectLibrary::projectForFile (file);
        // A file that belongs to a library project shows the project's name, any other file its
        // own name without the extension.
        mruEntries.push_back ({ file, project ? project->name : file.getFileNameWithoutExtension() });
    }
    repaint();
}

void ProjectBrowserComponent::selectCategory (int row)
{
    // A row outside the list gives an empty category, which loadProjects treats like "All".
    selectedCategory = juce::isPositiveAndBelow (row, categoryModel.names.size()) ? categoryModel.names[row] : juce::String();
    categoryModel.selectedRow = row;
    categoryList.repaint();
    loadProjects();
}

// Translates a visible row into a project index and a version index, where version -1 means the
// project's own row and { -1, -1 } means no row. With a first project expanded to three versions
// and a second one collapsed, row 0 gives { 0, -1 }, row 2 gives { 0, 1 }, row 4 gives { 1, -1 }
// and row 5 gives { -1, -1 }. It must count as getNumRows does.
std::pair<int, int> ProjectBrowserComponent::mapRow (int row) const
{
    // A negative row would otherwise pass the size test of an expanded project and come back as a
    // negative version index.
    if (row < 0)
        return { -1, -1 };
    for (int i = 0; i < projectRows.size(); ++i)
    {
        if (row == 0)
            return { i, -1 };
        // Steps over the project's own row, so that what remains counts from its first version.
        --row;
        const auto* r = projectRows[i];
        if (r->expanded)
        {
            if (row < r->versions.size())
                return { i, row };
            row -= r->versions.size();
        }
    }
    return { -1, -1 };
}

// A click on a project row expands or collapses it. A click on a version row loads that version,
// or asks to delete it when it hits the right edge or uses the right button.
void ProjectBrowserComponent::clickProjectRow (int row, const juce::MouseEvent& e)
{
    const auto [projectIndex, versionIndex] = mapRow (row);
    if (projectIndex < 0)
        return;
    auto& r = *projectRows[projectIndex];
    if (versionIndex < 0)
    {
        // The versions are read on the first expansion and kept while the row lives, so opening it
        // again does not read the folder. loadProjects drops them with the rows.
        if (! r.expanded && r.versions.isEmpty())
            r.versions = ProjectLibrary::listVersions (r.info);
        r.expanded = ! r.expanded;
        projectList.updateContent();
        projectList.repaint();
        return;
    }
    // Copies: what follows may rebuild the rows.
    const auto info = r.info;
    const auto file = r.versions[versionIndex];
    // The event's position is relative to the component that was clicked, so it is converted to
    // the list's coordinates before it is compared with the list's width.
    const int x = projectList.getLocalPoint (e.eventComponent, e.getPosition()).x;
    if (x >= projectList.getWidth() - deleteChipZone || e.mods.isRightButtonDown())
        askToDeleteVersion (info, file);
    else
        loadVersionFile (info, file);
}

// Returns at once; the deletion happens in the callback if the user confirms. The project and file
// are captured by value, because the rows they came from may be rebuilt while the window is open.
void ProjectBrowserComponent::askToDeleteVersion (const ProjectLibrary::ProjectInfo& project, const juce::File& file)
{
    auto* window = new juce::AlertWindow (TRANS ("Delete Version"),
                                          TRANS ("Delete version") + " \"" + file.getFileNameWithoutExtension() + "\"?",
                                          juce::MessageBoxIconType::WarningIcon);
    window->addButton (TRANS ("Delete"), 1);
    window->addButton (TRANS ("Cancel"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    ui::styleAlertFor (*window, *this);
    window->setColour (juce::AlertWindow::outlineColourId, ColorPalette::borderMedium);
    // The last argument makes the window delete itself when dismissed, so nobody else owns it.
    // Only result 1, the Delete button, deletes; Cancel and Escape give 0. The SafePointer covers
    // a browser destroyed while the question is still up.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe = juce::Component::SafePointer<ProjectBrowserComponent> (this), project, file] (int result)
                                 {
                                     if (result == 1 && safe != nullptr)
                                         safe->deleteVersionFile (project, file);
                                 }),
                             true);
}

// Compares folders and not whole records, so an older copy of a project's record still matches the
// open project.
bool ProjectBrowserComponent::isCurrentProject (const ProjectLibrary::ProjectInfo& project) const
{
    return session.hasCurrentProject() && session.getCurrentProject()->folder == project.folder;
}

// Deletes through the library, then brings the session in line with the result. If the deleted
// version was the open one, its replacement is loaded; if another version of the open project
// went, only the session's record is renewed.
void ProjectBrowserComponent::deleteVersionFile (const ProjectLibrary::ProjectInfo& project, const juce::File& file)
{
    ProjectLibrary::ProjectInfo updated;
    juce::File newCurrentFile;
    // Fills in the project's new record and the version that is now current. On failure nothing
    // below runs, so the session and the lists stay as they were.
    const auto result = ProjectLibrary::deleteVersion (project, file, updated, newCurrentFile);
    if (result.failed())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Delete Version Failed"),
                                                result.getErrorMessage());
        return;
    }
    // Compares paths, so it still works although the file has already been deleted. It has to be
    // read before setCurrentProject changes the session's file below.
    const bool wasOpen = isCurrentProject (project) && file == session.getCurrentProjectFile();
    refresh();
    if (wasOpen && newCurrentFile.existsAsFile())
    {
        // The session switches to the replacement only once its content has been loaded. If the
        // import fails, the session keeps its previous project and file, and the user is told that
        // the deletion itself went through.
        if (processor.getFileExchange().importFromZibroFile (newCurrentFile))
        {
            session.setCurrentProject (updated, newCurrentFile);
            session.clearProjectModified();
        }
        else
            juce::AlertWindow::showMessageBoxAsync (
                juce::MessageBoxIconType::WarningIcon, TRANS ("Reload Failed"),
                TRANS ("The version was deleted, but the replacement version could not be loaded."));
    }
    else if (isCurrentProject (project))
    {
        // The record follows the library; unsaved changes stay marked as such.
        const bool modified = session.isProjectModified();
        // The modified mark is read before this call and set again after it, so unsaved work stays
        // marked whatever the call does to the mark.
        session.setCurrentProject (updated, session.getCurrentProjectFile());
        if (modified)
            session.markProjectModified();
    }
}

void ProjectBrowserComponent::loadProject (const ProjectLibrary::ProjectInfo& project)
{
    loadVersionFile (project, ProjectLibrary::currentVersionFile (project));
}

// The common path for loading from a version row, a project row or a recent chip. A missing file
// or a failed import returns before the session or the recent list is touched, so both change only
// after a successful load.
void ProjectBrowserComponent::loadVersionFile (const ProjectLibrary::ProjectInfo& project, const juce::File& file)
{
    if (! file.existsAsFile() || ! processor.getFileExchange().importFromZibroFile (file))
        return;
    session.setCurrentProject (project, file);
    // Comes after the import and the change of project, since the loaded state now matches the
    // file on disk.
    session.clearProjectModified();
    preferencesOf (processor).touchRecentProject (file); // saves
}

// Calls onClose last, so nothing here depends on what the host does with the browser in that
// callback.
void ProjectBrowserComponent::doNewProject()
{
    session.startNewProject();
    refresh();
    if (onClose)
        onClose();
}

// The processor's own saves: a failure keeps the modified mark (and is logged).
void ProjectBrowserComponent::doSave()
{
    if (session.hasCurrentProject() && session.saveCurrentProject())
        refresh();
}

// Like doSave, rereads the lists only after a successful save. It does not ask for unsaved
// changes, so an unmodified project can be given a new version too.
void ProjectBrowserComponent::doSaveVersion()
{
    if (session.hasCurrentProject() && session.saveCurrentProjectVersion())
        refresh();
}

// The byte count is passed along, so the conversion does not depend on a terminating zero.
juce::String ProjectBrowserComponent::projectText()
{
    const auto text = processor.getFileExchange().buildProjectText();
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// Fills the form afresh each time it opens: the name is the open project's plus " (copy)", or
// empty without one, and the category is "Uncategorized".
void ProjectBrowserComponent::showSaveAsNewPrompt()
{
    saveAsNewShown = true;
    updateContentListVisibility();

    auto names = ProjectLibrary::listCategories();
    names.removeString (importedCategory);
    // The default category is added when the library does not list it, so the selection made below
    // always finds its entry.
    if (! names.contains (uncategorized))
        names.insert (0, uncategorized);
    categoryBox.clear (juce::dontSendNotification);
    // Item ids start at 1 because juce::ComboBox keeps 0 for "nothing selected". An entry's id is
    // thus its index plus one: with "Beats" and "Uncategorized" in the list, "Uncategorized" has
    // index 1 and id 2.
    for (int i = 0; i < names.size(); ++i)
        categoryBox.addItem (names[i], i + 1);
    categoryBox.addSeparator();
    categoryBox.addItem (TRANS ("+ New Category..."), newCategoryId);
    categoryBox.setSelectedId (names.indexOf (uncategorized) + 1, juce::dontSendNotification);
    // The box was changed without notification, so its onChange did not run. A field left visible
    // from before has to be hidden here.
    newCategoryEditor.setVisible (false);

    nameEditor.setText (session.hasCurrentProject() ? session.getCurrentProject()->name + " (copy)" : juce::String(),
                        false);
    for (auto* c : std::initializer_list<juce::Component*> { &nameEditor, &categoryBox, &createButton, &cancelButton })
        c->setVisible (true);
    nameEditor.grabKeyboardFocus();
    // Needed after the visibility changes, because the place of the buttons depends on whether the
    // new category field is shown.
    resized();
    repaint();
}

void ProjectBrowserComponent::hideSaveAsNewPrompt()
{
    saveAsNewShown = false;
    for (auto* c : std::initializer_list<juce::Component*> { &nameEditor, &categoryBox, &newCategoryEditor, &createButton,
                                                             &cancelButton })
        c->setVisible (false);
    updateContentListVisibility();
    resized();
    repaint();
}

// Creates the project in the library first and makes it the open one only if that succeeds. An
// empty or blank name does nothing and leaves the form open.
void ProjectBrowserComponent::executeSaveAsNew()
{
    const auto name = nameEditor.getText().trim();
    if (name.isEmpty())
        return;
    const auto category = categoryBox.getSelectedId() == newCategoryId ? newCategoryEditor.getText().trim()
                                                                        : categoryBox.getText();
    ProjectLibrary::ProjectInfo created;
    if (ProjectLibrary::createProject (name, category, projectText(), created).failed())
        return; // the form stays open: the name may be taken
    // The current state was just written as the new project's content, so the session can point to
    // it and drop the modified mark without loading anything.
    session.setCurrentProject (created, ProjectLibrary::currentVersionFile (created));
    session.clearProjectModified();
    hideSaveAsNewPrompt();
    refresh();
}

// Starts in the folder used last, or in the library when that folder no longer exists. The chosen
// file is handed to the host through onOpenFile; the session is not touched here.
void ProjectBrowserComponent::doOpenFromDisk()
{
    const auto saved = preferencesOf (processor).getDialogProjectsLastDir();
    const auto start = saved.isDirectory() ? saved : ProjectLibrary::getProjectsRoot();
    auto chosen = [safe = juce::Component::SafePointer<ProjectBrowserComponent> (this)] (const juce::File& file)
    {
        // An empty File is what the chooser gives when the user cancels. The SafePointer is tested
        // first, because the answer can arrive after the browser is gone.
        if (safe == nullptr || file == juce::File())
            return;
        preferencesOf (safe->processor).setDialogProjectsLastDir (file.getParentDirectory()); // saves
        if (safe->onOpenFile)
            safe->onOpenFile (file);
    };
    // When set, chooseFile replaces the native dialog and gets the same start folder and answer
    // callback.
    if (chooseFile)
    {
        chooseFile (start, std::move (chosen));
        return;
    }
    fileChooser = std::make_shared<juce::FileChooser> (TRANS ("Open Project"), start, "*.zibro;*.dawproject;*.ji", true);
    // The chooser keeps itself alive until it has answered, also when the browser goes first.
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [keep = fileChooser, chosen] (const juce::FileChooser& fc) { chosen (fc.getResult()); });
}

void ProjectBrowserComponent::showMigrationPrompt()
{
    migrationShown = true;
    for (auto* b : { &moveAllButton, &leaveButton, &dontAskButton })
        b->setVisible (true);
    updateContentListVisibility();
    resized();
    repaint();
}

// Also forgets the files found, so code that still needs orphanFiles must run before this, as the
// loop in migrateOrphans does.
void ProjectBrowserComponent::hideMigrationPrompt()
{
    migrationShown = false;
    orphanFiles.clear();
    for (auto* b : { &moveAllButton, &leaveButton, &dontAskButton })
        b->setVisible (false);
    updateContentListVisibility();
    resized();
    repaint();
}

// The prompts are painted by the browser, and child components draw over their parent, so visible
// lists would cover them. Both flags are tested, so closing one prompt does not bring the lists
// back under the other.
void ProjectBrowserComponent::updateContentListVisibility()
{
    const bool lists = ! saveAsNewShown && ! migrationShown;
    categoryList.setVisible (lists);
    projectList.setVisible (lists);
}

// Collects project files outside the library from the common folders and those used last in the
// dialogs. Subfolders are not searched.
void ProjectBrowserComponent::runOrphanScan()
{
    orphanFiles.clear();
    const auto root = ProjectLibrary::getProjectsRoot();
    const auto scan = [this] (const juce::File& folder)
    {
        if (! folder.isDirectory())
            return;
        // Temporary files of atomic writes are skipped, as are files already in the library. Two
        // of the scanned folders can be the same, so a file already found is not added twice.
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.zibro"))
            if (file.existsAsFile() && ! zibro::safeio::isAtomicTemporaryName (file.getFileName())
                && ! ProjectLibrary::isInsideLibrary (file) && ! orphanFiles.contains (file))
                orphanFiles.add (file);
    };
    for (const auto where : { juce::File::userDesktopDirectory, juce::File::userDocumentsDirectory,
                              juce::File::userMusicDirectory })
        scan (juce::File::getSpecialLocation (where));
    scan (ZibroPaths::getSamplesDirectory());

    // The dialogs' folders (their defaults made when missing), unless they are the library's.
    const auto& prefs = preferencesOf (processor);
    // The fallback is passed as a function so that a default folder is asked for, and so created,
    // only when the saved one is unusable.
    const auto chosenOr = [] (const juce::File& saved, juce::File (*fallback)())
    { return saved.isDirectory() ? saved : fallback(); };
    for (const auto& folder : { chosenOr (prefs.getDialogProjectsLastDir(), &ProjectLibrary::getProjectsRoot),
                                chosenOr (prefs.getDialogMidiLastDir(), &ZibroPaths::getMidiDirectory),
                                chosenOr (prefs.getDialogRendersLastDir(), &ZibroPaths::getExportsDirectory) })
        if (folder.isDirectory() && folder != root && ! folder.isAChildOf (root))
            scan (folder);
}

// Creates one library project per file from its text, named after the file without its extension.
// A file that is empty, too large or unreadable is skipped and the others go on.
void ProjectBrowserComponent::migrateOrphans()
{
    for (const auto& file : orphanFiles)
    {
        juce::String text, error;
        if (! zibro::safeio::readUntrustedTextFile (file, maxProjectTextBytes, text, error) || text.isEmpty())
            continue;
        ProjectLibrary::ProjectInfo created;
        (void) ProjectLibrary::createProject (file.getFileNameWithoutExtension(), importedCategory, text, created);
    }
    preferencesOf (processor).setProjectMigrationScanComplete (true); // saves
    hideMigrationPrompt();
    refresh();
}

// Updates the buttons in a later turn of the message loop and not inside the session's
// notification. If the browser is destroyed before then, the SafePointer is null and the call does
// nothing.
void ProjectBrowserComponent::projectStateChanged()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ProjectBrowserComponent> (this)] {
        if (safe != nullptr)
            safe->updateButtonStates();
    });
}

// ---------------------------------------------------------------- lists

void ProjectBrowserComponent::CategoryListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height,
                                                                   bool)
{
    // JUCE may ask for rows beyond the end of the list, to fill the space below the last one.
    if (! juce::isPositiveAndBelow (row, names.size()))
        return;
    // The highlight follows the model's own selectedRow, set by selectCategory, and not the list
    // box's selection passed in the unnamed argument.
    const bool selected = row == selectedRow;
    if (selected)
    {
        g.setColour (ColorPalette::accentBlue.withAlpha (0.2f));
        g.fillRoundedRectangle (2.0f, 1.0f, (float) width - 4.0f, (float) height - 2.0f, 4.0f);
    }
    g.setColour (selected ? ColorPalette::textBrightest : ColorPalette::textSecondary);
    g.setFont (ui::font (13.0f));
    g.drawText (names[row], 12, 0, width - 16, height, juce::Justification::centredLeft, true);
}

void ProjectBrowserComponent::CategoryListModel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (onSelect)
        onSelect (row);
}

// One row per project plus the versions of each expanded one: a project expanded to three versions
// and a collapsed one make 4 + 1 = 5 rows. Any change to expanded or versions needs
// updateContent() on the list afterwards.
int ProjectBrowserComponent::ProjectListModel::getNumRows()
{
    int rows = 0;
    for (const auto* r : browser.projectRows)
        rows += 1 + (r->expanded ? r->versions.size() : 0);
    return rows;
}

void ProjectBrowserComponent::ProjectListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height,
                                                                  bool)
{
    const auto [projectIndex, versionIndex] = browser.mapRow (row);
    if (projectIndex < 0)
        return;
    const auto& r = *browser.projectRows[projectIndex];
    const auto highlight = [&g, width, height] (juce::Colour c)
    {
        g.setColour (c);
        g.fillRoundedRectangle (2.0f, 1.0f, (float) width - 4.0f, (float) height - 2.0f, 4.0f);
    };
    if (versionIndex < 0)
    {
        // Blue marks the open project on its own row, so it can be found while collapsed; green
        // below marks the open version.
        const bool current = browser.isCurrentProject (r.info);
        if (current)
            highlight (ColorPalette::accentBlue.withAlpha (0.12f));
        g.setColour (ColorPalette::textDim);
        g.setFont (ui::font (11.0f));
        g.drawText (juce::String::fromUTF8 (r.expanded ? "\xe2\x96\xbc" : "\xe2\x96\xb6"), 4, 0, 16, height,
                    juce::Justification::centred, false);
        g.setColour (current ? ColorPalette::textBrightest : ColorPalette::textPrimary);
        g.setFont (ui::font (13.0f));
        g.drawText (r.info.name, 22, 0, width / 2, height, juce::Justification::centredLeft, true);
        g.setColour (ColorPalette::textDim);
        g.setFont (ui::font (11.0f));
        g.drawText ("v" + juce::String (r.info.currentVersion) + "  " + shortDate (r.info.modifiedAt), width / 2, 0,
                    width / 2 - 8, height, juce::Justification::centredRight, true);
        return;
    }
    const auto& file = r.versions.getReference (versionIndex);
    const bool open = file == browser.session.getCurrentProjectFile();
    if (open)
        highlight (ColorPalette::accentGreen.withAlpha (0.10f));
    g.setColour (open ? ColorPalette::textBrightest : ColorPalette::textSecondary);
    g.setFont (ui::font (12.0f));
    g.drawText (file.getFileNameWithoutExtension(), 36, 0, 80, height, juce::Justification::centredLeft, true);
    g.setColour (ColorPalette::textDim);
    g.setFont (ui::font (11.0f));
    // Ends before the delete chip, which would otherwise lie over the date.
    g.drawText (juce::File::descriptionOfSizeInBytes (file.getSize()) + "  " + shortDate (file.getLastModificationTime()),
                120, 0, juce::jmax (0, width - 128 - deleteChipZone), height, juce::Justification::centredRight, true);

    // Covers the pixels from 30 to 10 before the right edge. In a row 400 wide the size and date
    // end at 120 + 238 = 358, and the chip runs from 370 to 390.
    const juce::Rectangle<float> chip ((float) width - 30.0f, (float) ((height - 20) / 2), 20.0f, 20.0f);
    const auto red = juce::Colours::red;
    g.setColour (red.withAlpha (0.12f));
    g.fillRoundedRectangle (chip, 4.0f);
    g.setColour (red.brighter (0.2f));
    g.drawRoundedRectangle (chip.reduced (0.5f), 4.0f, 1.0f);
    g.setFont (ui::font (12.0f, true));
    g.drawText (closeMark, chip, juce::Justification::centred, false);
}

void ProjectBrowserComponent::ProjectListModel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    browser.clickProjectRow (row, e);
}

// Loads the current version of a project. Version rows are left out because the single click has
// already loaded them or asked to delete them.
void ProjectBrowserComponent::ProjectListModel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    const auto [projectIndex, versionIndex] = browser.mapRow (row);
    if (projectIndex >= 0 && versionIndex < 0)
        browser.loadProject (browser.projectRows[projectIndex]->info);
}

// ---------------------------------------------------------------- recent strip, layout, painting

std::vector<juce::Rectangle<int>> ProjectBrowserComponent::recentChipBounds() const
{
    std::vector<juce::Rectangle<int>> chips;
    const auto font = ui::font (11.0f);
    int x = 66;
    for (const auto& entry : mruEntries)
    {
        const int w = juce::jmin (140, juce::roundToInt (std::ceil (font.getStringWidthFloat (entry.displayName))) + 16);
        // Stops at the first chip that does not fit instead of trying shorter ones, so chip n
        // always belongs to mruEntries[n], as the callers assume.
        if (x + w > getWidth() - 8)
            break;
        chips.emplace_back (x, getHeight() - chipTop, w, 24);
        x += w + 4;
    }
    return chips;
}

// Handles only the recent strip, whose chips are painted and not components of their own.
void ProjectBrowserComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.y < getHeight() - recentHeight)
        return;
    const auto chips = recentChipBounds();
    for (std::size_t i = 0; i < chips.size(); ++i)
    {
        if (! chips[i].contains (e.getPosition()))
            continue;
        const auto file = mruEntries[i].file;
        // The file may have disappeared since the strip was built, in which case the click does
        // nothing.
        if (! file.existsAsFile())
            return;
        // A file of a library project is loaded here with its project record; any other goes to
        // the host.
        if (const auto project = ProjectLibrary::projectForFile (file))
            loadVersionFile (*project, file);
        else if (onOpenFile)
            onOpenFile (file);
        return;
    }
}

// A quarter of the width, at most 180 pixels: 150 in a browser 600 wide, 180 from 720 on. The
// divider in paint() uses it too.
int ProjectBrowserComponent::categoryListWidth() const { return juce::jmin (getWidth() / 4, 180); }

juce::Rectangle<int> ProjectBrowserComponent::formBounds() const
{
    return { (getWidth() - formWidth) / 2, (getHeight() - 319) / 2 + listTop, formWidth, formHeight };
}

juce::Rectangle<int> ProjectBrowserComponent::promptBounds() const
{
    return { (getWidth() - promptWidth) / 2, (getHeight() - 279) / 2 + listTop, promptWidth, promptHeight };
}

// Places every child, hidden ones included, so a prompt is in position as soon as it is shown. The
// form and prompt controls take their origin from the same bounds that paint() uses for the
// panels.
void ProjectBrowserComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    const int toolbar = juce::jmin (H, toolbarHeight);
    const int rowHeight = juce::jmin (toolbar - 12, 30);
    int x = 8, remaining = W - 16;
    for (auto [button, widest] : { std::pair { &newProjectButton, 100 }, std::pair { &saveButton, 100 },
                                   std::pair { &saveVersionButton, 100 }, std::pair { &saveAsNewButton, 100 },
                                   std::pair { &openFromDiskButton, 120 } })
    {
        // Each button takes its widest size until the row runs out, then shrinks down to zero. At
        // W = 300 there are 284 pixels: two buttons get 100, the third the remaining 72 and the
        // last two nothing.
        const int w = juce::jmax (0, juce::jmin (remaining, widest));
        button->setBounds (x, 6, w, juce::jmax (0, rowHeight));
        x += w + 6;
        remaining -= w + 6;
    }
    importMidiButton.setBounds (8, 6 + rowHeight + 6, juce::jmax (0, juce::jmin (W - 16, 100)), 30);
    closeButton.setBounds (W - 38, 6, 30, 30);

    const int listHeight = juce::jmax (0, H - listTop - recentHeight);
    categoryList.setBounds (0, listTop, categoryListWidth(), listHeight);
    projectList.setBounds (categoryListWidth(), listTop, juce::jmax (0, W - categoryListWidth()), listHeight);

    const auto form = formBounds();
    nameEditor.setBounds (form.getX() + 16, form.getY() + 40, 288, 28);
    categoryBox.setBounds (form.getX() + 16, form.getY() + 74, 288, 28);
    newCategoryEditor.setBounds (form.getX() + 16, form.getY() + 108, 288, 28);
    // Without the new category field the buttons move up into its place. The two buttons of 141
    // with a gap of 6 fill the same 288 pixels as the fields above.
    const int buttonsY = form.getY() + (newCategoryEditor.isVisible() ? 142 : 108);
    cancelButton.setBounds (form.getX() + 16, buttonsY, 141, 28);
    createButton.setBounds (form.getX() + 163, buttonsY, 141, 28);

    const auto prompt = promptBounds();
    int px = prompt.getX() + 16;
    for (auto* b : { &moveAllButton, &leaveButton, &dontAskButton })
    {
        // Three buttons of 112 with gaps of 6 add up to 348, the width of the prompt's text.
        b->setBounds (px, prompt.getY() + 116, 112, 28);
        px += 118;
    }
}

void ProjectBrowserComponent::styleButton (juce::TextButton& button, bool primary)
{
    // A click leaves the keyboard focus where it was (the card, for Escape):
    // a focused button that turns disabled would drop it on the floor.
    button.setMouseClickGrabsKeyboardFocus (false);
    button.setColour (juce::TextButton::buttonColourId,
                      primary ? ColorPalette::accentBlue.withAlpha (0.25f) : ColorPalette::surfaceButton);
    button.setColour (juce::TextButton::buttonOnColourId,
                      primary ? ColorPalette::accentBlue.withAlpha (0.4f) : ColorPalette::surfaceHover);
    button.setColour (juce::TextButton::textColourOffId, primary ? ColorPalette::textBrightest : ColorPalette::textSecondary);
    button.setColour (juce::TextButton::textColourOnId, ColorPalette::textBrightest);
    // JUCE's standard LookAndFeel_V4 takes the outline of a text button from this combo box
    // colour.
    button.setColour (juce::ComboBox::outlineColourId, ColorPalette::borderSubtle);
}

void ProjectBrowserComponent::paintPanel (juce::Graphics& g, juce::Rectangle<int> panel) const
{
    const auto p = panel.toFloat();
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    // Dims only the area between the toolbar and the recent strip, which both stay in plain view.
    g.fillRect (0, listTop, getWidth(), juce::jmax (0, getHeight() - listTop - recentHeight));
    g.setGradientFill ({ ColorPalette::glassPanelTop, 0.0f, p.getY(), ColorPalette::glassPanelBottom, 0.0f, p.getBottom(),
                         false });
    g.fillRoundedRectangle (p, 8.0f);
    g.setGradientFill ({ ColorPalette::glassInnerGlow, 0.0f, p.getY(), ColorPalette::transparent, 0.0f, p.getY() + 12.0f,
                         false });
    g.fillRoundedRectangle (p.withHeight (12.0f), 8.0f);
    g.setColour (ColorPalette::glassTopShine);
    g.fillRect (p.getX() + 8.0f, p.getY(), p.getWidth() - 16.0f, 1.0f);
    g.setColour (ColorPalette::glassBorderBlue);
    g.drawRoundedRectangle (p.reduced (0.5f), 8.0f, 1.0f);
}

void ProjectBrowserComponent::paintRecentStrip (juce::Graphics& g) const
{
    const int W = getWidth(), H = getHeight();
    g.setColour (ColorPalette::bgRaised);
    g.fillRect (0, H - recentHeight, W, recentHeight);
    g.setColour (ColorPalette::borderSubtle);
    g.fillRect (0, H - recentHeight, W, 1);
    if (mruEntries.empty())
    {
        g.setColour (ColorPalette::textDim);
        g.setFont (ui::font (12.0f));
        g.drawText (TRANS ("No recent projects"), 12, H - recentHeight, W - 24, recentHeight,
                    juce::Justification::centredLeft, true);
        return;
    }
    g.setColour (ColorPalette::textDim);
    g.setFont (ui::font (11.0f));
    g.drawText (TRANS ("Recent:"), 12, H - recentHeight, 50, recentHeight, juce::Justification::centredLeft, true);
    const auto chips = recentChipBounds();
    // Runs over the chips and not the entries, since those that did not fit have no bounds.
    for (std::size_t i = 0; i < chips.size(); ++i)
    {
        g.setColour (ColorPalette::surfaceButton);
        g.fillRoundedRectangle (chips[i].toFloat(), 4.0f);
        g.setColour (ColorPalette::textSecondary);
        g.drawText (mruEntries[i].displayName, chips[i], juce::Justification::centred, true);
    }
}

void ProjectBrowserComponent::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    juce::Path clip;
    clip.addRoundedRectangle (getLocalBounds().toFloat(), 7.0f);
    // Everything painted below is cut to the rounded corners, so the plain rectangles that follow
    // need no rounding of their own.
    g.reduceClipRegion (clip);
    g.fillAll (ColorPalette::bgBase);

    const int toolbar = juce::jmin (H, toolbarHeight);
    g.setGradientFill ({ ColorPalette::accentBlue.withAlpha (0.16f), 0.0f, 0.0f, ColorPalette::accentBlue.withAlpha (0.04f),
                         0.0f, (float) toolbar, false });
    g.fillRect (0, 0, W, toolbar);
    g.setColour (ColorPalette::accentBlue.withAlpha (0.18f));
    g.fillRect (0, toolbar - 1, W, 1);
    g.setColour (ColorPalette::glassTopShine);
    g.fillRect (0, 0, W, 1);
    g.setColour (ColorPalette::borderSubtle);
    g.fillRect (0, toolbarHeight, W, 1);
    g.fillRect (categoryListWidth(), toolbarHeight, 1, juce::jmax (0, H - recentHeight - toolbarHeight));

    paintRecentStrip (g);

    // Only the panels and their texts are drawn here. The buttons and fields are child components,
    // which JUCE paints afterwards and so on top.
    if (migrationShown)
    {
        const auto panel = promptBounds();
        paintPanel (g, panel);
        g.setColour (ColorPalette::textBrightest);
        g.setFont (ui::font (14.0f, true));
        g.drawText (TRANS ("Found ") + juce::String (orphanFiles.size()) + TRANS (" project file(s) outside the library"),
                    panel.getX() + 16, panel.getY() + 12, 348, 24, juce::Justification::centredLeft, true);
        g.setColour (ColorPalette::textSecondary);
        g.setFont (ui::font (12.0f));
        g.drawFittedText (TRANS ("These .zibro files were found in common folders. You can move them into the project "
                                 "library for easier access."),
                          panel.getX() + 16, panel.getY() + 40, 348, 36, juce::Justification::centredLeft, 2);
    }
    if (saveAsNewShown)
    {
        const auto panel = formBounds();
        paintPanel (g, panel);
        g.setColour (ColorPalette::textBrightest);
        g.setFont (ui::font (14.0f, true));
        g.drawText (TRANS ("Save As New Project"), panel.getX() + 16, panel.getY() + 10, 288, 24,
                    juce::Justification::centredLeft, true);
    }
}
