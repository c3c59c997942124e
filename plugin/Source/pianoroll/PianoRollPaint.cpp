/*
 * Draws the piano roll from back to front in a single paint pass. The pass first settles selection
 * changes, then takes one set of notes and links and hands it to the drawing helpers, so the
 * layers agree with each other. Relationship lines are kept in two images, rebuilt when a stored
 * key no longer matches, which lets a scroll or a playhead repaint copy pixels instead of
 * redrawing lines. Tool feedback, the remote banner and the drop previews go on top of the musical
 * content. Clock readings taken between the stages feed a rate-limited log line for slow paints.
 */
#include "pianoroll/PianoRollComponent.h"

#include "analysis/AudioImportDialog.h"
#include "arranger/BeatRulerComponent.h"
#include "harmony/RootPathTuner.h"
#include "preferences/UserPreferences.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "processor/UserSettings.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <cmath>

namespace
{
const Sonvale::HarmonicLink* findLink (const std::vector<Sonvale::HarmonicLink>& links, int id)
{
    // An id of -1 means no link, so it returns null without a search; an id that is not in the
    // list gives null too.
    if (id == -1)
        return nullptr;
    for (const auto& link : links)
        if (link.id == id)
            return &link;
    return nullptr;
}

// The link-line source only: one note, once per paint.
const Sonvale::Note* findNote (const std::vector<Sonvale::Note>& notes, int id)
{
    for (const auto& note : notes)
        if (note.id == id)
            return &note;
    return nullptr;
}

// A vertical band from beat a to beat b over the full height, with its two edges.
void drawBeatBand (juce::Graphics& g, const PianoRollComponent& roll, double a, double b, juce::Colour fill,
                   juce::Colour edge)
{
    // Both edges are rounded to whole pixels before the width is taken, so the fill and the two
    // lines share the same columns.
    const int x1 = roll.beatToX ((float) a), x2 = roll.beatToX ((float) b);
    const int h = roll.getHeight();
    g.setColour (fill);
    g.fillRect (x1, 0, x2 - x1, h);
    g.setColour (edge);
    g.drawVerticalLine (x1, 0.0f, (float) h);
    g.drawVerticalLine (x2, 0.0f, (float) h);
}

std::int64_t elapsed (std::int64_t from, std::int64_t to) { return to - from; }
} // namespace

// Chooses the region the relationship layers cover, in roll coordinates. The result is remembered
// and returned unchanged while the visible area stays inside it, so small scrolls keep the cached
// images valid. Without an enclosing viewport the paint clip stands in for the visible area, or
// the whole roll if that clip is empty.
juce::Rectangle<int> PianoRollComponent::getViewportCacheBounds (juce::Rectangle<int> clip)
{
    juce::Rectangle<int> visible;
    if (auto* viewport = findEnclosingViewport())
        visible = viewport->getViewArea().getIntersection (getLocalBounds());
    else
        visible = (clip.getWidth() > 0 && clip.getHeight() > 0) ? clip : getLocalBounds();

    if (viewportCacheBounds.contains (visible))
        return viewportCacheBounds;
    // The margin is a third of the view, with a minimum. A 900 by 300 view gets 300 pixels left
    // and right and 128 above and below, so the region is 1500 by 556 before it is cut to the
    // roll's bounds.
    const int mx = juce::jmax (192, visible.getWidth() / 3), my = juce::jmax (128, visible.getHeight() / 3);
    const juce::Rectangle<int> grown (visible.getX() - mx, visible.getY() - my,
                                      juce::jmax (0, visible.getWidth() + 2 * mx),
                                      juce::jmax (0, visible.getHeight() + 2 * my));
    viewportCacheBounds = grown.getIntersection (getLocalBounds());
    return viewportCacheBounds;
}

