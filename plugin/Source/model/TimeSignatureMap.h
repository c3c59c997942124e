#pragma once

// TimeSignatureMap: the project's meter as markers over the beat timeline; a
// marker is in force from its beat until the next one.
//
// Threads: the message thread writes (reset, addOrUpdateMarker, fromXml) under
// `mutex`; the audio thread (metronome, bar grid) reads without a lock from an
// immutable published copy (see SnapshotPublisher), which never changes under
// a reader. `getRevision` lets the editor notice a change.
// Lifecycle: a member of the processor. After any write the master list is
// sorted, no two markers lie within 0.001 beat and the first is at beat 0.
// A map never written reads as 4/4 from beat 0.

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "model/SnapshotPublisher.h"

struct TimeSignatureMarker
{
    double beat = 0.0;
    int numerator = 4;
    int denominator = 4;
};

class TimeSignatureMap
{
public:
    // Two marker beats closer than this are one position.
    static constexpr double beatTolerance = 0.001;
    static constexpr int maxNumerator = 32;

    using Markers = std::vector<TimeSignatureMarker>;
    using ReadHandle = Sonvale::SnapshotPublisher<Markers>::ReadHandle;

    TimeSignatureMap() = default;
    TimeSignatureMap (const TimeSignatureMap&) = delete;
    TimeSignatureMap& operator= (const TimeSignatureMap&) = delete;

    // Pure. 1 for <= 1, 2 for 2, 4 for 3..4, 8 for 5..8, 16 for 9..16, 32 above.
    static int sanitizeDenominator (int denominator) noexcept;

    // Pure. The value rules every marker entering the map goes through: beat
    // below 0 (or NaN) becomes 0, numerator clamped to 1..32, denominator
    // sanitised.
    static TimeSignatureMarker sanitizeMarker (TimeSignatureMarker marker) noexcept;

    // Pure, any thread. The marker in force at `beat`: the last one not after
    // beat + 0.001, or the first marker when none is; 4/4 at 0 for an empty list.
    static TimeSignatureMarker getSignatureAtBeat (const Markers& markers, double beat) noexcept;

    // Pure, any thread. Index of the marker getSignatureAtBeat picks (0 when
    // none qualifies or the list is empty).
    static int getMarkerIndexAtBeat (const Markers& markers, double beat) noexcept;

    // Pure. Length of the signature's counted beat in quarter notes, and of its bar.
    static double getBeatUnit (const TimeSignatureMarker& marker) noexcept;
    static double getBarLength (const TimeSignatureMarker& marker) noexcept;

    // Pure. Restores the map's invariant on a list: value rules, sort, merge
    // markers within 0.001 beat (the later one wins), first marker at 0.
    static void normalizeMarkers (Markers& markers);

    // Any thread, lock-free. The marker in force at `beat` on the published copy.
    TimeSignatureMarker getSignatureAtBeat (double beat) const noexcept;

    // Any thread, lock-free. Holds the published copy for a few lookups.
    ReadHandle readPublished() const noexcept { return published.read(); }

    // Message thread. One marker at beat 0.
    void reset (int numerator, int denominator);

    // Message thread. Overwrites the marker within 0.001 beat of `beat` or
    // inserts a new one; returns the index of the marker in force at `beat`
    // afterwards, or -1 (nothing changed) when `beat` is NaN or infinite.
    int addOrUpdateMarker (double beat, int numerator, int denominator);

    // Message thread. A copy of the master list (empty before the first write).
    Markers getMarkers() const;

    // Any thread. Changes at every publication.
    std::uint64_t getRevision() const noexcept { return version.load (std::memory_order_acquire); }

    // Message thread. A new "TimeSignatureMap" element, one "TimeSignatureMarker"
    // child per marker.
    std::unique_ptr<juce::XmlElement> toXml() const;

    // Message thread. Replaces the markers from a "TimeSignatureMap" element;
    // other children are ignored, a marker with an unreadable beat is dropped,
    // no marker gives 4/4 at 0.
    void fromXml (const juce::XmlElement& element);

    // Message thread. Frees published copies that readers have let go of.
    void reclaimRetired();

private:
    void normalizeLocked() { normalizeMarkers (markers); }
    void publishLocked();

    mutable std::mutex mutex;
    Markers markers;
    Sonvale::SnapshotPublisher<Markers> published;
    std::atomic<std::uint64_t> version { 0 };
};
