/*
 * Holds the meter changes of a project as a sorted list and answers which one is in force at a
 * beat. A writer sanitises its input, changes the master list under the mutex and ends in
 * publishLocked, which publishes a copy and then raises the revision. Lookups run on whichever
 * list they are given, and the member lookup hands them the published copy without taking the
 * lock. They count on the order and the leading marker at beat 0 that normalizeMarkers restores.
 */
#include "model/TimeSignatureMap.h"

#include "model/XmlNumber.h"
#include "safeio/UntrustedText.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
// Reads an integer attribute like juce's getIntAttribute, but saturates
// instead of overflowing on absurd digit strings from a damaged file.
int readIntAttribute (const juce::XmlElement& element, const char* name, int defaultValue)
{
    if (! element.hasAttribute (name))
        return defaultValue;
    // Digits are read up to the first other character, so "12abc" gives 12. A present attribute
    // without leading digits gives 0, not the default.
    const auto text = element.getStringAttribute (name).trimStart();
    auto p = text.getCharPointer();
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');
    long long value = 0;
    while (*p >= '0' && *p <= '9')
    {
        // Capping at each digit keeps value * 10 far inside long long however long the string is.
        // The cap is one above INT_MAX so that "-2147483648" still comes out as INT_MIN.
        value = std::min<long long> (value * 10 + (p.getAndAdvance() - '0'), (long long) INT_MAX + 1);
    }
    if (negative)
        value = -value;
    return (int) std::clamp<long long> (value, INT_MIN, INT_MAX);
}
} // namespace

int TimeSignatureMap::sanitizeDenominator (int d) noexcept
{
    if (d <= 1)
        return 1;
    if (d == 2)
        return 2;
    if (d <= 4)
        return 4;
    if (d <= 8)
        return 8;
    if (d <= 16)
        return 16;
    return 32;
}

TimeSignatureMarker TimeSignatureMap::sanitizeMarker (TimeSignatureMarker m) noexcept
{
    // Positive infinity passes this test; addOrUpdateMarker and fromXml turn infinite beats away
    // before they get here.
    if (std::isnan (m.beat) || m.beat < 0.0)
        m.beat = 0.0;
    m.numerator = std::clamp (m.numerator, 1, maxNumerator);
    m.denominator = sanitizeDenominator (m.denominator);
    return m;
}

int TimeSignatureMap::getMarkerIndexAtBeat (const Markers& m, double beat) noexcept
{
    if (m.empty() || std::isnan (beat))
        return 0;
    // The tolerance makes a beat just short of a marker count as on it: with markers at 0 and 4,
    // beat 3.9995 gives index 1 and beat 3.9 gives 0.
    const double limit = beat + beatTolerance;
    for (size_t i = 0; i < m.size(); ++i)
        if (m[i].beat > limit)
            return i == 0 ? 0 : (int) (i - 1);
    return (int) m.size() - 1;
}

TimeSignatureMarker TimeSignatureMap::getSignatureAtBeat (const Markers& m, double beat) noexcept
{
    if (m.empty())
        return {};
    return m[(size_t) getMarkerIndexAtBeat (m, beat)];
}

double TimeSignatureMap::getBeatUnit (const TimeSignatureMarker& marker) noexcept
{
    // Sanitised again because a caller may pass a marker that never went through the map; a
    // denominator of 0 would divide by zero. For 6/8 the unit is 0.5 and the bar 3 quarter notes.
    return 4.0 / sanitizeDenominator (marker.denominator);
}

double TimeSignatureMap::getBarLength (const TimeSignatureMarker& marker) noexcept
{
    return std::clamp (marker.numerator, 1, maxNumerator) * getBeatUnit (marker);
}

