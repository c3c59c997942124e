// Lock-free readers of the tempo and time-signature maps against writers that
// publish back to back. Run under ThreadSanitizer (scripts/tsan.sh) these prove
// the published copies are never freed or changed under a reader; in any
// build they check that a reader only ever sees a complete write.

#include "model/TempoMap.h"
#include "model/TimeSignatureMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
#if defined(ZIBRO_SANITIZED)
// Both counts are above 900, so a run goes through every tempo that tempoWrite can produce.
constexpr int writes = 1500;
#else
constexpr int writes = 4000;
#endif
// waitForReaders spins until this many threads have reported, so each test must start exactly this
// number.
constexpr int readerThreads = 3;

// Holds the writes back until every reader thread is running; otherwise many of them could pass
// with nobody reading.
void waitForReaders (const std::atomic<int>& started)
{
    while (started.load() < readerThreads)
        std::this_thread::yield();
}

// Write i publishes 1 + i % 7 points at beats 0, 1, 2 ... all at one tempo,
// so a torn or half-built list is visible to a reader.
TempoMap::Points tempoWrite (int i)
{
    // Tempos run from 20 to 919. Write 9, for example, gives 9 % 7 = 2, so three points at beats
    // 0, 1 and 2, all at 29 bpm.
    const double bpm = 20.0 + (i % 900);
    TempoMap::Points p;
    for (int k = 0; k <= i % 7; ++k)
        p.push_back ({ (double) k, bpm });
    return p;
}

// Must accept exactly what tempoWrite can make, so change the two together. Exact comparison is
// sound here because whole numbers this small have exact double values.
bool isCompleteTempoWrite (const TempoMap::Points& p)
{
    if (p.empty())
        return true; // before the first write
    if (p.size() > 7)
        return false;
    for (size_t k = 0; k < p.size(); ++k)
        if (p[k].beat != (double) k || p[k].bpm != p[0].bpm)
            return false;
    return p[0].bpm >= 20.0 && p[0].bpm <= 919.0;
}

// Write i leaves markers whose numerators are all 1 + i % 32.
int signatureNumerator (int i)
{
    return 1 + i % 32;
}

// Accepts every state the signature test can publish, including the one between its two calls in a
// row. A numerator that differs within the list means that two writes were mixed.
bool isCompleteSignatureWrite (const TimeSignatureMap::Markers& m)
{
    if (m.empty())
        return true;
    if (m.front().beat != 0.0)
        return false;
    for (size_t k = 0; k < m.size(); ++k)
    {
        if (m[k].numerator != m[0].numerator || m[k].numerator < 1 || m[k].numerator > 32)
            return false;
        // The sanitizer leaves an allowed denominator as it is, so a value it would change should
        // never have been published.
        if (TimeSignatureMap::sanitizeDenominator (m[k].denominator) != m[k].denominator)
            return false;
        // Written as a negated comparison so that a NaN beat fails as well.
        if (k > 0 && ! (m[k].beat - m[k - 1].beat >= TimeSignatureMap::beatTolerance))
            return false;
    }
    return true;
}
} // namespace

// The main thread and xmlWriter publish while three readers check. Reader 0 keeps hold of old
// copies, and the others take a fresh one each round and also query the map. Failures are only
// counted in the threads and asserted after they have joined.
TEST (TempoMapStress, ReadersOnlySeeCompleteWrites)
{
    TempoMap map;
    std::atomic<bool> done { false };
    std::atomic<int> written { 0 };
    std::atomic<int> badReads { 0 };
    std::atomic<long> reads { 0 };
    std::atomic<int> started { 0 };

    std::vector<std::thread> readers;
    for (int r = 0; r < readerThreads; ++r)
        readers.emplace_back ([&, r] {
            started.fetch_add (1);
            long n = 0;
            while (! done.load (std::memory_order_acquire))
            {
                if (r == 0)
                {
                    // Hold one copy across at least two later writes.
                    const auto held = map.readPublished();
                    // A deep copy taken before the wait, against which the held list is compared
                    // afterwards.
                    const auto before = *held;
                    const int start = written.load();
                    // The check of done is needed: after the last write the count stops rising,
                    // and this reader would otherwise wait forever.
                    while (written.load() < start + 2 && ! done.load())
                        std::this_thread::yield();
                    if (! isCompleteTempoWrite (*held) || held->size() != before.size()
                        || (! before.empty() && (*held)[0].bpm != before[0].bpm))
                        badReads.fetch_add (1);
                }
                else
                {
                    const auto handle = map.readPublished();
                    if (! isCompleteTempoWrite (*handle))
                        badReads.fetch_add (1);
                    // Beats run from 0 to 9.5, past the last possible point at beat 6, so lookups
                    // beyond the end of the list are covered too.
                    const double bpm = map.getTempoAtBeat (0.5 * (double) (n % 20));
                    const double seconds = map.beatToSeconds (3.0);
                    // The negated ranges also catch NaN, for which every comparison is false.
                    if (! (bpm >= 20.0 && bpm <= 999.0) || ! (seconds >= 0.0) || ! std::isfinite (seconds))
                        badReads.fetch_add (1);
                }
                ++n;
            }
            reads.fetch_add (n);
        });

    std::thread xmlWriter ([&] {
        // A second writer: save/load cycles serialise with setPoints on the mutex.
        while (! done.load (std::memory_order_acquire))
        {
            // The lock is not held from the save to the load, so a setPoints in between is
            // overwritten by the older list. Any complete write may therefore be the one that
            // stands at the end.
            const auto xml = map.toXml();
            map.fromXml (*xml);
            std::this_thread::yield();
        }
    });

    waitForReaders (started);
    for (int i = 0; i < writes; ++i)
    {
        map.setPoints (tempoWrite (i));
        // Counted only after setPoints has returned, so a reader that sees the number rise knows
        // that publication is finished.
        written.fetch_add (1);
        if (i % 8 == 0)
            std::this_thread::yield(); // let readers in between bursts of writes
        // Runs while reader 0 may still hold a retired copy, which has to survive it.
        if (i % 64 == 0)
            map.reclaimRetired();
    }
    // Must come before the joins, since the readers and xmlWriter loop until they see it.
    done.store (true, std::memory_order_release);
    for (auto& t : readers)
        t.join();
    xmlWriter.join();

    EXPECT_EQ (badReads.load(), 0);
    EXPECT_GT (reads.load(), 0);
    // Asks for a complete list rather than the last one written, because xmlWriter may have put an
    // earlier one back.
    EXPECT_TRUE (isCompleteTempoWrite (map.getPoints()));
    map.reclaimRetired();
}

