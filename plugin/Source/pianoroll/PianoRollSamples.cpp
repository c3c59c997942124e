/*
 * Forwards sample requests to the processor's track instruments: acquire asks the asset pool for
 * one path, while ensureSamplesLoaded hands a list of notes to the overlay engine.
 */
#include "pianoroll/PianoRollSamples.h"

#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "sampler/samples/SampleOverlayEngine.h"

zibro::samples::SampleAssetPool::SamplePtr PianoRollSamples::acquire (const juce::String& path)
{
    return processor.getTrackInstruments().getSampleAssetPool().acquire (path);
}

void PianoRollSamples::ensureSamplesLoaded (const std::vector<Sonvale::Note>& notes)
{
    processor.getTrackInstruments().getSampleOverlayEngine().ensureSamplesLoaded (notes);
}
