// The host parameters of a track slot set from its track record.

#include "processor/TrackSlotParameters.h"

#include "processor/ProcessorFacets.h"
#include "processor/ProcessorLimits.h"
#include "model/Track.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iterator>

// Collects one track's volume, envelope, reverb and filter values, then walks them beside
// perTrackParameterNames and sends the host those that differ. Position selects both the track
// record and the parameter ids, so one call covers a single slot.
void publishSlotParameters (ProcessorFacets& processor, const std::vector<Sonvale::Track>& tracks, int position)
{
    auto& parameters = processor.getParameters();
    // The limit is the parameter slots, not the track list: with 3 tracks, position 5 goes on,
    // finds no track and resets its slot.
    if (position < 0 || position >= (int) ProcessorLimits::numParameterTracks)
        return;
    const auto* t = position < (int) tracks.size() ? &tracks[(std::size_t) position] : nullptr;
    // Negative: the default.
    const float values[] = { t != nullptr ? t->volume : -1.0f,
                             t != nullptr ? t->adsrAttack : -1.0f,
                             t != nullptr ? t->adsrDecay : -1.0f,
                             t != nullptr ? t->adsrSustain : -1.0f,
                             t != nullptr ? t->adsrRelease : -1.0f,
                             t != nullptr ? t->reverbSize : -1.0f,
                             t != nullptr ? t->reverbMix : -1.0f,
                             t != nullptr ? t->dx7FilterCutoff : -1.0f,
                             t != nullptr ? t->dx7FilterResonance : -1.0f,
                             t != nullptr ? t->dx7FilterDrive : -1.0f };
    // Values and names pair by index alone; this catches a differing count, not a differing order.
    static_assert (std::size (values) == std::size (ProcessorFacets::perTrackParameterNames));
    for (std::size_t k = 0; k < std::size (values); ++k)
        if (auto* param = parameters.getParameter (ProcessorFacets::trackParamId (position, ProcessorFacets::perTrackParameterNames[k])))
        {
            // Zero is a real value and is converted; getDefaultValue is already normalised, so it
            // skips convertTo0to1.
            const float normalised = values[k] < 0.0f ? param->getDefaultValue() : param->convertTo0to1 (values[k]);
            // Equal values are skipped to spare the host and listeners a needless change
            // notification.
            if (param->getValue() != normalised)
                param->setValueNotifyingHost (normalised);
        }
}
