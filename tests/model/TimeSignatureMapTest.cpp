/*
 * Exercises a map from beats to time signatures through its static helpers, its writes and its XML
 * form. The writes (reset, addOrUpdateMarker, fromXml) must leave a sorted list that starts at
 * beat 0, with clamped values and with markers less than 0.001 apart merged. Lookups then pick the
 * last marker that has begun. Results are read from the master list and from the published copy,
 * since a write has to reach both.
 */
#include "model/TimeSignatureMap.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace
{
using Markers = TimeSignatureMap::Markers;

// Beats are compared exactly, with no tolerance. A failed size check leaves only this helper,
// which keeps the loop from indexing past the shorter list; the calling test carries on.
void expectMarkers (const Markers& got, const Markers& expected)
{
    ASSERT_EQ (got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ (got[i].beat, expected[i].beat) << "marker " << i;
        EXPECT_EQ (got[i].numerator, expected[i].numerator) << "marker " << i;
        EXPECT_EQ (got[i].denominator, expected[i].denominator) << "marker " << i;
    }
}

void expectSignature (const TimeSignatureMarker& m, double beat, int n, int d)
{
    EXPECT_EQ (m.beat, beat);
    EXPECT_EQ (m.numerator, n);
    EXPECT_EQ (m.denominator, d);
}
} // namespace

