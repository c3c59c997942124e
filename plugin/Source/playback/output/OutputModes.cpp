/*
 * Resolves stored mode numbers into what the note routes act on: a track's effective mode, whether
 * bending is in use, and the flags for a hosted instrument.
 */
#include "playback/output/OutputModes.h"

namespace zibro::output
{
int effectiveTrackMode (const Sonvale::Track& track, int processorMode) noexcept
{
    // Only -1 defers to the processor; -2 becomes 0 and 9 becomes 6.
    return track.tuningOutputMode == -1 ? processorMode : clampTuningOutputMode (track.tuningOutputMode);
}

bool isMpeOutputActive (Sonvale::TrackListView tracks, int processorMode, bool zodaInstance) noexcept
{
    if (zodaInstance)
        return false;
    for (const auto& t : tracks)
        if (modeUsesMpeBend (effectiveTrackMode (t, processorMode)))
            return true;
    return false;
}

int modeForChannel (Sonvale::TrackListView tracks, int channel0, int processorMode) noexcept
{
    // Tracks count channels from 1, channel0 from 0; when tracks share a channel, the first in the
    // list wins.
    for (const auto& t : tracks)
        if (t.midiChannel - 1 == channel0)
            return effectiveTrackMode (t, processorMode);
    return processorMode;
}

HostedTuningFlags hostedTuningFlagsForMode (int storedMode) noexcept
{
    const int clamped = storedMode < -1 ? -1 : (storedMode > 7 ? 7 : storedMode);
    HostedTuningFlags f;
    f.mode = clamped < 0 ? 2 : clamped;
    f.memberChannelBend = modeUsesMpeBend (f.mode);
    // Mode 3 sets bend, note-on tuning and note expression; mode 4 sets no flag.
    f.noteOnTuning = f.mode == 1 || f.mode == 3 || f.mode == 6;
    f.noteExpression = f.mode == 2 || f.mode == 3 || f.mode == 5 || f.mode == 6;
    f.mtsRetune = f.mode == hostedMtsMode;
    return f;
}

HostedTuningFlags hostedTuningFlags (const Sonvale::Track* track) noexcept
{
    return hostedTuningFlagsForMode (track != nullptr ? track->hostedVST3TuningMode : -1);
}

HostedTuningFlags hostedTuningFlags (const Sonvale::Track* track, HostedTuningReach reach) noexcept
{
    auto f = hostedTuningFlags (track);
    // Mode 4 fails this test, so it stays untuned whatever the instrument takes. Mode 2 with mts
    // gains mtsRetune and keeps noteExpression.
    const bool markerOnly = (f.noteOnTuning || f.noteExpression) && ! f.memberChannelBend && ! f.mtsRetune;
    if (markerOnly && reach == HostedTuningReach::mts)
        f.mtsRetune = true;
    else if (markerOnly && reach == HostedTuningReach::mpe)
        f.memberChannelBend = true;
    return f;
}
} // namespace zibro::output
