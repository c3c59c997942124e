// What the user does on the beat ruler: set the play position, drag a time
// selection or (with Shift) the loop section, the right-click marker and loop
// menu, and the inline time-signature field.

#include "arranger/BeatRulerComponent.h"
#include "arranger/ArrangerUndo.h"

#include "playback/preview/PreviewServices.h"
#include "processor/ProcessorFacets.h"
#include "arranger/ArrangerTracksAndTimeline.h"
#include "theme/ColorPalette.h"

#include <algorithm>
#include <cmath>

// Turns a ruler pixel into a beat by adding the horizontal scroll first: at 54 pixels per beat
// with scrollX 108, x = 54 gives (108 + 54) / 54 = beat 3. A zoom of zero or less gives beat 0
// instead of a division by zero. The result is negative when x lies left of beat 0, so callers
// that store a position clamp it.
double BeatRulerComponent::beatAtX (int x) const
{
    return pixelsPerBeat > 0.0f ? ((double) scrollX + x) / pixelsPerBeat : 0.0;
}

// Every loop change made by the ruler goes through here, so the painted copy and the processor
// stay in step. The local copy becomes -1, -1 for a disabled or empty range, while the processor
// receives the values as given. That lets the menu switch the loop off and still hand over its
// start and end, whereas (false, 0, 0) clears it.
void BeatRulerComponent::storeLoop (bool enabled, double start, double end)
{
    const bool shown = enabled && end > start;
    loopStartBeat = shown ? (float) start : -1.0f;
    loopEndBeat = shown ? (float) end : -1.0f;
    if (processor != nullptr)
        ArrangerTimeline (*processor).setLoopSection (enabled, start, end);
}

// Snaps the pixel to the grid, clamps it to beat 0 or later, then hands the same beat to the
// preview start, the preview playhead and, if there is one, the transport bridge. Pressing and
// releasing without moving runs this twice.
void BeatRulerComponent::setPlayPosition (int x)
{
    const double s = std::max (0.0f, snapBeatToGrid ((float) beatAtX (x)));
    if (processor == nullptr)
        return;
    auto transport = ArrangerTimeline (*processor);
    transport.setPreviewStartBeat (s);
    transport.movePreviewPlayhead (s);
    if (auto* bridge = transport.getTransportBridge())
        bridge->sendTransportPosition (s);
}

// --- left-button gesture ---

void BeatRulerComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        std::optional<TimeSignatureMarker> hit;
        auto menu = buildContextMenu (e.x, hit);
        // The menu answers asynchronously and the ruler may be deleted while it is open, hence the
        // safe pointer. The hit marker is captured by value, so the choice applies to the marker
        // that was under the pointer when the menu was built.
        juce::Component::SafePointer<BeatRulerComponent> safe (this);
        menu.showMenuAsync (juce::PopupMenu::Options(), [safe, hit] (int id) {
            if (safe != nullptr)
                safe->performMenuAction (id, hit);
        });
        // A popup press never sets dragging, so the drag and release events that follow it are
        // ignored.
        return;
    }
    pressAt (e.x, e.mods.isShiftDown());
}

void BeatRulerComponent::mouseDrag (const juce::MouseEvent& e)
{
    dragTo (e.x);
}

void BeatRulerComponent::mouseUp (const juce::MouseEvent& e)
{
    if (dragging)
        releaseAt (e.x);
}

// Starts a gesture with an empty selection at the snapped beat; hasSelection() stays false until a
// drag reaches another grid position. Shift is read only here, so pressing or letting go of it
// mid-gesture does not change what is being dragged.
void BeatRulerComponent::pressAt (int x, bool shift)
{
    mouseDownX = x;
    loopDragging = shift;
    const float s = std::max (0.0f, snapBeatToGrid ((float) beatAtX (x)));
    if (! shift)
        setPlayPosition (x);
    dragging = true;
    selectionStartBeat = selectionEndBeat = s;
    repaint();
    if (onRulerChanged)
        onRulerChanged();
}

