#include "playback/output/InternalVoices.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace zibro::output;

namespace
{
struct EngineCall
{
    std::string what;
    int a = 0, b = 0;
    float value = 0.0f;
};

class FakeEngines : public VoiceEngines
{
public:
    bool loaded = true;
    bool refuse = false;
    bool fm = true, va = true;
    std::vector<EngineCall> calls;
    std::vector<int> trackIds { 10, 11 };

    FakeEngines() { calls.reserve (2048); }

    void log (const char* w, int a, int b = 0, float v = 0.0f)
    {
        if (calls.size() < calls.capacity())
            calls.push_back ({ w, a, b, v });
    }
    bool sampleLoaded() noexcept override { return loaded; }
    bool sampleNoteOn (int slot, const VoiceStartRequest&, int key, float, float cents) noexcept override
    {
        log ("sOn", slot, key, cents);
        return ! refuse;
    }
    void sampleNoteOff (int slot) noexcept override { log ("sOff", slot); }
    void sampleSetPitch (int slot, float cents) noexcept override { log ("sPitch", slot, 0, cents); }
    void sampleSetTrackId (int slot, int id) noexcept override { log ("sTrack", slot, id); }
    void sampleVoiceCC (int slot, int cc, int v) noexcept override { log ("sCC", slot, cc, (float) v); }
    bool fmExists (int) noexcept override { return fm; }
    bool fmReady (int) noexcept override { return fm; }
    void fmNoteOn (int ti, int key, int) noexcept override { log ("fOn", ti, key); }
    void fmNoteOff (int ti, int key) noexcept override { log ("fOff", ti, key); }
    void fmSetPitchBend (int ti, int key, float cents) noexcept override { log ("fBend", ti, key, cents); }
    void fmSetController (int ti, int cc, int v) noexcept override { log ("fCC", ti, cc, (float) v); }
    bool vaExists (int) noexcept override { return va; }
    bool vaReady (int) noexcept override { return va; }
    void vaNoteOn (int ti, int key, int, double hz, int offset) noexcept override { log ("vOn", ti, key, (float) hz + 0.0f * offset); }
    void vaNoteOff (int ti, int key) noexcept override { log ("vOff", ti, key); }
    void vaRetune (int ti, int key, double hz) noexcept override { log ("vTune", ti, key, (float) hz); }
    int trackIndexForId (int id) noexcept override
    {
        for (size_t i = 0; i < trackIds.size(); ++i)
            if (trackIds[i] == id)
                return (int) i;
        return -1;
    }
};

VoiceStartRequest request (int noteId, float hz, VoiceEngineKind kind = VoiceEngineKind::samplePlayer, int trackId = 10)
{
    VoiceStartRequest r;
    r.noteId = noteId;
    r.frequencyHz = hz;
    r.trackId = trackId;
    r.trackIndex = trackId == 10 ? 0 : 1;
    r.kind = kind;
    return r;
}
} // namespace

TEST (InternalVoices, FullTableDropsTheNextNoteWithoutStealing)
{
    InternalVoiceTable table;
    FakeEngines engines;
    {
        zibrotest::ScopedAllocationCounter counter;
        for (int i = 0; i < 257; ++i)
            table.start (request (i, 440.0f), engines);
        EXPECT_EQ (counter.allocations(), 0u);
    }
    EXPECT_EQ (table.activeCount(), 256);
    for (const auto& v : table.slots())
        EXPECT_NE (v.noteId, 256);
    EXPECT_EQ (table.slots()[255].noteId, 255);
}