void TimeSignatureMap::normalizeMarkers (Markers& list)
{
    for (auto& m : list)
        m = sanitizeMarker (m);

    // Stable, so markers on one beat keep their input order and the merge below lets the last of
    // them win.
    std::stable_sort (list.begin(), list.end(),
                      [] (const TimeSignatureMarker& a, const TimeSignatureMarker& b) { return a.beat < b.beat; });

    Markers kept;
    kept.reserve (list.size() + 1);
    for (const auto& m : list)
    {
        // The comparison is with the marker kept last, whose beat moves with each merge: 1.0,
        // 1.0006 and 1.0012 all become the one at 1.0012.
        if (! kept.empty() && std::abs (m.beat - kept.back().beat) < beatTolerance)
            kept.back() = m;
        else
            kept.push_back (m);
    }

    // A list whose first marker is at beat 8 gets a 4/4 marker in front; one that starts within
    // the tolerance is moved to exactly 0.
    if (kept.empty())
        kept.push_back ({});
    else if (kept.front().beat > beatTolerance)
        kept.insert (kept.begin(), TimeSignatureMarker {});
    else
        kept.front().beat = 0.0;

    list = std::move (kept);
}

TimeSignatureMarker TimeSignatureMap::getSignatureAtBeat (double beat) const noexcept
{
    // The named handle keeps the copy alive until the marker has been copied out of it.
    const auto handle = published.read();
    return getSignatureAtBeat (*handle, beat);
}

void TimeSignatureMap::reset (int numerator, int denominator)
{
    const auto marker = sanitizeMarker ({ 0.0, numerator, denominator });
    const std::lock_guard<std::mutex> lock (mutex);
    markers.assign (1, marker);
    publishLocked();
}

int TimeSignatureMap::addOrUpdateMarker (double beat, int numerator, int denominator)
{
    if (std::isnan (beat) || std::isinf (beat))
        return -1;
    const auto marker = sanitizeMarker ({ beat, numerator, denominator });

    const std::lock_guard<std::mutex> lock (mutex);
    const auto near = std::find_if (markers.begin(), markers.end(), [&] (const TimeSignatureMarker& m) {
        return std::abs (m.beat - marker.beat) < beatTolerance;
    });
    if (near != markers.end())
    {
        *near = marker;
    }
    else
    {
        const auto at = std::find_if (markers.begin(), markers.end(),
                                      [&] (const TimeSignatureMarker& m) { return ! (m.beat < marker.beat); });
        markers.insert (at, marker);
    }

    normalizeLocked();
    // Looked up after normalising, which can shift positions: the first marker ever added, at beat
    // 8, ends at index 1 behind the inserted 4/4.
    const int index = getMarkerIndexAtBeat (markers, marker.beat);
    publishLocked();
    return index;
}

TimeSignatureMap::Markers TimeSignatureMap::getMarkers() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return markers;
}

std::unique_ptr<juce::XmlElement> TimeSignatureMap::toXml() const
{
    auto element = std::make_unique<juce::XmlElement> ("TimeSignatureMap");
    const std::lock_guard<std::mutex> lock (mutex);
    for (const auto& m : markers)
    {
        auto* child = element->createNewChildElement ("TimeSignatureMarker");
        child->setAttribute ("beat", Sonvale::exactDecimal (m.beat));
        child->setAttribute ("numerator", m.numerator);
        child->setAttribute ("denominator", m.denominator);
    }
    return element;
}

void TimeSignatureMap::fromXml (const juce::XmlElement& element)
{
    Markers read;
    for (const auto* child : element.getChildWithTagNameIterator ("TimeSignatureMarker"))
    {
        // Through the guarded reader: JUCE's sums exponent digits in an int.
        const TimeSignatureMarker m { zibro::safeio::untrustedDoubleAttribute (*child, "beat", 0.0),
                                      readIntAttribute (*child, "numerator", 4),
                                      readIntAttribute (*child, "denominator", 4) };
        if (std::isnan (m.beat) || std::isinf (m.beat))
            continue;
        read.push_back (m);
    }
    // Parsing and normalising happen before the lock is taken, so the master list goes from the
    // old markers to the new in one step.
    normalizeMarkers (read);

    const std::lock_guard<std::mutex> lock (mutex);
    markers = std::move (read);
    publishLocked();
}

void TimeSignatureMap::reclaimRetired()
{
    const std::lock_guard<std::mutex> lock (mutex);
    published.reclaim();
}

void TimeSignatureMap::publishLocked()
{
    published.publish (markers);
    // After the copy is visible, so a reader that sees the new revision finds
    // the new markers.
    version.fetch_add (1, std::memory_order_acq_rel);
}
