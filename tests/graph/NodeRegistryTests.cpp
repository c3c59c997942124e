/*
 * Fixes the contents of the node registry, the rules for adding and replacing entries, and the
 * cost and thread behaviour of lookups. Tests on NodeRegistry::instance() depend on main having
 * run installRunningSystemKinds first, because a registry constructed on its own holds just 16
 * kinds. Tests that register changed entries build such a local registry, so the shared one keeps
 * the contents the others compare against. Entry pointers returned by find serve as identity: an
 * equal address means the entry was kept, a new address means it was replaced.
 */
#include "GraphTestUtil.h"

#include "support/AllocationCounter.h"

#include <atomic>
#include <thread>

using namespace graphtest;
using g::Carrier;
using g::PortDirection;

namespace
{
// Id and display name of each kind in registration order. Position carries meaning: the domain and
// factory checks work from the one-based row number, so a kind inserted in the middle shifts both
// and their row limits must move with it.
const std::vector<std::pair<const char*, const char*>> expectedKinds {
    { "control.const", "Constant" },         { "control.clock.phase", "Clock Phase" },
    { "score.note.pitch", "Note Pitch" },     { "score.note.velocity", "Note Velocity" },
    { "score.root.freq", "Root Frequency" },  { "score.link.ratio", "Link Ratio" },
    { "control.curve", "Curve" },             { "control.math", "Math" },
    { "control.mix", "Mix" },                 { "control.paramsink", "Param Sink" },
    { "control.param.source", "Param Source" }, { "control.lfo", "LFO" },
    { "structure.island", "Island" },         { "structure.deviceref", "Device" },
    { "structure.inlet", "Inlet" },           { "structure.outlet", "Outlet" },
    { "audio.in", "Audio In" },               { "audio.out", "Audio Out" },
    { "audio.gain", "Gain" },                 { "audio.tracktap", "Track Tap" },
    { "audio.osc", "Oscillator" },            { "audio.svf", "Filter" },
    { "audio.env", "Envelope" },              { "audio.vca", "VCA" },
    { "audio.shaper", "Shaper" },             { "audio.mixer", "Mixer" },
    { "audio.delay", "Delay" },               { "inst.note", "Note" },
    { "fx.hosted", "Hosted Effect" },         { "inst.hosted", "Hosted Instrument" },
    { "video.source", "Video Source" },       { "video.matte", "Matte (AI Roto)" },
    { "video.select", "Multicam Select" },    { "video.out", "Video Out" },
};

// Takes the one-based row of expectedKinds, hence the i + 1 at the call. The score kinds in rows 3
// to 6 count as control here.
Carrier expectedDomain (size_t row)
{
    // Row 28 is inst.note, a control kind that sits between audio.delay (27) and fx.hosted (29).
    // It has to be caught before the next test, which would call it audio.
    if (row <= 16 || row == 28) return Carrier::control;
    if (row <= 30) return Carrier::audio;
    return Carrier::frame;
}

// Copies the ids as strings, so a list taken before a change can be compared with one taken after
// it. A count beyond the registry's size gives a shorter list instead of an index past the end.
std::vector<std::string> kindIds (const g::NodeRegistry& reg, size_t count)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < count && i < reg.size(); ++i)
        out.push_back (reg.kinds()[i]->id.toStdString());
    return out;
}
} // namespace

TEST (NodeRegistry, RunningSystemHoldsTheThirtyFourKindsInOrder)
{
    const auto& reg = g::NodeRegistry::instance();
    // At least 34, not exactly 34: further kinds may follow the listed ones, but fewer would make
    // the loop below index past the end.
    ASSERT_GE (reg.size(), 34u);

    for (size_t i = 0; i < expectedKinds.size(); ++i)
    {
        const auto& spec = *reg.kinds()[i];
        SCOPED_TRACE (expectedKinds[i].first);
        EXPECT_EQ (spec.id, expectedKinds[i].first);
        EXPECT_EQ (spec.name, expectedKinds[i].second);
        EXPECT_EQ (spec.domain, expectedDomain (i + 1));
        EXPECT_EQ (spec.latencySamples, 0);
        // Row 10 (control.paramsink) and rows 13 to 16 (the structure kinds) have no factory, so
        // they must report that they cannot be executed; the other 29 rows must be executable.
        const bool noFactory = i + 1 == 10 || (i + 1 >= 13 && i + 1 <= 16);
        EXPECT_EQ (spec.isExecutable(), ! noFactory);
    }
}

