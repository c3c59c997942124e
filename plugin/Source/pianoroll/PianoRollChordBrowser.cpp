/*
 * Lays out chord rows in columns, follows the pointer over them and turns the row under it into
 * sounding, drawn and ghost preview tones. The layout pass fills the rectangles that hit testing
 * and painting both read, so it has to run again whenever the items or the scale change. Pointer
 * moves pass through one hover setter that previews a row on entry, while the wheel alters the
 * shared voicing state and previews the same row again. Releasing on a row clears the preview,
 * reports the chord with the current voicing and then closes; closing takes effect once.
 */
#include "pianoroll/PianoRollChordBrowser.h"

#include "model/MidiPitch.h"
#include "processor/NotePreviews.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <cmath>

using ChordBrowser = PianoRollComponent::ChordDropdownComponent;

int ChordBrowser::pivotVoiceIndex = -1;
int ChordBrowser::inversionIndex = 0;

namespace
{
// Frequency of a voice relative to the chord's root: the plain fraction, doubled or halved once
// per octave step. 3/2 with octave 1 gives 3.0, with octave -1 it gives 0.75.
float voiceRatio (const Sonvale::chords::ChordVoice& v)
{
    float r = (float) v.numerator / (float) v.denominator;
    for (int k = 0; k < std::abs (v.octave); ++k)
        r *= v.octave > 0 ? 2.0f : 0.5f;
    return r;
}
} // namespace

ChordBrowser::ChordDropdownComponent (PianoRollComponent& o, ProcessorFacets& p, std::vector<Item> list, int root,
                                      const std::set<int>* audition, int anchor, int velocity, float start,
                                      float length, int track, float scale,
                                      std::function<void (const Sonvale::chords::ChordTemplate&, int, int, bool)> chosen,
                                      std::function<bool (juce::Point<int>)> inside, std::function<void()> activity,
                                      std::function<void()> dismissed)
    : ContextPopupBase (scale, std::move (inside), std::move (activity), std::move (dismissed)), owner (o),
      processor (p), items (std::move (list)), rootMidiNote (root), auditionNoteIds (audition), anchorNoteId (anchor),
      previewVelocity (velocity), startBeat (start), lengthBeats (length), trackId (track),
      onChoose (std::move (chosen))
{
    // showAt passes contentWidth and contentHeight on, so the layout has to exist before the
    // browser is shown.
    rebuildLayout();
}

ChordBrowser::~ChordDropdownComponent() = default;

