// The script commands on a real processor, through dispatch on this thread
// (the message thread): the example "velocity-scale" transform over 10,000
// notes, one undo step (goal: under 2 s), and "list_transforms" probing 200
// transform scripts (under 500 ms).

#include "commands/CommandServer.h"
#include "commands/ExampleScripts.h"
#include "scripting/LuaScriptEngine.h"
#include "processor/ProcessorFacets.h"
#include "userdata/ZibroPaths.h"
#include "support/TempHome.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

namespace
{
// Members are built in order and destroyed in reverse: JUCE comes up first, and the server, which
// holds a raw pointer to the processor, goes before it.
struct Session
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    CommandServer server { "ZibroCommandServer", 0, processor.get() };
    Session()
    {
        (void) zibrobench::runTempHome();
        // Calls from the Lua engine come back into this server's own dispatch. The lambda keeps
        // `this`, so a Session must stay where it was built.
        server.getLuaEngine().setDispatcher ([this] (const juce::String& m, const juce::var& p) { return server.dispatch (m, p); });
    }
};

void BM_VelocityScaleOverTenThousandNotes (benchmark::State& state)
{
    Session s;
    const auto scripts = ZibroPaths::getScriptsDirectory();
    scripts.deleteRecursively();
    zibro::scripts::writeExampleScriptsIfFolderEmpty (scripts);
    juce::Array<juce::var> notes;
    for (int i = 0; i < 10'000; ++i)
    {
        // Reference counted: the var that wraps it below owns it, so nothing deletes it by hand.
        auto* n = new juce::DynamicObject();
        n->setProperty ("trackId", 0);
        n->setProperty ("midiNote", 36 + i % 60);
        // Notes lie end to end: the last, i = 9999, starts at beat 2499.75 and ends at 2500.
        n->setProperty ("startBeat", i * 0.25);
        n->setProperty ("lengthBeats", 0.25);
        n->setProperty ("velocity", 90);
        notes.add (juce::var (n));
    }
    auto* batch = new juce::DynamicObject();
    batch->setProperty ("notes", notes);
    s.server.dispatch ("create_notes", juce::var (batch));
    const auto params = juce::JSON::parse ("{\"name\": \"velocity-scale\", \"params\": {\"factor\": 0.5}}");
    for (auto _ : state)
    {
        const auto reply = juce::JSON::parse (s.server.dispatch ("run_transform", params));
        // A reply that doesn't parse is a void var, whose "success" reads as false, so it counts
        // as a failure too.
        if (! (bool) reply["success"])
            state.SkipWithError (reply["error"].toString().toRawUTF8());
        // Puts the notes back, so that each pass scales the same velocities; its time is part of
        // the measurement.
        s.server.dispatch ("undo", {});
    }
}
BENCHMARK (BM_VelocityScaleOverTenThousandNotes)->Unit (benchmark::kMillisecond)->Iterations (3);

void BM_ListTwoHundredTransforms (benchmark::State& state)
{
    Session s;
    const auto scripts = ZibroPaths::getScriptsDirectory();
    scripts.deleteRecursively();
    // Ten folders of twenty files: script 37 is Set7/t37.lua. create() also makes missing parent
    // folders, which the write in the next loop needs.
    for (int i = 0; i < 200; ++i)
        scripts.getChildFile ("Transforms/Set" + juce::String (i % 10)).getChildFile ("t" + juce::String (i) + ".lua")
            .create();
    for (int i = 0; i < 200; ++i)
        (void) scripts.getChildFile ("Transforms/Set" + juce::String (i % 10))
            .getChildFile ("t" + juce::String (i) + ".lua")
            .replaceWithText ("-- Transform " + juce::String (i) + "\ntransform = { label = 'T" + juce::String (i)
                              + "', params = { { id = 'amount', default = 0.5 } } }\nfunction apply(p) end\n");
    for (auto _ : state)
    {
        const auto reply = juce::JSON::parse (s.server.dispatch ("list_transforms", {}));
        // size() is 0 for anything but an array, so an error object fails here as well. The exact
        // count relies on the folder having been emptied above.
        if (reply.size() != 200)
            state.SkipWithError ("not every transform listed");
    }
}
BENCHMARK (BM_ListTwoHundredTransforms)->Unit (benchmark::kMillisecond);
} // namespace
