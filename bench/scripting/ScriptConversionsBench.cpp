// A script's round trip of a large project: a 10k-note get_notes reply
// converted into Lua, and a 10k-entry table converted back as a command's
// params. The goal is under 100 ms for each.
#include "scripting/LuaScriptEngine.h"

#include <benchmark/benchmark.h>

namespace
{
juce::String notesReply (int count)
{
    juce::Array<juce::var> notes;
    for (int i = 0; i < count; ++i)
    {
        // The var takes shared ownership of the object through its reference count, so nothing
        // deletes it here.
        auto* n = new juce::DynamicObject();
        n->setProperty ("id", i + 1);
        n->setProperty ("trackId", i % 4);
        n->setProperty ("midiNote", 36 + i % 60);
        n->setProperty ("startBeat", i * 0.25);
        n->setProperty ("lengthBeats", 0.5);
        n->setProperty ("velocity", 100);
        // Cycles through 0 to 9 in steps of 1.5, so the reply mixes whole and fractional numbers.
        n->setProperty ("centsOffset", (i % 7) * 1.5);
        notes.add (juce::var (n));
    }
    return juce::JSON::toString (juce::var (notes), true);
}

// The reply is built once, outside the timed loop, and declared before the engine, whose
// dispatcher refers to it. The script asserts the length, so a conversion that loses notes fails
// instead of looking fast.
void BM_NotesReplyIntoLua (benchmark::State& state)
{
    const auto reply = notesReply (10'000);
    LuaScriptEngine engine;
    engine.setDispatcher ([&] (const juce::String&, const juce::var&) { return reply; });
    for (auto _ : state)
    {
        const auto r = engine.execute ("local n = zibro.get_notes() assert(#n == 10000)", "bench");
        if (! r.success)
            state.SkipWithError (r.error.toRawUTF8());
    }
}
BENCHMARK (BM_NotesReplyIntoLua)->Unit (benchmark::kMillisecond);

// The dispatcher stores the size of the array it was given, which shows that the whole table
// arrived. Its own answer is JSON text, hence the inner quotes.
void BM_TableIntoParams (benchmark::State& state)
{
    LuaScriptEngine engine;
    int received = 0;
    engine.setDispatcher ([&] (const juce::String&, const juce::var& params) {
        received = params["notes"].size();
        return juce::String ("\"ok\"");
    });
    // Filling the table is part of the script, so it is timed too.
    const juce::String code = "local t = {} for i = 1, 10000 do t[i] = { noteId = i, velocity = i % 128, "
                              "startBeat = i * 0.25 } end zibro.batch_transform({ notes = t })";
    for (auto _ : state)
    {
        const auto r = engine.execute (code, "bench");
        if (! r.success || received != 10'000)
            state.SkipWithError ("conversion failed");
    }
}
BENCHMARK (BM_TableIntoParams)->Unit (benchmark::kMillisecond);
} // namespace
