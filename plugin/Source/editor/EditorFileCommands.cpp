// The editor's file commands: the "Load / Import" and "Save / Export" popups,
// one chooser and one processor operation per format, the general import
// chooser, the audio-to-MIDI chooser, the sound-font choice before a MIDI
// import and the refresh after an import. They read and write no file
// themselves: each file goes to one import or export of the processor.
// Cancelled choosers and failed imports end silently (the processor logs
// why); a failed export is logged.
// Message thread.

#include "editor/PluginEditor.h"

#include "editor/EditorInstruments.h"
#include "editor/EditorProjectState.h"
#include "editor/EditorTracksAndTimeline.h"
#include "editor/ExportAudioDialog.h"
#include "editor/FileChooserLauncher.h"
#include "editor/QuickFileDropdown.h"

#include "log/DebugLog.h"
#include "model/Track.h"
#include "pianoroll/PerChordTransform.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/FileExchange.h"
#include "processor/ProcessorFacets.h"
#include "processor/UserSettings.h"
#include "sidebar/TrackSidebarComponent.h"
#include "userdata/ZibroPaths.h"

namespace
{
// The chooser texts of one format. The null fields are what importFileWithFormat and
// exportFileWithFormat test to refuse a direction the format lacks.
struct FormatCommand
{
    const char* importTitle;   // null: the format has no import
    const char* importPattern;
    const char* extension;     // null: the format has no export
    const char* exportPattern;
};

// By format number; 0 and 4 have no chooser of their own.
const FormatCommand* formatCommand (int format) noexcept
{
    // The position in this table is the format number that the menus and the switch in
    // importFileWithFormat use, so a new format goes at the end: a row put in between would shift
    // the numbers after it. Row 6, the Scala tuning, has import texts only.
    static const FormatCommand commands[] = {
        { nullptr, nullptr, nullptr, nullptr },
        { "Import Zibro Project", "*.zibro", ".zibro", "*.zibro" },
        { "Import MIDI File", "*.mid;*.midi", ".mid", "*.mid" },
        { "Import JI File", "*.ji", ".ji", "*.ji" },
        { nullptr, nullptr, nullptr, nullptr },
        { "Import DAWProject", "*.dawproject", ".dawproject", "*.dawproject" },
        { "Import Scala Tuning", "*.scl;*.kbm", nullptr, nullptr },
    };
    // Numbers outside 0 to 6 give null, so callers test the pointer before they read a field.
    return format >= 0 && format < (int) std::size (commands) ? &commands[format] : nullptr;
}

constexpr int openOneFile = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
constexpr int saveOneFile = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;

// A ".kbm" file is the mapping of the ".scl" beside it; any other file is the
// scale, with the ".kbm" beside it as its mapping when that exists. False
// without a scale.
bool importScala (FileExchange& exchange, const juce::File& chosen)
{
    // Choosing just.kbm looks for just.scl in the same folder and fails when it is missing, since
    // a mapping alone is no tuning.
    if (chosen.hasFileExtension (".kbm"))
    {
        const auto scale = chosen.withFileExtension ("scl");
        return scale.existsAsFile() && exchange.importFromScalaFile (scale, chosen);
    }
    // The mapping's path is passed without a look at whether the file exists; the exchange gets
    // the path either way.
    return exchange.importFromScalaFile (chosen, chosen.withFileExtension ("kbm"));
}

// Decides in onImportMidi which files skip the instrument popup. The list has to match the
// branches of importProjectOrTuningFile: an extension found only here would be sent there and come
// back as a failed import.
bool isProjectOrTuningFile (const juce::File& file)
{
    for (const auto* extension : { ".zibro", ".dawproject", ".ji", ".scl", ".kbm" })
        if (file.hasFileExtension (extension))
            return true;
    return false;
}
} // namespace