void BeatRulerComponent::dragTo (int x)
{
    // A double click clears dragging, so later movement of the same press must not reopen a
    // selection.
    if (! dragging)
        return;
    const float p = std::max (0.0f, snapBeatToGrid ((float) beatAtX (x)));
    if (p >= selectionStartBeat)
        selectionEndBeat = p;
    else
    {
        selectionEndBeat = selectionStartBeat;
        selectionStartBeat = p;
    }
    // The loop follows the pointer during a Shift drag. An empty range is held back here because
    // storeLoop would blank the displayed loop for it.
    if (loopDragging && selectionEndBeat > selectionStartBeat)
        storeLoop (true, selectionStartBeat, selectionEndBeat);
    repaint();
    if (onRulerChanged)
        onRulerChanged();
}

// Ends the gesture using the range that dragTo left behind; x itself only decides between click
// and drag.
void BeatRulerComponent::releaseAt (int x)
{
    dragging = false;
    if (selectionStartBeat > selectionEndBeat)
        std::swap (selectionStartBeat, selectionEndBeat);
    // Compared in raw pixels, not beats, so it does not depend on zoom or grid: pressed at 100, a
    // release at 102 is a click and one at 103 is a drag. Dragging away and coming back also
    // counts as a click.
    const bool click = std::abs (x - mouseDownX) <= 2;
    if (! loopDragging)
    {
        if (click)
        {
            setPlayPosition (x);
            selectionStartBeat = selectionEndBeat = -1.0f;
            repaint();
        }
        if (onRulerChanged)
            onRulerChanged();
        return;
    }
    // A Shift click removes the loop section. A longer Shift drag that ends with an empty range
    // stores nothing further.
    if (click)
        storeLoop (false, 0.0, 0.0);
    else if (selectionEndBeat > selectionStartBeat)
        storeLoop (true, selectionStartBeat, selectionEndBeat);
    // A Shift drag borrows the selection fields for its range, so they are emptied once the loop
    // has been stored.
    selectionStartBeat = selectionEndBeat = -1.0f;
    repaint();
    if (onRulerChanged)
        onRulerChanged();
    // Cleared after the callback, so during it the owner still sees loopDragging set.
    loopDragging = false;
}

// --- markers, menu and double click ---

int BeatRulerComponent::markerIndexNear (int x, const TimeSignatureMap::Markers& markers) const
{
    const float clickBeat = (float) beatAtX (x);
    // Eight pixels expressed in beats, about 0.148 at 54 pixels per beat. Each hit narrows the
    // tolerance to its own distance, so a later marker wins only if it is at least as close.
    float tolerance = pixelsPerBeat > 0.0f ? 8.0f / pixelsPerBeat : 0.15f;
    int found = -1;
    for (size_t i = 0; i < markers.size(); ++i)
    {
        const float d = std::abs ((float) markers[i].beat - clickBeat);
        if (d <= tolerance)
        {
            found = (int) i;
            tolerance = d;
        }
    }
    return found;
}

// The item ids are the contract with performMenuAction. hitMarker is reset first, so it is filled
// only when a marker is near x.
juce::PopupMenu BeatRulerComponent::buildContextMenu (int x, std::optional<TimeSignatureMarker>& hitMarker) const
{
    juce::PopupMenu menu;
    hitMarker.reset();
    TimeSignatureMap::Markers markers;
    if (processor != nullptr)
        markers = ArrangerTimeline (*processor).getTimeSignatureMap().getMarkers();
    const int index = markerIndexNear (x, markers);
    if (index >= 0)
    {
        hitMarker = markers[(size_t) index];
        menu.addItem (10, TRANS ("Edit Time Signature..."));
        // The item is greyed out for the last remaining marker, so the menu cannot empty the map.
        menu.addItem (11, TRANS ("Delete Time Signature Marker"), markers.size() > 1);
        menu.addSeparator();
    }
    if (hasSelection())
        menu.addItem (1, TRANS ("Set Loop Section from Selection"));
    bool enabled = false;
    double start = 0.0, end = 0.0;
    readLoop (enabled, start, end);
    // Tests the range and not the enabled flag, so a disabled loop that still has a length can be
    // switched on again.
    if (end > start)
    {
        menu.addItem (2, enabled ? TRANS ("Disable Loop") : TRANS ("Enable Loop"));
        menu.addItem (3, TRANS ("Clear Loop Section"));
    }
    return menu;
}