// Denominators go up to the next power of two, within 1 to 32: 5 becomes 8, 9 becomes 16, 33 stops
// at 32, and the zero and negative rows become 1.
TEST (TimeSignatureMap, DenominatorClasses)
{
    const std::pair<int, int> cases[] = {
        { INT_MIN, 1 }, { -4, 1 }, { 0, 1 }, { 1, 1 }, { 2, 2 }, { 3, 4 }, { 4, 4 }, { 5, 8 }, { 8, 8 },
        { 9, 16 }, { 16, 16 }, { 17, 32 }, { 32, 32 }, { 33, 32 }, { INT_MAX, 32 },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (TimeSignatureMap::sanitizeDenominator (in), out) << in;
}

// Numerators are clamped to 1 to 32 while denominators are rounded, so 40/12 is stored as 32/16
// and -5/0 as 1/1.
TEST (TimeSignatureMap, ResetAppliesValueRules)
{
    struct Case
    {
        int n, d, wantN, wantD;
    };
    const Case cases[] = { { 0, 3, 1, 4 }, { 40, 12, 32, 16 }, { 7, 2, 7, 2 }, { -5, 0, 1, 1 }, { 6, 8, 6, 8 } };
    for (const auto& c : cases)
    {
        TimeSignatureMap map;
        map.reset (c.n, c.d);
        SCOPED_TRACE (std::to_string (c.n) + "/" + std::to_string (c.d));
        expectMarkers (map.getMarkers(), { { 0.0, c.wantN, c.wantD } });
        expectSignature (map.getSignatureAtBeat (100.0), 0.0, c.wantN, c.wantD);
    }
}

TEST (TimeSignatureMap, EmptyReadsAsFourFour)
{
    TimeSignatureMap map;
    EXPECT_TRUE (map.getMarkers().empty());
    expectSignature (map.getSignatureAtBeat (12.0), 0.0, 4, 4);
    expectSignature (TimeSignatureMap::getSignatureAtBeat (Markers {}, 3.0), 0.0, 4, 4);
    // Index 0 is also the answer for an empty list, so it does not prove that a marker exists
    // there.
    EXPECT_EQ (TimeSignatureMap::getMarkerIndexAtBeat ({}, 3.0), 0);
}

TEST (TimeSignatureMap, SignatureAtBeatTable)
{
    const Markers m { { 0, 4, 4 }, { 8, 3, 4 }, { 20, 7, 8 } };
    struct Case
    {
        double beat;
        int index;
    };
    // A marker takes effect 0.001 early. Beat 7.9995 is 0.0005 short of 8 and already reads marker
    // 1; 19.9989 is 0.0011 short of 20 and still reads marker 1, while 19.9991 reads marker 2.
    // Negative beats and NaN fall back to index 0.
    const Case cases[] = {
        { -5.0, 0 }, { 0.0, 0 }, { 7.99, 0 }, { 7.9995, 1 }, { 8.0, 1 }, { 19.9989, 1 }, { 19.9991, 2 },
        { 1e9, 2 }, { std::nan (""), 0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (TimeSignatureMap::getMarkerIndexAtBeat (m, c.beat), c.index) << c.beat;
        const auto s = TimeSignatureMap::getSignatureAtBeat (m, c.beat);
        EXPECT_EQ (s.beat, m[(size_t) c.index].beat) << c.beat;
        EXPECT_EQ (s.numerator, m[(size_t) c.index].numerator) << c.beat;
    }
    // A first marker after the beat is still the one returned.
    expectSignature (TimeSignatureMap::getSignatureAtBeat ({ { 4, 5, 4 } }, 1.0), 4.0, 5, 4);
}

TEST (TimeSignatureMap, NormalizeTable)
{
    struct Case
    {
        const char* name;
        Markers input;
        Markers expected;
    };
    // In the close pair, 8 and 8.0005 are 0.0005 apart, so one marker survives with the later beat
    // and values; at 0.0011 apart both stay. In the clamped row, beat -3 becomes 0, 0/12 becomes
    // 1/16 and 99/3 becomes 32/4.
    const Case cases[] = {
        { "empty", {}, { { 0, 4, 4 } } },
        { "first after zero gains 4/4", { { 4, 3, 4 } }, { { 0, 4, 4 }, { 4, 3, 4 } } },
        { "first near zero moves to zero", { { 0.0008, 3, 4 } }, { { 0, 3, 4 } } },
        { "sorted", { { 8, 5, 8 }, { 0, 3, 4 } }, { { 0, 3, 4 }, { 8, 5, 8 } } },
        { "later of close pair wins", { { 8, 5, 8 }, { 0, 4, 4 }, { 8.0005, 7, 8 } }, { { 0, 4, 4 }, { 8.0005, 7, 8 } } },
        { "pair just far enough", { { 0, 4, 4 }, { 8, 5, 8 }, { 8.0011, 7, 8 } },
          { { 0, 4, 4 }, { 8, 5, 8 }, { 8.0011, 7, 8 } } },
        { "values clamped", { { -3, 0, 12 }, { 2, 99, 3 } }, { { 0, 1, 16 }, { 2, 32, 4 } } },
        { "nan beat becomes zero", { { std::nan (""), 6, 8 } }, { { 0, 6, 8 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto m = c.input;
        TimeSignatureMap::normalizeMarkers (m);
        expectMarkers (m, c.expected);
    }
}

TEST (TimeSignatureMap, AddOrUpdateMarker)
{
    TimeSignatureMap map;
    map.reset (4, 4);

    // The return value is the marker's index in the sorted list after the write, so the later
    // insert at beat 4 also gives 1 and pushes the marker near 8 to index 2.
    EXPECT_EQ (map.addOrUpdateMarker (8.0, 3, 4), 1);
    expectMarkers (map.getMarkers(), { { 0, 4, 4 }, { 8, 3, 4 } });

    // Within 0.001 of 8: overwritten and moved.
    EXPECT_EQ (map.addOrUpdateMarker (8.0004, 6, 8), 1);
    expectMarkers (map.getMarkers(), { { 0, 4, 4 }, { 8.0004, 6, 8 } });

    // Inserted in order.
    EXPECT_EQ (map.addOrUpdateMarker (4.0, 5, 4), 1);
    expectMarkers (map.getMarkers(), { { 0, 4, 4 }, { 4, 5, 4 }, { 8.0004, 6, 8 } });
    EXPECT_EQ (map.addOrUpdateMarker (16.0, 7, 5), 3);
    expectMarkers (map.getMarkers(), { { 0, 4, 4 }, { 4, 5, 4 }, { 8.0004, 6, 8 }, { 16, 7, 8 } });

    // A negative beat lands on 0 and overwrites the marker there.
    EXPECT_EQ (map.addOrUpdateMarker (-2.0, 2, 2), 0);
    expectMarkers (map.getMarkers(), { { 0, 2, 2 }, { 4, 5, 4 }, { 8.0004, 6, 8 }, { 16, 7, 8 } });

    // Unusable beats change nothing.
    const auto revision = map.getRevision();
    // NaN is refused here with -1, whereas normalizeMarkers turns a NaN beat into 0. The unchanged
    // revision shows that the call did not count as a write.
    EXPECT_EQ (map.addOrUpdateMarker (std::nan (""), 3, 4), -1);
    EXPECT_EQ (map.addOrUpdateMarker (std::numeric_limits<double>::infinity(), 3, 4), -1);
    EXPECT_EQ (map.getRevision(), revision);
    EXPECT_EQ (map.getMarkers().size(), 4u);

    // The published copy follows the master list.
    expectSignature (map.getSignatureAtBeat (9.0), 8.0004, 6, 8);
}

TEST (TimeSignatureMap, AddToEmptyMapGainsLeadingMarker)
{
    TimeSignatureMap map;
    // A 4/4 marker is put at beat 0 because the list has to start there, and the returned index
    // already counts it.
    EXPECT_EQ (map.addOrUpdateMarker (4.0, 3, 4), 1);
    expectMarkers (map.getMarkers(), { { 0, 4, 4 }, { 4, 3, 4 } });
}

TEST (TimeSignatureMap, RevisionChangesAtEveryWrite)
{
    TimeSignatureMap map;
    auto last = map.getRevision();
    // Moves last forward on each call, so each write is compared with the one before it. Only a
    // difference is required, not a particular step.
    auto expectMoved = [&] {
        const auto now = map.getRevision();
        EXPECT_NE (now, last);
        last = now;
    };
    map.reset (4, 4);
    expectMoved();
    map.addOrUpdateMarker (4.0, 3, 4);
    expectMoved();
    map.fromXml (juce::XmlElement ("TimeSignatureMap"));
    expectMoved();
}

TEST (TimeSignatureMap, FromXml)
{
    struct Case
    {
        const char* name;
        const char* xml;
        Markers expected;
    };
    // Missing attributes read as beat 0 and 4/4, the text 8x reads as 8, and 99/6 ends as 32/8. In
    // the last row both beats read as 0, so the two markers fall together and the later one, 5/8,
    // is kept.
    const Case cases[] = {
        { "no markers", R"(<TimeSignatureMap/>)", { { 0, 4, 4 } } },
        { "single at 4 gains leading", R"(<TimeSignatureMap><TimeSignatureMarker beat="4" numerator="3" denominator="4"/></TimeSignatureMap>)",
          { { 0, 4, 4 }, { 4, 3, 4 } } },
        { "first near zero", R"(<TimeSignatureMap><TimeSignatureMarker beat="0.0008" numerator="7" denominator="8"/></TimeSignatureMap>)",
          { { 0, 7, 8 } } },
        { "defaults", R"(<TimeSignatureMap><TimeSignatureMarker/></TimeSignatureMap>)", { { 0, 4, 4 } } },
        { "others ignored", R"(<TimeSignatureMap><Marker beat="0" numerator="3"/><TimeSignatureMarker beat="0" numerator="5" denominator="4"/></TimeSignatureMap>)",
          { { 0, 5, 4 } } },
        { "values clamped", R"(<TimeSignatureMap><TimeSignatureMarker beat="0" numerator="99" denominator="6"/></TimeSignatureMap>)",
          { { 0, 32, 8 } } },
        { "huge integers saturate", R"(<TimeSignatureMap><TimeSignatureMarker beat="0" numerator="99999999999999999999" denominator="-99999999999999999999"/></TimeSignatureMap>)",
          { { 0, 32, 1 } } },
        { "leading spaces and sign", R"(<TimeSignatureMap><TimeSignatureMarker beat="0" numerator=" +6" denominator="8x"/></TimeSignatureMap>)",
          { { 0, 6, 8 } } },
        // Beats whose exponent or digits overflowed JUCE's reader read as 0.
        { "hostile beats", R"(<TimeSignatureMap><TimeSignatureMarker beat="1e99999999999" numerator="3" denominator="4"/>)"
                           R"(<TimeSignatureMarker beat="-&amp;0123456789012345678" numerator="5" denominator="8"/></TimeSignatureMap>)",
          { { 0, 5, 8 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TimeSignatureMap map;
        // No row expects 9/16, so a marker left over from before the load would show up.
        map.reset (9, 16); // replaced
        const auto xml = juce::parseXML (juce::String (c.xml));
        ASSERT_NE (xml, nullptr);
        map.fromXml (*xml);
        expectMarkers (map.getMarkers(), c.expected);
        expectMarkers (*map.readPublished(), c.expected);
    }
}

TEST (TimeSignatureMap, XmlRoundTrip)
{
    TimeSignatureMap map;
    map.reset (4, 4);
    // This beat has no short decimal form, so the exact comparison at the end passes only if the
    // text carries enough digits to restore the same double.
    map.addOrUpdateMarker (7.333333333333333, 5, 8);
    map.addOrUpdateMarker (19.5, 3, 2);
    const auto xml = map.toXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "TimeSignatureMap");
    ASSERT_EQ (xml->getNumChildElements(), 3);
    const auto* second = xml->getChildElement (1);
    EXPECT_EQ (second->getTagName(), "TimeSignatureMarker");
    EXPECT_EQ (second->getStringAttribute ("numerator"), "5");
    EXPECT_EQ (second->getStringAttribute ("denominator"), "8");

    // Goes through text instead of handing the element straight back, so number formatting and
    // parsing are covered too.
    const auto reparsed = juce::parseXML (xml->toString());
    ASSERT_NE (reparsed, nullptr);
    TimeSignatureMap loaded;
    loaded.fromXml (*reparsed);
    expectMarkers (loaded.getMarkers(), map.getMarkers());
}

// A beat unit is 4 / denominator and a bar is the numerator times that: 6/8 gives 6 * 0.5 = 3 and
// 3/2 gives 3 * 2 = 6. A denominator of 0 is treated like 1.
TEST (TimeSignatureMap, BeatUnitAndBarLength)
{
    EXPECT_EQ (TimeSignatureMap::getBeatUnit ({ 0, 6, 8 }), 0.5);
    EXPECT_EQ (TimeSignatureMap::getBarLength ({ 0, 6, 8 }), 3.0);
    EXPECT_EQ (TimeSignatureMap::getBarLength ({ 0, 3, 2 }), 6.0);
    EXPECT_EQ (TimeSignatureMap::getBeatUnit ({ 0, 4, 0 }), 4.0); // never divides by zero
}

TEST (TimeSignatureMap, ReaderCopySurvivesConsecutiveWritesAndReadsDoNotAllocate)
{
    TimeSignatureMap map;
    map.reset (3, 4);
    {
        // The handle must keep the 3/4 list readable while three writes replace it. It is released
        // at the end of this block, before reclaimRetired runs.
        const auto held = map.readPublished();
        map.reset (5, 8);
        map.addOrUpdateMarker (4.0, 7, 8);
        map.reset (6, 8);
        ASSERT_EQ (held->size(), 1u);
        EXPECT_EQ ((*held)[0].numerator, 3);
    }
    map.reclaimRetired();

    // Starts after the writes and the reclaim, so only the reads are measured. The last reset left
    // a lone 6/8 marker, so 100 reads of numerator 6 sum to 600.
    zibrotest::ScopedAllocationCounter counter;
    int sum = 0;
    for (int i = 0; i < 100; ++i)
        sum += map.getSignatureAtBeat (i * 0.5).numerator;
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (sum, 600);
}
