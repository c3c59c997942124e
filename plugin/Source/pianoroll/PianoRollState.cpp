/*
 * Construction, teardown and the small pieces of state that gestures lean on: the current tool and
 * its cursor, the velocity given to new notes, the preview notes and the scrolling of a drag near
 * the view's edge. Most setters store a value and ask for a repaint. Auto-pan is a loop of its
 * own: a drag reports the mouse to updateDragAutoPanAt, which starts the timer, and timerCallback
 * scrolls the viewport and replays the drag at the new place until the drag ends, the mouse leaves
 * the edge zones or the view can scroll no further. Edits go to whatever getEditProcessor returns
 * at that moment.
 */
#include "pianoroll/PianoRollComponent.h"
#include "processor/NoteEdit.h"
#include "pianoroll/PianoRollRootSelector.h"
#include "harmony/RootPathTunePreviewZone.h"
#include "tuningpresets/ui/RootPathTuneDialog.h"
#include "tuningpresets/ui/PerfectHarmonyDialog.h"
#include "pianoroll/TransformDialogs.h"

#include "analysis/AudioImportDialog.h"
#include "log/DebugLog.h"
#include "pianoroll/PerChordTransform.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <cmath>

namespace
{
struct ToolInfo
{
    const char* name;
    const char* actionId;
};

// By tool value, from Pointer (1) on.
constexpr ToolInfo toolInfos[] = {
    { "Pointer", "tool_pointer" },         { "Time Select", "tool_timesel" },
    { "Pen", "tool_pen" },                 { "Eraser", "tool_eraser" },
    { "Knife", "tool_knife" },             { "Pitch Bend", "tool_pitchbend" },
    { "Draw Pitch", "tool_drawpitch" },    { "Erase Pitch", "tool_erasepitch" },
    { "Freeze Pitch", "tool_freezepitch" }, { "Vibrato", "tool_vibrato" },
    { "Formant", "tool_vpe_formant" },     { "Amplitude", "tool_vpe_amplitude" },
    { "Time", "tool_vpe_time" },           { "Split", "tool_vpe_split" },
    { "Heal", "tool_vpe_heal" },           { "Transition", "tool_vpe_transition" },
    { "Draw Bend", "tool_drawbend" },
};

// The table is indexed by the tool's value less Pointer's, so its rows must stay in the order of
// the Tool values; a tool inserted in one place only would give the later ones the wrong name and
// action. Values outside the table give null.
const ToolInfo* toolInfo (int tool)
{
    const int index = tool - PianoRollComponent::Pointer;
    return index >= 0 && index < (int) std::size (toolInfos) ? &toolInfos[index] : nullptr;
}
} // namespace

// Owns the collections that the component reaches through reference members. The object must live
// as long as the component and must not be replaced, or those references would dangle.
struct PianoRollComponent::Containers
{
    melatonin::DropShadow playheadGlow { ColorPalette::loopOrange.withAlpha (0.35f), 8, { 0, 0 }, 3 };
    std::map<Sonvale::TimelineNoteAddressKey, Sonvale::TimelineNoteAddress> selectedTimelineAddresses;
    std::optional<Sonvale::TimelineNoteAddress> lastHitTimelineAddress;
    std::map<Sonvale::TimelineNoteAddressKey, Sonvale::TimelineNoteAddress> boxBaseTimelineAddresses;
    std::vector<EditableClipProjectionGroup> editableProjectionGroups;
    std::vector<LinkedClipProjectionEdit> linkedProjectionEdits;
    std::unordered_map<int, int> duplicateSourceIds;
    std::unordered_map<int, int> velocityDragOriginals;
    std::vector<NoteSnapshot> stretchOriginals;
    std::vector<LoopMoveNoteSnapshot> loopMoveNotes;
    std::vector<PreviewNote> previewNotes;
    std::map<int, juce::Rectangle<float>> virtualRootHitAreas;
    std::vector<LabelInfo> relationshipLabels;
    std::vector<RootPathPreviewZone> rootPathPreviewZones;
    std::unordered_map<int, size_t> rootPathPreviewZoneByNoteId;
    std::vector<MidiDragGhostNote> midiDragGhostNotes;
    std::map<juce::String, int> selectedNoteAddresses;
    std::vector<VibratoSegmentData> vibratoSegments;
    std::unordered_map<int, FineTuneRun> fineTuneRuns;
    std::vector<ClipboardNote> clipboardNotes;
    std::vector<ClipboardLink> clipboardLinks;
    std::map<ClipboardCCKey, std::vector<MidiCC::AutomationPoint>> clipboardCCAutomation;
};