// Copies the part of a cached layer that falls inside the current clip, at its original size. An
// invalid image is skipped, which is how paint represents a set of links with nothing to draw.
void PianoRollComponent::drawCachedLayer (juce::Graphics& g, const juce::Image& layer, juce::Rectangle<int> at)
{
    if (! layer.isValid() || at.getWidth() <= 0 || at.getHeight() <= 0)
        return;
    const auto dest = at.getIntersection (g.getClipBounds());
    if (dest.isEmpty())
        return;
    // The source offset is the distance from the layer's corner to the visible part: a layer at x
    // 700 with a clip starting at x 1000 is read from its own column 300.
    g.drawImage (layer, dest.getX(), dest.getY(), dest.getWidth(), dest.getHeight(), dest.getX() - at.getX(),
                 dest.getY() - at.getY(), dest.getWidth(), dest.getHeight(), false);
}

// Maps a height in the roll to a velocity: the top gives 127 and the bottom 1. In a roll 400
// pixels high, y 100 gives 0.75 * 127 = 95.25, cut to 95. Points outside the roll are limited to 1
// and 127, and a roll without height returns 1 before the division.
int PianoRollComponent::velocityForLineY (float y, int rollHeight)
{
    if (rollHeight <= 0)
        return 1;
    return juce::jlimit (1, 127, (int) ((1.0f - y / (float) rollHeight) * 127.0f));
}

// Gathers the counts for the slow-paint log line. It walks the notes again and tests them against
// the clip, so paint calls it after the total time is taken and only when a line will be written.
// The label count comes from the stored relationship labels, not from the arguments.
PianoRollComponent::RenderSnapshotDiagnostics
PianoRollComponent::buildRenderSnapshotDiagnostics (const std::vector<Sonvale::Note>& notes,
                                                    const std::vector<Sonvale::HarmonicLink>& links,
                                                    juce::Rectangle<int> clip) const
{
    RenderSnapshotDiagnostics d;
    d.totalNotes = (int) notes.size();
    d.labels = (int) relationshipLabels.size();
    d.links = (int) links.size();
    d.trackId = getEffectiveSelectedTrackId();
    d.multiTrack = multiTrackMode;
    d.clip = clip;
    PaintGeometryCache geometry (*this, notes, links);
    for (const auto& note : notes)
    {
        if (! isNoteVisibleInFilter (note.trackId) || ! (multiTrackMode || isTrackSelectedForSingleMode (note.trackId)))
            continue;
        // A note shorter than one pixel still gets a width of 1, because an empty rectangle would
        // never intersect the clip.
        juce::Rectangle<int> r (beatToX (note.startBeat), (int) geometry.getVisualY (note.id, note.midiNote),
                                juce::jmax (1, (int) (note.lengthBeats * pixelsPerBeat)), (int) noteHeight);
        // A bend can carry the drawn curve far from the note's own row, so the tested area grows
        // by 96 rows each way. With rows 10 pixels high, a 10 pixel note is tested as 1930 pixels.
        if (! note.pitchBendPoints.empty())
        {
            const int p = (int) (96.0f * noteHeight);
            r = r.withY (r.getY() - p).withHeight (r.getHeight() + 2 * p);
        }
        if (r.intersects (clip))
            ++d.visibleNotes;
    }
    return d;
}

// Previews where a dragged audio file would land. A target id of 0 or more selects the outline of
// that note, and a negative one selects the new-note preview. If the target note can't be found
// nothing is drawn, since that branch returns either way.
void PianoRollComponent::drawAudioDragOverlay (juce::Graphics& g)
{
    if (! isAudioDragOver)
        return;
    if (audioDragTargetNoteId >= 0)
    {
        // Onto a note: that note is outlined.
        if (const auto* note = RollNotes (*getEditProcessor()).findNoteById (audioDragTargetNoteId))
        {
            const juce::Rectangle<float> r (note->startBeat * pixelsPerBeat, getVisualNoteY (note->id, note->midiNote),
                                            note->lengthBeats * pixelsPerBeat, noteHeight);
            g.setColour (juce::Colour (0x4400aaff));
            g.fillRoundedRectangle (r, 3.0f);
            g.setColour (juce::Colour (0xcc00aaff));
            g.drawRoundedRectangle (r, 3.0f, 2.0f);
        }
        return;
    }
    // Onto empty space: the four-beat sample note it would make.
    const float beat = juce::jmax (0.0f, snapBeatToGrid (xToBeat (audioDragPosition.x)));
    // The pitch is limited to 0..127 so that a cursor beyond the first or last row still shows the
    // note on a real row.
    const float y = (float) midiNoteToY (juce::jlimit (0, 127, yToMidiNote (audioDragPosition.y)));
    const juce::Rectangle<float> r (beat * pixelsPerBeat, y, 4.0f * pixelsPerBeat, noteHeight);
    g.setColour (juce::Colour (0x3300aaff));
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (juce::Colour (0x9900aaff));
    g.drawRoundedRectangle (r, 3.0f, 1.5f);
    g.setColour (juce::Colour (0xcc00aaff));
    g.setFont (ui::font (12.0f));
    g.drawText (juce::CharPointer_UTF8 ("\xe2\x99\xaa"),
                juce::Rectangle<float> (r.getX() + 4.0f, y + 2.0f, 4.0f * pixelsPerBeat - 8.0f, noteHeight - 4.0f),
                juce::Justification::centredLeft);
}

