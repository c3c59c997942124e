/*
 * Checks tempo lookup, beat-to-seconds conversion, the cleaning of points and the publishing of
 * them to concurrent readers. The static Impl functions take a hand-built point list, so the
 * tables can pass them values that setPoints would clamp or drop. The other tests write through
 * setPoints or fromXml, which replace the whole list, and then read it back through the map or a
 * published handle. A handle keeps its own list alive while later writes go on, so the order of
 * taking handles, writing and reclaiming matters in the last tests.
 */
#include "model/TempoMap.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Points = TempoMap::Points;

// Goes into inputs only: it compares unequal even to itself, so an expected list holding it could
// not pass expectPoints.
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// Compares exactly, with no tolerance, so a value changed in its last digit fails. Beat -0 still
// equals 0.
void expectPoints (const Points& got, const Points& expected)
{
    // Must stop here on a mismatch, as the loop indexes both lists by the size of the first.
    ASSERT_EQ (got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ (got[i].beat, expected[i].beat) << "point " << i;
        EXPECT_EQ (got[i].bpm, expected[i].bpm) << "point " << i;
    }
}

std::unique_ptr<juce::XmlElement> parse (const char* text)
{
    auto xml = juce::parseXML (juce::String (text));
    // EXPECT rather than ASSERT, because a fatal assertion can't return from a function with a
    // result. The caller therefore checks for null again before using the element.
    EXPECT_NE (xml, nullptr);
    return xml;
}
} // namespace

// An unwritten map holds no points at all, unlike one given an empty list, which stores a single
// point of 120 at beat 0.
TEST (TempoMap, NeverWrittenReadsAsConstant120)
{
    TempoMap map;
    EXPECT_TRUE (map.getPoints().empty());
    EXPECT_EQ (map.getTempoAtBeat (0.0), 120.0);
    EXPECT_EQ (map.getTempoAtBeat (1000.0), 120.0);
    EXPECT_DOUBLE_EQ (map.beatToSeconds (4.0), 2.0);
    // With no points negative beats keep their sign.
    EXPECT_DOUBLE_EQ (TempoMap::beatToSecondsImpl ({}, -4.0), -2.0);
}