// The references are bound to the fields of containers, so containers has to be declared before
// them in the class: members are initialised in the order of declaration, whatever the order of
// this list.
PianoRollComponent::PianoRollComponent (ProcessorFacets& p)
    : containers (std::make_unique<Containers>()),
      processor (p),
      playheadGlow (containers->playheadGlow),
      selectedTimelineAddresses (containers->selectedTimelineAddresses),
      lastHitTimelineAddress (containers->lastHitTimelineAddress),
      boxBaseTimelineAddresses (containers->boxBaseTimelineAddresses),
      editableProjectionGroups (containers->editableProjectionGroups),
      linkedProjectionEdits (containers->linkedProjectionEdits),
      duplicateSourceIds (containers->duplicateSourceIds),
      velocityDragOriginals (containers->velocityDragOriginals),
      stretchOriginals (containers->stretchOriginals),
      loopMoveNotes (containers->loopMoveNotes),
      previewNotes (containers->previewNotes),
      virtualRootHitAreas (containers->virtualRootHitAreas),
      relationshipLabels (containers->relationshipLabels),
      rootPathPreviewZones (containers->rootPathPreviewZones),
      rootPathPreviewZoneByNoteId (containers->rootPathPreviewZoneByNoteId),
      midiDragGhostNotes (containers->midiDragGhostNotes),
      selectedNoteAddresses (containers->selectedNoteAddresses),
      vibratoSegments (containers->vibratoSegments),
      fineTuneRuns (containers->fineTuneRuns),
      clipboardNotes (containers->clipboardNotes),
      clipboardLinks (containers->clipboardLinks),
      clipboardCCAutomation (containers->clipboardCCAutomation)
{
    for (int i = 0; i < 4; ++i)
    {
        roleColours[i] = ColorPalette::trackSetPrimary[i];
        roleColoursLight[i] = ColorPalette::trackSetLight[i];
    }
    // An opaque component promises to fill its whole area when painting, as JUCE then doesn't draw
    // what lies behind it.
    setOpaque (true);
    setWantsKeyboardFocus (true);
    createCustomCursors();
}

PianoRollComponent::~PianoRollComponent()
{
    // Destroyed mid-gesture: the deselect key's path, telling no one. A
    // standing projection is committed either way, or its scratch notes would
    // stay in the project and the instances they stand for hidden.
    onSelectionChanged = nullptr;
    // Cleared before the cancel and commit below, which could otherwise call back into an owner
    // that is itself being taken down.
    onVelocityChanged = nullptr;
    destroyContextPopups();
    // An open overlay puts an unapplied preview back while the roll still stands.
    perChordTransform.reset();
    transformDialog.reset();
    // The cancel is tried first. Only when it reports false and a projection still stands is the
    // commit made here, so a projection isn't committed a second time.
    if (! cancelActiveDragModifier() && editableClipProjectionStands())
        commitEditableClipProjectionIfNeeded();
    // timerCallback reads the drag modifier and the clock, so no tick may come once those members
    // are destroyed.
    stopTimer();
}

// The provider is asked anew at each call and may answer differently later, so a pointer from here
// shouldn't be kept. When there is no provider, or it returns null, the roll's own processor is
// used, and the result is never null.
ProcessorFacets* PianoRollComponent::getEditProcessor() const
{
    if (editProcessorProvider)
        if (auto* p = editProcessorProvider())
            return p;
    return &processor;
}