// Also runs with id 0 when the menu is dismissed; that changes no model data but still repaints
// and notifies the owner.
void BeatRulerComponent::performMenuAction (int id, std::optional<TimeSignatureMarker> hitMarker)
{
    if (id == 10 && hitMarker)
    {
        showTimeSignatureDialog (hitMarker->beat, hitMarker->numerator, hitMarker->denominator);
        return;
    }
    if (id == 11 && hitMarker)
    {
        if (processor != nullptr)
        {
            // The only ruler action that takes an undo step.
            auto edit = ArrangerUndo (*processor).beginEdit ({});
            // The marker is identified by its beat, since an index taken when the menu opened
            // could be out of date by now.
            ArrangerTimeline (*processor).removeTimeSignatureMarkerAtBeat (hitMarker->beat, 0.01);
        }
        repaint();
        if (onTimeSignatureChanged)
            onTimeSignatureChanged();
        return;
    }
    bool enabled = false;
    double start = 0.0, end = 0.0;
    // Read again at the time of choice, because the loop may have changed while the menu was open.
    readLoop (enabled, start, end);
    if (id == 1 && hasSelection())
        storeLoop (true, selectionStartBeat, selectionEndBeat);
    else if (id == 2)
        storeLoop (! enabled, start, end);
    else if (id == 3)
        storeLoop (false, 0.0, 0.0);
    repaint();
    if (onRulerChanged)
        onRulerChanged();
}

void BeatRulerComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Double clicks with another button are ignored.
    if (e.mods.isLeftButtonDown() || ! e.mods.isAnyMouseButtonDown())
        doubleClickAt (e.x);
}

// Near a marker, the field opens on that marker's exact beat. Elsewhere it opens on the snapped
// beat, prefilled with the signature in force there, or 4/4 when no markers are published. The
// model changes only when the field is committed.
void BeatRulerComponent::doubleClickAt (int x)
{
    dragging = false;
    loopDragging = false;
    TimeSignatureMap::Markers markers;
    if (processor != nullptr)
        markers = ArrangerTimeline (*processor).getTimeSignatureMap().getMarkers();
    const int index = markerIndexNear (x, markers);
    if (index >= 0)
    {
        const auto& m = markers[(size_t) index];
        showTimeSignatureDialog (m.beat, m.numerator, m.denominator);
        return;
    }
    const double beat = std::max (0.0f, snapBeatToGrid ((float) beatAtX (x)));
    int numerator = 4, denominator = 4;
    if (processor != nullptr)
    {
        const auto published = ArrangerTimeline (*processor).getTimeSignatureMap().readPublished();
        if (! published->empty())
        {
            const auto m = TimeSignatureMap::getSignatureAtBeat (*published, beat);
            numerator = m.numerator;
            denominator = m.denominator;
        }
    }
    showTimeSignatureDialog (beat, numerator, denominator);
}

// --- inline time-signature field ---

void BeatRulerComponent::dismissEditor()
{
    if (timeSignatureEditor == nullptr)
        return;
    // The handlers go first, because destroying a focused field can report lost focus, which would
    // otherwise call commitTimeSignatureEdit during the teardown.
    timeSignatureEditor->onReturnKey = nullptr;
    timeSignatureEditor->onEscapeKey = nullptr;
    timeSignatureEditor->onFocusLost = nullptr;
    timeSignatureEditor.reset();
}

void BeatRulerComponent::showTimeSignatureDialog (double beat, int numerator, int denominator)
{
    // A field that is still open is dropped here without committing its text.
    if (timeSignatureEditor != nullptr)
    {
        dismissEditor();
        pendingSignatureBeat = -1.0;
        repaint();
    }
    pendingSignatureBeat = std::max (beat, 0.0);

    auto editor = std::make_unique<juce::TextEditor> ("timeSignatureEditor");
    editor->setText (juce::String (numerator) + "/" + juce::String (denominator), false);
    // Five characters are enough for the longest accepted entry, "32/32".
    editor->setInputRestrictions (5, "0123456789/");
    editor->setSelectAllWhenFocused (true);
    editor->setJustification (juce::Justification::centred);
    editor->setMultiLine (false, true);
    editor->setReturnKeyStartsNewLine (false);
    editor->setEscapeAndReturnKeysConsumed (true);
    editor->setColour (juce::TextEditor::backgroundColourId, ColorPalette::bgBase.withAlpha (0.96f));
    editor->setColour (juce::TextEditor::textColourId, ColorPalette::textPrimary);
    editor->setColour (juce::TextEditor::outlineColourId, ColorPalette::accentPurple.withAlpha (0.75f));
    editor->setColour (juce::TextEditor::focusedOutlineColourId, ColorPalette::accentPurple);
    editor->setColour (juce::TextEditor::highlightColourId, ColorPalette::accentPurple.withAlpha (0.45f));
    editor->setColour (juce::TextEditor::highlightedTextColourId, ColorPalette::textPrimary);
    editor->onReturnKey = [this] { commitTimeSignatureEdit(); };
    // Clicking elsewhere commits the text just as Return does; only Escape discards it.
    editor->onFocusLost = [this] { commitTimeSignatureEdit(); };
    editor->onEscapeKey = [this] { cancelTimeSignatureEdit(); };
    timeSignatureEditor = std::move (editor);
    addAndMakeVisible (*timeSignatureEditor);
    updateTimeSignatureEditorBounds();
    // JUCE expects a component to be on screen before it takes keyboard focus.
    if (timeSignatureEditor->isShowing())
        timeSignatureEditor->grabKeyboardFocus();
    timeSignatureEditor->selectAll();
}