// Shows dragged MIDI notes as a group that follows the cursor. Their start beats are relative to
// the snapped drop beat, which is kept at 0 or later, so the spacing between them is preserved.
void PianoRollComponent::drawMidiDragGhostNotes (juce::Graphics& g)
{
    if (! isMidiDragOver || midiDragGhostNotes.empty())
        return;
    const auto clip = g.getClipBounds().toFloat();
    const float base = juce::jmax (0.0f, snapBeatToGrid (xToBeat (midiDragPosition.x)));
    // The whole group is transposed by one amount, taken from the anchor pitch. With the cursor on
    // 64 and an anchor of 60 the offset is +4, so a ghost at 67 is drawn at 71.
    const int offset = yToMidiNote (midiDragPosition.y) - midiDragAnchorPitch;
    for (const auto& ghost : midiDragGhostNotes)
    {
        const float x = (base + ghost.startBeat) * pixelsPerBeat, w = ghost.lengthBeats * pixelsPerBeat;
        // Pitches pushed past either end are drawn on the outermost row, so several ghosts may
        // share it near the limits.
        const float y = (float) midiNoteToY (juce::jlimit (0, 127, ghost.pitch + offset));
        if (x + w < clip.getX() || x > clip.getRight() || y + noteHeight < clip.getY() || y > clip.getBottom())
            continue;
        const juce::Rectangle<float> r (x, y, w, noteHeight);
        g.setColour (juce::Colour (0x4400cc66));
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (juce::Colour (0xaa00cc66));
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
    }
    // The caption counts the whole dragged group, including ghosts the clip test skipped.
    g.setColour (juce::Colour (0xcc00cc66));
    g.setFont (ui::font (11.0f));
    g.drawText (juce::String ((int) midiDragGhostNotes.size()) + " notes",
                juce::Rectangle<int> (midiDragPosition.x + 12, midiDragPosition.y - 20, 80, 16),
                juce::Justification::centredLeft);
}

// Draws the notes the open import dialog currently proposes; with no dialog there is nothing to
// show. These notes are read from the dialog and are not part of the edit processor's snapshot.
void PianoRollComponent::drawTranscriptionPreview (juce::Graphics& g)
{
    if (audioImportDialog == nullptr)
        return;
    const auto clip = g.getClipBounds().toFloat();
    for (const auto& note : audioImportDialog->getPreviewNotes())
    {
        const float x = note.startBeat * pixelsPerBeat, w = note.lengthBeats * pixelsPerBeat;
        const float y = (float) midiNoteToY (note.midiNote);
        if (x + w < clip.getX() || x > clip.getRight() || y + noteHeight < clip.getY() || y > clip.getBottom())
            continue;
        // Louder notes are drawn more saturated and brighter.
        const float v = (float) note.velocity / 127.0f;
        // Velocity moves both values over a narrow range so that quiet notes stay readable.
        // Velocity 0 gives saturation 0.68 and brightness 0.78, velocity 64 about 0.84 and 0.89,
        // and velocity 127 gives 1 for both.
        const float saturation = juce::jlimit (0.0f, 1.0f, 0.32f * v + 0.68f);
        const float brightness = juce::jlimit (0.0f, 1.0f, 0.22f * v + 0.78f);
        const auto base = ColorPalette::accentOrange;
        // The saturation replaces that of the base colour, while the brightness scales the base's
        // own, so no note becomes brighter than the base.
        const auto colour = base.withSaturation (saturation).withBrightness (base.getBrightness() * brightness);
        const juce::Rectangle<float> r (x + 1.0f, y + 1.0f, w - 2.0f, noteHeight - 2.0f);
        g.setColour (colour.withAlpha (0.6f));
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (colour.withAlpha (0.9f));
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
    }
}