TEST (TempoMap, TempoAtBeatTable)
{
    // Two points at one beat make a step. At beat 20 the later one wins (50), while just before it
    // the ramp still heads for the earlier: 200 - 100 * 9.999 / 10 = 100.01 at 19.999.
    const Points p { { 0, 100 }, { 10, 200 }, { 20, 100 }, { 20, 50 } };
    struct Case
    {
        double beat;
        double bpm;
    };
    const Case cases[] = {
        { -1.0, 100.0 }, { 0.0, 100.0 }, { 5.0, 150.0 }, { 10.0, 200.0 }, { 15.0, 150.0 },
        { 19.999, 100.01 }, { 20.0, 50.0 }, { 25.0, 50.0 }, { notANumber, 100.0 }, { infinity, 50.0 }, { -infinity, 100.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (TempoMap::getTempoAtBeatImpl (p, c.beat), c.bpm, 1e-9) << "beat " << c.beat;

    EXPECT_EQ (TempoMap::getTempoAtBeatImpl ({ { 8, 90 } }, 0.0), 90.0); // one point: everywhere
    EXPECT_EQ (TempoMap::getTempoAtBeatImpl ({}, 3.0), 120.0);
}

TEST (TempoMap, BeatToSecondsTable)
{
    // A tempo going linearly from a to b over n beats takes 60 * n * ln(b / a) / (b - a) seconds.
    // From 120 to 60 over 4 beats that is 240 * ln(0.5) / -60 = 4 * ln 2.
    const double ln2 = std::log (2.0);
    struct Case
    {
        const char* name;
        Points points;
        double beat;
        double seconds;
    };
    // Before the first point its tempo holds back to beat 0, so beat 1 ahead of { 2, 60 } is 1 s.
    // The 120 to 120.0005 case tells the two formulas apart: integrated as a ramp it would come
    // out about 4e-6 s short of 2, far more than the 1e-9 allowed. A zero tempo counts as 20 (2
    // beats in 6 s), and one that is not a number as 120.
    const Case cases[] = {
        { "ramp midpoint", { { 0, 120 }, { 4, 60 } }, 2.0, 4.0 * std::log (4.0 / 3.0) },
        { "ramp end", { { 0, 120 }, { 4, 60 } }, 4.0, 4.0 * ln2 },
        { "after ramp", { { 0, 120 }, { 4, 60 } }, 6.0, 4.0 * ln2 + 2.0 },
        { "rising ramp", { { 0, 60 }, { 8, 120 } }, 8.0, 8.0 * ln2 },
        { "constant", { { 0, 90 } }, 3.0, 2.0 },
        { "below tolerance is constant", { { 0, 120 }, { 4, 120.0005 } }, 4.0, 2.0 },
        { "before first point", { { 2, 60 }, { 4, 120 } }, 1.0, 1.0 },
        { "at first point", { { 2, 60 }, { 4, 120 } }, 2.0, 2.0 },
        { "step change", { { 0, 120 }, { 4, 120 }, { 4, 60 } }, 6.0, 2.0 + 2.0 },
        { "two ramps", { { 0, 60 }, { 4, 120 }, { 8, 60 } }, 8.0, 8.0 * ln2 },
        { "zero", { { 0, 120 }, { 4, 60 } }, 0.0, 0.0 },
        { "negative", { { 0, 120 }, { 4, 60 } }, -3.0, 0.0 },
        { "notANumber", { { 0, 120 } }, notANumber, 0.0 },
        // Ramps that start before beat 0 count only from beat 0 (tempo 90 there).
        { "ramp through zero", { { -4, 60 }, { 4, 120 } }, 4.0, 8.0 * std::log (4.0 / 3.0) },
        { "inside ramp through zero", { { -4, 60 }, { 4, 120 } }, 2.0, 60.0 * 2.0 * std::log (105.0 / 90.0) / 15.0 },
        { "only negative points", { { -4, 60 }, { -2, 60 } }, 2.0, 2.0 },
        // Unusable tempos in a hand-built list are read as the nearest usable one.
        { "zero tempo", { { 0, 0 } }, 2.0, 6.0 },
        { "notANumber tempo", { { 0, notANumber } }, 2.0, 1.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (TempoMap::beatToSecondsImpl (c.points, c.beat), c.seconds, 1e-9) << c.name;

    EXPECT_NEAR (4.0 * ln2, 2.7726, 1e-4); // the familiar figure for 120 -> 60 over 4 beats
}

TEST (TempoMap, RampIntegralMatchesNumericIntegration)
{
    // No two points share a beat, so the tempo has no jumps and the trapezoid error shrinks with
    // the square of the step. A jump would leave an error in proportion to the step, too large for
    // the 1e-6 allowed below.
    const Points p { { 1, 70 }, { 5, 180 }, { 9, 180 }, { 12, 40 } };
    // Trapezoid sum of 60 / tempo(beat).
    double sum = 0.0;
    const int steps = 200000;
    const double end = 14.0;
    for (int i = 0; i < steps; ++i)
    {
        const double a = end * i / steps, b = end * (i + 1) / steps;
        sum += 0.5 * (60.0 / TempoMap::getTempoAtBeatImpl (p, a) + 60.0 / TempoMap::getTempoAtBeatImpl (p, b)) * (b - a);
    }
    EXPECT_NEAR (TempoMap::beatToSecondsImpl (p, end), sum, 1e-6);
}

TEST (TempoMap, SetPointsSortsAndGuardsValues)
{
    struct Case
    {
        const char* name;
        Points input;
        Points expected;
    };
    // Tempos are clamped to 20..999, infinity included, but a point whose tempo is not a number or
    // whose beat is not finite is dropped. If nothing remains, the default point stands in, so a
    // written list is not left empty.
    const Case cases[] = {
        { "empty", {}, { { 0, 120 } } },
        { "sorted", { { 8, 90 }, { 0, 100 }, { 4, 110 } }, { { 0, 100 }, { 4, 110 }, { 8, 90 } } },
        { "zero and negative tempo clamp", { { 0, 0 }, { 4, -30 } }, { { 0, 20 }, { 4, 20 } } },
        { "huge tempo clamps", { { 0, 5000 }, { 1, infinity } }, { { 0, 999 }, { 1, 999 } } },
        { "notANumber tempo dropped", { { 0, notANumber }, { 2, 140 } }, { { 2, 140 } } },
        { "unusable beat dropped", { { notANumber, 100 }, { infinity, 100 }, { -infinity, 100 } }, { { 0, 120 } } },
        { "negative beat kept", { { -2, 100 } }, { { -2, 100 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempoMap map;
        map.setPoints (c.input);
        expectPoints (map.getPoints(), c.expected);
        // The list handed to readers must match the one the map returns. The temporary handle
        // lives until the call ends, which keeps the list valid during the comparison.
        expectPoints (*map.readPublished(), c.expected);
    }
}

TEST (TempoMap, FromXmlClampsAndDefaults)
{
    struct Case
    {
        const char* name;
        const char* xml;
        Points expected;
    };
    // A missing attribute and an unreadable one differ: no bpm gives 120, while "fast" reads as 0
    // and is then clamped to 20. In the edge forms, 4.9e-324 is the smallest positive double, so
    // it must stay apart from 0 and sort after it.
    const Case cases[] = {
        { "low bpm", R"(<TempoMap><TempoPoint beat="0" bpm="10"/></TempoMap>)", { { 0, 20 } } },
        { "high bpm", R"(<TempoMap><TempoPoint beat="0" bpm="1500"/></TempoMap>)", { { 0, 999 } } },
        { "no children", R"(<TempoMap/>)", { { 0, 120 } } },
        { "defaults", R"(<TempoMap><TempoPoint/><TempoPoint beat="4"/></TempoMap>)", { { 0, 120 }, { 4, 120 } } },
        { "others ignored", R"(<TempoMap><Other beat="1" bpm="60"/><TempoPoint beat="2" bpm="60"/></TempoMap>)",
          { { 2, 60 } } },
        { "sorted", R"(<TempoMap><TempoPoint beat="8" bpm="90"/><TempoPoint beat="1" bpm="80"/></TempoMap>)",
          { { 1, 80 }, { 8, 90 } } },
        { "beat not clamped", R"(<TempoMap><TempoPoint beat="-3" bpm="100"/></TempoMap>)", { { -3, 100 } } },
        { "garbage numbers", R"(<TempoMap><TempoPoint beat="x" bpm="fast"/></TempoMap>)", { { 0, 20 } } },
        // Texts whose exponent or digits overflowed JUCE's reader read as 0.
        { "huge exponent", R"(<TempoMap><TempoPoint beat="1e99999999999" bpm="1e-99999999999"/></TempoMap>)",
          { { 0, 20 } } },
        { "long digits", R"(<TempoMap><TempoPoint beat="-&amp;0123456789012345678" bpm="123456789012345678901"/></TempoMap>)",
          { { 0, 999 } } },
        { "edge forms",
          R"(<TempoMap><TempoPoint beat="-0" bpm="+90"/><TempoPoint beat="8E-0" bpm="0x10"/>)"
          R"(<TempoPoint beat="4.9e-324" bpm="60"/></TempoMap>)",
          { { 0, 90 }, { 4.9e-324, 60 }, { 8, 20 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempoMap map;
        map.setPoints ({ { 0, 77 }, { 16, 66 } }); // replaced, not merged
        const auto xml = parse (c.xml);
        ASSERT_NE (xml, nullptr);
        map.fromXml (*xml);
        expectPoints (map.getPoints(), c.expected);
        EXPECT_EQ (map.getTempoAtBeat (c.expected.front().beat), c.expected.front().bpm);
    }
}

TEST (TempoMap, XmlRoundTripIsExact)
{
    TempoMap map;
    // These fractions need up to 17 significant digits in the text to come back as the same
    // double, so shorter output would fail the exact comparison.
    const Points p { { 0, 120 }, { 3.3333333333333335, 97.123456789012345 }, { 1e6 + 0.1, 20 } };
    map.setPoints (p);
    const auto xml = map.toXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "TempoMap");
    ASSERT_EQ (xml->getNumChildElements(), 3);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "TempoPoint");

    // Through text, as a saved project goes.
    const auto reparsed = juce::parseXML (xml->toString());
    ASSERT_NE (reparsed, nullptr);
    TempoMap loaded;
    loaded.fromXml (*reparsed);
    expectPoints (loaded.getPoints(), p);

    // An unwritten map saves no points, and loading that gives one point of 120, so the tempo read
    // is the same either way.
    EXPECT_EQ (TempoMap().toXml()->getNumChildElements(), 0);
}

TEST (TempoMap, ReaderCopySurvivesConsecutiveWrites)
{
    TempoMap map;
    map.setPoints ({ { 0, 100 } });
    {
        // Held across three writes, so its list must outlive being replaced several times over.
        // The inner scope ends the hold before reclaimRetired runs.
        const auto held = map.readPublished();
        map.setPoints ({ { 0, 50 }, { 4, 60 } });
        map.setPoints ({ { 0, 70 } });
        map.setPoints ({ { 0, 80 } });
        ASSERT_EQ (held->size(), 1u);
        EXPECT_EQ ((*held)[0].bpm, 100.0);
        EXPECT_EQ (map.getTempoAtBeat (0.0), 80.0); // new readers see the last write
    }
    // Reclaiming may free only replaced lists; the current one must still be readable afterwards.
    map.reclaimRetired();
    EXPECT_EQ (map.getTempoAtBeat (0.0), 80.0);
}

TEST (TempoMap, PublisherFreesRetiredCopiesOnceReadersLeave)
{
    Sonvale::SnapshotPublisher<Points> publisher;
    EXPECT_TRUE (publisher.read()->empty());
    {
        // Taken before the first publish, so it holds the initial empty list. The two publishes
        // retire that list and { 0, 1 }, while { 0, 2 } is current and not counted.
        const auto held = publisher.read();
        publisher.publish ({ { 0, 1 } });
        publisher.publish ({ { 0, 2 } });
        EXPECT_EQ (publisher.retiredCount(), 2u); // a reader may still hold either
        EXPECT_TRUE (held->empty());
    }
    publisher.reclaim();
    EXPECT_EQ (publisher.retiredCount(), 0u);
    publisher.publish ({ { 0, 3 } });
    EXPECT_EQ (publisher.retiredCount(), 0u); // freed at once with no reader
    // The publisher passes values on as given: 3 would have become 20 through setPoints.
    EXPECT_EQ (publisher.read()->front().bpm, 3.0);
}

TEST (TempoMap, ReadsDoNotAllocate)
{
    TempoMap map;
    map.setPoints ({ { 0, 120 }, { 4, 60 }, { 8, 140 }, { 12, 140 } });
    // Starts after setPoints, so only the reads fall within the count.
    zibrotest::ScopedAllocationCounter counter;
    // Summing the results keeps the reads from being optimized away. The beats run past the last
    // point at 12, so ramps, the constant stretch and the tail are all read.
    double sink = 0.0;
    for (int i = 0; i < 100; ++i)
    {
        sink += map.getTempoAtBeat (i * 0.17);
        sink += map.beatToSeconds (i * 0.17);
        const auto handle = map.readPublished();
        sink += TempoMap::beatToSecondsImpl (*handle, i * 0.3);
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_GT (sink, 0.0);
}