bool PianoRollComponent::isEditingRemoteProcessor() const
{
    // A provider alone doesn't mean remote editing: it may return null or the roll's own
    // processor, and both compare as local.
    return editProcessorProvider && getEditProcessor() != &processor;
}

void PianoRollComponent::setDisplayedPlayhead (double beat, bool shown, bool isLocal, float pixelX)
{
    // Only stored: no repaint is asked for, so the caller has to see to the redraw.
    playheadBeat = beat;
    showPlayhead = shown;
    playheadIsLocal = isLocal;
    playheadPixelX = pixelX;
}

void PianoRollComponent::logLine (const juce::String& line) const
{
    // A set debugLog replaces the shared log; a line goes to one of them, not both.
    if (debugLog)
        debugLog (line);
    else
        appendDebugLog (line);
}

// --- tools and cursors ---

juce::String PianoRollComponent::getToolName (int tool)
{
    const auto* info = toolInfo (tool);
    return info != nullptr ? juce::String (info->name) : juce::String ("Unknown");
}

juce::String PianoRollComponent::getToolActionId (int tool)
{
    const auto* info = toolInfo (tool);
    return info != nullptr ? juce::String (info->actionId) : juce::String();
}

void PianoRollComponent::setCurrentTool (Tool tool)
{
    // Only leaving Vibrato needs care, as a note may have a vibrato edit in progress. Choosing
    // Vibrato again keeps that edit open and just restores the cursor.
    if (currentTool == Vibrato)
    {
        if (tool == Vibrato)
        {
            setMouseCursor (vibratoCursor);
            repaint();
            return;
        }
        // Committed before currentTool changes, so that the commit still runs under the Vibrato
        // tool. An id of -1 means no note is being edited.
        if (vibratoNoteId != -1)
            commitVibrato();
    }
    currentTool = tool;
    updateCursorForTool();
    repaint();
}

void PianoRollComponent::updateCursorForTool()
{
    // With no default case, a compiler that checks enum switches can point out a new tool that has
    // no cursor here.
    switch (currentTool)
    {
        case Pointer: setMouseCursor (juce::MouseCursor::NormalCursor); break;
        case TimeSelect: setMouseCursor (juce::MouseCursor::IBeamCursor); break;
        case Pen: setMouseCursor (penCursor); break;
        case Eraser:
        case ErasePitch: setMouseCursor (eraserCursor); break;
        case Knife: setMouseCursor (knifeCursor); break;
        case PitchBend: setMouseCursor (pitchBendCursor); break;
        case DrawPitch:
        case DrawBend: setMouseCursor (juce::MouseCursor::CrosshairCursor); break;
        case FreezePitch: setMouseCursor (juce::MouseCursor::PointingHandCursor); break;
        case Vibrato: setMouseCursor (vibratoCursor); break;
        // The vocal-expression tools keep whatever cursor there is.
        case VpeFormant:
        case VpeAmplitude:
        case VpeTime:
        case VpeSplit:
        case VpeHeal:
        case VpeTransition: break;
    }
}

