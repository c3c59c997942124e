/*
 * Shows a folder's subfolders and supported files as a column of rows and hands a chosen file on
 * through callbacks. The free functions decide which folder to open, which names to list and how a
 * typed path resolves; BrowserContainer turns their answers into components. A change of folder
 * goes through navigateTo, which stores the folder, updates the path text and rebuilds the rows
 * from listFolder. The last browsed and user default folders are process-wide values held in
 * memory. The container needs its size before navigateTo, because rows take their width from the
 * list that resized() has sized.
 */
#include "presets/FileBrowser.h"

#include "presets/DraggableFileButton.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"
#include "userdata/ZibroPaths.h"

namespace FileBrowser
{
namespace
{
// Built on first use. It starts as an empty File, which isDirectory() rejects, so readers fall
// back until a folder is set.
juce::File& lastBrowsedDirectory()
{
    static juce::File folder;
    return folder;
}
juce::File& userDefaultDirectory()
{
    static juce::File folder;
    return folder;
}

// Matched case-sensitively, as file names are on Linux.
const juce::StringArray& listedExtensions()
{
    static const juce::StringArray extensions { ".zibro", ".ji",  ".mid", ".dawproject", ".scl", ".midi", ".wav",
                                                ".kbm",   ".flac", ".mp3", ".aiff",      ".ogg", ".mp4",  ".aif",
                                                ".sf3",   ".sf2", ".syx", ".sfz",        ".zip", ".zibro-preset" };
    return extensions;
}

void styleButton (juce::TextButton& b, juce::Colour background, juce::Colour text)
{
    b.setColour (juce::TextButton::buttonColourId, background);
    b.setColour (juce::TextButton::textColourOffId, text);
    // JUCE's V4 look draws a button's outline in the combo box outline colour, hence the foreign
    // colour id.
    b.setColour (juce::ComboBox::outlineColourId, ColorPalette::transparent);
}

// A strict less-than, as std::sort requires. Kick.wav and kick.wav compare as equal, so their
// order between themselves is not fixed.
bool byNameIgnoringCase (const juce::File& a, const juce::File& b)
{
    return a.getFileName().compareIgnoreCase (b.getFileName()) < 0;
}
} // namespace

// Checked on every read, not when set: a folder deleted or unmounted since then gives way to the
// default.
juce::File getLastDirectory()
{
    const auto& last = lastBrowsedDirectory();
    return last.isDirectory() ? last : getDefaultDirectory();
}
void setLastDirectory (const juce::File& folder) { lastBrowsedDirectory() = folder; }
void setUserDefaultDirectory (const juce::File& folder) { userDefaultDirectory() = folder; }
juce::File getUserDefaultDirectory() { return userDefaultDirectory(); }

juce::File getDefaultDirectory()
{
    if (const auto& chosen = userDefaultDirectory(); chosen.isDirectory())
        return chosen;
    return ZibroPaths::getSamplesDirectory();
}

// Keeps the last three parts. The leading slash yields an empty first token that counts: /home/ana
// has three tokens and stays whole, while /home/ana/Music/Loops has five and becomes
// .../ana/Music/Loops. The result is for display and cannot be resolved back to a folder.
juce::String shortenedPath (const juce::String& fullPath)
{
    auto parts = juce::StringArray::fromTokens (fullPath, "/", {});
    if (parts.size() <= 3)
        return fullPath;
    parts.removeRange (0, parts.size() - 3);
    return ".../" + parts.joinIntoString ("/");
}

// Accepts absolute paths, with ~ standing for the home folder, so ~/Music gives the home path plus
// /Music. The path of a file gives the folder that holds it. An empty File means refused: blank or
// relative text, or a path where nothing exists.
juce::File folderForTypedPath (const juce::String& typed)
{
    auto text = typed.trim();
    if (text.startsWithChar ('~'))
        text = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + text.substring (1);
    if (! text.startsWithChar ('/'))
        return {};
    const juce::File target (text);
    if (target.isDirectory())
        return target;
    if (target.existsAsFile())
        return target.getParentDirectory();
    return {};
}

bool isListedFileName (const juce::String& fileName)
{
    // The length test leaves out a file named just .wav, which has no name before its extension.
    // Since case counts, Kick.WAV is not listed either.
    for (const auto& extension : listedExtensions())
        if (fileName.length() > extension.length() && fileName.endsWith (extension))
            return true;
    return false;
}

juce::Colour rowColourFor (const juce::File& file)
{
    // Lower-cased here, so the colour ignores case although the listing does not. Extensions
    // matched by no branch, .zibro among them, get the plain button colour.
    const auto ext = file.getFileExtension().toLowerCase();
    if (ext == ".ji" || ext == ".dawproject")
        return ColorPalette::fileTintJI;
    if (ext == ".mid" || ext == ".midi")
        return ColorPalette::fileTintMIDI;
    if (ext == ".scl" || ext == ".kbm")
        return ColorPalette::fileTintScala;
    if (DraggableFileButton::isPreviewableFile (file))
        return ColorPalette::fileTintAudio;
    if (ext == ".sf2" || ext == ".sf3" || ext == ".sfz" || ext == ".syx" || ext == ".zip")
        return ColorPalette::fileTintAudio.withMultipliedBrightness (0.85f);
    return ColorPalette::surfaceButton;
}

// Looks at one level only, without descending. A path that is not a folder gives an empty listing,
// the same result as a folder with nothing to show.
FolderListing listFolder (const juce::File& folder)
{
    FolderListing listing;
    if (! folder.isDirectory())
        return listing;
    // Hidden entries are listed too.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto& f = entry.getFile();
        if (entry.isDirectory())
            listing.folders.add (f);
        else if (isListedFileName (f.getFileName()))
            listing.files.add (f);
    }
    std::sort (listing.folders.begin(), listing.folders.end(), byNameIgnoringCase);
    std::sort (listing.files.begin(), listing.files.end(), byNameIgnoringCase);
    return listing;
}