TEST (TimeSignatureMapStress, ReadersOnlySeeCompleteWrites)
{
    TimeSignatureMap map;
    std::atomic<bool> done { false };
    std::atomic<int> written { 0 };
    std::atomic<int> badReads { 0 };
    std::atomic<long> reads { 0 };
    std::atomic<int> started { 0 };

    std::vector<std::thread> readers;
    for (int r = 0; r < readerThreads; ++r)
        readers.emplace_back ([&, r] {
            started.fetch_add (1);
            long n = 0;
            std::uint64_t lastRevision = 0;
            while (! done.load (std::memory_order_acquire))
            {
                // Each reader remembers the last revision it saw; the number may stand still or
                // rise, but going back counts as a bad read.
                const auto revision = map.getRevision();
                if (revision < lastRevision)
                    badReads.fetch_add (1);
                lastRevision = revision;

                if (r == 0)
                {
                    const auto held = map.readPublished();
                    const auto before = *held;
                    const int start = written.load();
                    while (written.load() < start + 2 && ! done.load())
                        std::this_thread::yield();
                    if (! isCompleteSignatureWrite (*held) || held->size() != before.size()
                        || (! before.empty() && (*held)[0].numerator != before[0].numerator))
                        badReads.fetch_add (1);
                }
                else
                {
                    const auto handle = map.readPublished();
                    if (! isCompleteSignatureWrite (*handle))
                        badReads.fetch_add (1);
                    // Beats run from 0 to 15.75, while markers are placed no later than beat 12,
                    // so the stretch after the last marker is read too.
                    const auto s = map.getSignatureAtBeat (0.25 * (double) (n % 64));
                    if (s.numerator < 1 || s.numerator > 32 || s.beat < 0.0)
                        badReads.fetch_add (1);
                }
                ++n;
            }
            reads.fetch_add (n);
        });

    waitForReaders (started);
    for (int i = 0; i < writes; ++i)
    {
        const int numerator = signatureNumerator (i);
        // Takes turns between the three ways of writing, so readers meet a single marker, an added
        // one and a loaded list.
        switch (i % 3)
        {
            case 0: map.reset (numerator, 4); break;
            case 1:
                // Two publications in a row, both with one numerator throughout.
                map.reset (numerator, 4);
                map.addOrUpdateMarker (8.0 + (i % 5), numerator, 8);
                break;
            default:
            {
                // A load replaces everything at once.
                juce::XmlElement xml ("TimeSignatureMap");
                // One to four markers at beats 0, 4, 8 and 12 with denominators 1, 2, 4 and 8.
                // Write 11 makes all four, each with numerator 12.
                for (int k = 0; k < 1 + i % 4; ++k)
                {
                    auto* m = xml.createNewChildElement ("TimeSignatureMarker");
                    m->setAttribute ("beat", 4.0 * k);
                    m->setAttribute ("numerator", numerator);
                    m->setAttribute ("denominator", 1 << (k % 6));
                }
                map.fromXml (xml);
                break;
            }
        }
        // Counts rounds, not publications: the round that resets and then adds a marker publishes
        // twice but adds one.
        written.fetch_add (1);
        if (i % 8 == 0)
            std::this_thread::yield(); // let readers in between bursts of writes
        if (i % 64 == 0)
            map.reclaimRetired();
    }
    done.store (true, std::memory_order_release);
    for (auto& t : readers)
        t.join();

    EXPECT_EQ (badReads.load(), 0);
    EXPECT_GT (reads.load(), 0);
    // By now the readers have joined and given up their handles, so no copy is still in use.
    map.reclaimRetired();
}