// Draws one cursor on a clear 24 by 24 image and sets hotSpot, the pixel that counts as the mouse
// position, measured from the top left. Each case must set it, since the caller passes it on
// unchecked.
juce::Image PianoRollComponent::drawCustomCursor (CustomCursor which, juce::Point<int>& hotSpot)
{
    juce::Image image (juce::Image::ARGB, 24, 24, true);
    juce::Graphics g (image);
    const auto white = juce::Colours::white, black = juce::Colours::black;

    // addTriangle closes the shape, so the same path serves both the fill and a full outline.
    auto triangle = [] (float x1, float y1, float x2, float y2, float x3, float y3) {
        juce::Path p;
        p.addTriangle (x1, y1, x2, y2, x3, y3);
        return p;
    };

    switch (which)
    {
        case CustomCursor::pen:
            g.setColour (white);
            // The lines are drawn wide in white and then again thin in black; the white rim keeps
            // the cursor visible on dark notes and the black core on light ones. The bend and the
            // wave below use the same pair.
            g.drawLine (4, 20, 18, 6, 2);
            g.drawLine (6, 20, 20, 6, 2);
            g.fillEllipse (2, 18, 5, 5);
            g.setColour (black);
            g.drawLine (4, 20, 18, 6, 1);
            g.drawLine (6, 20, 20, 6, 1);
            hotSpot = { 3, 21 };
            break;
        case CustomCursor::eraser:
            g.setColour (ColorPalette::textNearWhite);
            g.fillRoundedRectangle (3, 10, 18, 11, 2);
            g.setColour (white);
            g.fillRoundedRectangle (3, 10, 18, 4, 2);
            g.setColour (ColorPalette::textSecondary);
            g.fillRect (5, 18, 14, 3);
            g.setColour (ColorPalette::textDarkBg);
            g.drawRoundedRectangle (3, 10, 18, 11, 2, 1);
            // The middle of the lower edge, as the body spans x 3 to 21 and ends at y 21.
            hotSpot = { 12, 21 };
            break;
        case CustomCursor::knife:
        {
            juce::Path blade;
            blade.startNewSubPath (3, 21);
            blade.lineTo (21, 3);
            blade.lineTo (19, 5);
            blade.lineTo (5, 19);
            blade.closeSubPath();
            g.setColour (white);
            g.fillPath (blade);
            g.setColour (black);
            g.strokePath (blade, juce::PathStrokeType (1.0f));
            g.setColour (ColorPalette::noteSaddleBrown);
            g.drawLine (3, 21, 7, 17, 3);
            hotSpot = { 3, 21 };
            break;
        }
        case CustomCursor::pitchBend:
        {
            juce::Path bend;
            bend.startNewSubPath (2, 16);
            bend.cubicTo (8, 4, 10, 4, 12, 12);
            bend.cubicTo (14, 20, 16, 20, 22, 8);
            g.setColour (white);
            g.strokePath (bend, juce::PathStrokeType (2.0f));
            g.fillEllipse (10, 3, 4, 4);
            g.fillEllipse (16, 18, 4, 4);
            g.setColour (black);
            g.strokePath (bend, juce::PathStrokeType (1.0f));
            hotSpot = { 12, 12 };
            break;
        }
        case CustomCursor::vibrato:
        {
            juce::Path wave;
            wave.startNewSubPath (2, 12);
            wave.cubicTo (5, 10, 7, 14, 9, 12);
            wave.cubicTo (11, 8, 13, 16, 15, 12);
            wave.cubicTo (17, 5, 19, 19, 22, 12);
            g.setColour (white);
            g.strokePath (wave, juce::PathStrokeType (2.0f));
            g.setColour (black);
            g.strokePath (wave, juce::PathStrokeType (1.0f));
            g.setColour (white);
            g.setFont (ui::font (8.0f));
            g.drawText ("V", juce::Rectangle<int> (0, 0, 10, 10), juce::Justification::centred, true);
            hotSpot = { 12, 12 };
            break;
        }
        case CustomCursor::fadeIn:
        {
            const auto t = triangle (3, 4, 3, 20, 19, 4);
            g.setColour (white.withAlpha (0.9f));
            g.fillPath (t);
            g.setColour (black);
            g.strokePath (t, juce::PathStrokeType (1.2f));
            g.setColour (white);
            g.drawArrow ({ 6, 15, 15, 7 }, 1.5f, 5, 5);
            // The right-angled corner of the triangle, at its top left, marks the place.
            hotSpot = { 3, 4 };
            break;
        }
        case CustomCursor::fadeOut:
        {
            // The fade-in triangle mirrored about x 12, so its corner and its hot spot move from x
            // 3 to x 21.
            const auto t = triangle (5, 4, 21, 4, 21, 20);
            g.setColour (white.withAlpha (0.9f));
            g.fillPath (t);
            g.setColour (black);
            g.strokePath (t, juce::PathStrokeType (1.2f));
            g.setColour (white);
            g.drawArrow ({ 18, 15, 9, 7 }, 1.5f, 5, 5);
            hotSpot = { 21, 4 };
            break;
        }
        case CustomCursor::loopSeam:
            // The two triangles point at each other and overlap between x 10 and 14. The line at x
            // 12 is drawn last, on top of them, and carries the hot spot.
            for (const auto& t : { triangle (3, 4, 14, 12, 3, 20), triangle (21, 4, 10, 12, 21, 20) })
            {
                g.setColour (white.withAlpha (0.85f));
                g.fillPath (t);
                g.setColour (black);
                g.strokePath (t, juce::PathStrokeType (1.0f));
            }
            g.setColour (juce::Colour (0xff00bfff));
            g.drawLine (12, 2, 12, 22, 1.5f);
            hotSpot = { 12, 12 };
            break;
        case CustomCursor::plusBadge:
            g.setColour (white);
            g.fillEllipse (5, 6, 12, 12);
            g.setColour (black);
            g.drawEllipse (5, 6, 12, 12, 1);
            g.setColour (juce::Colour (0xff4caf50));
            g.fillEllipse (14, 14, 9, 9);
            g.setColour (white);
            g.drawLine (18.5f, 15.5f, 18.5f, 21.5f, 1.5f);
            g.drawLine (15.5f, 18.5f, 21.5f, 18.5f, 1.5f);
            // The centre of the large circle, not of the badge: 5 + 6 and 6 + 6.
            hotSpot = { 11, 12 };
            break;
    }
    return image;
}

