// The tempo-map, time-signature and metronome commands from a real client:
// clamps, the reach of a point or marker, the normalised maps read back, the
// project's bar, and which commands leave an undo step.

#include "ServedSession.h"

#include "processor/Transport.h"

#include <vector>

namespace
{
using commandstest::okReply;

// Each test sends commands by name with JSON parameters through the inherited call and text
// helpers, then reads the outcome back with another command or straight from the processor's
// Transport. Point and Marker hold one parsed entry of such a read-back, so that expectPoints and
// expectMarkers can compare whole lists with literal ones. The table-driven tests put a known map
// in place before each row, so no row depends on the one before. Undo depth is read after that
// setup and again after the command, which shows whether the command itself recorded a step.
struct Point
{
    // Brace literals fill these in declaration order: { 8, 90 } is 90 bpm from beat 8.
    double beat, bpm;
};
struct Marker
{
    // Filled in order as well: { 16, 7, 8 } is 7/8 from beat 16.
    double beat;
    int numerator, denominator;
};

class TempoCommands : public commandstest::ServedSession
{
protected:
    Transport& transport() { return processor->getTransport(); }

    // The points are pasted in as they are, so they must already be JSON text. A failed assertion
    // leaves only this helper; the calling test goes on.
    void setTempoMap (const juce::String& points) { ASSERT_EQ (text ("set_tempo_map", "{\"points\":" + points + "}"), okReply); }

    // A reply that is not an array gives an empty list, which then fails the size check in
    // expectPoints.
    std::vector<Point> tempoMap()
    {
        std::vector<Point> points;
        // The reply must stay alive through the loop, because getArray points into it.
        const auto reply = call ("get_tempo_map");
        if (const auto* list = reply.getArray())
            for (const auto& p : *list)
                points.push_back ({ (double) p["beat"], (double) p["bpm"] });
        return points;
    }

