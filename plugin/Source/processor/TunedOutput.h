#pragma once

// The tuned output: output settings, MPE member channels, the tuning
// queue, DAW playback and incoming MIDI, outbound events and the internal
// synth voices. Audio thread unless said.

#include "playback/output/NotSentCount.h"
#include "processor/ProcessorLimits.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace juce
{
class MidiBuffer;
}
namespace zibro::output
{
struct NoteExpressionEvent;
struct InternalSynthVoice;
struct GeneratedNote;
struct DawBlock;
struct IncomingBlock;
struct OutputRoutes;
class MpeChannelPool;
class HostedRouteState;
class TuningQueue;
class OutboundEventConverter;
class InternalVoiceTable;
class VoiceEngines;
class DawPlayback;
class IncomingMidi;
class OutputHost;
}
class OutputMemberChannels;
class ProcessorVoiceEngines;
class ProcessorOutputHost;

namespace Playback
{
struct VoiceNoteFields;
}
namespace Sonvale::harmony
{
class RealtimeFrequencyCache;
}
namespace Sonvale::preview
{
class MemberChannelSource;
}

class ProcessorFacets;
namespace Sonvale::editing
{
struct ProjectNotes;
}

class TunedOutput
{
    ProcessorFacets& owner;
    Sonvale::editing::ProjectNotes& model;

public:
    explicit TunedOutput (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes);
    ~TunedOutput();
    TunedOutput (const TunedOutput&) = delete;
    TunedOutput& operator= (const TunedOutput&) = delete;

    // --- tuned output (ProcessorTuningOutput.cpp, ProcessorOutboundEvents.cpp, ProcessorInternalVoices.cpp) ---
    using NoteExpressionEvent = zibro::output::NoteExpressionEvent;
    using InternalSynthVoice = zibro::output::InternalSynthVoice;
    using GeneratedNote = zibro::output::GeneratedNote;

    // Message thread: output settings as host parameters. A missing
    // parameter is skipped.
    void setSyncToHostTempo (bool on);
    void setMuteMidiOutput (bool on);
    void setUseIntervalSnapping (bool on);
    void setUseInternalSynth (bool on);
    void setPitchBendRange (int semitones); // clamped to 1..96, shared with other instances
    void setUseMPE (bool on);               // shared; does not change the mode here
    void setTuningOutputMode (int mode);    // clamped to 0..6; sets "useMPE" by the mode's family
    void setChordCursorEnabled (bool on) noexcept;
    // Any thread. The position is stored only while the cursor is enabled.
    bool isChordCursorEnabled() const noexcept { return chordCursorEnabled.load(); }
    void setChordCursorPosition (double beat) noexcept
    {
        if (chordCursorEnabled.load())
            chordCursorBeat.store (beat);
    }
    bool hasChordCursor() const noexcept { return chordCursorEnabled.load() && chordCursorBeat.load() >= 0.0; }
    double getChordCursorPosition() const noexcept { return chordCursorBeat.load(); }
    // Message thread: a setting another instance shared; true when it was an output setting.
    bool applySharedOutputSetting (const juce::String& key, const juce::var& value);
    // Message thread: tempo and harmonic limit that incoming controllers set.
    void applyPendingIncomingControls();

    // Any thread. The VST3NoteExpressionProvider queries are declared with
    // the host extensions; the five queue queries live in ProcessorTuningOutput.cpp.

    std::atomic<bool> chordCursorEnabled { false };
    std::atomic<double> chordCursorBeat { -1.0 };

    // Processor output member channels; any thread.
    int allocateChannel() noexcept;
    void releaseChannel (int channel) noexcept;
    zibro::output::MpeChannelPool& getMpeChannelPool() noexcept;
    zibro::output::TuningQueue& getTuningQueue() noexcept;
    bool getUseMPE() const noexcept;
    int getPitchBendRange() const noexcept;

    // Any thread: notes a route found no free member channel, MTS key or
    // voice for since the processor was made; they were not sent there.
    zibro::output::NotSentCounts getNotSentCounts() const noexcept;

    // Audio thread: MPE configuration into the block's output at offset 0.
    void sendMPEConfiguration (juce::MidiBuffer& out);

    // For setMemberChannelSource: previews then share the output's pool.
    Sonvale::preview::MemberChannelSource& getOutputMemberChannels() noexcept;
    bool mpeConfigurationSent = false; // audio thread