void PianoRollComponent::paint (juce::Graphics& g)
{
    // The readings divide the log figures: t0 to t1 is fetching notes, t1 to t2 the grid and
    // bands, t2 to t3 the relationship data, and t3 to t4 the main drawing. Moving a stage across
    // one of these points changes what the log reports.
    const auto t0 = clock->steadyMicros();

    // Selection changes are found by comparison, so code that writes selectedNoteIds directly
    // needs only a repaint for the listener to be told. The new set is stored before the callback,
    // so a paint that follows from it does not see the same change again.
    if (selectedNoteIds != lastSeenSelection)
    {
        rememberVelocityForNewNotesFromSelection();
        lastSeenSelection = selectedNoteIds;
        relationshipDataDirty = relationshipLayersDirty = true;
        if (onSelectionChanged)
            onSelectionChanged();
    }

    // One snapshot of the edit processor for the whole pass.
    auto& P = *getEditProcessor();
    // This local must live to the end of the pass, because notes below may refer straight into the
    // list it points to.
    const auto sharedNotes = RollNotes (P).getTimelineNotesShared();
    // The instances that linked scratch notes stand in for are not drawn.
    std::vector<Sonvale::Note> shownNotes;
    // The list is copied only when there are source notes to remove; otherwise the shared one is
    // used as it is.
    if (! linkedProjectionEdits.empty())
    {
        shownNotes = *sharedNotes;
        removeLinkedProjectionSourceNotes (shownNotes);
    }
    // Later helpers take this list, so removed source notes are also missing from links, overlays
    // and the log counts.
    const auto& notes = linkedProjectionEdits.empty() ? *sharedNotes : shownNotes;
    const auto links = RollNotes (P).getLinks();
    const int track = getEffectiveSelectedTrackId();
    const auto t1 = clock->steadyMicros();

    emitLayer (PaintLayer::grid);
    drawGrid (g);

    // The loop section is the own transport's, whichever processor is edited.
    const auto transport = RollTimeline (processor);
    if (transport.hasLoopSection())
    {
        emitLayer (PaintLayer::loopSection);
        drawBeatBand (g, *this, transport.getLoopSectionStart(), transport.getLoopSectionEnd(),
                      ColorPalette::loopOrange.withAlpha (0.04f), ColorPalette::loopOrange.withAlpha (0.25f));
    }
    if (beatRuler != nullptr && beatRuler->hasTimeSelection())
    {
        emitLayer (PaintLayer::timeSelection);
        drawBeatBand (g, *this, beatRuler->getTimeSelectionStart(), beatRuler->getTimeSelectionEnd(),
                      ColorPalette::timeSelectFill, ColorPalette::timeSelectBorder);
    }
    emitLayer (PaintLayer::rootPathZones);
    drawRootPathPreviewZones (g);
    const bool altDown = juce::ModifierKeys::currentModifiers.isAltDown();
    // Holding Alt switches advanced mode to the simple drawing for as long as the key is down.
    // With advanced mode off the drawing is simple regardless of Alt.
    const bool simpleLinks = ! processor.getUserSettings().getUserPreferences().getAdvancedLinkMode() || altDown;
    const auto t2 = clock->steadyMicros();

    // A selected link whose ends are not selected is highlighted by itself, so its change redraws the layers.
    if (showLinks && selectedLinkId != lastSeenSelectedLinkId)
    {
        // Both the old and the new link are checked, because one loses its highlight and the other
        // gains it. One hit is enough to mark the layers, hence the break. The ids are recorded
        // only while links are shown, so a change made while they are hidden is picked up when
        // they return.
        for (int id : { lastSeenSelectedLinkId, selectedLinkId })
            if (const auto* link = findLink (links, id))
                if (selectedNoteIds.count (link->slaveNoteId) == 0 && selectedNoteIds.count (link->masterNoteId) == 0)
                {
                    relationshipDataDirty = relationshipLayersDirty = true;
                    break;
                }
        lastSeenSelectedLinkId = selectedLinkId;
    }

    // The region is fixed before the labels are prepared, since the labels, the cached images and
    // the cache key must all describe the same area.
    const auto cacheBounds = getViewportCacheBounds (g.getClipBounds());
    const auto generation = RollNotes (P).getNoteLinkGeneration();
    const auto labels = showLinks ? prepareRelationshipData (simpleLinks, notes, links, cacheBounds)
                                  : std::vector<LabelInfo>();
    const auto t3 = clock->steadyMicros();

    // Labels stay hidden until they are asked for: by Shift or Alt, by a selected link, or by a
    // link line being dragged. Moving a note that is the slave end of a link also brings them up,
    // which is why the links are searched below.
    bool showLabels = juce::ModifierKeys::currentModifiers.isShiftDown() || altDown || selectedLinkId != -1
                   || isDraggingLinkLine;
    if (! showLabels && noteMoveActive && noteMoveAnchorNoteId != -1)
        for (const auto& link : links)
            if (link.slaveNoteId == noteMoveAnchorNoteId)
            {
                showLabels = true;
                break;
            }

    emitLayer (PaintLayer::noteLoopRegions);
    drawNoteLoopRegions (g, P, notes);
    emitLayer (PaintLayer::clipLoopTarget);
    drawClipLoopTargetHighlight (g);
    if (showGhostNotes && ! multiTrackMode)
    {
        emitLayer (PaintLayer::ghostNotes);
        drawGhostNotes (g, notes, links, track);
    }
    if (showReferenceWaveform)
    {
        emitLayer (PaintLayer::referenceWaveform);
        drawReferenceWaveform (g);
    }
    if (showWaveformOverlay)
    {
        emitLayer (PaintLayer::waveformOverlay);
        drawWaveformOverlay (g, P, track);
    }
    emitLayer (PaintLayer::pitchReference);
    drawPitchReferenceOverlay (g);

    // Kept as a closure because the notes sit at a different depth in each mode: at the bottom
    // with simple or hidden links, between the two line layers in advanced mode.
    auto notesLayer = [&] {
        emitLayer (PaintLayer::notes);
        drawNotes (g, notes, links, track);
    };
    if (! showLinks)
        notesLayer();
    else
    {
        // The images may be reused only while everything that shaped them is unchanged. Anything
        // new that affects the relationship lines needs a key field here and in the store below,
        // or must set relationshipLayersDirty; otherwise old lines stay on screen.
        const bool cacheValid = ! relationshipLayersDirty && relationshipKeyBounds == cacheBounds
                             && relationshipKeyPixelsPerBeat == pixelsPerBeat
                             && relationshipKeyNoteHeight == noteHeight && relationshipKeySimpleLinks == simpleLinks
                             && relationshipKeyAltDown == altDown && relationshipKeySelection == selectedNoteIds
                             && relationshipKeyTrackId == track && relationshipKeyMultiTrack == multiTrackMode
                             && relationshipKeyGeneration == generation;
        if (! cacheValid)
        {
            // Without labels both images become null, which frees their pixels and makes the later
            // draw calls return early.
            if (labels.empty())
                relationshipBackLayer = relationshipFrontLayer = juce::Image();
            else
            {
                auto drawLayer = [&] (bool highlighted) {
                    // The image starts fully transparent so that whatever lies beneath shows
                    // between the lines. Each side is at least 1 pixel, since an image can't be
                    // created with a zero size.
                    juce::Image layer (juce::Image::ARGB, juce::jmax (1, cacheBounds.getWidth()),
                                       juce::jmax (1, cacheBounds.getHeight()), true);
                    juce::Graphics lg (layer);
                    // Shifting the origin lets the line drawing keep using roll coordinates: with
                    // a region starting at x 700, roll x 1000 lands in image column 300.
                    lg.setOrigin (-cacheBounds.getPosition());
                    emitLayer (highlighted ? PaintLayer::relationshipLinesFront : PaintLayer::relationshipLinesBack);
                    drawRelationshipLines (lg, labels, highlighted, simpleLinks);
                    return layer;
                };
                relationshipBackLayer = drawLayer (false);
                relationshipFrontLayer = drawLayer (true);
            }
            // The key is stored after an empty result too, so a roll without labels does not
            // repeat this branch on every paint.
            relationshipKeyBounds = cacheBounds;
            relationshipKeyPixelsPerBeat = pixelsPerBeat;
            relationshipKeyNoteHeight = noteHeight;
            relationshipKeySimpleLinks = simpleLinks;
            // Alt is kept apart from simpleLinks because with advanced mode off simpleLinks stays
            // true whether or not Alt is held, and only this field records the change.
            relationshipKeyAltDown = altDown;
            relationshipKeySelection = selectedNoteIds;
            relationshipKeyTrackId = track;
            relationshipKeyMultiTrack = multiTrackMode;
            relationshipKeyGeneration = generation;
            relationshipLayersDirty = false;
        }
        auto backLayer = [&] {
            emitLayer (PaintLayer::relationshipBackLayer);
            drawCachedLayer (g, relationshipBackLayer, relationshipKeyBounds);
        };
        auto frontLayer = [&] {
            emitLayer (PaintLayer::relationshipFrontLayer);
            drawCachedLayer (g, relationshipFrontLayer, relationshipKeyBounds);
        };
        auto labelsLayer = [&] (bool highlighted) {
            if (! showLabels)
                return;
            emitLayer (highlighted ? PaintLayer::relationshipLabelsFront : PaintLayer::relationshipLabelsBack);
            drawRelationshipLabels (g, labels, highlighted);
        };
        // Simple mode puts both line layers and then the labels over the notes. Advanced mode
        // leaves ordinary lines and labels beneath the notes and raises just the highlighted ones
        // above them.
        if (simpleLinks)
        {
            notesLayer();
            backLayer();
            frontLayer();
            labelsLayer (false);
            labelsLayer (true);
        }
        else
        {
            backLayer();
            labelsLayer (false);
            notesLayer();
            frontLayer();
            labelsLayer (true);
        }
    }

    emitLayer (PaintLayer::sampleOverlays);
    drawSampleWaveformOverlays (g, P, notes);
    drawSampleSlideGhost (g, P);
    if (showLinks)
    {
        emitLayer (PaintLayer::virtualRoots);
        drawVirtualRoots (g, links);
    }
    emitLayer (PaintLayer::pendingLinkPreview);
    drawPendingCreationLinkPreview (g, notes);
    emitLayer (PaintLayer::vocalOverlays);
    drawPitchCurveOverlay (g, P, track);
    drawSampleF0CurveOverlay (g, P, track, notes);
    drawVpeToolOverlays (g, notes, track);

    // One point makes no line, so drawing starts at two. The points hold x in beats and y in
    // pixels, so only x is scaled and the stroke follows the horizontal zoom.
    if (isDrawingBendStroke && bendStrokePoints.size() >= 2)
    {
        emitLayer (PaintLayer::bendStroke);
        juce::Path stroke;
        stroke.startNewSubPath (bendStrokePoints[0].x * pixelsPerBeat, bendStrokePoints[0].y);
        for (size_t i = 1; i < bendStrokePoints.size(); ++i)
            stroke.lineTo (bendStrokePoints[i].x * pixelsPerBeat, bendStrokePoints[i].y);
        g.setColour (juce::Colour (0xffffd700).withAlpha (0.85f));
        g.strokePath (stroke, juce::PathStrokeType (2.0f));
    }
    // The main drawing time ends here. The playhead and the tool feedback below count towards the
    // total but not towards the draw figure.
    const auto t4 = clock->steadyMicros();

    emitLayer (PaintLayer::playhead);
    drawPlayhead (g);

    if (isCreatingLoop)
    {
        emitLayer (PaintLayer::loopCreationBox);
        // The drag may run in any direction, so the corners are sorted first to keep the width and
        // height from going negative.
        const float x1 = juce::jmin (loopCreateStart, loopCreateEnd) * pixelsPerBeat;
        const float x2 = juce::jmax (loopCreateStart, loopCreateEnd) * pixelsPerBeat;
        const float y1 = juce::jmin (loopCreateTopY, loopCreateBottomY);
        const float y2 = juce::jmax (loopCreateTopY, loopCreateBottomY);
        const juce::Rectangle<float> box (x1, y1, x2 - x1, y2 - y1);
        g.setColour (juce::Colour (0x3000bfff));
        g.fillRect (box);
        g.setColour (juce::Colour (0xff00bfff));
        g.drawRect (box, 2.0f);
    }
    if (isBoxSelecting)
    {
        emitLayer (PaintLayer::selectionBox);
        g.setColour (ColorPalette::selectionFill);
        g.fillRect (selectionBox);
        g.setColour (juce::Colours::white);
        g.drawRect (selectionBox, 1);
    }
    // The line starts at the middle of the source note. The note is looked up in the list being
    // drawn, so a source removed from that list shows no line.
    if (isDraggingLinkLine && linkLineSourceNoteId != -1)
        if (const auto* source = findNote (notes, linkLineSourceNoteId))
        {
            emitLayer (PaintLayer::linkLine);
            const auto start = juce::Point<float> (
                (float) (beatToX (source->startBeat) + (int) (source->lengthBeats * pixelsPerBeat) / 2),
                (float) (midiNoteToY (source->midiNote) + (int) noteHeight / 2));
            g.setColour (ColorPalette::accentOrange);
            g.drawLine ({ start, linkLineEnd }, 2.5f);
            const float angle = std::atan2 (linkLineEnd.y - start.y, linkLineEnd.x - start.x);
            // Gives a rear corner of the arrowhead, 12 pixels from the tip and turned by half a
            // radian from the line. For a line pointing right, the corners lie about 10.5 pixels
            // left of the tip and 5.8 pixels above and below it.
            auto back = [&] (float turn) {
                return linkLineEnd - juce::Point<float> (std::cos (angle + turn), std::sin (angle + turn)) * 12.0f;
            };
            juce::Path head;
            head.addTriangle (linkLineEnd, back (-0.5f), back (0.5f));
            g.fillPath (head);
            g.fillEllipse (start.x - 5.0f, start.y - 5.0f, 10.0f, 10.0f);
        }
    if (velocityDragActive && velocityDragNoteId != -1)
        if (const auto* note = RollNotes (P).findNoteById (velocityDragNoteId))
        {
            emitLayer (PaintLayer::velocityTooltip);
            // The box is 56 wide, so 28 centres it on the note and 58 leaves 2 pixels at the right
            // edge. A 20 pixel note at x 10 would give -8 and is moved to 2. The left limit is
            // applied last and wins in a very narrow roll.
            const int x = juce::jmax (
                2, juce::jmin (getWidth() - 58,
                               beatToX (note->startBeat) + (int) (note->lengthBeats * pixelsPerBeat) / 2 - 28));
            const int y = juce::jmax (2, (int) getVisualNoteY (note->id, note->midiNote) - 24);
            const juce::Rectangle<float> box ((float) x, (float) y, 56.0f, 20.0f);
            g.setColour (juce::Colours::black.withAlpha (0.87f));
            g.fillRoundedRectangle (box, 4.0f);
            g.setColour (juce::Colours::white);
            g.setFont (ui::font (13.0f, true));
            g.drawText ("Vel: " + juce::String (note->velocity), box, juce::Justification::centred);
        }
    // A negative beat means there is no common end to show.
    if (resizeCommonEndBeat >= 0.0f && resizingFromEnd)
    {
        emitLayer (PaintLayer::commonResizeEnd);
        g.setColour (ColorPalette::noteRatioLabel);
        const float x = resizeCommonEndBeat * pixelsPerBeat;
        g.drawLine (x, 0.0f, x, (float) getHeight(), 1.5f);
    }
    if (propertyLineActive)
    {
        emitLayer (PaintLayer::velocityLine);
        const auto colour = ColorPalette::accentOrange.withAlpha (0.87f);
        g.setColour (colour);
        g.drawLine ({ propertyLineStart, propertyLineEnd }, 2.0f);
        for (auto end : { propertyLineStart, propertyLineEnd })
            g.fillEllipse (end.x - 4.0f, end.y - 4.0f, 8.0f, 8.0f);
        // The boxes sit outside the line's ends: a 32 pixel box at -38 stops 6 pixels before the
        // start point, and one at +6 begins 6 pixels after the end point.
        auto label = [&] (juce::Point<float> end, float dx) {
            const juce::Rectangle<float> box (end.x + dx, end.y - 9.0f, 32.0f, 18.0f);
            g.setColour (juce::Colours::black.withAlpha (0.87f));
            g.fillRoundedRectangle (box, 3.0f);
            g.setColour (colour);
            g.setFont (ui::font (12.0f, true));
            g.drawText (juce::String (velocityForLineY (end.y, getHeight())), box, juce::Justification::centred);
        };
        label (propertyLineStart, -38.0f);
        label (propertyLineEnd, 6.0f);
    }

    if (isEditingRemoteProcessor())
    {
        emitLayer (PaintLayer::remoteBanner);
        g.setColour (ColorPalette::knobVolume.withAlpha (0.8f));
        g.fillRect (0, 0, getWidth(), 24);
        const auto* remote = editProcessorProvider();
        // The provider is asked again here and may return null; a missing processor and an empty
        // label both fall back to the generic name.
        const auto name = remote != nullptr ? remote->getProgramServices().getInstanceLabel() : juce::String();
        g.setColour (juce::Colours::white);
        g.setFont (ui::font (12.0f));
        g.drawText ("Editing: " + (name.isNotEmpty() ? name : juce::String ("Remote Instance")),
                    juce::Rectangle<int> (8, 0, getWidth() - 16, 24), juce::Justification::centredLeft);
        g.setColour (ColorPalette::knobVolume);
        g.drawRect (getLocalBounds(), 2);
    }

    emitLayer (PaintLayer::dropPreviews);
    drawAudioDragOverlay (g);
    drawMidiDragGhostNotes (g);
    drawTranscriptionPreview (g);

    // Taken before the diagnostics are built, so their own cost is reported separately as the
    // snapshot figure and not as part of the paint.
    const auto total = elapsed (t0, clock->steadyMicros());
    const auto counter = clock->millisecondCounter();
    // Logs a paint longer than 16 ms, at most about once a second. The unsigned cast keeps the gap
    // right when a 32-bit counter wraps: from 4294967000 to 200 is 496 ms, not a negative number.
    if (total > 16000 && (juce::uint32) (counter - lastPaintLogMs) > 1000)
    {
        lastPaintLogMs = counter;
        const auto clip = g.getClipBounds();
        const auto ts0 = clock->steadyMicros();
        const auto d = buildRenderSnapshotDiagnostics (notes, links, clip);
        const auto tsnap = elapsed (ts0, clock->steadyMicros());
        // The arguments must follow the format string in order and type, as nothing converts them;
        // hence the long long casts for %lld. The links pair prints labels first and then the
        // number of links.
        logLine (juce::String::formatted (
            "[paint] SLOW %lldus  getNotes=%lldus  grid=%lldus  gridBuild=%lldus  gridRebuild=%d  relData=%lldus  "
            "snapshot=%lldus  draw=%lldus  notes=%d/%d  links=%d/%d  track=%d  multi=%d  clip=%dx%d@%d,%d",
            (long long) total, (long long) elapsed (t0, t1), (long long) elapsed (t1, t2),
            (long long) gridBuildMicros, gridRebuiltThisPaint ? 1 : 0, (long long) elapsed (t2, t3),
            (long long) tsnap, (long long) elapsed (t3, t4), d.visibleNotes, d.totalNotes, d.labels, d.links,
            d.trackId, d.multiTrack ? 1 : 0, clip.getWidth(), clip.getHeight(), clip.getX(), clip.getY()));
    }
}
