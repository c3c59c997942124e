// The instrument engines prepared for a playback (from prepareToPlay):
// initialised at the rate, their voices started again as new ones are.

#include "processor/SonvaleProcessor.h"
#include "processor/SessionGraphs.h"
#include "processor/GraphInstrumentNotes.h"
#include "processor/TrackInstruments.h"
#include "processor/TunedOutput.h"
#include "playback/output/InternalVoices.h"

#include "sampler/SoundfontSynth.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "synth/va/VAVoiceManager.h"

// Host, device holder or export thread; never while a block runs.
void SonvaleProcessor::prepareInstrumentEngines (double rate, int samplesPerBlock)
{
    auto& instruments = getTrackInstruments();
    const double engineRate = rate > 0.0 ? rate : 44100.0;
    for (size_t i = 0; i < instruments.getTrackEngineSlotCount (true); ++i)
        if (auto* fm = instruments.peekTrackFmVoiceManager ((int) i))
            fm->init (engineRate);
    instruments.reinitialiseVaEngines (engineRate);
    if (! instruments.getDx7VoiceManager().isInitialised())
        instruments.getDx7VoiceManager().init (engineRate);
    getSessionGraphs().prepareGraphInstruments (rate, samplesPerBlock);
    // The voice table was emptied above, so no note owns what the engines
    // still sound: they start again as new ones do. A render from the top
    // (an export, each of its stems) then sounds the same every time.
    for (size_t i = 0; i < instruments.getTrackEngineSlotCount (false); ++i)
        if (auto* va = instruments.peekTrackVaVoiceManager ((int) i))
            va->restart();
    getTunedOutput().withInternalVoices ([this] (zibro::output::InternalVoiceTable&) { getSessionGraphs().getGraphInstrumentNotes().clear(); });
    getSessionGraphs().restartGraphInstruments();
    instruments.getSoundfontSynth().silenceAll();
}