void ChordBrowser::rebuildLayout()
{
    const float s = guiScale;
    const int pad = pianoroll::scaledLength (6, s), header = pianoroll::scaledLength (15, s);
    const int row = pianoroll::scaledLength (18, s), gap = pianoroll::scaledLength (4, s);
    const int maxColumnHeight = pianoroll::scaledLength (310, s), minWidth = pianoroll::scaledLength (108, s);
    const int minHeight = pianoroll::scaledLength (86, s);
    const auto headerFont = ui::font (11.0f * s, true);
    const auto itemFont = ui::font (12.5f * s);

    // Holds positions into items rather than copies, so the rectangles computed below can be
    // stored under the item's own index.
    struct Group
    {
        juce::String name;
        std::vector<size_t> indices;
        int width = 0, height = 0;
    };
    std::vector<Group> groups;
    for (size_t i = 0; i < items.size(); ++i)
    {
        // Compares with the last group alone: a title that returns after a different one opens a
        // second section.
        if (groups.empty() || items[i].group != groups.back().name)
            groups.push_back ({ items[i].group, {}, 0, 0 });
        groups.back().indices.push_back (i);
    }
    for (auto& group : groups)
    {
        // Measured in upper case because paint draws the title that way; the width must match the
        // drawn text.
        float w = headerFont.getStringWidthFloat (group.name.toUpperCase());
        for (auto i : group.indices)
            w = std::max (w, itemFont.getStringWidthFloat (juce::String (items[i].chord.name)));
        group.width = std::max (minWidth, juce::roundToInt (w) + header);
        // With a row of 18, a header of 15 and a gap of 4, three chords take 3 * 18 + 15 + 4 = 73.
        group.height = (int) group.indices.size() * row + header + gap;
    }

    struct Column
    {
        std::vector<size_t> groups;
        int width = 0, height = 0;
    };
    // Starts with one column so that back() is valid even without groups.
    std::vector<Column> columns (1);
    for (size_t g = 0; g < groups.size(); ++g)
    {
        auto* column = &columns.back();
        // Groups are packed in order and never split. With a limit of 310, heights 150 and 120
        // share a column (270), and a following 73 would reach 343, so it opens the next one. The
        // test for an empty column lets a group taller than the limit stand alone instead of
        // leaving a blank column before it.
        if (! column->groups.empty() && column->height + groups[g].height > maxColumnHeight)
            column = &columns.emplace_back();
        column->groups.push_back (g);
        column->height += groups[g].height;
        column->width = std::max (column->width, groups[g].width);
    }

    itemBounds.assign (items.size(), {});
    sections.clear();
    int x = pad, lowest = 0;
    for (const auto& column : columns)
    {
        int y = pad;
        for (auto g : column.groups)
        {
            sections.push_back ({ groups[g].name, { x, y, column.width, header } });
            y += header;
            for (auto i : groups[g].indices)
            {
                itemBounds[i] = { x, y, column.width, row };
                y += row;
            }
            // Taken before the gap is added, so the space after a column's last section does not
            // count towards the height.
            lowest = std::max (lowest, y);
            y += gap;
        }
        x += column.width + pad;
    }
    // x already includes the right-hand padding, added after the last column.
    contentWidth = x;
    contentHeight = std::max (std::max (lowest, pad) + pad, minHeight);
    setSize (contentWidth, contentHeight);
}

void ChordBrowser::showAt (juce::Point<int> screenPoint, juce::Component& parent)
{
    placeAndShow (screenPoint, parent, contentWidth, contentHeight);
}

// Returns -1 over section titles, gaps and padding, which the callers treat as no row.
int ChordBrowser::indexAt (juce::Point<int> local) const
{
    for (size_t i = 0; i < itemBounds.size(); ++i)
        if (itemBounds[i].contains (local))
            return (int) i;
    return -1;
}

void ChordBrowser::showPreview (const Item& item)
{
    const auto& chord = item.chord;
    const int n = (int) chord.voices.size();
    // The pivot may come from a chord with more voices. It is lowered to this chord's last voice
    // and stays lowered: 4 becomes 2 on a three-voice chord. A chord without voices gives -1, the
    // root.
    if (pivotVoiceIndex >= n)
        pivotVoiceIndex = n - 1;
    const auto adj = owner.computeInversionAdjustments (chord, inversionIndex);
    // Adjustments are in octaves, applied through exp2. Slot 0 belongs to the root and slot i + 1
    // to voice i; a missing slot counts as 0, which leaves the pitch unchanged.
    const auto adjustment = [&adj] (size_t i) { return i < adj.size() ? (float) adj[i] : 0.0f; };

    auto& previews = processor.getNotePreviews();
    // While the transport plays, the preview is drawn but starts and stops no sound.
    const bool live = ! RollTimeline (processor).isPreviewPlaying();
    if (live)
        previews.stopAllPreviews();

    const float anchorHz = Sonvale::midiToFrequency (rootMidiNote, 0.0f);
    float base = anchorHz;
    // Solves for the root frequency that puts the pivot voice on the anchor. With the anchor at
    // 440 Hz, a 3/2 pivot and no adjustment, base is about 293.3 Hz and the voice comes back to
    // 440.
    if (pivotVoiceIndex >= 0 && pivotVoiceIndex < n)
        base = anchorHz / (voiceRatio (chord.voices[(size_t) pivotVoiceIndex]) * std::exp2 (adjustment ((size_t) pivotVoiceIndex + 1)));

    std::vector<PreviewNote> shown;
    std::vector<Sonvale::preview::GhostNote> ghosts;
    const auto place = [&] (float f) {
        // Large inversions can run out of float range: such a tone is neither sounded nor drawn.
        if (! std::isfinite (f) || f <= 0.0f)
            return;
        if (live)
            previews.triggerFrequencyPreview (f, previewVelocity, -1, -1);
        const float m = Sonvale::frequencyToMIDI (f);
        const int midi = (int) juce::jlimit (0.0f, 127.0f, std::round (m));
        // The note number is the nearest key and the second value the remainder in cents: 60.4
        // becomes key 60 plus 40. Beyond the key range the remainder grows instead, so 130 becomes
        // key 127 plus 300.
        shown.push_back ({ midi, (m - (float) midi) * 100.0f, startBeat, lengthBeats });
        // A tone within half a hertz of the anchor is still sounded and drawn in the roll, but
        // gets no ghost note.
        if (std::abs (f - anchorHz) >= 0.5f)
            ghosts.push_back ({ f, startBeat, lengthBeats, previewVelocity, trackId });
    };
    place (base * std::exp2 (adjustment (0)));
    for (size_t i = 0; i < chord.voices.size(); ++i)
        place (base * voiceRatio (chord.voices[i]) * std::exp2 (adjustment (i + 1)));

    owner.setPreviewNotes (std::move (shown));
    previews.setGhostNotes (ghosts);

    // The other auditioned notes sound along with the chord at their own velocities; ids that no
    // longer resolve to a note are skipped.
    if (live && auditionNoteIds != nullptr)
        for (int id : *auditionNoteIds)
            if (id != anchorNoteId)
                if (const auto* note = RollNotes (processor).findNoteById (id))
                    previews.triggerNotePreview (id, note->velocity, 1.0f);
}

