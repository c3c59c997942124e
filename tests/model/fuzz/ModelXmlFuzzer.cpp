// The model's XML readers on text from outside (project files, commands):
// the guarded reader first, then each reader on the root and on every child,
// whatever its tag. No crash, no undefined behaviour; tempos come out in range
// and time-signature markers at finite beats, as the readers promise.

#include "model/AutomationLane.h"
#include "model/TempoMap.h"
#include "model/TimeSignatureMap.h"
#include "safeio/UntrustedText.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}

void readAll (const juce::XmlElement& e)
{
    TempoMap tempo;
    tempo.fromXml (e);
    for (double beat : { 0.0, 1.5, 1.0e6 })
    {
        const double bpm = tempo.getTempoAtBeat (beat);
        check (bpm >= 20.0 && bpm <= 999.0); // the reader clamps every tempo
        (void) tempo.beatToSeconds (beat);
    }
    (void) tempo.toXml();

    TimeSignatureMap signatures;
    signatures.fromXml (e);
    for (const auto& m : signatures.getMarkers())
        check (std::isfinite (m.beat)); // unreadable beats are dropped
    (void) signatures.toXml();

    const auto lane = Automation::AutomationLane::fromXml (e);
    for (float beat : { 0.0f, 3.25f, 1.0e6f })
        (void) lane.interpolate (beat);
    (void) lane.toXml();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::String error;
    zibro::safeio::XmlLimits limits;
    limits.maxDepth = 256;
    auto xml = zibro::safeio::parseUntrustedXml (data, size, limits, error);
    if (xml == nullptr)
        return 0;
    readAll (*xml);
    int children = 0;
    for (auto* child : xml->getChildIterator())
        if (++children <= 16)
            readAll (*child);
    return 0;
}