// Shared by the general chooser and by dropped files. It only picks the import by extension and
// reports the result; remembering the folder and refreshing the views is left to the caller, and
// an unknown extension gives false.
bool SonvaleEditor::importProjectOrTuningFile (const juce::File& file)
{
    auto& exchange = processor.getFileExchange();
    if (file.hasFileExtension (".zibro"))
        return exchange.importFromZibroFile (file);
    if (file.hasFileExtension (".dawproject"))
        return exchange.importFromDawProjectFile (file);
    if (file.hasFileExtension (".ji"))
        return exchange.importFromJiFile (file);
    if (file.hasFileExtension (".scl") || file.hasFileExtension (".kbm"))
        return importScala (exchange, file);
    return false;
}

// The import choosers for projects, MIDI and tunings share this folder with the exports. A
// remembered folder that has been deleted or was never set fails isDirectory, and the MIDI folder
// takes its place.
juce::File SonvaleEditor::fileCommandStartFolder() const
{
    const auto last = processor.getUserSettings().getUserPreferences().getDialogMidiLastDir();
    return last.isDirectory() ? last : ZibroPaths::getMidiDirectory();
}

// To be called only after an import that worked: a failed one leaves the remembered folder, the
// selections and the views as they were.
void SonvaleEditor::finishSuccessfulImport (const juce::File& file)
{
    processor.getUserSettings().getUserPreferences().setDialogMidiLastDir (file.getParentDirectory()); // saves
    refreshAfterSuccessfulImport();
}

// ---------------------------------------------------------------------------
// The popups
// ---------------------------------------------------------------------------

void SonvaleEditor::openQuickFileDropdown (std::vector<QuickFileItem> items, juce::Rectangle<int> anchor)
{
    // The member owns the one popup there can be, so an older one is destroyed before the next is
    // built.
    quickFileDropdown.reset();
    // The closing callback destroys the popup that calls it, so the popup must not touch its own
    // members after that call.
    auto popup = std::make_unique<QuickFileDropdownComponent> (std::move (items), [this] { quickFileDropdown.reset(); });
    auto& p = *popup;
    p.setOpaque (false);
    p.setWantsKeyboardFocus (true);
    p.setMouseClickGrabsKeyboardFocus (true);
    p.setAlwaysOnTop (true);
    // As a desktop window of its own the popup can reach past the editor's edges. Its position
    // below is therefore in screen coordinates, as the anchor is.
    p.addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowHasDropShadow);
    // The global listener brings the popup mouse events from outside its own bounds as well.
    juce::Desktop::getInstance().addGlobalMouseListener (&p);
    quickFileDropdown = std::move (popup);

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // The popup is kept to the display the anchor lies on. Without a match the primary display is
    // used, and without any display the anchor itself serves as the area.
    const auto* display = displays.getDisplayForRect (anchor);
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    const auto area = display != nullptr ? display->userArea.getSmallestIntegerContainer() : anchor;
    // Width and height are read here and set nowhere in this method, so the popup must have its
    // size from its constructor.
    p.setTopLeftPosition (QuickFileDropdownComponent::placeAgainst (anchor, area, p.getWidth(), p.getHeight()));
    p.setVisible (true);
    p.toFront (true);
    p.grabKeyboardFocus();
}

// The instrument popup can open while the button is hidden, for instance after a drop, and then
// needs another anchor: one pixel at the editor's centre. An editor at 100, 50 on the screen and
// 1001 by 801 in size gives 600, 450.
juce::Rectangle<int> SonvaleEditor::loadImportAnchor() const
{
    if (loadImportButton.isShowing())
        return loadImportButton.getScreenBounds();
    const auto b = getScreenBounds();
    return { b.getX() + (b.getWidth() - 1) / 2, b.getY() + (b.getHeight() - 1) / 2, 1, 1 };
}

