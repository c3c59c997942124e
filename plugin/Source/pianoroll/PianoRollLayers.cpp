#include "pianoroll/PianoRollComponent.h"

#include "processor/MediaPlayback.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "theme/ColorPalette.h"
#include "analysis/ReferenceAudioTrack.h"

// The layers of the paint pass that come with the vocal editing tools. Until
// then each is empty, except the reference track's waveform, which that track
// draws itself. (Loops: PianoRollLoopRegions.cpp; waveforms: PianoRollSampleWaveforms.cpp.)

void PianoRollComponent::drawPitchCurveOverlay (juce::Graphics&, ProcessorFacets&, int) {}
void PianoRollComponent::drawSampleF0CurveOverlay (juce::Graphics&, ProcessorFacets&, int, const std::vector<Sonvale::Note>&)
{
}
void PianoRollComponent::drawVpeToolOverlays (juce::Graphics&, const std::vector<Sonvale::Note>&, int) {}

void PianoRollComponent::drawReferenceWaveform (juce::Graphics& g)
{
    auto& p = *getEditProcessor();
    const auto& reference = p.getMediaPlayback().getReferenceTrack();
    const double bpm = RollTimeline (p).getPreviewBpm();
    if (! reference.isLoaded() || ! reference.isVisible() || ! (bpm > 0.0))
        return;
    const auto clip = g.getClipBounds();
    reference.drawWaveform (g, juce::Rectangle<float> ((float) clip.getX(), 0.0f, (float) clip.getWidth(), (float) getHeight()),
                            xToBeat (clip.getX()), xToBeat (clip.getRight()), bpm,
                            juce::Colour (0x4da0c4e8));
}