void PianoRollComponent::createCustomCursors()
{
    auto make = [] (CustomCursor which) {
        juce::Point<int> hot;
        // The image is drawn in a statement of its own because it fills in hot. Inside the call
        // below, the order of the arguments isn't fixed and hot could be read too early.
        auto image = drawCustomCursor (which, hot);
        return juce::MouseCursor (image, hot.x, hot.y);
    };
    penCursor = make (CustomCursor::pen);
    eraserCursor = make (CustomCursor::eraser);
    knifeCursor = make (CustomCursor::knife);
    pitchBendCursor = make (CustomCursor::pitchBend);
    vibratoCursor = make (CustomCursor::vibrato);
    fadeInCursor = make (CustomCursor::fadeIn);
    fadeOutCursor = make (CustomCursor::fadeOut);
    loopSeamCursor = make (CustomCursor::loopSeam);
    plusBadgeCursor = make (CustomCursor::plusBadge);
}

// --- velocity for new notes ---

void PianoRollComponent::rememberVelocityForNewNotes (int velocity, int noteId)
{
    // Velocity 0 is left out because a MIDI note-on with velocity 0 means note off.
    newNoteVelocity = juce::jlimit (1, 127, velocity);
    // A negative id sets the velocity but leaves the remembered source note as it was.
    if (noteId >= 0)
        newNoteVelocitySourceId = noteId;
}

void PianoRollComponent::rememberVelocityForNewNotesFromNoteId (int noteId)
{
    // The velocity is read while the lookup's pointer is fresh; none is kept.
    if (const auto* note = RollNotes (*getEditProcessor()).findNoteById (noteId))
        rememberVelocityForNewNotes (note->velocity, noteId);
}

void PianoRollComponent::rememberVelocityForNewNotesFromSelection()
{
    // Also guards the read of the last element further down, which an empty set doesn't have.
    if (selectedNoteIds.empty())
        return;
    RollNotes notes (*getEditProcessor());
    // The note that last gave the velocity keeps that role while it is selected and can be found.
    // With 4, 9 and 17 selected, source 9 gives the velocity of 9; source 30 isn't selected, so
    // the highest id, 17, gives it.
    if (newNoteVelocitySourceId >= 0 && selectedNoteIds.count (newNoteVelocitySourceId) != 0)
        if (const auto* source = notes.findNoteById (newNoteVelocitySourceId))
        {
            rememberVelocityForNewNotes (source->velocity, newNoteVelocitySourceId);
            return;
        }
    // The set is sorted, so its last element is the highest id.
    const int highest = *selectedNoteIds.rbegin();
    if (const auto* note = notes.findNoteById (highest))
        rememberVelocityForNewNotes (note->velocity, highest);
}