void ChordBrowser::setHoverIndex (int index)
{
    // Moves within one row stop here; otherwise each mouse event would start the chord again.
    if (index == hoveredIndex)
        return;
    hoveredIndex = index;
    if (index >= 0)
        showPreview (items[(size_t) index]);
    else
    {
        processor.getNotePreviews().clearGhostNotes();
        owner.clearPreviewNotes();
    }
    repaint();
}

void ChordBrowser::updateHoverFromScreenPosition (juce::Point<int> screen)
{
    const int index = containsScreenPosition (screen) ? indexForScreenPosition (screen, [this] (auto p) { return indexAt (p); }) : -1;
    // A point off the rows but still inside the menu group keeps the current hover, so the preview
    // survives crossing a section title.
    if (index >= 0)
        setHoverIndex (index);
    else if (! isInsideMenuGroupPoint (screen))
        setHoverIndex (-1);
}

void ChordBrowser::updateHoverFromEvent (const juce::MouseEvent& e)
{
    const int index = indexUnderEvent (e, [this] (auto p) { return indexAt (p); });
    if (index >= 0)
        setHoverIndex (index);
    else if (! isInsideMenuGroupPoint (e.getScreenPosition()))
        setHoverIndex (-1);
}

void ChordBrowser::mouseMove (const juce::MouseEvent& e) { updateHoverFromEvent (e); }
void ChordBrowser::mouseEnter (const juce::MouseEvent& e) { updateHoverFromEvent (e); }
void ChordBrowser::mouseDrag (const juce::MouseEvent& e) { updateHoverFromEvent (e); }

void ChordBrowser::mouseExit (const juce::MouseEvent&)
{
    if (! isInsideMenuGroupPoint (currentMouseScreenPosition()))
        setHoverIndex (-1);
}

void ChordBrowser::dismiss()
{
    if (closing)
        return;
    // Set before the callback, so a nested call to dismiss returns at once and onDismiss runs a
    // single time.
    closing = true;
    processor.getNotePreviews().stopAllPreviews();
    processor.getNotePreviews().clearGhostNotes();
    owner.clearPreviewNotes();
    if (onDismiss)
        onDismiss();
}

void ChordBrowser::mouseDown (const juce::MouseEvent& e)
{
    if (pressDismisses (e))
        dismiss();
}