void BeatRulerComponent::updateTimeSignatureEditorBounds()
{
    if (timeSignatureEditor == nullptr)
        return;
    // The left edge that centres the 54-pixel field on its beat: beat 4 at 54 pixels per beat,
    // unscrolled, gives 216 - 27 = 189.
    const double centre = (double) pixelsPerBeat * pendingSignatureBeat - scrollX - 27.0;
    // Clamped while still a double, because converting an out-of-range value to int is undefined.
    int x = (int) std::clamp (std::round (centre), -1.0e9, 1.0e9);
    // Keeps a 2-pixel margin on both sides: in a 400-pixel ruler x stops at 344, putting the right
    // edge at 398. A ruler too narrow for the field pins it at 2.
    x = x < 2 ? 2 : std::min (x, std::max (getWidth() - 56, 2));
    timeSignatureEditor->setBounds (x, 4, 54, 22);
}

namespace
{
// Digits up to the first other character; none reads as 0.
int leadingInteger (const juce::String& text)
{
    long long value = 0;
    for (auto c : text)
    {
        if (c < '0' || c > '9')
            break;
        // The cap stops a long run of digits from overflowing, and stays far above any accepted
        // value.
        value = std::min<long long> (value * 10 + (c - '0'), 1000000);
    }
    return (int) value;
}
} // namespace

std::optional<std::pair<int, int>> BeatRulerComponent::parseTimeSignature (const juce::String& raw)
{
    const auto text = raw.trim();
    const int slash = text.indexOfChar ('/');
    // A slash in first place does not count as a separator, so "/8" is read as a plain number,
    // gives 0 and is rejected. "6/" gives denominator 0 and is rejected too, while "7" becomes
    // 7/4.
    const bool slashForm = slash >= 1;
    const int numerator = leadingInteger (slashForm ? text.substring (0, slash) : text);
    const int denominator = slashForm ? leadingInteger (text.substring (slash + 1)) : 4;
    if (numerator < 1 || numerator > 32)
        return std::nullopt;
    if (slashForm && denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8
        && denominator != 16 && denominator != 32)
        return std::nullopt;
    return std::make_pair (numerator, denominator);
}

// Text that does not parse closes the field and leaves the map unchanged, with no callback.
void BeatRulerComponent::commitTimeSignatureEdit()
{
    if (timeSignatureEditor == nullptr)
        return;
    // Text and beat are copied out before dismissEditor destroys the field and the pending beat is
    // reset.
    const auto text = timeSignatureEditor->getText();
    const double beat = pendingSignatureBeat;
    pendingSignatureBeat = -1.0;
    dismissEditor();
    if (const auto signature = parseTimeSignature (text))
    {
        if (processor != nullptr)
        {
            // Held in a local so that it outlives the marker change and is released before the
            // owner's callback runs.
            auto edit = ArrangerUndo (*processor).beginEdit ({});
            ArrangerTimeline (*processor).addOrUpdateTimeSignatureMarker (beat, signature->first, signature->second);
        }
        if (onTimeSignatureChanged)
            onTimeSignatureChanged();
    }
    repaint();
}

void BeatRulerComponent::cancelTimeSignatureEdit()
{
    pendingSignatureBeat = -1.0;
    dismissEditor();
    repaint();
}