TEST (InternalVoices, RetuneKeepsTheKeyAndRestrikeReleasesFirst)
{
    InternalVoiceTable table;
    FakeEngines engines;
    table.start (request (1, 660.0f), engines);
    const auto& v = table.slots()[0];
    EXPECT_EQ (v.midiNote, 76);
    EXPECT_FLOAT_EQ (v.frequencyHz, 660.0f);

    // Same id while sounding: pitch only, measured from the first key.
    table.start (request (1, 700.0f), engines);
    EXPECT_EQ (v.midiNote, 76);
    EXPECT_EQ (engines.calls.back().what, "sPitch");
    EXPECT_NEAR (engines.calls.back().value, (12.0 * std::log2 (700.0 / 440.0) + 69.0 - 76.0) * 100.0, 1e-3);
    EXPECT_EQ (table.activeCount(), 1);

    // Stop, then start again while the release runs: the same slot, a new key.
    table.stop (1, engines);
    EXPECT_TRUE (v.released);
    table.start (request (1, 440.0f), engines);
    EXPECT_FALSE (v.released);
    EXPECT_EQ (v.midiNote, 69);
    EXPECT_EQ (table.activeCount(), 1);

    // FM re-strike: the old voice on the new key goes first.
    InternalVoiceTable fmTable;
    FakeEngines fm;
    fmTable.start (request (2, 440.0f, VoiceEngineKind::fm), fm);
    fmTable.stop (2, fm); // FM slots free at once
    EXPECT_EQ (fmTable.activeCount(), 0);
    fm.calls.clear();
    fmTable.start (request (3, 660.0f, VoiceEngineKind::fm), fm);
    ASSERT_GE (fm.calls.size(), 2u);
    EXPECT_EQ (fm.calls[0].what, "fOn");
    EXPECT_EQ (fm.calls[1].what, "fBend");
    EXPECT_NEAR (fm.calls[1].value, 1.955, 0.001);
}

TEST (InternalVoices, SustainHoldsUntilThePedalLifts)
{
    InternalVoiceTable table;
    FakeEngines engines;
    table.start (request (5, 440.0f), engines);
    table.setSustainHeld (0, true);
    table.stop (5, engines);
    EXPECT_TRUE (table.slots()[0].sustained);
    EXPECT_FALSE (table.slots()[0].released);
    table.stop (5, engines); // again while held: nothing new
    EXPECT_FALSE (table.slots()[0].released);
    table.setSustainHeld (0, false);
    table.releaseSustained (10, engines);
    EXPECT_TRUE (table.slots()[0].released);
    EXPECT_FALSE (table.slots()[0].sustained);
    EXPECT_EQ (engines.calls.back().what, "sOff");
}

TEST (InternalVoices, EnginesAndFallbacks)
{
    // Below key 0: the sample player gets cents from the unclamped key, FM from key 0.
    InternalVoiceTable table;
    FakeEngines engines;
    table.start (request (1, 5.0f), engines);
    EXPECT_EQ (table.slots()[0].midiNote, 0);
    const double exact = 12.0 * std::log2 (5.0 / 440.0) + 69.0;
    EXPECT_NEAR (engines.calls[0].value, (exact - std::round (exact)) * 100.0, 1e-3);
    table.start (request (2, 5.0f, VoiceEngineKind::fm), engines);
    EXPECT_NEAR (engines.calls.back().value, exact * 100.0, 1e-2);

    // The sample player refuses: the slot is free again.
    FakeEngines refusing;
    refusing.refuse = true;
    InternalVoiceTable t2;
    t2.start (request (9, 440.0f), refusing);
    EXPECT_EQ (t2.activeCount(), 0);

    // No bank at all: the slot sounds as the sine fallback.
    FakeEngines empty;
    empty.loaded = false;
    InternalVoiceTable t3;
    t3.start (request (9, 440.0f), empty);
    EXPECT_EQ (t3.activeCount(), 1);
    EXPECT_TRUE (empty.calls.empty());

    // Virtual analog gets the frequency itself and frees on stop.
    InternalVoiceTable t4;
    FakeEngines va;
    t4.start (request (4, 660.0f, VoiceEngineKind::virtualAnalog), va);
    EXPECT_EQ (va.calls.back().what, "vOn");
    EXPECT_FLOAT_EQ (va.calls.back().value, 660.0f);
    t4.start (request (4, 700.0f, VoiceEngineKind::virtualAnalog), va);
    EXPECT_EQ (va.calls.back().what, "vTune");
    t4.stop (4, va);
    EXPECT_EQ (t4.activeCount(), 0);

    // Release of everything lifts every pedal.
    table.setSustainHeld (3, true);
    table.releaseAll (engines);
    EXPECT_FALSE (table.isSustainHeld (3));
    for (const auto& v : table.slots())
    {
        if (v.active)
        {
            EXPECT_TRUE (v.released);
        }
    }
}

