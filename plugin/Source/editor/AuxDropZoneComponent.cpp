/*
 * Accepts a main-list track drag, highlights while it hovers and, on a drop, moves the track to
 * the aux list through the processor's track settings. mainListTrack filters both the offer and
 * the drop, while the processor's identity is checked only at the drop. The hover flag drives the
 * stronger colours in paint.
 */
#include "editor/AuxDropZoneComponent.h"

#include <optional>

#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "sidebar/TrackDragDescription.h"
#include "theme/ColorPalette.h"

namespace
{
// A track dragged out of a main list (of any processor).
std::optional<TrackDrag::Description> mainListTrack (const juce::DragAndDropTarget::SourceDetails& details)
{
    auto drag = TrackDrag::parse (details.description.toString());
    if (! drag || drag->fromAuxList)
        return std::nullopt;
    return drag;
}
} // namespace

bool AuxDropZoneComponent::isInterestedInDragSource (const SourceDetails& details)
{
    return mainListTrack (details).has_value();
}

void AuxDropZoneComponent::itemDragEnter (const SourceDetails&)
{
    if (hovering)
        return;
    hovering = true;
    repaint();
}

void AuxDropZoneComponent::itemDragExit (const SourceDetails&)
{
    if (! hovering)
        return;
    hovering = false;
    repaint();
}

void AuxDropZoneComponent::itemDropped (const SourceDetails& details)
{
    // Cleared before the checks below, so a refused drop also loses its highlight.
    hovering = false;
    repaint();
    const auto drag = mainListTrack (details);
    // Another processor's track does light up the zone, but stops here: nothing moves and
    // onTrackDropped is not called.
    if (! drag || drag->processorIdentity != TrackDrag::identityOf (processor))
        return;
    processor.getTrackSettings().moveTrackToAux (drag->trackId);
    if (onTrackDropped)
        onTrackDropped();
}

void AuxDropZoneComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // The clamp stops the 8 pixel margins from giving a negative size: a width of 10 yields 0, not
    // -6.
    const juce::Rectangle<float> r (bounds.getX() + 8.0f, bounds.getY() + 8.0f, juce::jmax (0.0f, bounds.getWidth() - 16.0f),
                                    juce::jmax (0.0f, bounds.getHeight() - 16.0f));
    g.setColour (ColorPalette::accentBlue.withAlpha (hovering ? 0.35f : 0.18f));
    g.fillRoundedRectangle (r, 8.0f);

    juce::Path outline, dashed;
    outline.addRoundedRectangle (r, 8.0f);
    const float dashes[] = { 8.0f, 5.0f };
    // The dashed stroke comes back as an outline of the dashes, hence fillPath below; 8 on, 5 off.
    juce::PathStrokeType (hovering ? 3.0f : 2.0f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (ColorPalette::accentBlue.withAlpha (hovering ? 1.0f : 0.7f));
    g.fillPath (dashed);

    g.setColour (juce::Colours::white.withAlpha (hovering ? 1.0f : 0.85f));
    g.setFont (juce::Font (12.5f, juce::Font::bold));
    g.drawFittedText (TRANS ("Drop to open\nAux Piano Roll"), getLocalBounds().reduced (8), juce::Justification::centred, 2);
}
