#include "pianoroll/PianoRollComponent.h"

#include "theme/ColorPalette.h"

// The layers of the paint pass that come with the drawing of the grid, notes,
// links, loops, waveforms and overlays. Until then each is empty, except the
// grid, which fills the background so that the opaque roll paints every pixel.

void PianoRollComponent::drawGrid (juce::Graphics& g)
{
    gridRebuiltThisPaint = false;
    const auto clip = g.getClipBounds();
    g.setGradientFill (juce::ColourGradient (ColorPalette::bgBaseTop, 0.0f, 0.0f, ColorPalette::bgBaseBottom, 0.0f,
                                             (float) getHeight(), false));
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
void PianoRollComponent::drawReferenceWaveform (juce::Graphics&) {}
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
void PianoRollComponent::drawVocalOverlays (juce::Graphics&, ProcessorFacets&, int, const std::vector<Sonvale::Note>&)
{
}
void PianoRollComponent::drawPlayhead (juce::Graphics&) {}
void PianoRollComponent::drawAudioDragOverlay (juce::Graphics&) {}
void PianoRollComponent::drawMidiDragGhostNotes (juce::Graphics&) {}
void PianoRollComponent::drawTranscriptionPreview (juce::Graphics&) {}
void PianoRollComponent::handleNoteMoveDragAt (juce::Point<int>) {}
