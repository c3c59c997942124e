// Engine settings that parameter changes leave pending, pushed into the
// track's engines at block start, and the per-track slots that receive them
// (reverbs and FM output filter pairs).

#include "processor/ProcessorFacets.h"
#include "processor/RenderCopies.h"
#include "model/TrackListView.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackInstrumentEngines.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackParameterMirrors.h"
#include "effects/AirwindowsReverb.h"
#include "processor/ProcessorLimits.h"
#include "synth/fm/Dx7ModMatrix.h"
#include "synth/fm/Dx7PostFilter.h"
#include "synth/va/VAVoiceManager.h"

// Audio thread, block start. The mask is taken first, so a value that arrives
// while pushing raises its bit again and is pushed next block.
void TrackInstruments::applyPendingTrackParameterPushes() noexcept
{
    const auto& tracks = owner.getRenderCopies().getRenderTracks();
    const int count = juce::jmin (owner.getTrackSettings().getNumTracks(), (int) ProcessorLimits::numParameterTracks, (int) tracks.size());
    for (int i = 0; i < count; ++i)
    {
        auto& m = owner.getTrackParameterMirrors().trackMirrors[(size_t) i];
        const auto pending = m.pending.exchange (0, std::memory_order_acquire);
        if (pending == 0)
            continue;
        const auto slot = (std::size_t) i;

        if ((pending & TrackParameterMirror::envelopeChanged) != 0)
            owner.getTrackSettings().applyTrackEngineADSR (i, m.attack.load(), m.decay.load(), m.sustain.load(), m.release.load());

        if ((pending & TrackParameterMirror::reverbChanged) != 0 && slot < owner.getTrackEffectChains().trackReverbs.size())
        {
            owner.getTrackEffectChains().trackReverbs[slot].setRoomSize (m.reverbSize.load());
            owner.getTrackEffectChains().trackReverbs[slot].setMix (m.reverbMix.load());
        }

        // With the filter off only the track's fields change.
        if ((pending & TrackParameterMirror::filterChanged) != 0 && slot < trackFmFilters.size()
            && tracks[slot].dx7FilterEnabled)
        {
            Dx7PostFilter::Settings settings;
            settings.model = tracks[slot].dx7FilterType;
            settings.mode = tracks[slot].dx7FilterMode;
            settings.cutoff = m.filterCutoff.load();
            settings.resonance = m.filterResonance.load();
            settings.drive = m.filterDrive.load();
            const double rate = owner.getPreparedSampleRate() > 0.0 ? owner.getPreparedSampleRate() : 44100.0;
            for (auto& filter : trackFmFilters[slot])
            {
                filter.setSampleRate (rate);
                filter.setSettings (settings);
            }
        }
    }
}

Dx7PostFilter* TrackInstruments::getTrackFmFilter (int trackIndex, int channel) noexcept
{
    if (trackIndex < 0 || (std::size_t) trackIndex >= trackFmFilters.size() || channel < 0 || channel > 1)
        return nullptr;
    return &trackFmFilters[(std::size_t) trackIndex][(std::size_t) channel];
}

// Message thread, audio held out. New slots hold a default reverb and an
// unset filter pair; engines are made on first use. Shrinking drops the
// surplus slots with their engines, so a later track never inherits them.
void TrackInstruments::resizeTrackSlotOwners (std::size_t count)
{
    // The audio thread reads the engine slots while the message thread creates
    // engines in them: room for every track from the start, so the slot arrays
    // never move.
    trackFmVoiceManagers.reserve ((std::size_t) ProcessorLimits::maxTracks);
    trackVaVoiceManagers.reserve ((std::size_t) ProcessorLimits::maxTracks);
    owner.getTrackEffectChains().trackReverbs.resize (count);
    trackFmFilters.resize (count);
    trackFmVoiceManagers.resize (count);
    trackVaVoiceManagers.resize (count);
    trackFmModMatrices.resize (count);
    for (auto& matrix : trackFmModMatrices)
        if (matrix == nullptr)
            matrix = std::make_unique<Dx7Mod::Dx7ModMatrix>();
}

// Message thread, audio held out.
void TrackInstruments::eraseTrackEngines (std::size_t position)
{
    // Engines are created lazily by position: the removed track's go, later ones move up.
    if (position < trackFmVoiceManagers.size())
        trackFmVoiceManagers.erase (trackFmVoiceManagers.begin() + (std::ptrdiff_t) position);
    if (position < trackVaVoiceManagers.size())
        trackVaVoiceManagers.erase (trackVaVoiceManagers.begin() + (std::ptrdiff_t) position);
}

// Message thread, only while no block can be using it.
void TrackInstruments::dropTrackVaVoiceManager (std::size_t position)
{
    if (position < trackVaVoiceManagers.size())
        trackVaVoiceManagers[position].reset();
}

// Message thread, audio held out: the removed track's slot goes, later ones move up.
void TrackInstruments::eraseTrackSlotOwners (std::size_t position)
{
    if (position < owner.getTrackEffectChains().trackReverbs.size())
        owner.getTrackEffectChains().trackReverbs.erase (owner.getTrackEffectChains().trackReverbs.begin() + (std::ptrdiff_t) position);
    if (position < trackFmFilters.size())
        trackFmFilters.erase (trackFmFilters.begin() + (std::ptrdiff_t) position);
    // The slot's FM engine, erased with it, points at this matrix.
    if (position < trackFmModMatrices.size())
        trackFmModMatrices.erase (trackFmModMatrices.begin() + (std::ptrdiff_t) position);
}

// Message thread. No record write and no envelope or reverb push: the setter
// has done both; only the FM filter pair is reached through the push alone.
void TrackInstruments::refreshTrackMirror (int position, const char* suffix, float value)
{
    if (position < 0 || position >= ProcessorLimits::numParameterTracks)
        return;
    auto& m = owner.getTrackParameterMirrors().trackMirrors[(std::size_t) position];
    const juce::String name (suffix);
    std::uint32_t push = 0;
    if (name == "vol") m.volume.store (value);
    else if (name == "atk") m.attack.store (value);
    else if (name == "dec") m.decay.store (value);
    else if (name == "sus") m.sustain.store (value);
    else if (name == "rel") m.release.store (value);
    else if (name == "rvb_size") m.reverbSize.store (value);
    else if (name == "rvb_mix") m.reverbMix.store (value);
    else if (name == "dx7_cutoff") { m.filterCutoff.store (value); push = TrackParameterMirror::filterChanged; }
    else if (name == "dx7_reso") { m.filterResonance.store (value); push = TrackParameterMirror::filterChanged; }
    else if (name == "dx7_drive") { m.filterDrive.store (value); push = TrackParameterMirror::filterChanged; }
    if (push != 0)
        m.pending.fetch_or (push, std::memory_order_release);
}