    // The shared output state the emitters write through (audio thread).
    zibro::output::OutputRoutes getOutputRoutes (zibro::output::HostedRouteState& hosted) noexcept;
    zibro::output::OutputHost& getOutputHost() noexcept;
    zibro::output::DawPlayback& getDawPlayback() noexcept;
    zibro::output::IncomingMidi& getIncomingMidi() noexcept;
    std::vector<GeneratedNote> copyDawGeneratedNotes();
    // Audio thread: the per-block values DAW playback needs besides positions.
    void fillDawBlockSettings (zibro::output::DawBlock& block) const noexcept;
    // Audio thread, the generator's DAW playback step: positions and edges
    // from the block cycle; plays the current render snapshot into `out` and
    // the hosted streams. Allocates only when the snapshot was rebuilt.
    // frequencies: the cache the block's render context reads (without: the
    // render copies' own).
    // True when the CC lanes resend every value (DawPlayback::Result).
    bool generateDawPlayback (juce::MidiBuffer& out, zibro::output::HostedRouteState& hosted,
                              const zibro::output::DawBlock& positions,
                              const Sonvale::harmony::RealtimeFrequencyCache& frequencies) noexcept;
    bool generateDawPlayback (juce::MidiBuffer& out, zibro::output::HostedRouteState& hosted,
                              const zibro::output::DawBlock& positions) noexcept;
    // Audio thread, the generator's incoming-MIDI step.
    void processIncomingMidi (const juce::MidiBuffer& in, juce::MidiBuffer& out, zibro::output::HostedRouteState& hosted,
                              const zibro::output::IncomingBlock& settings) noexcept;

    // ZODA capabilities and the block's outbound events (audio thread).


    // Internal synth voices; audio thread unless said.
    zibro::output::InternalVoiceTable& getInternalVoices() noexcept;
    // Any thread: fn (the voice table) runs under the table (see
    // InternalVoiceTable): other threads wait for it; a block's thread that
    // finds it busy goes on without, fn not called (false). The try form
    // never waits.
    // (The table is named through a template parameter so that callers
    // include playback/output/InternalVoices.h only where they call these.)
    template <typename Fn, typename Table = zibro::output::InternalVoiceTable>
    bool withInternalVoices (Fn&& fn)
    {
        Table& table = internalVoices;
        return table.access (fn);
    }
    template <typename Fn, typename Table = zibro::output::InternalVoiceTable>
    bool tryWithInternalVoices (Fn&& fn)
    {
        Table& table = internalVoices;
        return table.tryAccess (fn);
    }
    // The engines the voice table drives (the sample player, the track FM and VA engines).
    zibro::output::VoiceEngines& getVoiceEngines() noexcept;
    void startInternalSynthVoice (int noteId, float frequencyHz, int trackId, int startOffset) noexcept;
    // The bank and preset a sample-player note of the track plays (see Playback::RenderContext).
    bool sampleNoteBank (int trackIndex, int trackId, const std::string*& bank, int& preset) noexcept;
    void stopInternalSynthVoice (int noteId) noexcept;
    void releaseSustainedInternalSynthVoices (int trackId) noexcept;
    void releaseVocalFallbackVoices (int trackId) noexcept;
    // Any thread (transport stop, previews): releases every voice, lifts every pedal.
    void releaseAllInternalSynthVoices() noexcept;
    // Audio thread: the fields of the render snapshot's note, else of a
    // stored note; nothing when none.
    std::optional<Playback::VoiceNoteFields> findInternalSynthNoteById (int noteId) const noexcept;

    // --- end tuned output ---

    void setParameterNotifying (const char* id, float plainValue);
private:
    friend class SonvaleProcessor;
    // The output's parts live behind one pointer (ProcessorTuningOutput.cpp)
    // so that the views reading the chord cursor do not compile them.
    struct Parts;
    std::unique_ptr<Parts> parts;
    zibro::output::MpeChannelPool& mpeChannelPool;
    OutputMemberChannels& outputMemberChannels;
    zibro::output::TuningQueue& tuningQueue;
    zibro::output::OutboundEventConverter& outboundConverter;
    zibro::output::InternalVoiceTable& internalVoices;
    zibro::output::DawPlayback& dawPlayback;
    zibro::output::IncomingMidi& incomingMidi;
    ProcessorVoiceEngines& voiceEngines;
    ProcessorOutputHost& outputHost;
    std::array<juce::String, ProcessorLimits::maxTracks> voiceBankSource;  // audio thread
    std::array<std::string, ProcessorLimits::maxTracks> voiceBankNames;
};
