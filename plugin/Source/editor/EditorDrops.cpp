// Drags onto the editor: which it takes (files from the desktop, texts that
// name files, paths dragged inside the program), the share the arranger takes
// over itself with its preview clip, the one dispatcher every other dropped
// file goes to (the command server's import_file too), and the aux drop
// zone shown while a track is dragged out of the main track list.
// Message thread.

#include "editor/PluginEditor.h"

#include "arranger/ArrangerViewComponent.h"
#include "editor/EditorDropPaths.h"
#include "log/DebugLog.h"
#include "sidebar/TrackDragDescription.h"

namespace
{
juce::StringArray pathsOf (const juce::String& text) { return EditorDrops::filePathsFromDroppedText (text); }

void logDrag (const char* what, int x, int y, const juce::StringArray& paths)
{
    appendDebugLog (juce::String ("[DnD] Editor ") + what + " at " + juce::String (x) + "," + juce::String (y)
                    + " files=" + EditorDrops::describeDroppedFiles (paths));
}
} // namespace

bool SonvaleEditor::isSupportedDroppedFile (const juce::File& file) const { return EditorDrops::isSupportedDroppedFile (file); }

// The centre of the editor stands in for the drop point: an editor of 1200 by 800 gives 600, 400.
// The target track or piano roll is then picked as for a drop made there.
bool SonvaleEditor::importDroppedFileFromSystem (const juce::File& file)
{
    return handleDroppedFile (file, getWidth() / 2, getHeight() / 2);
}

// True means the file was taken, which ends the search in dropPaths. It does not promise a
// finished import: a MIDI file counts as taken while its instrument popup is still open.
bool SonvaleEditor::handleDroppedFile (const juce::File& file, int x, int y)
{
    using namespace EditorDrops;
    // Folders have to go first, because isRegularFile below refuses them.
    if (file.isDirectory())
        return importDroppedDirectory (file, x, y);
    // A device or a FIFO is no file to import: opened, it would read for ever or block.
    if (! isRegularFile (file))
        return false;
    if (isAudioFile (file))
        return handleDroppedAudioFile (file, x, y);
    if (isProjectOrTuningFile (file) || isMidiFile (file))
        return importDroppedProjectFile (file);
    if (isSampleInstrumentFile (file) || isFmCartridgeFile (file))
        return importDroppedInstrumentFile (file, x, y);
    if (isArchiveFile (file))
        return importDroppedArchiveFile (file, x, y);
    return false;
}

// ---------------------------------------------------------------------------
// Acceptance
// ---------------------------------------------------------------------------

bool SonvaleEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // The arranger applies its own test, and only while it is shown. Its yes is enough, even for
    // paths the loop below would refuse.
    if (arrangerViewShown && arrangerView.isInterestedInFileDrag (files))
        return true;
    // One supported file is enough for the whole drag; dropPaths later passes over the ones that
    // are refused.
    for (const auto& path : files)
        if (const auto file = EditorDrops::fileFromDroppedPath (path); file.exists() && isSupportedDroppedFile (file))
            return true;
    return false;
}

bool SonvaleEditor::isInterestedInTextDrag (const juce::String& text)
{
    const auto paths = pathsOf (text);
    if (arrangerViewShown && arrangerView.isInterestedInFileDrag (paths))
        return true;
    // A file's existence is not asked here, only its kind; dropPaths passes over paths that are
    // missing.
    for (const auto& path : paths)
        if (isSupportedDroppedFile (juce::File (path)))
            return true;
    return false;
}

bool SonvaleEditor::isInterestedInDragSource (const SourceDetails& details)
{
    const auto description = details.description.toString();
    if (description.isEmpty())
        return false;
    // A description that is no path from the root gives an empty File, for which exists() is
    // false, so such a drag is refused.
    const auto file = EditorDrops::fileFromDroppedPath (description);
    return file.exists() && isSupportedDroppedFile (file);
}

// ---------------------------------------------------------------------------
// The arranger's share
// ---------------------------------------------------------------------------

bool SonvaleEditor::forwardFileDragToArranger (const juce::StringArray& paths, int x, int y, ArrangerFileDragAction action)
{
    // The point is tested against the viewport and not the view, whose bounds can reach past the
    // part on screen.
    if (! arrangerViewShown || ! arrangerViewport.isVisible() || ! arrangerViewport.getBounds().contains (x, y))
        return false;
    // From editor to view coordinates, scrolling included: with the viewport at x 200 and the view
    // scrolled 300 to the right, an editor x of 250 becomes 350.
    const auto p = arrangerView.getLocalPoint (this, juce::Point<int> (x, y));
    if (! arrangerView.isInterestedInFileDrag (paths))
        return false;
    const auto path = arrangerView.firstAudioPath (paths);
    // Enter and Move end in the same call, which puts the preview at the pointer.
    if (action == ArrangerFileDragAction::Drop)
        arrangerView.dropMediaFile (path, p.x, p.y); // keeps the preview clip, else imports on a later turn
    else
        arrangerView.updateAudioDragPreview (path, p.x, p.y);
    return true;
}