void SonvaleEditor::showSaveExportMenu()
{
    std::vector<QuickFileItem> items;
    // The project items exist only where an action handler is installed; the numbers sent are that
    // handler's own and have nothing to do with the format numbers below.
    if (standaloneActionHandler)
    {
        const EditorProjectState project (processor);
        // The handler is tested again at the click, because it may have been cleared while the
        // popup was open.
        const auto send = [this] (int action) {
            return [this, action] {
                if (standaloneActionHandler)
                    standaloneActionHandler (action);
            };
        };
        // Saving needs an open project with changes, a new version only an open project, and
        // saving as new neither. With an open, unchanged project the first item is greyed and the
        // other two can be clicked.
        items.push_back ({ TRANS ("Save Project"), project.hasCurrentProject() && project.isProjectModified(), send (7) });
        items.push_back ({ TRANS ("Save Project Version"), project.hasCurrentProject(), send (8) });
        items.push_back ({ TRANS ("Save As New Project..."), true, send (9) });
    }
    // The second value is the row in formatCommand. Number 4, the audio export, is missing here
    // because it gets its own item under a condition.
    const std::pair<const char*, int> exports[] = {
        { "Export Zibro Project", 1 }, { "Export MIDI File", 2 }, { "Export JI File", 3 }, { "Export DAWProject", 5 }
    };
    // The capture "format = format" makes a copy under the same name: a structured binding cannot
    // be captured by its plain name before C++20.
    for (const auto& [label, format] : exports)
        items.push_back ({ TRANS (label), true, [this, format = format] { exportFileWithFormat (format); } });
    // The offline render needs the program's own audio device; a host renders a plug-in itself.
    if (processor.isStandalone())
        items.push_back ({ TRANS ("Export Audio..."), true, [this] { onExportAudio(); } });
    const auto& tracks = EditorTracks (processor).getTracks();
    // One video clip on any track is enough for the item to be listed.
    const bool hasVideo = std::any_of (tracks.begin(), tracks.end(), [] (const Sonvale::Track& t) {
        return std::any_of (t.clips.begin(), t.clips.end(),
                            [] (const Sonvale::Clip& c) { return c.kind == Sonvale::Clip::kindVideo; });
    });
    // The video export is not available yet: listed, not clickable.
    if (hasVideo)
        items.push_back ({ TRANS ("Export Video..."), false, {} });
    openQuickFileDropdown (std::move (items), saveExportButton.getScreenBounds());
}

void SonvaleEditor::showLoadImportMenu()
{
    std::vector<QuickFileItem> items;
    // Each number needs both a row with import texts in formatCommand and a case in
    // importFileWithFormat; without either, the click does nothing.
    const std::pair<const char*, int> imports[] = { { "Import Zibro Project", 1 }, { "Import MIDI File", 2 },
                                                    { "Import JI File", 3 },       { "Import DAWProject", 5 },
                                                    { "Import Scala Tuning", 6 } };
    for (const auto& [label, format] : imports)
        items.push_back ({ TRANS (label), true, [this, format = format] { importFileWithFormat (format); } });
    items.push_back ({ TRANS ("Audio to MIDI..."), true, [this] { onImportAudioToMidi(); } });
    if (standaloneActionHandler)
        items.push_back ({ TRANS ("Open Project From Disk..."), true, [this] {
                              if (standaloneActionHandler)
                                  standaloneActionHandler (5);
                          } });
    openQuickFileDropdown (std::move (items), loadImportButton.getScreenBounds());
}

// ---------------------------------------------------------------------------
// The commands
// ---------------------------------------------------------------------------

void SonvaleEditor::importFileWithFormat (int format)
{
    const auto* command = formatCommand (format);
    // Formats 0 and 4 have a row but no title, and a number such as 9 has no row: all of them end
    // here before a chooser opens.
    if (command == nullptr || command->importTitle == nullptr)
        return;
    // The choice arrives in a callback, when the editor may already be closed, so the callback
    // holds a safe pointer instead of "this".
    juce::Component::SafePointer<SonvaleEditor> safe (this);
    editorfiles::launchChooser (
        formatImportChooser, { command->importTitle, fileCommandStartFolder(), command->importPattern, openOneFile },
        [safe, format] (const juce::File& chosen) {
            auto* editor = safe.getComponent();
            if (editor == nullptr || ! chosen.existsAsFile())
                return;
            auto& exchange = editor->processor.getFileExchange();
            bool imported = false;
            switch (format)
            {
                case 1: imported = exchange.importFromZibroFile (chosen); break;
                case 3: imported = exchange.importFromJiFile (chosen); break;
                case 5: imported = exchange.importFromDawProjectFile (chosen); break;
                case 6: imported = importScala (exchange, chosen); break;
                case 2:
                    // The MIDI import is not finished when this call returns, as the user may
                    // still have to pick a sound font. The result comes through the inner
                    // callback, which checks the editor once more, and the shared ending below is
                    // skipped.
                    editor->importMidiWithInstrumentDialog (chosen, [safe, chosen] (bool ok) {
                        if (auto* e = safe.getComponent(); e != nullptr && ok)
                            e->finishSuccessfulImport (chosen);
                    });
                    return;
                default: return;
            }
            if (imported)
                editor->finishSuccessfulImport (chosen);
        });
}

