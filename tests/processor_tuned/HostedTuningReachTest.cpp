// Per-note tuning on a hosted instrument: NoteOn.tuning and note expression
// reach no plug-in through the host, so those modes retune the instrument by
// the MTS or MPE support it has, or are refused when it has neither.

#include "processor/ProcessorFacets.h"
#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "processor/PluginHosting.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"

#include "playback/output/TuningMessages.h"
#include "support/ProjectBuilders.h"
#include "support/PlayingHost.h"
#include "support/RecordingInstrument.h"
#include "support/ScopedTempHome.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// What an instrument that reads MTS retunes, pitch wheels and bend ranges
// (RPN 0) plays: the pitch of every note-on, and of every note still held
// after all the messages.
struct Hearing
{
    struct Note
    {
        int channel = 0, key = 0;
        double hz = 0.0; // at its note-on
    };
    std::vector<Note> started;
    std::array<double, 128> keyHz {};
    std::array<int, 17> wheel {}, range {};

    explicit Hearing (const std::vector<juce::MidiMessage>& heard)
    {
        for (int k = 0; k < 128; ++k)
            keyHz[(size_t) k] = zibro::output::equalTemperedHz (k);
        std::array<int, 17> rpnMsb {}, rpnLsb {};
        wheel.fill (8192);
        range.fill (2);
        rpnMsb.fill (127);
        rpnLsb.fill (127);
        for (const auto& m : heard)
        {
            const auto* d = m.getRawData();
            if (m.getRawDataSize() == 12 && d[0] == 0xF0 && d[1] == 0x7F && d[3] == 0x08 && d[4] == 0x02)
                keyHz[d[7]] = zibro::output::decodeMtsTuningHz (d[8], d[9], d[10]);
            const int ch = m.getChannel();
            if (ch < 1)
                continue;
            if (m.isPitchWheel())
                wheel[(size_t) ch] = m.getPitchWheelValue();
            else if (m.isController() && m.getControllerNumber() == 101)
                rpnMsb[(size_t) ch] = m.getControllerValue();
            else if (m.isController() && m.getControllerNumber() == 100)
                rpnLsb[(size_t) ch] = m.getControllerValue();
            else if (m.isController() && m.getControllerNumber() == 6 && rpnMsb[(size_t) ch] == 0 && rpnLsb[(size_t) ch] == 0)
                range[(size_t) ch] = m.getControllerValue();
            else if (m.isNoteOn())
                started.push_back ({ ch, m.getNoteNumber(), hzNow (ch, m.getNoteNumber()) });
        }
    }

    double hzNow (int channel, int key) const
    {
        const double bend = (wheel[(size_t) channel] - 8192) / 8192.0 * range[(size_t) channel];
        return keyHz[(size_t) key] * std::pow (2.0, bend / 12.0);
    }
    // The note-on whose note sounds `hz` at its start, if any.
    const Note* startedAt (double hz) const
    {
        for (const auto& n : started)
            if (std::abs (cents (hz, n.hz)) < 0.5)
                return &n;
        return nullptr;
    }
    static double cents (double from, double to) { return 1200.0 * std::log2 (to / from); }
};

enum class Route
{
    ownTransport, // the program's transport: timeline notes
    host,         // the host's playhead: timeline notes
    preview,      // a note preview
};

struct Player
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    ProcessorFacets& p = *owned;
    zibrotest::PlayingHost host { blockSize, rate };
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    zibrotest::RecordingInstrument* instrument = nullptr;
    int trackId = -1;

    Player (const char* maker, const char* category)
    {
        p.getTrackSettings().initializeTracks (1);
        auto& track = p.getTrackSettings().getTracksForEdit()[0];
        track.useExternalInstrument = false;
        track.synthType = Sonvale::SynthType::HostedVST3;
        trackId = track.id;
        p.prepareToPlay (rate, blockSize);
        midi.ensureSize (8192);
        auto owned = std::make_unique<zibrotest::RecordingInstrument> ("Recorder", maker, category);
        instrument = owned.get();
        p.getPluginHosting().installVST3Instrument (0, std::move (owned));
    }
    ~Player()
    {
        p.setPlayHead (nullptr);
        p.getTransport().stopPreviewTransport (false);
        p.releaseResources();
    }

    void play (Route route)
    {
        if (route == Route::host)
            p.setPlayHead (&host);
        else if (route == Route::ownTransport)
        {
            p.getTransport().previewStartBeat.store (0.0);
            p.getTransport().startPreviewTransport (false);
        }
    }
    void blocks (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            buffer.clear();
            midi.clear();
            p.processBlock (buffer, midi);
        }
    }
};