// ---------------------------------------------------------------------------

BrowserContainer::BrowserContainer (Callbacks cb, bool callOut) : callbacks (std::move (cb)), inCallOut (callOut)
{
    if (inCallOut)
    {
        title.setText (TRANS ("Files"), juce::dontSendNotification);
        title.setFont (ui::font (14.0f, true));
        title.setColour (juce::Label::textColourId, ColorPalette::textPrimary);
        title.setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (title);
    }
    pathLabel.setFont (ui::font (11.0f));
    pathLabel.setColour (juce::Label::textColourId, ColorPalette::textMuted);
    pathLabel.setJustificationType (juce::Justification::centredLeft);
    // One click starts editing, and losing the focus commits the text instead of discarding it.
    pathLabel.setEditable (true, false, false);
    pathLabel.setTooltip (TRANS ("Click to type or paste a folder path"));
    pathLabel.onTextChange = [this] { pathTyped(); };
    addAndMakeVisible (pathLabel);

    for (auto* b : { &upButton, &homeButton })
    {
        styleButton (*b, ColorPalette::surfaceButton, ColorPalette::textSecondary);
        addAndMakeVisible (*b);
    }
    upButton.setTooltip (TRANS ("Go up one folder"));
    homeButton.setTooltip (TRANS ("Go to default folder"));
    upButton.onClick = [this] {
        const auto parent = currentFolder.getParentDirectory();
        // The parent of the root is the root itself, so there the button does nothing rather than
        // rebuild the same list.
        if (parent != currentFolder)
            navigateTo (parent);
    };
    homeButton.onClick = [this] { navigateTo (getDefaultDirectory()); };

    // The false keeps ownership here: list is a member, and the viewport must not delete it.
    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    if (inCallOut)
    {
        importButton = std::make_unique<juce::TextButton> (TRANS ("Import..."));
        exportButton = std::make_unique<juce::TextButton> (TRANS ("Export..."));
        importButton->setTooltip (TRANS ("Import project, MIDI, tuning, or DAWProject file from disk"));
        exportButton->setTooltip (TRANS ("Export current project, MIDI, tuning, audio, or DAWProject file"));
        importButton->onClick = [this] {
            // The callback is copied before the box is asked to close, so the action does not
            // depend on this component staying alive. Without a callback the click does nothing
            // and the box stays open.
            if (auto action = callbacks.onImport)
            {
                closeCallOut();
                action();
            }
        };
        exportButton->onClick = [this] {
            if (auto action = callbacks.onExport)
            {
                closeCallOut();
                action();
            }
        };
        for (auto* b : { importButton.get(), exportButton.get() })
        {
            styleButton (*b, ColorPalette::bgBase, ColorPalette::textQuaternary);
            addAndMakeVisible (*b);
        }
    }
}

BrowserContainer::~BrowserContainer()
{
    // The rows go while their parent list still exists, then the viewport lets go of the list.
    rows.clear();
    viewport.setViewedComponent (nullptr, false);
}

void BrowserContainer::navigateTo (const juce::File& folder)
{
    // The argument may live in the clicked row's own lambda, which refreshFileList() destroys
    // along with the row. It is therefore copied and used for the label before that call, and must
    // not be read after it.
    currentFolder = folder;
    // Sent without notification, or the shortened text would come back through onTextChange into
    // pathTyped() as if the user had typed it.
    pathLabel.setText (shortenedPath (folder.getFullPathName()), juce::dontSendNotification);
    refreshFileList();
}