    std::vector<Marker> markers()
    {
        std::vector<Marker> list;
        const auto reply = call ("get_time_signatures");
        if (const auto* read = reply.getArray())
            for (const auto& m : *read)
                list.push_back ({ (double) m["beat"], (int) m["numerator"], (int) m["denominator"] });
        return list;
    }
};

// The sizes are asserted first because the loop indexes both lists; a mismatch ends this helper
// but not the test. The tolerance is far smaller than the 0.002 beat that keeps 8 and 8.002 apart
// in the insertion cases.
void expectPoints (const std::vector<Point>& got, const std::vector<Point>& want, const char* what)
{
    ASSERT_EQ (got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_NEAR (got[i].beat, want[i].beat, 1e-6) << what << ", point " << i;
        EXPECT_NEAR (got[i].bpm, want[i].bpm, 1e-6) << what << ", point " << i;
    }
}

// With a tolerance of 1e-9, a marker left at 0.0005 instead of being moved to 0 would fail.
void expectMarkers (const std::vector<Marker>& got, const std::vector<Marker>& want, const char* what)
{
    ASSERT_EQ (got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_NEAR (got[i].beat, want[i].beat, 1e-9) << what << ", marker " << i;
        EXPECT_EQ (got[i].numerator, want[i].numerator) << what << ", marker " << i;
        EXPECT_EQ (got[i].denominator, want[i].denominator) << what << ", marker " << i;
    }
}

// The row at 8.0004 lies 0.0004 from the point at 8, so only that point's tempo changes and its
// beat stays 8. At 8.002 the distance is over 0.001, so the map grows to three points.
TEST_F (TempoCommands, AddTempoPointClampsAndUpdatesOrInsertsByItsReach)
{
    struct Case
    {
        const char* what;
        const char* params;
        // Position of the inserted or updated point in the sorted map: beat -3 goes in front and
        // gives 0, beat 8.002 goes last and gives 2.
        int index;
        std::vector<Point> map;
    } cases[] = {
        { "a tempo below the range", "{\"beat\":2,\"bpm\":5}", 1, { { 0, 100 }, { 2, 20 }, { 8, 90 } } },
        { "a tempo above the range", "{\"beat\":2,\"bpm\":1500}", 1, { { 0, 100 }, { 2, 999 }, { 8, 90 } } },
        { "within 0.001 of a point: that point", "{\"beat\":8.0004,\"bpm\":70}", 1, { { 0, 100 }, { 8, 70 } } },
        { "0.002 past a point: a new one after it", "{\"beat\":8.002,\"bpm\":70}", 2, { { 0, 100 }, { 8, 90 }, { 8.002, 70 } } },
        { "a negative beat, stored as given", "{\"beat\":-3,\"bpm\":60}", 0, { { -3, 60 }, { 0, 100 }, { 8, 90 } } },
        { "no parameters: 120 at beat 0", "{}", 0, { { 0, 120 }, { 8, 90 } } },
    };
    for (const auto& c : cases)
    {
        setTempoMap ("[{\"beat\":0,\"bpm\":100},{\"beat\":8,\"bpm\":90}]");
        const auto steps = undoSteps();
        const auto reply = call ("add_tempo_point", c.params);
        ASSERT_TRUE (reply.isObject()) << c.what;
        EXPECT_EQ ((int) reply["index"], c.index) << c.what;
        expectPoints (tempoMap(), c.map, c.what);
        // Updating an existing point costs one step, just as inserting a new one does.
        EXPECT_EQ (undoSteps(), steps + 1) << c.what;
    }
}

// The distances are exact in binary, so the edges are really tested: 4.125 is 0.125 from both 4
// and 4.25, and 4.75 is exactly 0.25 from 5.
TEST_F (TempoCommands, RemoveTempoPointTakesTheNearestWithinAQuarterBeatAndKeepsTheLast)
{
    struct Case
    {
        const char* what;
        const char* map;
        const char* params;
        bool removed;
        std::vector<Point> after;
    } cases[] = {
        { "equal distances: the earlier point", "[{\"beat\":4,\"bpm\":100},{\"beat\":4.25,\"bpm\":110}]", "{\"beat\":4.125}", true,
          { { 4.25, 110 } } },
        { "exactly a quarter beat away is out of reach", "[{\"beat\":4,\"bpm\":100},{\"beat\":5,\"bpm\":110}]",
          "{\"beat\":4.75}", false, { { 4, 100 }, { 5, 110 } } },
        { "the last point stays", "[{\"beat\":0,\"bpm\":100}]", "{\"beat\":0}", false, { { 0, 100 } } },
        { "no beat: beat 0", "[{\"beat\":0,\"bpm\":100},{\"beat\":8,\"bpm\":110}]", "{}", true, { { 8, 110 } } },
    };
    for (const auto& c : cases)
    {
        setTempoMap (c.map);
        const auto steps = undoSteps();
        EXPECT_EQ (text ("remove_tempo_point", c.params), c.removed ? okReply : juce::String ("\"error: no point found near that beat\""))
            << c.what;
        // After a miss the expected list is the starting map, so a removal behind an error reply
        // would show here.
        expectPoints (tempoMap(), c.after, c.what);
        EXPECT_EQ (undoSteps(), steps + 1) << c.what << ": the step comes before the search";
    }
}

TEST_F (TempoCommands, SetTempoMapSortsClampsAndRefusesAnythingButAnArray)
{
    // Read once before the first call, so the comparison at the end covers the accepted maps and
    // the refusals together.
    const auto steps = undoSteps();
    // The input is out of order on purpose: 4000 is cut to 999, 10 is raised to 20, and the bare 7
    // becomes the point that sorts first.
    setTempoMap ("[{\"beat\":12,\"bpm\":4000},7,{\"beat\":8,\"bpm\":10}]");
    expectPoints (tempoMap(), { { 0, 120 }, { 8, 20 }, { 12, 999 } }, "clamped; an element that is no object is (0, 120)");
    setTempoMap ("[{\"beat\":8,\"bpm\":90},{\"beat\":0,\"bpm\":140}]");
    expectPoints (tempoMap(), { { 0, 140 }, { 8, 90 } }, "sorted");
    // An empty array does not leave the map empty: one default point takes its place.
    setTempoMap ("[]");
    expectPoints (tempoMap(), { { 0, 120 } }, "empty");
    // An object, a missing key and a string that merely contains array text are all refused.
    for (const char* params : { "{\"points\":{\"beat\":1}}", "{}", "{\"points\":\"[]\"}" })
        EXPECT_EQ (text ("set_tempo_map", params), "\"error: points array required\"") << params;
    expectPoints (tempoMap(), { { 0, 120 } }, "after the refusals");
    EXPECT_EQ (undoSteps(), steps) << "set_tempo_map takes no undo step";
}

TEST_F (TempoCommands, SetBpmClampsAndMakesAConstantMapUnlessTheTempoLaneRamps)
{
    setTempoMap ("[{\"beat\":0,\"bpm\":100}]");
    const auto steps = undoSteps();
    // No reset is needed between these rows, since each call leaves a single point for the next
    // one to replace.
    for (const auto& [params, bpm] : { std::pair { "{\"bpm\":5}", 20.0 }, std::pair { "{\"bpm\":1500}", 999.0 },
                                       std::pair { "{}", 120.0 }, std::pair { "{\"bpm\":93.5}", 93.5 } })
    {
        ASSERT_EQ (text ("set_bpm", params), okReply) << params;
        expectPoints (tempoMap(), { { 0, bpm } }, params);
        EXPECT_EQ ((double) call ("get_transport")["previewBpm"], bpm) << params;
    }
    EXPECT_EQ (undoSteps(), steps) << "set_bpm takes no undo step";

    // A ramp reaches the tempo lane as two points: the map keeps it.
    setTempoMap ("[{\"beat\":0,\"bpm\":100},{\"beat\":8,\"bpm\":90}]");
    // With two points in the lane, 130 reaches only the preview tempo; the map stays as it was.
    ASSERT_EQ (text ("set_bpm", "{\"bpm\":130}"), okReply);
    expectPoints (tempoMap(), { { 0, 100 }, { 8, 90 } }, "a ramping lane");
    EXPECT_EQ ((double) call ("get_transport")["previewBpm"], 130.0);
}

TEST_F (TempoCommands, TimeSignatureEditsNormaliseTheMapAndSetTheBar)
{
    struct Case
    {
        const char* what;
        const char* command;
        const char* params;
        juce::String reply; // a quoted text, or the index of an index reply
        std::vector<Marker> after;
        // The bar follows the signature at beat 0, not a later one: 7/8 at beat 16 still leaves 4
        // and 4 here.
        int beatsPerBar, denominator;
    } cases[] = {
        { "a marker after the start: 4/4 is added at 0", "set_time_signatures",
          "{\"markers\":[{\"beat\":16,\"numerator\":7,\"denominator\":8}]}", okReply, { { 0, 4, 4 }, { 16, 7, 8 } }, 4, 4 },
        { "a marker within 0.001 of the start is the start; 5 snaps to 8", "set_time_signatures",
          "{\"markers\":[{\"beat\":0.0005,\"numerator\":3,\"denominator\":5}]}", okReply, { { 0, 3, 8 } }, 3, 8 },
        { "a negative beat sets the base signature, clamped and snapped", "add_time_signature_marker",
          "{\"beat\":-2,\"numerator\":40,\"denominator\":6}", "0", { { 0, 32, 8 } }, 32, 8 },
        { "a marker later on", "add_time_signature_marker", "{\"beat\":16,\"numerator\":5,\"denominator\":4}", "1",
          { { 0, 4, 4 }, { 16, 5, 4 } }, 4, 4 },
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ (text ("set_time_signatures", "{\"markers\":[]}"), okReply);
        // The depth is read after the reset because set_time_signatures takes an undo step of its
        // own.
        const auto steps = undoSteps();
        const auto reply = call (c.command, c.params);
        // The add command answers with an object holding an index, the set command with plain
        // text; both are compared as strings.
        if (reply.isObject())
            EXPECT_EQ (juce::String ((int) reply["index"]), c.reply) << c.what;
        else
            EXPECT_EQ (reply.toString(), c.reply) << c.what;
        expectMarkers (markers(), c.after, c.what);
        EXPECT_EQ (transport().getBeatsPerBar(), c.beatsPerBar) << c.what;
        EXPECT_EQ (transport().getBeatDenominator(), c.denominator) << c.what;
        // The metronome keeps its own beats per bar, which has to change along with the
        // transport's.
        EXPECT_EQ (transport().getMetronomeSettings().beatsPerBar.load(), c.beatsPerBar) << c.what;
        EXPECT_EQ (undoSteps(), steps + 1) << c.what;
        EXPECT_EQ ((int) call ("get_state")["timeSignatureMarkers"], (int) c.after.size()) << c.what;
    }
    EXPECT_EQ (text ("set_time_signatures", "{\"markers\":{}}"), "\"error: markers array required\"");
}

TEST_F (TempoCommands, RemovingTheStartMarkerLeavesFourFourAndAMissStillTakesItsStep)
{
    // Starting in 3/4 makes the later return to four beats visible.
    ASSERT_EQ (text ("set_time_signatures",
                     "{\"markers\":[{\"beat\":0,\"numerator\":3,\"denominator\":4},{\"beat\":16,\"numerator\":7,\"denominator\":8}]}"),
               okReply);
    ASSERT_EQ (transport().getBeatsPerBar(), 3);
    auto steps = undoSteps();
    EXPECT_EQ (text ("remove_time_signature_marker", "{\"beat\":0}"), okReply);
    expectMarkers (markers(), { { 0, 4, 4 }, { 16, 7, 8 } }, "the start removed");
    EXPECT_EQ (transport().getBeatsPerBar(), 4);
    EXPECT_EQ (undoSteps(), steps + 1);

    steps = undoSteps();
    // 15.75 is exactly a quarter beat from the marker at 16, which is already out of reach.
    EXPECT_EQ (text ("remove_time_signature_marker", "{\"beat\":15.75}"), "\"error: no marker found near that beat\"");
    EXPECT_EQ (undoSteps(), steps + 1) << "the step comes before the search";
    // This takes back the step left by the miss. Had the miss recorded none, undo would bring back
    // the removed 3/4 marker instead.
    ASSERT_EQ (text ("undo"), okReply);
    expectMarkers (markers(), { { 0, 4, 4 }, { 16, 7, 8 } }, "undoing the miss changes nothing");
}

TEST_F (TempoCommands, MetronomeSettingsAreClampedAndAbsentKeysKept)
{
    const auto steps = undoSteps();
    // Both numbers are above their range: 1.7 comes back as 1 and 9 bars as 4.
    ASSERT_EQ (text ("set_metronome", "{\"enabled\":true,\"volume\":1.7,\"countInBars\":9}"), okReply);
    auto metronome = call ("get_metronome");
    EXPECT_TRUE ((bool) metronome["enabled"]);
    EXPECT_EQ ((double) metronome["volume"], 1.0);
    EXPECT_EQ ((int) metronome["countInBars"], 4);

    ASSERT_EQ (text ("set_metronome", "{\"volume\":-0.5}"), okReply);
    metronome = call ("get_metronome");
    EXPECT_TRUE ((bool) metronome["enabled"]) << "absent: kept";
    EXPECT_EQ ((double) metronome["volume"], 0.0);
    EXPECT_EQ ((int) metronome["countInBars"], 4);

    ASSERT_EQ (text ("set_metronome", "{\"enabled\":false,\"countInBars\":2}"), okReply);
    // Read from the transport rather than from a reply, to show that the setting arrives where it
    // is used.
    EXPECT_FALSE (transport().getMetronome().enabled.load()) << "the click itself hears of it";
    EXPECT_EQ (transport().getMetronome().countInBars.load(), 2);
    EXPECT_EQ (text ("set_metronome"), okReply);
    EXPECT_EQ (undoSteps(), steps);

    const auto reply = call ("get_metronome");
    // A reference into the object that reply holds, so reply must outlive it. The set keeps
    // insertion order, which makes the order of the keys testable.
    const auto& properties = reply.getDynamicObject()->getProperties();
    ASSERT_EQ (properties.size(), 3);
    EXPECT_EQ (properties.getName (0).toString(), "enabled");
    EXPECT_EQ (properties.getName (1).toString(), "volume");
    EXPECT_EQ (properties.getName (2).toString(), "countInBars");
}
} // namespace
