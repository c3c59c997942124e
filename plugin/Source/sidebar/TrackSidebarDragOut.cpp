// The track list stand-in's row press: dragged 7 pixels or more, the row
// leaves as a track drag of the parent drag container; released on the
// instrument name without that drag, it opens the track's browser.

#include "sidebar/TrackSidebarComponent.h"

#include <algorithm>

#include "processor/ProcessorFacets.h"
#include "processor/TrackList.h"
#include "sidebar/TrackDragDescription.h"

namespace
{
constexpr int dragOutDistance = 7;

// A row's height: the lane's base height scaled by the track's lane height, as the arranger's lanes are.
int rowHeight (const Sonvale::Track& track, float rowScale)
{
    // The base is cut to whole pixels before the lane scale is applied: rowScale 1.25 gives 47,
    // and a lane scale of 2 makes the row 94 high.
    const int base = (int) (38.0f * rowScale);
    return juce::jmax (1, juce::roundToInt ((float) base * juce::jlimit (1.0f, 5.0f, track.laneHeightScale)));
}

juce::ScaledImage dragImageFor (const juce::String& name, int width, int height)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    juce::Graphics g (image);
    g.setColour (juce::Colour (0xff3a3f4a).withAlpha (0.9f));
    g.fillRoundedRectangle (image.getBounds().toFloat().reduced (1.0f), 4.0f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawFittedText (name, image.getBounds().reduced (8, 2), juce::Justification::centredLeft, 1);
    return juce::ScaledImage (image, 1.0);
}
} // namespace

int TrackSidebarComponent::trackIdAtY (int y) const
{
    if (instanceMode)
        return -1;
    // The first row's top in component pixels, negative once it is scrolled out. With the header
    // shown, rowScale 1 and a scroll of 20 it is 6, so a 38 pixel row covers 6 to 43 and y = 44
    // belongs to the next.
    int top = (multiTrackButton.isVisible() ? (int) (26.0f * rowScale) : 0) - scrollOffset;
    for (const auto& track : processor.getTrackList().getTracks())
    {
        // A filtered-out track takes no height, so it must be skipped before top advances.
        if (trackFilterActive && trackFilter.count (track.id) == 0)
            continue;
        const int h = rowHeight (track, rowScale);
        if (y >= top && y < top + h)
            return track.id;
        top += h;
    }
    return -1;
}

void TrackSidebarComponent::mouseDown (const juce::MouseEvent& e)
{
    pressedTrack = e.mods.isLeftButtonDown() ? trackIdAtY (e.y) : -1;
    pressOnInstrumentName = false;
    if (pressedTrack < 0)
        return;
    // The row's top: the press lies in the row trackIdAtY found.
    const float z = rowScale;
    // This walk has to use the same header, filter and row heights as trackIdAtY(), or the name
    // area drifts away from the row that was found.
    int top = (multiTrackButton.isVisible() ? (int) (26.0f * z) : 0) - scrollOffset;
    for (const auto& track : processor.getTrackList().getTracks())
    {
        if (trackFilterActive && trackFilter.count (track.id) == 0)
            continue;
        if (track.id == pressedTrack)
            break;
        top += rowHeight (track, z);
    }
    const int base = (int) (38.0f * z);
    // Each part is rounded down by itself; at scale 1 the name starts at 10 + 16 + 2 + 8 = 36.
    const int nameStart = (int) (10.0f * z) + (int) (16.0f * z) + (int) (2.0f * z) + (int) (8.0f * z);
    // The upper half is measured on the base height, so a stretched row still has its name area in
    // the top 19 pixels at scale 1.
    pressOnInstrumentName = e.y - top < base / 2 && e.x >= nameStart;
}

void TrackSidebarComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (pressedTrack < 0 || e.getDistanceFromDragStart() < dragOutDistance)
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    // The press is kept here, so a later move can try again and a release can still count as a
    // click.
    if (container == nullptr || container->isDragAndDropActive())
        return;
    const int trackId = pressedTrack;
    // Cleared before the drag starts, so further moves do not start another one and the release
    // does not open the browser.
    pressedTrack = -1;
    pressOnInstrumentName = false;
    const auto& tracks = processor.getTrackList().getTracks();
    const auto track = std::find_if (tracks.begin(), tracks.end(), [trackId] (const auto& t) { return t.id == trackId; });
    // The track may have left the list since the press.
    if (track == tracks.end())
        return;
    const auto name = track->name.isNotEmpty() ? track->name : "Track " + juce::String (trackId + 1);
    container->startDragging (TrackDrag::describe (isAuxSidebar, trackId, processor), this,
                              dragImageFor (name, getWidth(), rowHeight (*track, rowScale)), true);
}

void TrackSidebarComponent::mouseUp (const juce::MouseEvent&)
{
    // The press is copied and cleared first, so the callback runs with no press pending. Track id
    // 0 is valid; only negative ids mean none.
    const int trackId = pressedTrack;
    const bool onName = pressOnInstrumentName;
    pressedTrack = -1;
    pressOnInstrumentName = false;
    if (onName && trackId >= 0 && onInstrumentClicked)
        onInstrumentClicked (trackId);
}