void SonvaleEditor::onImportMidi()
{
    juce::Component::SafePointer<SonvaleEditor> safe (this);
    editorfiles::launchChooser (
        importChooser,
        { "Import File", fileCommandStartFolder(), "*.zibro;*.dawproject;*.mid;*.midi;*.ji;*.scl;*.kbm", openOneFile },
        [safe] (const juce::File& chosen) {
            auto* editor = safe.getComponent();
            if (editor == nullptr || ! chosen.existsAsFile())
                return;
            // Whatever is not a project or tuning file is treated as MIDI, also a file whose
            // extension is none of those in the chooser's pattern.
            if (! isProjectOrTuningFile (chosen))
            {
                editor->importMidiWithInstrumentDialog (chosen, [safe, chosen] (bool ok) {
                    if (auto* e = safe.getComponent(); e != nullptr && ok)
                        e->finishSuccessfulImport (chosen);
                });
                return;
            }
            if (editor->importProjectOrTuningFile (chosen))
                editor->finishSuccessfulImport (chosen);
        });
}

void SonvaleEditor::exportFileWithFormat (int format)
{
    // Tested before the table lookup, since row 4 is empty and would end the command.
    if (format == 4)
    {
        onExportAudio();
        return;
    }
    const auto* command = formatCommand (format);
    if (command == nullptr || command->extension == nullptr)
        return;
    const juce::String extension (command->extension);
    juce::Component::SafePointer<SonvaleEditor> safe (this);
    editorfiles::launchChooser (
        formatExportChooser,
        { "Export as " + extension, fileCommandStartFolder().getChildFile ("export" + extension), command->exportPattern,
          saveOneFile },
        [safe, extension] (const juce::File& chosen) {
            auto* editor = safe.getComponent();
            if (editor == nullptr || chosen == juce::File())
                return;
            // A name typed without the extension gets it: "song" exported as format 2 becomes
            // song.mid. From here on the file's extension stands for the format, and the chain
            // below picks the writer by it, with MIDI as the last case.
            const auto file = chosen.hasFileExtension (extension) ? chosen : chosen.withFileExtension (extension);
            // The folder is remembered before the write, so the next chooser starts there even
            // when the export fails.
            editor->processor.getUserSettings().getUserPreferences().setDialogMidiLastDir (file.getParentDirectory());
            auto& exchange = editor->processor.getFileExchange();
            bool written = false;
            if (file.hasFileExtension (".zibro"))
                written = exchange.exportToZibroFile (file);
            else if (file.hasFileExtension (".dawproject"))
                written = exchange.exportToDawProjectFile (file);
            else if (file.hasFileExtension (".ji"))
                written = exchange.exportToJiFile (file);
            else
                written = exchange.exportToMidiFile (file);
            if (! written)
                appendDebugLog ("[Export] Not written: " + file.getFullPathName());
        });
}

