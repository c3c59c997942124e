// Track list sizing: the track records and every parallel per-track vector.

#include "processor/SonvaleProcessor.h"

#include <algorithm>

void SonvaleProcessor::initializeTracks (int count)
{
    count = juce::jlimit (1, maxTracks, count);

    // Host-thread parameter values not yet copied into the records go in first.
    syncTrackFieldsFromMirrors();

    visibleCCLanes.reserve ((size_t) maxTracks);
    trackTables.reserve ((size_t) maxTracks);

    if ((int) tracks.size() < count)
    {
        tracks.reserve ((size_t) count);
        for (int i = (int) tracks.size(); i < count; ++i)
            tracks.emplace_back (i);
    }
    else
    {
        tracks.erase (tracks.begin() + count, tracks.end());
    }

    trackChainTail.resize ((size_t) count, false);
    visibleCCLanes.resize ((size_t) count);
    resizeTrackCCLanes ((size_t) count);
    trackTables.resize ((size_t) count);
    resizeTrackSlotOwners ((size_t) count);

    int largestId = -1;
    for (const auto& t : tracks)
        largestId = std::max (largestId, (int) t.id);
    nextTrackId = tracks.empty() ? 0 : largestId + 1;

    for (auto& table : trackTables)
        table.fill (-1);

    const bool selectedExists = std::any_of (tracks.begin(), tracks.end(),
                                             [this] (const Sonvale::Track& t) { return t.id == selectedTrackId; });
    if (! selectedExists)
        selectedTrackId = tracks.empty() ? 0 : tracks.front().id;

    for (int i = 0; i < std::min (count, (int) numParameterTracks); ++i)
        seedTrackMirror (i);

    publishedTrackCount.store (count, std::memory_order_release);
}

// The user's default instrument goes onto the first count tracks (at
// construction, and for every track when the user applies it to all).
void SonvaleProcessor::applyStartupDefaultInstrument (int count)
{
    const auto& d = preferences.getDefaultInstrument();
    if (! d.isSet)
        return;
    count = juce::jmin (count, (int) tracks.size());
    for (int i = 0; i < count; ++i)
    {
        auto& t = tracks[(size_t) i];
        if (d.useExternal)
        {
            t.useExternalInstrument = true;
            continue;
        }
        t.useExternalInstrument = false;
        t.soundfontName = d.soundfontName;
        t.soundfontPreset = d.presetIndex;
        t.synthType = static_cast<Sonvale::SynthType> (juce::jlimit (0, 6, d.synthType));
        t.dx7PatchIndex = d.dx7PatchIndex;
    }
}