TEST (NodeRegistry, PortQuirksAndSmoothingFlags)
{
    const auto& reg = g::NodeRegistry::instance();

    const auto* osc = reg.find ("audio.osc");
    ASSERT_NE (osc, nullptr);
    ASSERT_EQ (osc->ports.size(), 3u);
    // The pitch input comes after the output, so inputs are not contiguous. Edges address ports by
    // index, which makes this order part of the contract.
    EXPECT_EQ (osc->ports[1].name, "out");
    EXPECT_EQ (osc->ports[1].dir, PortDirection::out);
    EXPECT_EQ (osc->ports[2].name, "pitch");
    EXPECT_EQ (osc->ports[2].dir, PortDirection::in);

    // The inlet's port is named in but has direction out, and the outlet's is the mirror image.
    // Direction must be read from dir, not inferred from the name.
    const auto* inlet = reg.find ("structure.inlet");
    ASSERT_EQ (inlet->ports.size(), 1u);
    EXPECT_EQ (inlet->ports[0].name, "in");
    EXPECT_EQ (inlet->ports[0].dir, PortDirection::out);
    const auto* outlet = reg.find ("structure.outlet");
    ASSERT_EQ (outlet->ports.size(), 1u);
    EXPECT_EQ (outlet->ports[0].name, "out");
    EXPECT_EQ (outlet->ports[0].dir, PortDirection::in);

    EXPECT_TRUE (reg.find ("structure.island")->ports.empty());
    EXPECT_EQ (reg.find ("audio.mixer")->ports.size(), 5u);
    EXPECT_EQ (reg.find ("video.select")->ports[4].carrier, Carrier::control);

    // Only three ports are not smoothed.
    std::vector<std::string> unsmoothed;
    // Limited to the listed kinds, so later additions do not disturb the result. The collected
    // names follow registration order, then port order, and the comparison relies on that.
    for (size_t i = 0; i < 34; ++i)
        for (const auto& p : reg.kinds()[i]->ports)
            if (! p.smooth)
                unsmoothed.push_back (reg.kinds()[i]->id.toStdString() + ":" + p.name.toStdString());
    EXPECT_EQ (unsmoothed, (std::vector<std::string> { "audio.osc:pitch", "audio.env:gate", "video.select:angle" }));

    // Parameters keep their order, ranges and defaults.
    const auto& lfo = reg.find ("control.lfo")->params;
    ASSERT_EQ (lfo.size(), 4u);
    EXPECT_EQ (lfo[0].id, "rate");
    EXPECT_EQ (lfo[0].name, "Rate (cyc/beat)");
    EXPECT_FLOAT_EQ (lfo[0].min, 0.01f);
    EXPECT_FLOAT_EQ (lfo[0].max, 32.0f);
    EXPECT_FLOAT_EQ (lfo[0].defaultValue, 1.0f);
    EXPECT_EQ (lfo[3].id, "phase");
    const auto& delay = reg.find ("audio.delay")->params;
    // Index 1 is the delay's feedback. Its limit below 1 makes each repeat quieter than the one
    // before.
    EXPECT_FLOAT_EQ (delay[1].max, 0.99f);
    EXPECT_FLOAT_EQ (reg.find ("audio.env")->params[0].min, 0.0001f);
}

TEST (NodeRegistry, ASecondProcessorPassLeavesSizeAndOrder)
{
    auto& reg = g::NodeRegistry::instance();
    const auto before = kindIds (reg, reg.size());
    // Kept as a pointer because comparing ids after the second pass would not show whether the
    // entry had been replaced by an equal one.
    const auto* hostedFx = reg.find ("fx.hosted");

    installRunningSystemKinds();

    EXPECT_EQ (kindIds (reg, reg.size()), before);
    // Hosted kinds keep their first registration; identical passes keep the
    // very same entries.
    EXPECT_EQ (reg.find ("fx.hosted"), hostedFx);
    for (const char* id : { "control.const", "control.lfo", "control.param.source" })
        EXPECT_TRUE (reg.find (id)->isExecutable()) << id;
}

TEST (NodeRegistry, RegisterReplacesInPlaceOrAppends)
{
    g::NodeRegistry reg;
    ASSERT_EQ (reg.size(), 16u);
    const auto order = kindIds (reg, 16);

    // A copy is edited, so the stored entry stays as it is until registerKind puts the new one in
    // its slot. The id is unchanged, so size and order must not move.
    auto spec = *reg.find ("control.mix");
    spec.name = "Blend";
    spec.latencySamples = 12;
    spec.factory = makeDummy;
    reg.registerKind (spec);

    EXPECT_EQ (reg.size(), 16u);
    EXPECT_EQ (kindIds (reg, 16), order);
    EXPECT_EQ (reg.find ("control.mix")->name, "Blend");
    EXPECT_EQ (reg.find ("control.mix")->latencySamples, 12);
    EXPECT_TRUE (reg.find ("control.mix")->isExecutable());

    // An id not yet present goes to the end: index 16, size 17.
    reg.registerKind (g::NodeRegistry::meta ("test.extra", "Extra", Carrier::audio, {}, {}));
    EXPECT_EQ (reg.size(), 17u);
    EXPECT_EQ (reg.kinds()[16]->id, "test.extra");

    // Attaching to an unknown id fails and adds nothing, so the size stays 17.
    EXPECT_FALSE (reg.attachFactory ("test.missing", makeDummy));
    EXPECT_EQ (reg.size(), 17u);
    // Ids are matched with regard to case.
    EXPECT_EQ (reg.find ("Control.Mix"), nullptr);
}