void ChordBrowser::mouseUp (const juce::MouseEvent& e)
{
    if (onPointerActivity)
        onPointerActivity();
    const int index = resolveIndexFromEvent (e, [this] (auto p) { return indexAt (p); }, hoveredIndex);
    processor.getNotePreviews().stopAllPreviews();
    processor.getNotePreviews().clearGhostNotes();
    // The preview is gone before onChoose runs, so the callback does not meet leftover preview
    // notes.
    owner.clearPreviewNotes();
    if (index < 0)
        return;
    // A copy, so the chord stays valid whatever the callback does to the list.
    const auto item = items[(size_t) index];
    if (onChoose)
        onChoose (item.chord, pivotVoiceIndex, inversionIndex, item.stacked);
    dismiss();
}

void ChordBrowser::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (hoveredIndex < 0 || hoveredIndex >= (int) items.size())
        return;
    const auto& item = items[(size_t) hoveredIndex];
    const int n = (int) item.chord.voices.size();
    if (n < 1)
        return;
    const float dy = wheel.deltaY;
    if (e.mods.isShiftDown())
    {
        // The inversion has no limit here; showPreview drops tones whose frequency leaves the
        // float range.
        if (dy < 0.0f)
            ++inversionIndex;
        else if (dy > 0.0f)
            --inversionIndex;
    }
    else
    {
        // Cycles through the root and the voices. With three voices, negative deltas go -1, 0, 1,
        // 2 and back to -1; a step up from -1 lands on 2.
        int p = pivotVoiceIndex + (dy < 0.0f ? 1 : -1);
        if (p >= n)
            p = -1;
        if (p <= -2)
            p = n - 1;
        pivotVoiceIndex = p;
    }
    // Called directly because the hovered row is unchanged and setHoverIndex would return early.
    showPreview (item);
    repaint();
}

bool ChordBrowser::keyPressed (const juce::KeyPress& key)
{
    // Escape closes the browser and space toggles the transport, which also decides whether later
    // previews sound. Returning true marks the key as used.
    if (key.getKeyCode() == 27)
    {
        dismiss();
        return true;
    }
    if (key.getKeyCode() == 32)
    {
        RollTimeline (processor).togglePreviewTransport();
        return true;
    }
    return false;
}

void ChordBrowser::paint (juce::Graphics& g)
{
    const float s = guiScale;
    paintBackground (g);
    // Title and row fonts must stay the same as those measured in rebuildLayout, or text may no
    // longer fit its column.
    g.setFont (ui::font (11.0f * s, true));
    g.setColour (ColorPalette::textSecondary);
    for (const auto& section : sections)
    {
        const auto& b = section.bounds;
        g.drawText (section.title.toUpperCase(), b.getX() + 8, b.getY(), std::max (0, b.getWidth() - 16),
                    std::max (0, b.getHeight()), juce::Justification::centredLeft, true);
    }
    g.setFont (ui::font (12.5f * s));
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& b = itemBounds[i];
        const bool hovered = (int) i == hoveredIndex;
        if (hovered)
        {
            const auto fill = juce::Rectangle<float> ((float) b.getX() + 2, (float) b.getY() + 1,
                                                      std::max (0.0f, (float) b.getWidth() - 4),
                                                      std::max (0.0f, (float) b.getHeight() - 2));
            g.setColour (ColorPalette::accentBlue.brighter (0.15f).withAlpha (0.68f));
            g.fillRoundedRectangle (fill, 4.0f * s);
            g.setColour (ColorPalette::textBrightest.withAlpha (0.42f));
            g.drawRoundedRectangle (fill, 4.0f * s, 1.0f);
            g.setColour (ColorPalette::textBrightest.withAlpha (0.55f));
            g.fillRoundedRectangle (fill.withWidth (3.0f * s), 2.0f * s);
        }
        g.setColour (hovered ? ColorPalette::textBrightest : ColorPalette::textSecondary);
        g.drawText (juce::String (items[i].chord.name), b.getX() + 7, b.getY(), std::max (0, b.getWidth() - 14),
                    b.getHeight(), juce::Justification::centredLeft, true);
    }
}