const char* nameOf (Route r)
{
    return r == Route::ownTransport ? "own transport" : (r == Route::host ? "host transport" : "preview");
}
} // namespace

// A4 and E5 linked 3:2 (or a preview of 660 Hz) on an instrument that takes
// MTS or MPE, in each mode that asks for NoteOn.tuning or note expression:
// the fifth sounds just, and keeps sounding just when the link becomes 5:3.
TEST (HostedTuningReach, PerNoteModesRetuneByWhatTheInstrumentTakes)
{
    struct Case
    {
        const char* name;
        const char* maker;
        const char* category;
        bool memberChannels;
    };
    const Case cases[] = {
        { "an MTS-ESP client takes MTS retunes", "ODDSound", "Instrument|Synth", false },
        { "an MPE instrument takes member-channel bends", "Nobody", "Instrument|Mpe", true },
    };
    for (const auto& c : cases)
        for (const auto route : { Route::ownTransport, Route::host, Route::preview })
            for (const int mode : { -1, 1, 2, 6 })
            {
                SCOPED_TRACE (std::string (c.name) + ", " + nameOf (route) + ", mode " + std::to_string (mode));
                Player r (c.maker, c.category);
                ASSERT_TRUE (r.p.getPluginHosting().setTrackHostedVST3TuningMode (r.trackId, mode));
                int link = -1;
                if (route == Route::preview)
                    r.p.getNotePreviews().triggerFrequencyPreview (660.0f, 100, r.trackId, 7);
                else
                {
                    const int a = zibrotest::addStoredNote (r.p, 69, 0.0f, 8.0f, r.trackId).id;
                    const int e = zibrotest::addStoredNote (r.p, 76, 0.0f, 8.0f, r.trackId).id;
                    link = zibrotest::addLink (r.p, e, a, 3, 2);
                }
                r.play (route);
                r.blocks (4);

                const Hearing started (r.instrument->heard);
                const auto* fifth = started.startedAt (660.0);
                ASSERT_NE (fifth, nullptr) << "the fifth sounds just";
                EXPECT_EQ (fifth->channel >= 2, c.memberChannels);
                if (route == Route::preview)
                    continue;
                EXPECT_NE (started.startedAt (440.0), nullptr);

                ASSERT_TRUE (r.p.getNotesAndLinks().setLinkRatio (link, 5, 3, false));
                r.blocks (2);
                const Hearing now (r.instrument->heard);
                EXPECT_NEAR (Hearing::cents (440.0 * 5.0 / 3.0, now.hzNow (fifth->channel, fifth->key)), 0.0, 0.5)
                    << "the sounding note follows the new ratio";
            }
}

// Where the instrument takes neither, NoteOn.tuning and note expression
// (alone or together) are refused with the reason, and the track keeps its
// mode; modes with their own route stay the user's choice.
TEST (HostedTuningReach, PerNoteModesAreRefusedOnAnInstrumentThatTakesNeither)
{
    Player r ("Nobody", "Instrument|Synth");
    const auto mode = [&r] { return r.p.getPluginHosting().getTrackHostedVST3TuningMode (r.trackId); };
    for (const int asked : { 1, 2, 6 })
    {
        SCOPED_TRACE (asked);
        juce::String why;
        EXPECT_FALSE (r.p.getPluginHosting().setTrackHostedVST3TuningMode (r.trackId, asked, &why));
        EXPECT_EQ (mode(), -1) << "the track keeps its mode";
        EXPECT_TRUE (why.startsWith ("Recorder ") && why.contains ("neither MTS nor MPE")) << why;
    }
    for (const int asked : { 0, 7, 4, 3, 5, -1 })
    {
        EXPECT_TRUE (r.p.getPluginHosting().setTrackHostedVST3TuningMode (r.trackId, asked));
        EXPECT_EQ (mode(), asked);
    }
}
