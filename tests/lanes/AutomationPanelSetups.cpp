/*
 * Puts a track into the states from which the panel's selector derives extra lanes: a voice of a
 * fake DiffSinger client, or an instrument or effect backed by a ParamPlugin with a chosen number
 * of parameters. Voices and instruments are addressed by track position, effects by track id, so
 * callers must not mix the two.
 */
#include "AutomationPanelSetups.h"

#include "effects/EffectChain.h"
#include "model/Track.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackSettings.h"
#include "processor/VocalTracks.h"
#include "support/ParamPlugin.h"
#include "vocal/pipelines/DiffSingerSidecar.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
struct FakeDiffSinger final : DiffSingerSidecar
{
    std::vector<DiffSinger::VoicebankInfo> getInstalledVoices() const override
    {
        return { { "Other", "/voices/other", { "solo" } }, { "Choir", "/voices/choir_v2", { "sop", "alt", "ten" } } };
    }
    ModelCapabilities getModelCapabilities() override
    {
        ModelCapabilities c;
        // "alt" has an empty display name and "ten" has no entry, which are the two ways to fall
        // back to the speaker's own key: the labels end up as Soprano, alt and ten.
        c.speakerDisplayNames = { { "sop", "Soprano" }, { "alt", "" } };
        return c;
    }
};
} // namespace

void automationpaneltest::singWithFakeDiffSinger (ProcessorFacets& p, int position, const juce::String& voice)
{
    auto& track = p.getTrackSettings().getTracksForEdit()[(std::size_t) position];
    track.synthType = Sonvale::SynthType::DiffSinger;
    // The factory has to be in place before ensureDiffSingerClient(), so that the client it makes
    // is the fake one; the voice is chosen last, from that client's list.
    p.getVocalTracks().diffSingerClientFactory = [] { return std::make_unique<FakeDiffSinger>(); };
    p.getVocalTracks().ensureDiffSingerClient();
    p.getVocalTracks().setTrackDiffSingerVoice (track.id, voice);
}

void automationpaneltest::hostParamInstrument (ProcessorFacets& p, int position, int parameters)
{
    p.getPluginHosting().installVST3Instrument (position, std::make_unique<zibrotest::ParamPlugin> (parameters));
}

void automationpaneltest::addParamEffect (ProcessorFacets& p, int trackId, int parameters, const juce::String& pluginId,
                                          const juce::String& name)
{
    p.getTrackEffectChains().getEffectChain (trackId)->addVST3Effect (std::make_unique<zibrotest::ParamPlugin> (parameters),
                                                                      pluginId, name, "Z", {});
}
