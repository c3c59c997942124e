// The arranger's clip selection, its keys (tools, delete, duplicate, beat
// taps and multicamera cuts) and the inline rename field laid over a clip.

#include "arranger/ArrangerViewComponent.h"
#include "arranger/ClipRenameField.h"

#include "model/Track.h"
#include "processor/ClipEditing.h"
#include "processor/ProcessorFacets.h"
#include "arranger/ArrangerTracksAndTimeline.h"
#include "video/MediaClipOperations.h"

#include <algorithm>

// --- selection ---

void ArrangerViewComponent::addToSelection (int trackId, int clipId)
{
    const ClipRef ref (trackId, clipId);
    // A clip already in the list is not added twice, so deleting or duplicating the selection acts
    // on it once. It still becomes the primary clip below.
    if (std::find (selection.begin(), selection.end(), ref) == selection.end())
        selection.push_back (ref);
    primaryTrackId = trackId;
    primaryClipId = clipId;
    // A negative track id can be stored as primary but is not reported to the listener.
    if (trackId >= 0 && onTrackSelected)
        onTrackSelected (trackId);
}

void ArrangerViewComponent::removeFromSelection (int trackId, int clipId)
{
    const ClipRef ref (trackId, clipId);
    selection.erase (std::remove (selection.begin(), selection.end(), ref), selection.end());
    // With nothing left there is no primary clip, and onTrackSelected is not called.
    if (selection.empty())
    {
        primaryTrackId = primaryClipId = -1;
        return;
    }
    // The primary falls back to the last entry still in the list: with A, B and C selected,
    // removing C makes B primary, and so does removing A and then C.
    primaryTrackId = selection.back().trackId;
    primaryClipId = selection.back().clipId;
    if (primaryTrackId >= 0 && onTrackSelected)
        onTrackSelected (primaryTrackId);
}

void ArrangerViewComponent::clearSelection()
{
    selection.clear();
    primaryTrackId = primaryClipId = -1;
}

// --- keys ---

namespace
{
bool noModifiers (const juce::KeyPress& key)
{
    const auto m = key.getModifiers();
    return ! m.isShiftDown() && ! m.isCtrlDown() && ! m.isAltDown() && ! m.isCommandDown();
}
} // namespace

bool ArrangerViewComponent::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const bool plain = noModifiers (key);
    auto transport = ArrangerTimeline (processor);
    auto& clips = processor.getClipEditing();

    if (mediaOperations != nullptr && plain)
    {
        // Both letter cases are tested because the key code may arrive as either.
        const bool tapKey = code == 'X' || code == 'x' || code == 'Z' || code == 'z';
        const bool playing = transport.isPreviewPlaying() || transport.isHostPlaying();
        // A tap counts only while one of the transports runs and a clip is selected. Otherwise X
        // and Z fall through and end up unhandled.
        if (tapKey && mediaOperations->beatTapMode && playing && ! selection.empty())
        {
            mediaOperations->tapBeatMarkerOnClip (selection.back().trackId, selection.back().clipId);
            repaint();
            return true;
        }
        // This must stay ahead of the tool keys: while multicamera cutting is armed, 1 to 5 record
        // cuts instead of changing the tool.
        if (code >= '1' && code <= '9' && mediaOperations->multicamArmed)
        {
            // The own transport's playhead while it plays, else where the host's transport stands.
            double p = transport.isPreviewPlaying() ? transport.getPreviewPlayheadBeat() : playheadBeat;
            // Cuts are not placed before beat 0, so a playhead in negative beats records at the
            // start.
            if (p <= 0.0)
                p = 0.0;
            mediaOperations->multicamRecordCut (code - '1', snapBeat ((float) p));
            mediaOperations->videoViewportSyncTimeline ({}, false);
            repaint();
            return true;
        }
    }

    if (plain && code >= '1' && code <= '5')
    {
        // Tools count from zero, so key 1 gives tool 0 and key 5 gives tool 4.
        tool = code - '1';
        setMouseCursor (cursorForTool (tool));
        repaint();
        return true;
    }

    if (plain && (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey))
    {
        for (const auto& ref : selection)
            clips.deleteClip (ref.trackId, ref.clipId);
        // The refs name clips that were just deleted, so the selection is emptied before the
        // repaint.
        clearSelection();
        repaint();
        return true;
    }

    // Modifiers are not checked here, so D works with or without them. A time range that is active
    // and not empty takes precedence over the selected clips.
    if (code == 'D' || code == 'd')
    {
        if (timeSelectionActive && timeSelectionEnd > timeSelectionStart)
            duplicateTimeSelection();
        else
        {
            // The loop runs over a copy, so its list stays fixed while clips are being added.
            const auto refs = selection;
            for (const auto& ref : refs)
                clips.duplicateClip (ref.trackId, ref.clipId, nullptr);
        }
        repaint();
        return true;
    }
    return false;
}

// --- rename ---

void ArrangerViewComponent::wireClipNameEditor()
{
    // Return and loss of focus share one commit path, which renames only when endClipRename hands
    // back a result. Escape is the one path that drops the text.
    clipNameEditor.onReturnKey = [this] { commitClipRename(); };
    clipNameEditor.onFocusLost = [this] { commitClipRename(); };
    clipNameEditor.onEscapeKey = [this] { cancelClipRename(); };
}

void ArrangerViewComponent::beginClipRename (int trackId, int clipId)
{
    const auto* clip = findClip (trackId, clipId);
    if (clip == nullptr)
        return;
    // The ids are stored before the field is shown, because commit and cancel read them to know
    // which clip the text belongs to.
    renameTrackId = trackId;
    renameClipId = clipId;
    clipNameEditor.setText (clip->name, juce::dontSendNotification);
    clipNameEditor.setVisible (true);
    placeClipNameEditor();
    clipNameEditor.toFront (false);
    // The field has to be visible before it can take the keyboard. Selecting the whole name
    // afterwards lets the first typed character replace it.
    clipNameEditor.grabKeyboardFocus();
    clipNameEditor.selectAll();
    repaint();
}

void ArrangerViewComponent::commitClipRename()
{
    if (const auto ended = arranger::endClipRename (clipNameEditor, renameGuard, renameTrackId, renameClipId))
        if (processor.getClipEditing().renameClip (ended->trackId, ended->clipId, ended->text))
            repaint();
}

void ArrangerViewComponent::cancelClipRename()
{
    if (! arranger::endClipRename (clipNameEditor, renameGuard, renameTrackId, renameClipId))
        return;
    repaint();
    // Focus returns to the arranger so that its keys work again after Escape. JUCE expects a
    // component to be on screen when it grabs focus, hence the test.
    if (isShowing())
        grabKeyboardFocus();
}
