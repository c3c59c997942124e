#pragma once

// TempoMap: the project's tempo as points over the beat timeline, with linear
// tempo ramps (in beats) between points and a constant tempo before the first
// and after the last point.
//
// Threads: the message thread writes (setPoints, fromXml) under `mutex`; the
// audio thread (and an export thread) read without a lock from an immutable
// published copy (see SnapshotPublisher). A reader's copy never changes under
// it, however many writes complete meanwhile.
// Lifecycle: a member of the processor. A map never written has no points and
// reads as a constant 120 bpm; after the first write it holds at least one
// point.

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <vector>

#include "model/SnapshotPublisher.h"

struct TempoPoint
{
    double beat = 0.0;
    double bpm = 120.0;
};

class TempoMap
{
public:
    static constexpr double defaultBpm = 120.0;
    static constexpr double minBpm = 20.0;
    static constexpr double maxBpm = 999.0;
    // Below this tempo difference a segment counts as constant.
    static constexpr double constantTempoTolerance = 0.001;

    using Points = std::vector<TempoPoint>;
    using ReadHandle = Sonvale::SnapshotPublisher<Points>::ReadHandle;

    TempoMap() = default;
    TempoMap (const TempoMap&) = delete;
    TempoMap& operator= (const TempoMap&) = delete;

    // Message thread. Replaces the tempo. Points with a NaN beat or bpm, or an
    // infinite beat, are dropped; tempos are clamped to [minBpm, maxBpm] so the
    // time integral stays defined (and matches what a save/load gives). An
    // empty result becomes the single point {0, 120}.
    void setPoints (Points newPoints);

    // Message thread. A copy of the master list (empty before the first write).
    Points getPoints() const;

    // Any thread, lock-free. The tempo in bpm at `beat` from the published copy.
    double getTempoAtBeat (double beat) const noexcept;

    // Any thread, lock-free. Seconds from beat 0 to `beat` on the published copy.
    double beatToSeconds (double beat) const noexcept;

    // Any thread, lock-free. Holds the published copy for a few lookups; drop it
    // soon (retired copies are freed only when no handle is alive).
    ReadHandle readPublished() const noexcept { return published.read(); }

    // Pure; the audio thread calls them with the published copy.
    static double getTempoAtBeatImpl (const Points& points, double beat) noexcept;
    static double beatToSecondsImpl (const Points& points, double beat) noexcept;

    // Message thread. A new "TempoMap" element with one "TempoPoint" child per point.
    std::unique_ptr<juce::XmlElement> toXml() const;

    // Message thread. Replaces the tempo from a "TempoMap" element: children other
    // than "TempoPoint" are ignored; "beat" defaults to 0, "bpm" to 120 and is
    // clamped to [20, 999]; no point read gives {0, 120}.
    void fromXml (const juce::XmlElement& element);

    // Message thread. Frees copies that readers have let go of; writes do this
    // too, so calling it is only needed to release memory between edits.
    void reclaimRetired();

private:
    void publishLocked();

    mutable std::mutex mutex;
    Points points;
    Sonvale::SnapshotPublisher<Points> published;
};
