#pragma once

// The generator's side of the preview transport: how a timeline note that
// the program's own transport starts, retunes, hands over or ends is written
// to the block's MIDI output (member channel and pitch wheel while MPE output
// is active), to the track's hosted-instrument stream and to the internal
// voices. The emitter decides which notes sound when; this class only writes.
//
// Threads: audio thread only, inside one generator block; bind() is called at
// the start of every block with that block's buffers.
// Lifecycle: owned by the playback generator.

#include "model/Track.h"
#include "playback/output/ChannelPools.h"
#include "playback/preview/PreviewNotePlayer.h"
#include "playback/preview/PreviewTransportEmitter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

class MidiGenerator;

namespace Playback
{
class RenderContext;

class PreviewTransportOutput final : public Sonvale::preview::PreviewTransportSink
{
public:
    void bind (RenderContext& processor, MidiGenerator& generator, juce::MidiBuffer& out,
               zibro::output::HostedRouteState& hosted, const Sonvale::RenderNoteRecords* notes,
               const Sonvale::NoteStartOrder* notesByStart = nullptr) noexcept;

    bool trackExists (int trackId) noexcept override;
    int storedNoteTrackId (int noteId, int fallback) noexcept override;
    bool mpeFamilyActive() noexcept override;
    bool isZodaInstance() noexcept override;
    int pitchBendRange() noexcept override;
    int trackMidiChannel (int trackId) noexcept override;
    int allocateChannel() noexcept override;
    void releaseChannel (int channel) noexcept override;
    void ensureMpeConfiguration() noexcept override;
    void resetControllerMemory() noexcept override;

    void noteOn (int channel, int key, int velocity, int offset) noexcept override;
    void noteOff (int channel, int key, int offset) noexcept override;
    void pitchWheel (int channel, int value, int offset) noexcept override;
    void queueTuningExpression (int offset, int key, int channelIndex, double semitones, bool atNoteOn) noexcept override;
    void startInternalVoice (int noteId, double hz, int trackId, int offset) noexcept override;
    void stopInternalVoice (int noteId) noexcept override;
    void renameInternalVoice (int fromId, int toId) noexcept override;

    bool startTimelineNote (const Sonvale::RenderNote& note, const Sonvale::preview::BlockPlan& plan, int offset,
                            Sonvale::preview::PreviewGeneratedNote& entry) noexcept override;
    void endHostedRoutes (const Sonvale::preview::PreviewGeneratedNote& entry, int offset) noexcept override;
    Sonvale::RenderNoteFound findContinuation (const Sonvale::RenderNote& note, float endBeat) noexcept override;
    void handOver (Sonvale::preview::PreviewGeneratedNote& entry, const Sonvale::RenderNote& next, int offset) noexcept override;
    void updateSoundingNote (Sonvale::preview::PreviewGeneratedNote& entry, const Sonvale::RenderNote& note,
                             const Sonvale::preview::BlockPlan& plan, bool rebuilt) noexcept override;

private:
    float frequencyOf (const Sonvale::RenderNote& note) noexcept;
    void retune (Sonvale::preview::PreviewGeneratedNote& entry, float hz, int offset) noexcept;
    void updateHostedRoute (const Sonvale::preview::PreviewGeneratedNote& entry, float hz, double s, int bend,
                            int offset) noexcept;

    RenderContext* processor = nullptr;
    MidiGenerator* generator = nullptr;
    juce::MidiBuffer* out = nullptr;
    zibro::output::HostedRouteState* hosted = nullptr;
    const Sonvale::RenderNoteRecords* notes = nullptr;
    const Sonvale::NoteStartOrder* notesByStart = nullptr; // of `notes`; null: continuations walk every note
};

// The generator's side of note previews: MIDI output (member channel and
// wheel from the preview request), tuning expressions, and the track's own
// instrument (sample player voice, FM, virtual analog, hosted stream).
class PreviewNoteOutput final : public Sonvale::preview::PreviewNoteSink
{
public:
    void bind (RenderContext& processor, juce::MidiBuffer& out, zibro::output::HostedRouteState& hosted) noexcept;

    int selectedTrackId() noexcept override;
    int storedNoteTrackId (int noteId) noexcept override;
    int trackIndexForId (int trackId) noexcept override;
    bool muteMidiOutput() noexcept override;
    bool useInternalSynth() noexcept override;
    int pitchBendRange() noexcept override;
    Instrument instrumentOf (int trackIndex) noexcept override;
    bool usesExternalInstrument (int trackIndex) noexcept override;
    bool samplePlayerLoaded() noexcept override;
    void ensureMpeConfiguration() noexcept override;
    void releaseChannel (int channel) noexcept override;

    void pitchWheel (int channel, int value) noexcept override;
    void noteOn (int channel, int key, int velocity) noexcept override;
    void noteOff (int channel, int key) noexcept override;
    void queueTuningExpression (int key, int channelIndex, double velocity01, double semitones) noexcept override;

    void fmNoteOn (int trackIndex, int key, int velocity, double cents) noexcept override;
    void fmNoteOff (int trackIndex, int key) noexcept override;
    void vaNoteOn (int trackIndex, int key, int velocity, double frequencyHz) noexcept override;
    void vaNoteOff (int trackIndex, int key) noexcept override;
    void samplePlayerNoteOn (const Sonvale::preview::PendingPreview& request, int trackIndex, double cents) noexcept override;
    void samplePlayerNoteOff (int voice) noexcept override;
    void hostedNoteOn (const Sonvale::preview::PendingPreview& request, int trackIndex, double semitones,
                       int& hostedChannel, int& hostedInstance, int& hostedKey) noexcept override;
    void hostedNoteOff (const Sonvale::preview::PreviewNote& preview, bool timedOut) noexcept override;

private:
    const Sonvale::Track* trackAt (int trackIndex) const noexcept;

    RenderContext* processor = nullptr;
    juce::MidiBuffer* out = nullptr;
    zibro::output::HostedRouteState* hosted = nullptr;
};
} // namespace Playback