void SonvaleEditor::clearArrangerFileDragPreview()
{
    if (arrangerViewShown)
        arrangerView.clearAudioDragPreview();
}

// ---------------------------------------------------------------------------
// File and text drags
// ---------------------------------------------------------------------------

void SonvaleEditor::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    logDrag ("file drag enter", x, y, files);
    forwardFileDragToArranger (files, x, y, ArrangerFileDragAction::Enter);
}

void SonvaleEditor::fileDragMove (const juce::StringArray& files, int x, int y)
{
    if (! forwardFileDragToArranger (files, x, y, ArrangerFileDragAction::Move))
        clearArrangerFileDragPreview(); // a preview left from where the drag was before
}

void SonvaleEditor::fileDragExit (const juce::StringArray&)
{
    appendDebugLog ("[DnD] Editor file drag exit");
    clearArrangerFileDragPreview();
}

void SonvaleEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    logDrag ("files dropped", x, y, files);
    dropPaths (files, x, y);
}

void SonvaleEditor::dropPaths (const juce::StringArray& paths, int x, int y)
{
    // The preview is left alone up to here because the arranger may keep it as the dropped clip.
    // It is cleared only once the arranger has refused the drop.
    if (forwardFileDragToArranger (paths, x, y, ArrangerFileDragAction::Drop))
        return;
    clearArrangerFileDragPreview();
    // Imported once the drop has returned: an import may open a menu or replace the views.
    juce::Component::SafePointer<SonvaleEditor> safe (this);
    // Paths and point are captured by value, since the caller's references may be gone when this
    // runs. The safe pointer is null if the editor was deleted meanwhile.
    juce::MessageManager::callAsync ([safe, paths, x, y] {
        auto* editor = safe.getComponent();
        if (editor == nullptr)
            return;
        // Paths are tried in order until one is taken: of notes.txt, song.mid and loop.wav, the
        // first is refused, the second taken and the third not looked at.
        for (const auto& path : paths)
            if (const auto file = EditorDrops::fileFromDroppedPath (path); file.exists())
                if (editor->handleDroppedFile (file, x, y))
                    return; // one file per drop
    });
}

void SonvaleEditor::textDragEnter (const juce::String& text, int x, int y)
{
    const auto paths = pathsOf (text);
    logDrag ("text drag enter", x, y, paths);
    forwardFileDragToArranger (paths, x, y, ArrangerFileDragAction::Enter);
}

void SonvaleEditor::textDragMove (const juce::String& text, int x, int y)
{
    // The text is parsed again at each move, as nothing is kept from textDragEnter.
    if (! forwardFileDragToArranger (pathsOf (text), x, y, ArrangerFileDragAction::Move))
        clearArrangerFileDragPreview();
}

void SonvaleEditor::textDragExit (const juce::String&)
{
    appendDebugLog ("[DnD] Editor text drag exit");
    clearArrangerFileDragPreview();
}

void SonvaleEditor::textDropped (const juce::String& text, int x, int y)
{
    const auto paths = pathsOf (text);
    logDrag ("text dropped", x, y, paths);
    dropPaths (paths, x, y);
}

// The arranger is not asked first here: an audio file still reaches it through handleDroppedFile
// and handleDroppedAudioFile.
void SonvaleEditor::itemDropped (const SourceDetails& details)
{
    const auto description = details.description.toString();
    if (description.isNotEmpty())
        handleDroppedFile (EditorDrops::fileFromDroppedPath (description), details.localPosition.x,
                           details.localPosition.y);
}

// ---------------------------------------------------------------------------
// The aux drop zone
// ---------------------------------------------------------------------------

void SonvaleEditor::dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& details)
{
    const auto drag = TrackDrag::parse (details.description.toString());
    // Three cases leave the zone hidden: the drag is no track, the track comes from the aux list
    // already, or the aux roll is on view.
    if (! drag || drag->fromAuxList || auxPianoRollShown)
        return;
    auxDropZone.setVisible (true);
    // False keeps the keyboard focus where it is.
    auxDropZone.toFront (false);
}

void SonvaleEditor::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&)
{
    // This runs for drags of other things too, so it does not rely on the zone having been shown.
    // Clearing the flag keeps a hover from carrying over to the next track drag.
    auxDropZone.hovering = false;
    auxDropZone.setVisible (false);
}