void SonvaleEditor::onExportAudio()
{
    // One dialog at a time: the exporter renders one job.
    if (auto* open = exportAudioWindow.getComponent())
    {
        open->toFront (true);
        return;
    }
    juce::DialogWindow::LaunchOptions options;
    // The window takes ownership of the component and deletes it when it goes itself.
    options.content.setOwned (new ExportAudioDialogComponent (processor));
    options.dialogTitle = "Export Audio";
    options.dialogBackgroundColour = juce::Colour (0xff2a2a2a);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.componentToCentreAround = nullptr;
    // launchAsync returns at once, and the window deletes itself when it is closed. The editor
    // only keeps the pointer to find it again.
    exportAudioWindow = options.launchAsync();
}

void SonvaleEditor::onImportAudioToMidi()
{
    // Audio imports remember a folder of their own, apart from the one the file commands share.
    const auto last = processor.getUserSettings().getUserPreferences().getDialogAudioImportLastDir();
    const auto start = last.isDirectory() ? last : ZibroPaths::getAudioImportDirectory();
    juce::Component::SafePointer<SonvaleEditor> safe (this);
    editorfiles::launchChooser (audioImportChooser,
                                { "Import Audio to MIDI", start, "*.wav;*.flac;*.mp3;*.ogg;*.aiff;*.aif;*.mp4",
                                  openOneFile },
                                [safe] (const juce::File& chosen) {
                                    auto* editor = safe.getComponent();
                                    if (editor == nullptr || ! chosen.existsAsFile())
                                        return;
                                    editor->processor.getUserSettings().getUserPreferences().setDialogAudioImportLastDir (
                                        chosen.getParentDirectory());
                                    // The folder above is stored as soon as a file is chosen,
                                    // whatever becomes of the dialog. The dialog is opened by the
                                    // main piano roll, never by the aux one.
                                    editor->pianoRoll.openAudioImportDialog (chosen);
                                });
}

// May finish in either of two ways: with no sound font known it imports and calls onDone before
// returning, otherwise it returns with the popup open and onDone follows once a name is picked. If
// none is picked, onDone is not called, so callers must not wait for it.
void SonvaleEditor::importMidiWithInstrumentDialog (const juce::File& file, std::function<void (bool)> onDone)
{
    const EditorInstruments instruments (processor);
    auto names = instruments.availableSoundfonts();
    // The default font is offered even when the list lacks it, for instance because the list is
    // empty. The check prevents listing it twice.
    if (const auto current = instruments.defaultSoundfontName(); current.isNotEmpty() && ! names.contains (current))
        names.add (current);
    names.sort (true);
    if (names.isEmpty())
    {
        // The empty name stands for no choice of sound font.
        const bool imported = processor.getFileExchange().importFromMidiFile (file, {});
        if (onDone)
            onDone (imported);
        return;
    }
    std::vector<QuickFileItem> items;
    // The " (SFZ)" ending is for the label only; the import gets the bare name.
    for (const auto& name : names)
        items.push_back ({ instruments.isSfzLibraryEntry (name) ? name + " (SFZ)" : name, true, [this, file, name, onDone] {
                              const bool imported = processor.getFileExchange().importFromMidiFile (file, name);
                              if (onDone)
                                  onDone (imported);
                          } });
    openQuickFileDropdown (std::move (items), loadImportAnchor());
}

// The views still hold state from before the import, so what refers to old notes is dropped first,
// then the view options are read, the layout is redone with them and everything is repainted.
void SonvaleEditor::refreshAfterSuccessfulImport()
{
    // A per-chord transform in progress was begun on the notes as they were before the import.
    if (auto* perChord = pianoRoll.getPerChordController())
        perChord->cancel();
    // Both rolls are cleared: the stored note addresses were taken before the import and may no
    // longer name the same notes.
    for (auto* roll : { &pianoRoll, &auxPianoRoll })
    {
        roll->clearSelection();
        roll->selectedNoteAddresses.clear();
    }
    syncViewOptionsFromProcessor();
    resized();
    // The list's type is spelled out because the pointers are of different classes and no common
    // type could be deduced from them.
    for (juce::Component* view : std::initializer_list<juce::Component*> {
             &trackSidebar, &auxTrackSidebar, &trackSidebarViewport, &auxTrackSidebarViewport, &pianoRoll, &auxPianoRoll })
        view->repaint();
    repaint();
}
