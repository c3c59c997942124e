// The metronome step of the audio block (standalone program, timeline playing).

#include "processor/SonvaleProcessor.h"
#include "processor/BlockRenderContext.h"
#include "processor/ProcessorBlockParts.h"
#include "processor/Transport.h"

void Transport::runMetronomeStep (float* left, float* right, int n, double blockStartBeat) noexcept
{
    auto& transport = *this;
    const double blockTempo = owner.getRenderContext().getBlockTempo();
    const double currentSampleRate = owner.getPreparedSampleRate();
    const bool resetPending = transport.takeMetronomeReset();
    double startBeat = blockStartBeat;
    int samples = n;
    if (resetPending)
    {
        metronome.reset();
        // Where the transport played this block from: the playhead has moved on already.
        startBeat = SonvaleProcessor::of (owner).midiGenerator.getPreviewBlockStartBeat();
    }
    else if (transport.hasLoopSection() && blockTempo > 0.0)
    {
        const double loopEnd = transport.getLoopSectionEnd();
        if (loopEnd > startBeat && currentSampleRate > 0.0)
        {
            const double limit = (loopEnd - startBeat) / (blockTempo / (60.0 * currentSampleRate));
            if (limit < (double) samples)
                samples = juce::jmax (0, (int) limit);
        }
    }

    // The transport and the settings own the switches; the engine follows them.
    auto& metronomeSettings = transport.getMetronomeSettings();
    metronome.enabled.store (metronomeSettings.enabled.load (std::memory_order_relaxed), std::memory_order_relaxed);
    metronome.countInBars.store (metronomeSettings.countInBars.load (std::memory_order_relaxed), std::memory_order_relaxed);

    const auto marker = transport.getTimeSignatureMap().getSignatureAtBeat (startBeat);
    metronome.setTimeSignature (marker.numerator, marker.denominator, marker.beat);
    metronomeSettings.setTimeSignature (marker.numerator, marker.denominator, marker.beat);
    metronome.process (left, right, samples, blockTempo, startBeat);
}
