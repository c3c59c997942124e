#pragma once

// The project browser: the panel through which the user works with the
// project library from inside the main window. A toolbar of project actions
// ("New Project", "Save", "Save Version", "Save As New", "Open From Disk",
// "Import MIDI", close), the categories, the projects with their versions
// (read when a project is first opened out), a strip of recent project files,
// the inline "Save As New Project" form, and, when the browser opens until
// the user answered it for good, a prompt offering to copy project files
// found outside the library into it.
//
// It works on one processor: it reads and sets the current project, saves
// and opens project text through the processor, and follows the processor's
// project state for its buttons. The host (the editor's overlay) sets the
// three callbacks and destroys the browser when it closes.
//
// Threads: message thread, except projectStateChanged, which may come on any
// thread and only posts. Alerts and the file chooser call back through safe
// pointers, so the browser may go while one is open.

#include "presets/ProjectLibrary.h"
#include "processor/ProjectSession.h"
#include "ui/DraggableFields.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class ProcessorFacets;

class ProjectBrowserComponent : public juce::Component, public ProjectSession::ProjectStateListener
{
public:
    explicit ProjectBrowserComponent (ProcessorFacets& processor);
    ~ProjectBrowserComponent() override;

    std::function<void()> onClose;
    std::function<void (const juce::File&)> onOpenFile;
    std::function<void()> onImportMidi;

    // Answers "Open From Disk" in place of the native chooser: called with the
    // folder it opens at and what to call with the chosen file (or none).
    std::function<void (const juce::File& startFolder, std::function<void (const juce::File&)> chosen)> chooseFile;

    struct ProjectRow
    {
        ProjectLibrary::ProjectInfo info;
        bool expanded = false;
        juce::Array<juce::File> versions; // read on the first expansion
    };
    struct RecentEntry
    {
        juce::File file;
        juce::String displayName;
    };

    void refresh();
    void updateButtonStates();
    void loadCategories();
    void loadProjects();
    void rebuildMruEntries();
    void showSaveAsNewPrompt();
    void hideSaveAsNewPrompt();
    void showMigrationPrompt();
    void hideMigrationPrompt();
    void doNewProject();
    void doSave();
    void doSaveVersion();
    void executeSaveAsNew();
    void doOpenFromDisk();
    void loadProject (const ProjectLibrary::ProjectInfo& project);
    void loadVersionFile (const ProjectLibrary::ProjectInfo& project, const juce::File& file);
    void deleteVersionFile (const ProjectLibrary::ProjectInfo& project, const juce::File& file);
    void runOrphanScan();
    void migrateOrphans();

    // A click on a category row (row 0 is "All").
    void selectCategory (int row);
    // (project index, version index): -1 as version for a project's own row, both -1 beyond the end.
    std::pair<int, int> mapRow (int row) const;

    const juce::String& getSelectedCategory() const noexcept { return selectedCategory; }
    const juce::StringArray& getCategoryNames() const noexcept { return categoryModel.names; }
    int getSelectedCategoryRow() const noexcept { return categoryModel.selectedRow; }
    const juce::OwnedArray<ProjectRow>& getProjectRows() const noexcept { return projectRows; }
    const std::vector<RecentEntry>& getRecentEntries() const noexcept { return mruEntries; }
    const juce::Array<juce::File>& getOrphanFiles() const noexcept { return orphanFiles; }
    bool isSaveAsNewShown() const noexcept { return saveAsNewShown; }
    bool isMigrationShown() const noexcept { return migrationShown; }

    // Where the recent strip's chips lie, in this component's coordinates.
    std::vector<juce::Rectangle<int>> recentChipBounds() const;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void projectStateChanged() override;

private:
    class CategoryListModel : public juce::ListBoxModel
    {
    public:
        juce::StringArray names;
        int selectedRow = -1;
        std::function<void (int)> onSelect;

        int getNumRows() override { return names.size(); }
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    };

    class ProjectListModel : public juce::ListBoxModel
    {
    public:
        explicit ProjectListModel (ProjectBrowserComponent& b) : browser (b) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override;

    private:
        ProjectBrowserComponent& browser;
    };

    ProcessorFacets& processor;
    ProjectSession& session;

    juce::TextButton newProjectButton, saveButton, saveVersionButton, saveAsNewButton, openFromDiskButton,
        importMidiButton, closeButton;
    CategoryListModel categoryModel;
    juce::ListBox categoryList;
    juce::OwnedArray<ProjectRow> projectRows;
    ProjectListModel projectModel { *this };
    juce::ListBox projectList;

    bool saveAsNewShown = false;
    juce::TextEditor nameEditor;
    DraggableComboBox categoryBox;
    juce::TextEditor newCategoryEditor;
    juce::TextButton createButton, cancelButton;

    std::vector<RecentEntry> mruEntries;
    juce::Array<juce::File> orphanFiles;
    bool migrationShown = false;
    juce::TextButton moveAllButton, leaveButton, dontAskButton;
    juce::String selectedCategory;

    std::shared_ptr<juce::FileChooser> fileChooser;

    static constexpr int toolbarHeight = 78, listTop = 79, recentHeight = 40, chipTop = 32;
    static constexpr int newCategoryId = 9999;
    static constexpr int formWidth = 320, formHeight = 200, promptWidth = 380, promptHeight = 160;

    void clickProjectRow (int row, const juce::MouseEvent& e);
    void askToDeleteVersion (const ProjectLibrary::ProjectInfo& project, const juce::File& file);
    void updateContentListVisibility();
    bool isCurrentProject (const ProjectLibrary::ProjectInfo& project) const;
    juce::String projectText();
    static void styleButton (juce::TextButton& button, bool primary);
    juce::Rectangle<int> formBounds() const;
    juce::Rectangle<int> promptBounds() const;
    int categoryListWidth() const;
    void paintPanel (juce::Graphics& g, juce::Rectangle<int> panel) const;
    void paintRecentStrip (juce::Graphics& g) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectBrowserComponent)
};
