#include "pianoroll/PianoRollComponent.h"

#include "processor/MediaPlayback.h"
#include "processor/ProcessorFacets.h"
#include "processor/Transport.h"
#include "theme/ColorPalette.h"

// The layers of the paint pass that come with the drawing of the grid, notes,
// links, loops, waveforms and overlays. Until then each is empty, except the
// grid, which fills the background so that the opaque roll paints every pixel,
// and the reference track's waveform, which that track draws itself.

void PianoRollComponent::drawGrid (juce::Graphics& g)
{
    gridRebuiltThisPaint = false;
    const auto clip = g.getClipBounds();
    // A plain fill: the gradient comes with the cached grid image.
    g.setColour (ColorPalette::bgBase);
    g.fillRect (clip);
    if (noteHeight <= 0.0f || pixelsPerBeat <= 0.0f)
        return;
    g.setColour (ColorPalette::gridSubdivision);
    const int firstRow = juce::jmax (0, (int) ((float) clip.getY() / noteHeight));
    const int lastRow = juce::jmin (NUM_NOTES, (int) ((float) clip.getBottom() / noteHeight) + 1);
    for (int row = firstRow; row <= lastRow; ++row)
        g.drawHorizontalLine ((int) ((float) row * noteHeight), (float) clip.getX(), (float) clip.getRight());
    const int firstBeat = juce::jmax (0, (int) ((float) clip.getX() / pixelsPerBeat));
    const int lastBeat = juce::jmin (timelineBeats, (int) ((float) clip.getRight() / pixelsPerBeat) + 1);
    for (int beat = firstBeat; beat <= lastBeat; ++beat)
    {
        g.setColour (beatsPerBar > 0 && beat % beatsPerBar == 0 ? ColorPalette::gridBarLine : ColorPalette::gridBeatLine);
        g.drawVerticalLine (beatToX ((float) beat), (float) clip.getY(), (float) clip.getBottom());
    }
}

void PianoRollComponent::drawRootPathPreviewZones (juce::Graphics&) {}
void PianoRollComponent::drawNoteLoopRegions (juce::Graphics&, ProcessorFacets&, const std::vector<Sonvale::Note>&) {}
void PianoRollComponent::drawClipLoopTargetHighlight (juce::Graphics&) {}
void PianoRollComponent::drawGhostNotes (juce::Graphics&, const std::vector<Sonvale::Note>&,
                                         const std::vector<Sonvale::HarmonicLink>&, int)
{
}
void PianoRollComponent::drawWaveformOverlay (juce::Graphics&, ProcessorFacets&, int) {}
void PianoRollComponent::drawPitchReferenceOverlay (juce::Graphics&) {}
void PianoRollComponent::drawNotes (juce::Graphics&, const std::vector<Sonvale::Note>&,
                                    const std::vector<Sonvale::HarmonicLink>&, int)
{
}
void PianoRollComponent::drawRelationshipLines (juce::Graphics&, const std::vector<LabelInfo>&, bool, bool) {}
void PianoRollComponent::drawRelationshipLabels (juce::Graphics&, const std::vector<LabelInfo>&, bool) {}
void PianoRollComponent::drawSampleWaveformOverlays (juce::Graphics&, ProcessorFacets&,
                                                     const std::vector<Sonvale::Note>&)
{
}
void PianoRollComponent::drawSampleSlideGhost (juce::Graphics&, ProcessorFacets&) {}
void PianoRollComponent::drawVirtualRoots (juce::Graphics&, const std::vector<Sonvale::HarmonicLink>&) {}
void PianoRollComponent::drawPendingCreationLinkPreview (juce::Graphics&, const std::vector<Sonvale::Note>&) {}
void PianoRollComponent::drawPitchCurveOverlay (juce::Graphics&, ProcessorFacets&, int) {}
void PianoRollComponent::drawSampleF0CurveOverlay (juce::Graphics&, ProcessorFacets&, int, const std::vector<Sonvale::Note>&)
{
}
void PianoRollComponent::drawVpeToolOverlays (juce::Graphics&, const std::vector<Sonvale::Note>&, int) {}
void PianoRollComponent::drawPlayhead (juce::Graphics&) {}
void PianoRollComponent::handleNoteMoveDragAt (juce::Point<int>) {}

void PianoRollComponent::drawReferenceWaveform (juce::Graphics& g)
{
    auto& p = *getEditProcessor();
    const auto& reference = p.getMediaPlayback().getReferenceTrack();
    const double bpm = p.getTransport().getPreviewBpm();
    if (! reference.isLoaded() || ! reference.isVisible() || ! (bpm > 0.0))
        return;
    const auto clip = g.getClipBounds();
    reference.drawWaveform (g, juce::Rectangle<float> ((float) clip.getX(), 0.0f, (float) clip.getWidth(), (float) getHeight()),
                            xToBeat (clip.getX()), xToBeat (clip.getRight()), bpm,
                            juce::Colour (0x4da0c4e8));
}
