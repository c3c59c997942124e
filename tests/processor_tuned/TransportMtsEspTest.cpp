// The MTS-ESP mirror fed by the program's own transport: a processor whose
// tuning publication is recorded hears each note as it starts.

#include "processor/SonvaleProcessor.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"

#include "model/Track.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <vector>

namespace
{
constexpr int blockSize = 512;
constexpr double rate = 48000.0;

// Stores the note on the first track and returns its id, which is what addLink takes, so
// initializeTracks must have run before.
int addNote (ProcessorFacets& p, int midi, float start, float length)
{
    return zibrotest::addStoredNote (p, midi, start, length, p.getTrackSettings().getTracks()[0].id).id;
}
} // namespace

// The MTS-ESP mirror hears each note as it starts, not only on a later retune.
TEST (TransportPlayback, NoteStartsPublishTheirMtsEspTuning)
{
    struct Recording : SonvaleProcessor
    {
        using SonvaleProcessor::SonvaleProcessor;
        std::vector<std::array<double, 3>> published;
        // Runs inside processBlock and is noexcept, so it must not grow the vector: once the
        // reserved 256 entries are used, further publications are dropped. With nothing reserved
        // it would record nothing at all, hence the reserve call before prepareToPlay.
        void publishMTSESPNoteTuning (int key, int channel, double hz) noexcept override
        {
            if (published.size() < published.capacity())
                published.push_back ({ (double) key, (double) channel, hz });
        }
    };
    zibrotest::ScopedTempHome home;
    Recording p (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    p.published.reserve (256);
    p.getTrackSettings().initializeTracks (1);
    p.getTrackSettings().getTracksForEdit()[0].useExternalInstrument = false;
    p.prepareToPlay (rate, blockSize);
    const int a = addNote (p, 69, 0.0f, 4.0f);
    // Key 76 is linked 3:2 to key 69, so it should be published at 440 x 3 / 2 = 660 Hz. Equal
    // temperament would give about 659.26 Hz, far outside the 1e-3 tolerance below.
    zibrotest::addLink (p, addNote (p, 76, 0.0f, 4.0f), a, 3, 2);
    p.getTransport().previewStartBeat.store (0.0);
    p.getTransport().startPreviewTransport (false);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    std::map<int, int> channelOfKey;
    for (const auto meta : midi)
        if (meta.getMessage().isNoteOn())
            channelOfKey[meta.getMessage().getNoteNumber()] = meta.getMessage().getChannel();
    ASSERT_EQ (channelOfKey.size(), 2u);
    for (const auto& [key, hz] : std::map<int, double> { { 69, 440.0 }, { 76, 660.0 } })
    {
        bool found = false;
        // MidiMessage counts channels from 1 while the published channel counts from 0, so a
        // note-on seen on channel 2 must match a publication for channel 1.
        for (const auto& [k, ch, f] : p.published)
            found = found || (k == key && ch == channelOfKey[key] - 1 && std::abs (f - hz) < 1e-3);
        EXPECT_TRUE (found) << key;
    }
    p.getTransport().stopPreviewTransport (false);
    p.releaseResources();
}