// A4 and a comma above it on one FM or VA engine: the engines know voices by
// key, so the second voice takes a free key and both keep their own pitch,
// their own retune and their own note-off.
TEST (InternalVoices, TwoTuningsOfOneKeyOnAnEngineKeepTheirOwnVoices)
{
    const float comma = 440.0f * 81.0f / 80.0f;
    const auto centsAbove = [] (float hz, int key) { return (12.0 * std::log2 (hz / 440.0) + 69.0 - key) * 100.0; };
    for (const auto kind : { VoiceEngineKind::fm, VoiceEngineKind::virtualAnalog })
    {
        SCOPED_TRACE (kind == VoiceEngineKind::fm ? "FM" : "VA");
        const bool fm = kind == VoiceEngineKind::fm;
        InternalVoiceTable table;
        FakeEngines engines;
        table.start (request (1, 440.0f, kind), engines);
        table.start (request (2, comma, kind), engines);
        table.start (request (3, comma, kind, 11), engines); // another track's engine: its own keys
        const auto& first = table.slots()[0];
        const auto& second = table.slots()[1];
        EXPECT_EQ (first.midiNote, 69);
        ASSERT_NE (second.midiNote, 69);
        EXPECT_EQ (std::abs (second.midiNote - 69), 1);
        EXPECT_EQ (table.slots()[2].midiNote, 69);

        // What each engine key was last told.
        const auto lastOn = [&engines, fm] (int key) {
            float value = -1.0f;
            for (const auto& c : engines.calls)
                if (c.a == 0 && c.b == key && c.what == (fm ? "fBend" : "vOn"))
                    value = c.value;
            return value;
        };
        if (fm)
        {
            EXPECT_NEAR (lastOn (69), 0.0, 1e-3);
            EXPECT_NEAR (lastOn (second.midiNote), centsAbove (comma, second.midiNote), 1e-3);
        }
        else
        {
            EXPECT_NEAR (lastOn (69), 440.0, 1e-4);
            EXPECT_NEAR (lastOn (second.midiNote), comma, 1e-3);
        }

        // A retune of the comma note reaches its own key only.
        engines.calls.clear();
        table.start (request (2, comma * 1.001f, kind), engines);
        ASSERT_EQ (engines.calls.size(), 1u);
        EXPECT_EQ (engines.calls[0].b, second.midiNote);

        // Ending the A4 releases key 69 only; the comma voice sounds on.
        engines.calls.clear();
        table.stop (1, engines);
        ASSERT_EQ (engines.calls.size(), 1u);
        EXPECT_EQ (engines.calls[0].what, fm ? "fOff" : "vOff");
        EXPECT_EQ (engines.calls[0].b, 69);
        EXPECT_TRUE (second.active);
    }
}

// A block that finds the table held by another thread waits for nothing: its
// calls are kept, in order, and made when a block next holds the table; a
// block that holds it makes its calls at once, and other threads wait for
// the block's end.
TEST (InternalVoices, ABlockNeverWaitsForTheTable)
{
    InternalVoiceTable table;
    FakeEngines engines;
    const auto onBlockThread = [&] (auto&& fn) {
        std::thread block ([&] {
            table.beginBlock (engines);
            fn();
            table.endBlock();
        });
        block.join();
    };

    table.lock().enter(); // another thread inside a short call
    bool rendered = true;
    const std::string bank = "Strings";
    onBlockThread ([&] {
        table.start (request (1, 440.0f), engines);
        table.start (request (2, 550.0f), engines);
        auto named = request (3, 660.0f);
        named.bankName = &bank; // a name of this block's copies: not carried past it
        table.start (named, engines);
        table.stop (1, engines);
        table.callOrKeep ([] (void* c, const InternalVoiceTable::CallArgs& a) noexcept { static_cast<FakeEngines*> (c)->log ("call", a.a); },
                          &engines, { 7 });
        rendered = table.access ([] (InternalVoiceTable&) {});
    });
    table.lock().exit();
    EXPECT_FALSE (rendered); // the render sat the block out
    EXPECT_EQ (table.keptCount(), 4);
    EXPECT_EQ (table.activeCount(), 0);
    EXPECT_TRUE (engines.calls.empty());

    onBlockThread ([&] {
        // Made at the block start, in their order.
        EXPECT_EQ (table.keptCount(), 0);
        EXPECT_TRUE (table.access ([] (InternalVoiceTable&) {}));
        EXPECT_TRUE (table.tryAccess ([] (InternalVoiceTable&) {})); // the block's own hold
        EXPECT_FALSE (table.lock().tryEnter());                     // held to the block end
    });
    EXPECT_TRUE (table.slots()[0].released);
    EXPECT_FALSE (table.slots()[1].released);
    ASSERT_FALSE (engines.calls.empty());
    EXPECT_EQ (engines.calls.back().what, "call");
    EXPECT_EQ (engines.calls.back().a, 7);
    EXPECT_TRUE (table.lock().tryEnter()); // let go at the block end
    table.lock().exit();
}
