#pragma once

// Hosts that carry DAW playback's notes onto routes a receiver can read back:
// a real internal voice table (over engines that do nothing) and a real MTS-ESP master over the fake library.

#include "instances/MTSMasterWrapper.h"
#include "playback/output/InternalVoices.h"

#include "OutputTestSupport.h"

#include <string>
#include <vector>

namespace outtest
{
class NullVoiceEngines final : public zibro::output::VoiceEngines
{
public:
    bool sampleLoaded() noexcept override { return false; }
    bool sampleNoteOn (int, const zibro::output::VoiceStartRequest&, int, float, float) noexcept override { return true; }
    void sampleNoteOff (int) noexcept override {}
    void sampleSetPitch (int, float) noexcept override {}
    void sampleSetTrackId (int, int) noexcept override {}
    void sampleVoiceCC (int, int, int) noexcept override {}
    bool fmExists (int) noexcept override { return false; }
    bool fmReady (int) noexcept override { return false; }
    void fmNoteOn (int, int, int) noexcept override {}
    void fmNoteOff (int, int) noexcept override {}
    void fmSetPitchBend (int, int, float) noexcept override {}
    void fmSetController (int, int, int) noexcept override {}
    bool vaExists (int) noexcept override { return false; }
    bool vaReady (int) noexcept override { return false; }
    void vaNoteOn (int, int, int, double, int) noexcept override {}
    void vaNoteOff (int, int) noexcept override {}
    void vaRetune (int, int, double) noexcept override {}
    int trackIndexForId (int) noexcept override { return 0; }
};

// Voice starts and stops go to a real voice table as well as to the record.
struct VoiceTableHost : FakeHost
{
    zibro::output::InternalVoiceTable table;
    NullVoiceEngines engines;

    void startVoice (int noteId, float hz, int trackId, int offset) noexcept override
    {
        FakeHost::startVoice (noteId, hz, trackId, offset);
        zibro::output::VoiceStartRequest r;
        r.noteId = noteId;
        r.frequencyHz = hz;
        r.trackId = trackId;
        r.trackIndex = 0;
        r.kind = zibro::output::VoiceEngineKind::fm; // an FM slot frees at its note-off (no render here)
        r.startOffset = offset;
        table.start (r, engines);
    }
    void stopVoice (int noteId) noexcept override
    {
        FakeHost::stopVoice (noteId);
        table.stop (noteId, engines);
    }
    void renameVoice (int from, int to) noexcept override
    {
        FakeHost::renameVoice (from, to);
        table.renameNote (from, to);
    }
    void releaseAllVoices() noexcept override
    {
        FakeHost::releaseAllVoices();
        table.releaseAll (engines);
    }
};

// The processor's forwarding of MTS-ESP note tunings, into a real master.
struct MtsEspHost : VoiceTableHost
{
    MTSMasterWrapper master { std::vector<std::string> { ZIBRO_FAKE_MTS_PATH } };
    void publishMtsNoteTuning (int key, int ch, double hz) noexcept override
    {
        FakeHost::publishMtsNoteTuning (key, ch, hz);
        master.publishNoteTuning (key, ch, hz);
    }
};
} // namespace outtest
