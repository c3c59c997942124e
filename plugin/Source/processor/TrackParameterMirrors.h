#pragma once

// The per-track host parameters as the audio thread sees them: one set of
// atomics per parameter track, written by parameterChanged on whatever thread
// the host uses and copied into the track records on the message thread.
// The processor keeps them with its parameters (ProcessorParameters.cpp).

#include "model/Track.h"
#include "processor/ProcessorLimits.h"

#include <array>
#include <atomic>
#include <cstdint>

class ProcessorFacets;
namespace Sonvale::editing
{
struct ProjectNotes;
}

// Per-track parameter values as the audio thread sees them. The pending
// mask says which engine settings must be pushed into the track's engines
// at the next block start.
struct TrackParameterMirror
{
    static constexpr std::uint32_t envelopeChanged = 1u << 0;
    static constexpr std::uint32_t reverbChanged = 1u << 1;
    static constexpr std::uint32_t filterChanged = 1u << 2;

    std::atomic<float> volume { Sonvale::Track::defaultVolume };
    std::atomic<float> attack { -1.0f }, decay { -1.0f }, sustain { -1.0f }, release { -1.0f };
    std::atomic<float> reverbSize { 0.3f }, reverbMix { 0.0f };
    std::atomic<float> filterCutoff { 1000.0f }, filterResonance { 0.0f }, filterDrive { 0.0f };
    std::atomic<std::uint32_t> pending { 0 };
    std::atomic<std::uint32_t> fieldsChanged { 0 }; // bit per parameter, not yet copied into the record
};

class TrackParameterMirrors
{
    ProcessorFacets& owner;
    Sonvale::editing::ProjectNotes& model;

public:
    TrackParameterMirrors (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes)
        : owner (processor), model (notes)
    {
    }
    TrackParameterMirrors (const TrackParameterMirrors&) = delete;
    TrackParameterMirrors& operator= (const TrackParameterMirrors&) = delete;

    const TrackParameterMirror& getTrackParameterMirror (int trackIndex) const { return trackMirrors[(size_t) trackIndex]; }

private:
    friend class SonvaleProcessor;
    friend class TrackSettings;
    friend class TrackInstruments; // the block-start engine pushes
    friend class FileExchange;
    friend class ProcessorStateSession;
    friend class ProcessorUndoModel;
    friend class ProjectSession;
    friend class RenderCopies; // the render-state tick's sync
    friend class UndoSteps;

    // Message thread: copies host parameter changes from the mirrors into the
    // track records.
    void syncTrackFieldsFromMirrors();
    void seedTrackMirror (int trackIndex);

    std::array<TrackParameterMirror, ProcessorLimits::numParameterTracks> trackMirrors;
    std::atomic<bool> trackFieldsSyncPending { false };
};