void PianoRollComponent::applyNewNoteCreationVelocity (Sonvale::Note& note)
{
    newNoteVelocity = juce::jlimit (1, 127, newNoteVelocity);
    note.velocity = newNoteVelocity;
    // Only a note that already has its id becomes the source, so the id should be assigned before
    // this call if later selections are to prefer the note.
    if (note.id >= 0)
        newNoteVelocitySourceId = note.id;
}

// --- previews ---

void PianoRollComponent::setPreviewNotes (std::vector<PreviewNote> notes)
{
    previewNotes = std::move (notes);
    // Marks belong to the preview they came with; kept, they would mark notes for a preview that
    // is no longer shown.
    previewMarkedNoteIds.clear();
    repaint();
}

void PianoRollComponent::setPreviewNotes (std::vector<PreviewNote> notes, std::set<int> markedIds)
{
    previewNotes = std::move (notes);
    previewMarkedNoteIds = std::move (markedIds);
    repaint();
}

void PianoRollComponent::clearPreviewNotes()
{
    // Makes the call cheap to repeat: with nothing shown there is no repaint.
    if (previewNotes.empty() && previewMarkedNoteIds.empty())
        return;
    previewNotes.clear();
    previewMarkedNoteIds.clear();
    repaint();
}

// --- edge auto-pan ---

juce::Viewport* PianoRollComponent::findEnclosingViewport() const
{
    // Null when the roll doesn't sit inside a viewport, which every user here tests for.
    return findParentComponentOfClass<juce::Viewport>();
}

namespace
{
bool dragPansAtTheEdges (const std::unique_ptr<PianoRollComponent::DragModifier>& modifier)
{
    return modifier != nullptr && modifier->pansAtTheEdges();
}
} // namespace

void PianoRollComponent::updateDragAutoPanFromEvent (const juce::MouseEvent& event)
{
    // The event may have been sent to another component, so its position is first converted to the
    // roll's coordinates.
    updateDragAutoPanAt (event.getEventRelativeTo (this).getPosition());
}

void PianoRollComponent::updateDragAutoPanAt (juce::Point<int> positionInRoll)
{
    auto* viewport = findEnclosingViewport();
    if (! dragPansAtTheEdges (activeDragModifier) || viewport == nullptr)
    {
        stopDragAutoPan();
        return;
    }
    // Kept relative to the viewport because the roll slides under a mouse that stands still. With
    // the view scrolled to 1000, 200, the roll's point 1500, 300 is stored as 500, 100, and that
    // stays true while panning.
    autoPanMousePos = viewport->getLocalPoint (this, positionInRoll);
    autoPanActive = true;
    // Set only when panning starts. Resetting it at each mouse move would cut short the time the
    // next tick measures and slow the pan.
    if (autoPanLastTickMs <= 0.0)
        autoPanLastTickMs = clock->highResolutionMs();
    // Starting a running timer again would restart its interval, and steady mouse moves could then
    // hold off the ticks.
    if (! isTimerRunning())
        startTimerHz (60);
}

double PianoRollComponent::calculateDragAutoPanVelocity (double position, double length)
{
    if (length < 1.0)
        return 0.0;
    // The edge zone is a tenth of the view but at least 24 pixels. The speed grows with the square
    // of the depth: in a view of 800 the zone is 80, so position 40 is halfway in and gives -900 *
    // 0.25, or -225 pixels a second. Beyond the edge the speed stays at 900.
    const double zone = juce::jmax (24.0, 0.1 * length);
    if (position < zone)
    {
        const double t = juce::jlimit (0.0, 1.0, (zone - position) / zone);
        return -900.0 * t * t;
    }
    if (position > length - zone)
    {
        const double t = juce::jlimit (0.0, 1.0, (position - (length - zone)) / zone);
        return 900.0 * t * t;
    }
    return 0.0;
}