void BrowserContainer::refreshFileList()
{
    // Detaches the rows from the list before they are deleted, then starts from nothing: no row
    // survives a refresh.
    list.removeAllChildren();
    rows.clear();
    const auto listing = listFolder (currentFolder);
    const int width = list.getWidth();
    int y = 0;
    // Hands the new component to rows, which owns it, and puts it at the next position. After five
    // calls y is five times rowPitch, which becomes the list's height.
    auto place = [&] (juce::Component* row) {
        rows.add (row);
        row->setBounds (0, y, width, rowHeight);
        list.addAndMakeVisible (row);
        y += rowPitch;
    };
    for (const auto& folder : listing.folders)
    {
        auto* row = new juce::TextButton (folder.getFileName());
        styleButton (*row, ColorPalette::surfaceButton, ColorPalette::textSecondary);
        row->setComponentID (folder.getFullPathName());
        row->onClick = [this, folder] { navigateTo (folder); };
        place (row);
    }
    for (const auto& file : listing.files)
    {
        auto* row = new DraggableFileButton (file);
        styleButton (*row, rowColourFor (file), ColorPalette::textSecondary);
        row->setComponentID (file.getFullPathName());
        row->onClick = [this, file] { loadFile (file); };
        place (row);
    }
    if (rows.isEmpty())
    {
        auto* none = new juce::Label ({}, TRANS ("No supported files"));
        none->setFont (ui::font (12.0f));
        none->setColour (juce::Label::textColourId, ColorPalette::textDim);
        none->setJustificationType (juce::Justification::centred);
        // The message goes through rows like any entry, so the next refresh removes it. The height
        // is then set back to a single row, without the pitch that place() added.
        place (none);
        y = rowHeight;
    }
    list.setSize (width, y);
}

void BrowserContainer::loadFile (const juce::File& file)
{
    setLastDirectory (file.getParentDirectory());
    // The call-out may go with the choice: keep what is needed first.
    auto chosen = callbacks.onFileChosen;
    if (chosen)
        chosen (file);
    if (inCallOut)
        closeCallOut();
}

void BrowserContainer::pathTyped()
{
    // A refused entry leaves currentFolder alone and just reads it from disk again.
    if (const auto folder = folderForTypedPath (pathLabel.getText()); folder != juce::File())
        navigateTo (folder);
    else
        refreshFileList();
}

void BrowserContainer::closeCallOut()
{
    // Finds no box when the browser is embedded elsewhere, and then does nothing. dismiss() posts
    // a message, so the box is still there when this returns.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void BrowserContainer::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient::vertical (ColorPalette::bgBaseTop, b.getY(), ColorPalette::bgBaseBottom, b.getBottom()));
    g.fillRect (b);
}

void BrowserContainer::resized()
{
    auto area = getLocalBounds().reduced (8);
    // Cuts a strip off the top, never taller than what is left, so a very small container gives
    // empty strips instead of negative sizes.
    auto take = [&area] (int height) { return area.removeFromTop (juce::jmin (height, area.getHeight())); };
    if (inCallOut)
    {
        title.setBounds (take (22));
        take (2);
    }
    auto nav = take (22);
    upButton.setBounds (nav.removeFromLeft (juce::jmin (28, nav.getWidth())));
    nav.removeFromLeft (juce::jmin (4, nav.getWidth()));
    homeButton.setBounds (nav.removeFromLeft (juce::jmin (48, nav.getWidth())));
    nav.removeFromLeft (juce::jmin (4, nav.getWidth()));
    pathLabel.setBounds (nav);
    take (4);
    if (inCallOut)
    {
        auto bottom = area.removeFromBottom (juce::jmin (26, area.getHeight()));
        area.removeFromBottom (juce::jmin (4, area.getHeight()));
        // Halves what remains after the 4 pixel gap: at a width of 304 each button gets 150.
        const int left = juce::jmax (0, (bottom.getWidth() - 4) / 2);
        importButton->setBounds (bottom.removeFromLeft (left));
        bottom.removeFromLeft (juce::jmin (4, bottom.getWidth()));
        exportButton->setBounds (bottom);
    }
    viewport.setBounds (area);
    // Leaves room for the vertical scroll bar whether or not it shows, so rows keep their width as
    // the list grows. The viewport must have its bounds by now.
    const int listWidth = juce::jmax (0, viewport.getWidth() - viewport.getScrollBarThickness() - 2);
    // A change of height alone leaves the rows untouched. The list keeps its height here, since
    // refreshFileList() sets that from the row count.
    if (listWidth != list.getWidth())
    {
        list.setSize (listWidth, list.getHeight());
        for (auto* row : rows)
            row->setSize (listWidth, row->getHeight());
    }
}

// ---------------------------------------------------------------------------

void show (Callbacks callbacks, juce::Rectangle<int> area, juce::Component* host, const juce::File& startFolder)
{
    auto browser = std::make_unique<BrowserContainer> (std::move (callbacks), true);
    // Runs resized() at once and so gives the list its width. Were navigateTo() called first, it
    // would lay out rows of the old width.
    browser->setSize (320, 420);
    juce::File start;
    // The caller's folder comes first, then the last browsed one, then the default; a folder that
    // no longer exists is passed over.
    if (startFolder != juce::File() && startFolder.isDirectory())
        start = startFolder;
    else if (lastBrowsedDirectory().isDirectory())
        start = lastBrowsedDirectory();
    else
        start = getDefaultDirectory();
    browser->navigateTo (start);
    // The box takes ownership of the browser and deletes it on closing, so nothing here may keep a
    // pointer to it.
    juce::CallOutBox::launchAsynchronously (std::move (browser), area, host);
}
} // namespace FileBrowser
