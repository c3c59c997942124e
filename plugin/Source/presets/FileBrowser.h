#pragma once

// The small file-system browser: a folder's sub-folders and the files the
// program opens, one row each (DraggableFileButton.h), with ".." and "Home"
// and an editable path; shown in a call-out bubble by show (with a title and
// Import / Export buttons, closed by a choice) or inside the side panel
// (samplelib/MediaBrowserPanel.h). Choosing a file hands it to the owner's
// callback and remembers its folder as the last browsed one.
//
// The two folder settings are process-wide and in memory only.
// Threads: message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace FileBrowser
{
struct Callbacks
{
    std::function<void (const juce::File&)> onFileChosen;
    std::function<void()> onImport;
    std::function<void()> onExport;
};

juce::File getLastDirectory();
void setLastDirectory (const juce::File& folder);
void setUserDefaultDirectory (const juce::File& folder);
juce::File getUserDefaultDirectory();
// The user's default folder when it is one, else the samples folder
// (~/.local/share/Zibro/Samples), made when missing.
juce::File getDefaultDirectory();

// The path as the label shows it: its last three names after ".../" when it
// has more than three parts.
juce::String shortenedPath (const juce::String& fullPath);
// The folder a typed path opens ("~" is the home folder, only an absolute
// path counts, a file opens its folder); none when the text names no
// existing file or folder.
juce::File folderForTypedPath (const juce::String& text);

// The listed files' names and the row colours of their extensions.
bool isListedFileName (const juce::String& fileName);
juce::Colour rowColourFor (const juce::File& file);

// A folder's entries as the list shows them: folders first, then the listed
// files, each sorted by name ignoring case.
struct FolderListing
{
    juce::Array<juce::File> folders, files;
};
FolderListing listFolder (const juce::File& folder);

void show (Callbacks callbacks, juce::Rectangle<int> area, juce::Component* host, const juce::File& startFolder);

class BrowserContainer : public juce::Component
{
public:
    static constexpr int rowHeight = 22, rowPitch = 23;

    BrowserContainer (Callbacks callbacks, bool inCallOut);
    ~BrowserContainer() override;

    void navigateTo (const juce::File& folder);
    void refreshFileList();
    void refresh() { refreshFileList(); }
    void loadFile (const juce::File& file);

    const juce::File& getCurrentFolder() const noexcept { return currentFolder; }
    juce::Label& getPathLabel() noexcept { return pathLabel; }
    juce::TextButton& getUpButton() noexcept { return upButton; }
    juce::TextButton& getHomeButton() noexcept { return homeButton; }
    juce::TextButton* getImportButton() noexcept { return importButton.get(); }
    juce::TextButton* getExportButton() noexcept { return exportButton.get(); }
    juce::Component& getList() noexcept { return list; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void pathTyped();
    void closeCallOut();

    Callbacks callbacks;
    const bool inCallOut;
    juce::File currentFolder;
    juce::Label title, pathLabel;
    juce::TextButton upButton { ".." }, homeButton { "Home" };
    std::unique_ptr<juce::TextButton> importButton, exportButton;
    juce::Viewport viewport;
    juce::Component list;
    juce::OwnedArray<juce::Component> rows;
};
} // namespace FileBrowser
