#pragma once

// The tuning queries a VST3 wrapper asks of the processor: the tuning of a
// note as it starts, the tuning updates of sounding notes, and the tuning
// output mode in force (overall and for one MIDI channel). The processor
// implements all seven; a wrapper reaches them through this interface.
//
// Threads: any wrapper thread; the queue behind the answers is guarded by
// the implementer's own short lock.

#include <cstdint>
#include <vector>

// A tuning change of a sounding note.
struct ContinuousTuningEvent
{
    std::int32_t key = 0;
    std::int32_t channel = 0; // 0-based
    double semitones = 0.0;   // offset from the key's equal-tempered pitch
    std::int32_t sampleOffset = 0;
};

class VST3NoteExpressionProvider
{
public:
    virtual ~VST3NoteExpressionProvider() = default;

    virtual bool hasPendingTunings() const = 0;
    // Semitones of the first queued note-start tuning of that key; 0 when none.
    virtual double getTuningForNote (int note) const = 0;
    // As above, preferring a record on that 0-based channel.
    virtual double getTuningForNote (int note, int channel) const = 0;
    virtual void clearPendingTunings() = 0;
    // Moves the queued tuning updates of sounding notes out, in queue order.
    virtual std::vector<ContinuousTuningEvent> getAndClearContinuousTunings() = 0;
    virtual int getTuningOutputMode() const = 0;
    virtual int getTuningOutputModeForChannel (int channel) const = 0;
};
