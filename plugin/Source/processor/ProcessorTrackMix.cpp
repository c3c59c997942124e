// Per-track name, envelope, volume, pan, mute, solo and MIDI channel. Setters
// keep the track record, the track's synth engines and (first 16 positions)
// the host parameters in step. Message thread.

#include "processor/SonvaleProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float changeEpsilon = 0.000001f;

bool differs (float a, float b) noexcept { return std::abs (a - b) >= changeEpsilon; }

int positionOf (const std::vector<Sonvale::Track>& tracks, int trackId) noexcept
{
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == trackId)
            return (int) i;
    return -1;
}

// Getters answer for the first track when the id names none.
const Sonvale::Track* trackOrFirst (const std::vector<Sonvale::Track>& tracks, int trackId) noexcept
{
    const int j = positionOf (tracks, trackId);
    if (j >= 0)
        return &tracks[(size_t) j];
    return tracks.empty() ? nullptr : &tracks.front();
}
} // namespace

void SonvaleProcessor::sendTrackParameter (int position, const char* suffix, float value)
{
    if (position < 0 || position >= numParameterTracks)
        return;
    auto* param = parameters.getParameter (trackParamId (position, suffix));
    if (param == nullptr)
        return;
    // The listener would otherwise write the echo back into the record.
    const bool previous = suppressParameterCallbacks.exchange (true);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
    suppressParameterCallbacks.store (previous);
}

void SonvaleProcessor::setTrackName (int trackId, const juce::String& name)
{
    const int j = positionOf (tracks, trackId);
    if (j < 0 || tracks[(size_t) j].name == name)
        return;
    tracks[(size_t) j].name = name;
    markStateDirty();
}

void SonvaleProcessor::setTrackADSR (int trackId, float a, float d, float s, float r)
{
    const int j = positionOf (tracks, trackId);
    if (j < 0)
        return;
    auto& t = tracks[(size_t) j];
    if (! differs (t.adsrAttack, a) && ! differs (t.adsrDecay, d) && ! differs (t.adsrSustain, s) && ! differs (t.adsrRelease, r))
        return;
    t.adsrAttack = a;
    t.adsrDecay = d;
    t.adsrSustain = s;
    t.adsrRelease = r;
    applyTrackEngineADSR (j, a, d, s, r);
    sendTrackParameter (j, "atk", a);
    sendTrackParameter (j, "dec", d);
    sendTrackParameter (j, "sus", s);
    sendTrackParameter (j, "rel", r);
    markStateDirty();
}

void SonvaleProcessor::resetTrackADSR (int trackId)
{
    const int j = positionOf (tracks, trackId);
    if (j < 0)
        return;
    auto& t = tracks[(size_t) j];
    if (t.adsrAttack == -1.0f && t.adsrDecay == -1.0f && t.adsrSustain == -1.0f && t.adsrRelease == -1.0f)
        return;
    t.adsrAttack = t.adsrDecay = t.adsrSustain = t.adsrRelease = -1.0f;
    applyTrackEngineADSR (j, -1.0f, -1.0f, -1.0f, -1.0f);
    markStateDirty();
}

void SonvaleProcessor::applyTrackEngineADSR (int position, float a, float d, float s, float r)
{
    // Only engines the track already has; none is created for this.
    if ((size_t) position < trackFmVoiceManagers.size() && trackFmVoiceManagers[(size_t) position] != nullptr)
        trackFmVoiceManagers[(size_t) position]->setMasterADSR (a, d, s, r);
    if ((size_t) position < trackVaVoiceManagers.size() && trackVaVoiceManagers[(size_t) position] != nullptr)
        trackVaVoiceManagers[(size_t) position]->setMasterADSR (a, d, s, r);
}

std::array<float, 4> SonvaleProcessor::getTrackADSR (int trackId) const
{
    const auto* t = trackOrFirst (tracks, trackId);
    if (t == nullptr)
        return { -1.0f, -1.0f, -1.0f, -1.0f };
    return { t->adsrAttack, t->adsrDecay, t->adsrSustain, t->adsrRelease };
}

void SonvaleProcessor::setTrackVolume (int trackId, float volume)
{
    const int j = positionOf (tracks, trackId);
    if (j < 0)
        return;
    volume = juce::jlimit (0.0f, 1.0f, volume);
    if (! differs (tracks[(size_t) j].volume, volume))
        return;
    tracks[(size_t) j].volume = volume;
    sendTrackParameter (j, "vol", volume);
    markStateDirty();
}

void SonvaleProcessor::setTrackPan (int trackId, float pan)
{
    const int j = positionOf (tracks, trackId);
    if (j < 0)
        return;
    pan = juce::jlimit (-1.0f, 1.0f, pan);
    if (! differs (tracks[(size_t) j].pan, pan))
        return;
    tracks[(size_t) j].pan = pan;
    markStateDirty();
}

void SonvaleProcessor::setTrackMuted (int trackId, bool muted)
{
    const int j = positionOf (tracks, trackId);
    if (j < 0 || tracks[(size_t) j].muted == muted)
        return;
    tracks[(size_t) j].muted = muted;
    markStateDirty();
}

void SonvaleProcessor::setTrackSoloed (int trackId, bool soloed)
{
    const int j = positionOf (tracks, trackId);
    if (j < 0 || tracks[(size_t) j].soloed == soloed)
        return;
    tracks[(size_t) j].soloed = soloed;
    markStateDirty();
}

void SonvaleProcessor::setTrackMidiChannel (int trackId, int channel)
{
    const int j = positionOf (tracks, trackId);
    if (j < 0)
        return;
    channel = juce::jlimit (1, 16, channel);
    if (tracks[(size_t) j].midiChannel == channel)
        return;
    tracks[(size_t) j].midiChannel = channel;
    markStateDirty();
}

float SonvaleProcessor::getTrackVolume (int trackId) const
{
    const auto* t = trackOrFirst (tracks, trackId);
    return t != nullptr ? t->volume : Sonvale::Track::defaultVolume;
}

float SonvaleProcessor::getTrackPan (int trackId) const
{
    const auto* t = trackOrFirst (tracks, trackId);
    return t != nullptr ? t->pan : 0.0f;
}

bool SonvaleProcessor::getTrackMuted (int trackId) const
{
    const auto* t = trackOrFirst (tracks, trackId);
    return t != nullptr && t->muted;
}

bool SonvaleProcessor::getTrackSoloed (int trackId) const
{
    const auto* t = trackOrFirst (tracks, trackId);
    return t != nullptr && t->soloed;
}

bool SonvaleProcessor::isAnySoloed() const
{
    return std::any_of (tracks.begin(), tracks.end(), [] (const Sonvale::Track& t) { return t.soloed; });
}

bool SonvaleProcessor::isTrackAudible (int trackId) const
{
    const int j = positionOf (tracks, trackId);
    if (j < 0 || tracks[(size_t) j].muted)
        return false;
    return ! isAnySoloed() || tracks[(size_t) j].soloed;
}

AirwindowsEffectChain* SonvaleProcessor::getEffectChain (int trackId)
{
    if (trackId == -1)
        return &busChainA;
    if (trackId == -3)
        return &busChainB;
    const int j = positionOf (tracks, trackId);
    if (j < 0 || j >= maxTracks)
        return nullptr;
    return &trackChains[(size_t) j];
}