TEST (NodeRegistry, ReRegisteringAnIdenticalKindKeepsTheEntry)
{
    g::NodeRegistry reg;
    ASSERT_TRUE (reg.attachFactory ("control.const", makeDummy));
    const auto* first = reg.find ("control.const");
    ASSERT_TRUE (reg.attachFactory ("control.const", makeDummy));
    EXPECT_EQ (reg.find ("control.const"), first);

    // A different factory is a change.
    ASSERT_TRUE (reg.attachFactory ("control.const", [] { return makeDummy(); }));
    // The lambda makes the same node as makeDummy but is another callable, and that alone counts
    // as a change. The entry therefore moves to a new address.
    EXPECT_NE (reg.find ("control.const"), first);
    // The replaced entry stays readable for whoever still holds it.
    EXPECT_EQ (first->id, "control.const");
}

TEST (NodeRegistry, AddNodeOfKind)
{
    g::GraphDoc d;
    d.nodes.push_back (node (7, "control.const"));
    // The counter is the next id to hand out, so it must lie above the ids in use: after node 7
    // the two additions receive 8 and 9.
    d.nextNodeId = 8;

    // A failed addition returns the none id and leaves both the node list and the counter alone,
    // so no id is used up.
    EXPECT_TRUE (g::addNodeOfKind (d, "no.such.kind", 1, 2).isNone());
    EXPECT_EQ (d.nodes.size(), 1u);
    EXPECT_EQ (d.nextNodeId, 8);

    const auto a = g::addNodeOfKind (d, "audio.osc", 10, 20);
    const auto b = g::addNodeOfKind (d, "audio.osc", 30, 40);
    EXPECT_EQ (a.value, 8);
    EXPECT_EQ (b.value, 9);
    ASSERT_EQ (d.nodes.size(), 3u);

    const auto& n = d.nodes[1];
    EXPECT_EQ (n.kind, "audio.osc");
    EXPECT_EQ (n.name, "Oscillator");
    EXPECT_EQ (n.voiceCount, 1);
    EXPECT_TRUE (n.enabled);
    EXPECT_DOUBLE_EQ (n.x, 10);
    EXPECT_DOUBLE_EQ (n.y, 20);
    EXPECT_EQ (n.payload, nullptr);
    EXPECT_EQ (n.subgraph, nullptr);
    ASSERT_EQ (n.ports.size(), 3u);
    EXPECT_EQ (n.ports[2], (g::Port { Carrier::control, PortDirection::in, 1, "pitch", -1 }));

    // Both oscillators come from one kind. Renaming a port on the first must leave the second at
    // fm, which shows that nodes do not share their port lists.
    d.nodes[1].ports[0].name = "changed";
    EXPECT_EQ (d.nodes[2].ports[0].name, "fm");
}

TEST (NodeRegistry, LookupsDoNotAllocate)
{
    const auto& reg = g::NodeRegistry::instance();
    // Built before the counter starts, since constructing a juce::String may allocate and only the
    // lookups are to be measured.
    const juce::String stored ("video.out");
    zibrotest::ScopedAllocationCounter counter;
    // Covers a hit by literal, a hit by stored string and a miss. Joining them in one bool keeps
    // assertions from running between the lookups and the reading of the count.
    const bool found = reg.find ("audio.delay") != nullptr && reg.contains (stored) && ! reg.contains ("nope");
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_TRUE (found);
}

TEST (NodeRegistryConcurrency, LookupsStayValidWhileKindsAreReRegistered)
{
    g::NodeRegistry reg;
    std::atomic<bool> stop { false };
    std::atomic<int> seen { 0 };

    // The reader uses the entry after find has returned, while the main thread may already be
    // replacing it. This works only if replaced entries stay alive.
    std::thread reader ([&]
    {
        while (! stop.load())
        {
            if (const auto* spec = reg.find ("control.curve"))
                if (spec->params.size() == 2 && spec->ports.size() == 2)
                    seen.fetch_add (1);
        }
    });

    // From i = 1 on, each latency differs from the previous one, so every registration is a real
    // replacement and not an identical one that would be skipped.
    for (int i = 0; i < 200; ++i)
    {
        auto spec = *reg.find ("control.curve");
        spec.latencySamples = i;
        reg.registerKind (spec);
    }

    // The thread refers to locals of this test and must be joined before they go away; destroying
    // a joinable std::thread terminates the program.
    stop = true;
    reader.join();
    EXPECT_EQ (reg.find ("control.curve")->latencySamples, 199);
    EXPECT_EQ (reg.size(), 16u);
}