void PianoRollComponent::stopDragAutoPan()
{
    autoPanActive = false;
    // The zero tells updateDragAutoPanAt to take a fresh start time; an old one would count the
    // pause between two drags as elapsed time.
    autoPanLastTickMs = 0.0;
    autoPanRemainderX = autoPanRemainderY = 0.0;
    stopTimer();
}

void PianoRollComponent::timerCallback()
{
    auto* viewport = findEnclosingViewport();
    // Tested again at each tick, since the drag can end or the roll can leave its viewport between
    // two of them.
    if (! autoPanActive || ! dragPansAtTheEdges (activeDragModifier) || viewport == nullptr)
    {
        stopDragAutoPan();
        return;
    }
    // The visible area is the viewport's view, without its scroll bars.
    const double vx = calculateDragAutoPanVelocity (autoPanMousePos.x, viewport->getViewWidth());
    const double vy = calculateDragAutoPanVelocity (autoPanMousePos.y, viewport->getViewHeight());
    // The mouse is outside the edge zones. The timer rests until the next drag event calls
    // updateDragAutoPanAt.
    if (std::abs (vx) < 0.01 && std::abs (vy) < 0.01)
    {
        stopDragAutoPan();
        return;
    }
    const double now = clock->highResolutionMs();
    // The elapsed time is bounded on both sides. After a stall of a second the view moves by at
    // most 0.05 * 900, or 45 pixels, instead of jumping by 900.
    const double dt = autoPanLastTickMs > 0.0 ? juce::jlimit (1.0 / 120.0, 0.05, (now - autoPanLastTickMs) / 1000.0)
                                              : 1.0 / 60.0;
    autoPanLastTickMs = now;
    autoPanRemainderX += dt * vx;
    autoPanRemainderY += dt * vy;
    // The view moves by whole pixels and the fraction is carried over. At 225 pixels a second and
    // 60 ticks, the first tick makes 3.75: it moves 3 and keeps 0.75, so the next has 4.5 and
    // moves 4. The cast cuts toward zero, which suits both directions.
    const int stepX = (int) autoPanRemainderX, stepY = (int) autoPanRemainderY;
    autoPanRemainderX -= stepX;
    autoPanRemainderY -= stepY;
    if (stepX == 0 && stepY == 0)
        return;
    const auto before = viewport->getViewPosition();
    viewport->setViewPosition (before + juce::Point<int> (stepX, stepY));
    const auto after = viewport->getViewPosition();
    // The viewport limits the position to its content, so an unchanged one means the end was
    // reached and further ticks would do nothing.
    if (after == before)
    {
        stopDragAutoPan();
        return;
    }
    // The mouse hasn't moved, but the content under it has. The drag is replayed at the point now
    // beneath the mouse, or the notes would stay behind while the view scrolls.
    handleNoteMoveDragAt (after + autoPanMousePos);
}

// --- hit test and mouse exit ---

bool PianoRollComponent::hitTest (int x, int y)
{
    // The roll is larger than its view; points scrolled out of sight must not take clicks meant
    // for whatever is shown there.
    if (auto* viewport = findEnclosingViewport())
        if (! viewport->getLocalBounds().contains (viewport->getLocalPoint (this, juce::Point<int> (x, y))))
            return false;
    return juce::Component::hitTest (x, y);
}

void PianoRollComponent::mouseExit (const juce::MouseEvent&)
{
    // Only the first exit after the mouse was inside repaints.
    if (! mouseInside)
        return;
    mouseInside = false;
    repaint();
}

// --- drops: their handlers come with the media drops ---

bool PianoRollComponent::isInterestedInFileDrag (const juce::StringArray&) { return false; }
void PianoRollComponent::filesDropped (const juce::StringArray&, int, int) {}
bool PianoRollComponent::isInterestedInDragSource (const SourceDetails&) { return false; }
void PianoRollComponent::itemDropped (const SourceDetails&) {}
