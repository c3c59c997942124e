// The pitch-bend, vibrato and CC automation commands through the server's
// dispatch on a real processor: stored order, point counts and first values,
// refusals without an undo step, controller defaults, clamps and replacement,
// lane names, the visible-lane list, the dirty mark, and one real client
// request per command.

#include "SessionCommandFixture.h"

#include "model/MidiCCAutomation.h"
#include "model/TimelineProjection.h"
#include "processor/DirtyMarks.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "support/HostParameters.h"

#include <cmath>
#include <random>

namespace
{
// Requests for one note, and readers for the curve as it is stored.
class BendCommands : public commandstest::SessionCommandFixture
{
protected:
    // Puts noteId first and appends rest, which is the inside of a JSON object without braces.
    juce::String onNote (int id, const juce::String& rest = {})
    {
        return "{\"noteId\":" + juce::String (id) + (rest.isEmpty() ? "" : "," + rest) + "}";
    }
    // The note must exist, as the lookup's result is used without a check.
    std::vector<Sonvale::PitchBendPoint> bend (int id) { return storedNote (id)->pitchBendPoints.toVector(); }
    // Vibrato turns beats into seconds with this tempo, so it has to be set before apply_vibrato
    // runs.
    void setTempo (float bpm) { zibrotest::setRawParameter (*processor, "previewBpm", bpm); }
};

// The two forms of set_pitch_bend differ: an array replaces the curve and keeps its order, while a
// single position is added to the existing curve, which is then sorted. Each call is one undo
// step.
TEST_F (BendCommands, SetPitchBendKeepsAnArrayAsGivenAndSortsASinglePoint)
{
    const int id = freeNote (60, 0.0f, 1.0f, firstTrack());
    auto before = undoSteps();
    EXPECT_EQ (run ("set_pitch_bend", onNote (id, "\"points\":[{\"position\":0.8,\"semitones\":2},{\"position\":0.2,\"tension\":0.5,\"sCurve\":0.25}]")),
               "\"ok\"");
    EXPECT_EQ (undoSteps(), ++before);
    auto points = bend (id);
    ASSERT_EQ (points.size(), 2u);
    EXPECT_FLOAT_EQ (points[0].pos, 0.8f) << "stored unsorted";
    EXPECT_FLOAT_EQ (points[0].semi, 2.0f);
    EXPECT_FLOAT_EQ (points[1].tension, 0.5f);
    EXPECT_FLOAT_EQ (points[1].semi, 0.0f) << "absent members are 0";

    const auto listed = object ("get_pitch_bend", onNote (id));
    ASSERT_EQ (listed.size(), 2);
    // The store holds floats, so the reply carries 0.8f widened to a double, which is not equal to
    // the literal 0.8.
    EXPECT_DOUBLE_EQ ((double) listed[0]["position"], (double) 0.8f);
    EXPECT_DOUBLE_EQ ((double) listed[1]["sCurve"], 0.25);

    // Added to the two unsorted points 0.8 and 0.2, which leaves 0.2, 0.5, 0.8.
    EXPECT_EQ (run ("set_pitch_bend", onNote (id, "\"position\":0.5,\"semitones\":-1")), "\"ok\"");
    EXPECT_EQ (undoSteps(), ++before);
    points = bend (id);
    ASSERT_EQ (points.size(), 3u);
    EXPECT_FLOAT_EQ (points[0].pos, 0.2f) << "a single point sorts the curve";
    EXPECT_FLOAT_EQ (points[1].pos, 0.5f);
    EXPECT_FLOAT_EQ (points[2].pos, 0.8f);

    // An empty array is a valid replacement and empties the curve; it is not taken as a missing
    // argument.
    EXPECT_EQ (run ("set_pitch_bend", onNote (id, "\"points\":[]")), "\"ok\"");
    EXPECT_TRUE (bend (id).empty());
    EXPECT_EQ (run ("get_pitch_bend", onNote (id)), "[]");

    // Gives the clear below a point to remove. The depth is read again after it, because the two
    // calls since the last reading were not counted.
    EXPECT_EQ (run ("set_pitch_bend", onNote (id, "\"position\":0.3")), "\"ok\"");
    before = undoSteps();
    EXPECT_EQ (run ("clear_pitch_bend", onNote (id)), "\"ok\"");
    EXPECT_EQ (undoSteps(), before + 1);
    EXPECT_TRUE (bend (id).empty());
}

// The four commands share the lookup of their note: an id that is absent or negative counts as not
// given, and a positive one must belong to a free note, not to one inside a clip.
TEST_F (BendCommands, RefusalsTakeNoUndoStepAndProjectedIdsAreNotFreeNotes)
{
    const auto ids = clip (1, 0.0f, 4.0f, 2, 2.0f, { 60 });
    // The first pass's projected id is the clip note's own; later passes' are
    // negative, so they read as no id at all.
    const int firstPass = Sonvale::projectedClipNoteId (1, ids[0], 0), secondPass = Sonvale::projectedClipNoteId (1, ids[0], 1);
    // Makes sure the second pass is really on the timeline, so that its refusal below comes from
    // the form of its id and not from a note that does not exist.
    ASSERT_TRUE (notes().findTimelineNoteById (secondPass).has_value());
    const auto before = undoSteps();
    for (const char* method : { "set_pitch_bend", "get_pitch_bend", "clear_pitch_bend", "apply_vibrato" })
    {
        EXPECT_EQ (run (method), "\"error: noteId required\"") << method;
        EXPECT_EQ (run (method, onNote (secondPass)), "\"error: noteId required\"") << method;
        EXPECT_EQ (run (method, onNote (firstPass)), "\"error: note not found\"") << method;
        EXPECT_EQ (run (method, onNote (4242)), "\"error: note not found\"") << method;
    }
    // Sixteen refused calls, and not one may have taken a snapshot.
    EXPECT_EQ (undoSteps(), before);
}

// A note's length in seconds sets how many points the curve gets, so tempo, segment and rate all
// change the count.
TEST_F (BendCommands, VibratoPointCountsAndFirstValuesFollowTempoRateAndWave)
{
    const struct
    {
        float bpm, length;
        const char* params;
        // The rows fit 165 segments a second at the default rate, with one point more than
        // segments. One beat at 120 bpm is 0.5 s: 82.5, cut to 82, gives 83 points, and the half
        // from 0.5 on gives 41 + 1 = 42. One beat at 20 bpm is 3 s: 495 + 1 = 496. Four such beats
        // would give 1980 segments but stop at 500, and the slow 0.1 Hz wave still gets 10.
        int points;
        // The default wave starts at 0, the triangle at its full depth: 200 cents are 2 semitones,
        // and 0.5 shows a default of 50 cents.
        float firstSemitones;
    } cases[] = {
        { 120.0f, 1.0f, "", 83, 0.0f },
        { 120.0f, 1.0f, "\"triangle\":true", 83, 0.5f },
        { 120.0f, 1.0f, "\"triangle\":true,\"depthCents\":200", 83, 2.0f },
        { 120.0f, 1.0f, "\"rateHz\":0.1", 11, 0.0f },
        { 120.0f, 1.0f, "\"startPos\":0.5", 42, 0.0f },
        { 20.0f, 1.0f, "", 496, 0.0f },
        // The parameter's range starts at 20 bpm, so the 60 seconds a beat of
        // a tempo of 1 or less is out of reach; a longer note shows the cap.
        { 20.0f, 4.0f, "", 501, 0.0f },
    };
    for (const auto& c : cases)
    {
        setTempo (c.bpm);
        const int id = freeNote (60, 0.0f, c.length, firstTrack());
        const auto reply = object ("apply_vibrato", onNote (id, c.params));
        EXPECT_EQ (reply["status"].toString(), "ok") << c.params;
        EXPECT_EQ ((int) reply["pointCount"], c.points) << c.bpm << " " << c.params;
        const auto points = bend (id);
        ASSERT_EQ ((int) points.size(), c.points);
        EXPECT_NEAR (points.front().semi, c.firstSemitones, 1e-6) << c.params;
        // The last point lies exactly on the end of the note, also when the segment starts at 0.5.
        EXPECT_FLOAT_EQ (points.back().pos, 1.0f);
        // The wave is written out as points; none of them may carry vibrato or tension of its own,
        // which would shape the curve a second time.
        for (const auto& p : points)
            EXPECT_TRUE (p.vibDepth == 0.0f && p.vibRate == 0.0f && p.tension == 0.0f) << "plain points";
    }
}

// Equal ends, an end before the start and a note without length are all refused with the same
// words, before the snapshot and before the curve is touched.
TEST_F (BendCommands, ZeroLengthSegmentsChangeNothing)
{
    setTempo (120.0f);
    const int id = freeNote (60, 0.0f, 1.0f, firstTrack());
    // One point that must still be there after the refusals, as proof that the old curve was not
    // cleared first.
    ASSERT_EQ (run ("set_pitch_bend", onNote (id, "\"position\":0.5,\"semitones\":1")), "\"ok\"");
    // No command makes a note of no length; the notes area may keep one.
    const int empty = processor->getNotesAndLinks().addNoteWithParams (62, 4.0f, 0.0f, 100, firstTrack());
    const auto before = undoSteps();
    for (const auto& params : { onNote (id, "\"startPos\":0.4,\"endPos\":0.4"), onNote (id, "\"startPos\":0.6,\"endPos\":0.2"),
                                onNote (empty) })
        EXPECT_EQ (run ("apply_vibrato", params), "\"error: zero-length segment\"") << params;
    EXPECT_EQ (undoSteps(), before);
    ASSERT_EQ (bend (id).size(), 1u);
    EXPECT_FLOAT_EQ (bend (id)[0].semi, 1.0f);
}

// A fade-in of 10 beats cannot fit a note of 1 beat, so it is cut to half the segment: the vibrato
// grows in a straight line up to the middle and has its full depth from there.
TEST_F (BendCommands, AFadeLongerThanTheSegmentFadesOverItsFirstHalf)
{
    setTempo (120.0f);
    // The plain note gives the wave without a fade. Both notes have the same length and tempo, so
    // their points can be compared one by one.
    const int plain = freeNote (60, 0.0f, 1.0f, firstTrack());
    const int faded = freeNote (62, 2.0f, 1.0f, firstTrack());
    ASSERT_EQ ((int) object ("apply_vibrato", onNote (plain, "\"additive\":false"))["pointCount"], 83);
    ASSERT_EQ ((int) object ("apply_vibrato", onNote (faded, "\"fadeInBeats\":10"))["pointCount"], 83);
    const auto a = bend (plain), b = bend (faded);
    for (std::size_t j = 0; j < a.size(); ++j)
    {
        // 83 points have 82 gaps. Point 20 lies at t = 0.244 and must have 0.244 / 0.5 = 0.488 of
        // the plain value.
        const float t = (float) j / 82.0f;
        const float envelope = t < 0.5f ? t / 0.5f : 1.0f;
        EXPECT_NEAR (b[j].semi, a[j].semi * envelope, 1e-5) << "point " << j;
    }
}

// The old curve is a single point of 2 semitones, which holds over the whole note. Additive
// vibrato must therefore lie exactly 2 above the bare wave at every point, and with additive off
// the old curve must be gone.
TEST_F (BendCommands, AdditiveVibratoRidesOnTheOldCurve)
{
    setTempo (120.0f);
    for (const bool additive : { true, false })
    {
        const int id = freeNote (60, 0.0f, 1.0f, firstTrack());
        ASSERT_EQ (run ("set_pitch_bend", onNote (id, "\"points\":[{\"position\":0,\"semitones\":2}]")), "\"ok\"");
        // An untouched note of equal length supplies the bare wave, so the test does not need the
        // wave's formula.
        const int reference = freeNote (64, 4.0f, 1.0f, firstTrack());
        object ("apply_vibrato", onNote (reference));
        object ("apply_vibrato", onNote (id, "\"additive\":" + juce::String (additive ? "true" : "false")));
        const auto shaped = bend (id), bare = bend (reference);
        ASSERT_EQ (shaped.size(), bare.size());
        for (std::size_t j = 0; j < shaped.size(); ++j)
            EXPECT_NEAR (shaped[j].semi, bare[j].semi + (additive ? 2.0f : 0.0f), 1e-5) << additive << " point " << j;
    }
}

TEST_F (BendCommands, ABaseCurveShapedByTensionAndSCurveAddsItsValueAtEachPoint)
{
    setTempo (120.0f);
    const int id = freeNote (60, 0.0f, 1.0f, firstTrack());
    // From 0 to 4 semitones by the end, on an S-curve (the exponent 4 at 0.5).
    ASSERT_EQ (run ("set_pitch_bend", onNote (id, "\"points\":[{\"position\":0,\"semitones\":0},{\"position\":1,\"semitones\":4,\"sCurve\":0.5}]")),
               "\"ok\"");
    // With a depth of 0 the wave adds nothing, so the stored points are the old curve alone,
    // sampled at 83 places.
    ASSERT_EQ ((int) object ("apply_vibrato", onNote (id, "\"depthCents\":0"))["pointCount"], 83);
    const auto points = bend (id);
    // The expected shape, two mirrored halves joined at the middle. At c = 0.25 it is 0.5 * 0.5^4
    // = 0.03125, or 0.125 of the 4 semitones.
    const auto sCurve = [] (float c) { return c <= 0.5f ? 0.5f * std::pow (2.0f * c, 4.0f) : 1.0f - 0.5f * std::pow (2.0f * (1.0f - c), 4.0f); };
    // Both ends, the middle (position 0.5, value 2) and one point in each half, so that both
    // branches of the formula are used.
    for (const std::size_t j : { std::size_t (0), std::size_t (20), std::size_t (41), std::size_t (60), std::size_t (82) })
        EXPECT_NEAR (points[j].semi, 4.0f * sCurve (points[j].pos), 1e-4) << "point " << j;
}

// Readers for the first track's controller lanes, and a shortcut for the set command.
class CCCommands : public commandstest::SessionCommandFixture
{
protected:
    // Copies the points under the lanes' lock. A missing lane and a lane without points both give
    // an empty list; laneCount tells them apart.
    std::vector<MidiCC::AutomationPoint> lanePoints (int cc)
    {
        auto& lanes = processor->getRecording().getCCAutomation (firstTrack());
        const juce::SpinLock::ScopedLockType held (lanes.lock);
        for (const auto& l : lanes.lanes)
            if (l.cc == cc)
                return l.points;
        return {};
    }
    std::size_t laneCount()
    {
        auto& lanes = processor->getRecording().getCCAutomation (firstTrack());
        const juce::SpinLock::ScopedLockType held (lanes.lock);
        return lanes.lanes.size();
    }
    // Without rest the request holds neither points nor a beat, which creates the lane if it is
    // missing and otherwise leaves it alone.
    juce::var set (int cc, const juce::String& rest = {})
    {
        return object ("set_cc_automation", "{\"trackId\":" + juce::String (firstTrack()) + ",\"ccNumber\":" + juce::String (cc)
                                                 + (rest.isEmpty() ? "" : "," + rest) + "}");
    }
};

// A set without points must not leave a new lane empty: it gets one point at beat 0, at the
// controller's resting value.
TEST_F (CCCommands, ANewLaneStartsWithItsControllersDefault)
{
    const struct
    {
        int cc;
        float value;
    } cases[] = { { 7, 1.0f }, { 11, 1.0f }, { 10, 0.5f }, { 1, 0.0f }, { 74, 0.0f }, { 0, 0.0f }, { 127, 0.0f } };
    for (const auto& c : cases)
    {
        const auto reply = set (c.cc);
        EXPECT_TRUE ((bool) reply["ok"]) << c.cc;
        EXPECT_EQ ((int) reply["ccNumber"], c.cc);
        EXPECT_EQ ((int) reply["pointCount"], 1);
        const auto points = lanePoints (c.cc);
        ASSERT_EQ (points.size(), 1u) << c.cc;
        EXPECT_FLOAT_EQ (points[0].beat, 0.0f);
        EXPECT_FLOAT_EQ (points[0].value, c.value) << c.cc;
    }
}

TEST_F (CCCommands, PointsAreClampedReplacedWithinAThousandthOrClearedByAnEmptyList)
{
    // An empty list is an answer of its own: the lane exists with no points, and no default is put
    // in.
    EXPECT_EQ ((int) set (20, "\"points\":[]")["pointCount"], 0);
    EXPECT_TRUE (lanePoints (20).empty());

    // Four points leave three. Beat 2 is first stored with 1.5 held to 1, then 2.0005 comes within
    // a thousandth of it and replaces its value with 0.25 while the beat stays at 2. The -3 is
    // raised to 0.
    const auto reply = set (20, "\"points\":[{\"beat\":2,\"value\":1.5},{\"beat\":1,\"value\":-3},{\"beat\":2.0005,\"value\":0.25},{\"beat\":3}]");
    EXPECT_EQ ((int) reply["pointCount"], 3);
    auto points = lanePoints (20);
    ASSERT_EQ (points.size(), 3u);
    EXPECT_FLOAT_EQ (points[0].beat, 1.0f);
    EXPECT_FLOAT_EQ (points[0].value, 0.0f);
    EXPECT_FLOAT_EQ (points[1].beat, 2.0f);
    EXPECT_FLOAT_EQ (points[1].value, 0.25f) << "0.0005 beat away replaces the value";
    EXPECT_FLOAT_EQ (points[2].value, 0.5f) << "value defaults to 0.5";

    // A single beat is added to the lane, not put in its place: 3 + 1 = 4 points.
    EXPECT_EQ ((int) set (20, "\"beat\":0.5,\"value\":1.5")["pointCount"], 4);
    points = lanePoints (20);
    EXPECT_FLOAT_EQ (points[0].beat, 0.5f) << "sorted in";
    EXPECT_FLOAT_EQ (points[0].value, 1.0f);
    // Again within a thousandth, this time of beat 3, so the count stays at 4 and only the value
    // changes.
    EXPECT_EQ ((int) set (20, "\"beat\":3.0005,\"value\":0.75")["pointCount"], 4);
    EXPECT_FLOAT_EQ (lanePoints (20)[3].value, 0.75f);
    EXPECT_EQ ((int) set (20)["pointCount"], 4) << "neither points nor beat leaves the lane";
}

// A list of points ends as many single setPoint calls would leave it.
// In any order and in ascending order (the writer's one-pass case), and for
// single points set into the lane after it.
TEST_F (CCCommands, AListEndsAsPointBypointSettingWould)
{
    std::mt19937 random (77);
    // Compares without tolerance, since both sides must have gone through the same steps on
    // floats. A failed ASSERT leaves this lambda only; the test itself goes on.
    const auto same = [&] (const MidiCC::Lane& expected, const char* what, int round)
    {
        const auto got = lanePoints (30);
        ASSERT_EQ (got.size(), expected.points.size()) << what << " round " << round;
        for (std::size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ (got[i].beat, expected.points[i].beat) << what << " " << round << " " << i;
            EXPECT_EQ (got[i].value, expected.points[i].value) << what << " " << round << " " << i;
        }
    };
    // The lane is not cleared between rounds while expected starts empty, so each list must also
    // replace whatever the last round left.
    for (int round = 0; round < 20; ++round)
    {
        const bool ascending = round % 2 == 1;
        std::vector<std::pair<float, float>> given;
        // Neighbouring beats are 0.0007 apart and replace each other; two steps, 0.0014, stay
        // separate. Values reach 999 / 800 = 1.249, so the clamp is tested too.
        for (int i = 0; i < 300; ++i)
            // Beats on a grid finer than the replacement distance, so some collide.
            given.emplace_back ((float) (random() % 4000) * 0.0007f, (float) (random() % 1000) / 800.0f);
        // The sort must be stable: of two points on the same beat the later one wins, and a
        // changed order would change the expected value.
        if (ascending)
            std::stable_sort (given.begin(), given.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
        juce::Array<juce::var> list;
        MidiCC::Lane expected;
        for (const auto& [beat, value] : given)
        {
            // The var made from this pointer shares ownership through the object's reference
            // count, so nothing is deleted here.
            auto* point = new juce::DynamicObject();
            point->setProperty ("beat", (double) beat);
            point->setProperty ("value", (double) value);
            list.add (point);
            expected.setPoint (beat, value);
        }
        auto* params = new juce::DynamicObject();
        params->setProperty ("trackId", firstTrack());
        params->setProperty ("ccNumber", 30);
        params->setProperty ("points", list);
        // Passed as a value and not as JSON text, so no float is changed by being printed and
        // parsed.
        server.dispatch ("set_cc_automation", juce::var (params));
        same (expected, ascending ? "ascending list" : "list", round);

        // The same comparison for single points, set into the lane the list has just filled.
        for (int i = 0; i < 10; ++i)
        {
            const float beat = (float) (random() % 4000) * 0.0007f, value = (float) (random() % 1000) / 800.0f;
            auto* one = new juce::DynamicObject();
            one->setProperty ("trackId", firstTrack());
            one->setProperty ("ccNumber", 30);
            one->setProperty ("beat", (double) beat);
            one->setProperty ("value", (double) value);
            server.dispatch ("set_cc_automation", juce::var (one));
            expected.setPoint (beat, value);
        }
        same (expected, "single points", round);
    }
}

// A controller number that is missing is refused like one out of range, while a missing trackId
// means track 0.
TEST_F (CCCommands, RefusalsAndTheControllerNumberRange)
{
    EXPECT_EQ (error ("set_cc_automation", "{\"trackId\":0}"), "ccNumber must be 0-127");
    EXPECT_EQ (error ("set_cc_automation", "{\"trackId\":0,\"ccNumber\":128}"), "ccNumber must be 0-127");
    EXPECT_EQ (error ("set_cc_automation", "{\"trackId\":0,\"ccNumber\":-1}"), "ccNumber must be 0-127");
    for (const char* method : { "set_cc_automation", "get_cc_automation", "clear_cc_automation" })
        EXPECT_EQ (error (method, "{\"trackId\":999,\"ccNumber\":7}"), "invalid trackId") << method;
    // No refused call may have created a lane on its way.
    EXPECT_EQ (laneCount(), 0u);
    set (5);
    // Reading is more lenient than setting: 128 is no error but a filter that matches no lane, so
    // the list is empty even though lane 5 exists.
    const auto reply = object ("get_cc_automation", "{\"ccNumber\":128}");
    EXPECT_EQ ((int) reply["trackId"], 0) << "trackId defaults to 0";
    ASSERT_TRUE (reply["lanes"].isArray());
    EXPECT_EQ (reply["lanes"].size(), 0);
}

// Lanes are listed in the order they were made, 74 before 5. A controller without a known name is
// listed by its number alone.
TEST_F (CCCommands, LanesAreListedWithTheirNames)
{
    // The new lane first gets its default at beat 0 and then this point, which makes two and puts
    // 0.25 at index 1.
    set (74, "\"beat\":2,\"value\":0.25");
    set (5);
    const auto all = object ("get_cc_automation");
    ASSERT_EQ (all["lanes"].size(), 2);
    EXPECT_EQ (all["lanes"][0]["name"].toString(), "Cutoff (CC74)");
    EXPECT_EQ (all["lanes"][1]["name"].toString(), "CC5");
    EXPECT_EQ (all["lanes"][0]["points"].size(), 2);
    EXPECT_DOUBLE_EQ ((double) all["lanes"][0]["points"][1]["value"], 0.25);
    const auto one = object ("get_cc_automation", "{\"ccNumber\":5}");
    ASSERT_EQ (one["lanes"].size(), 1);
    EXPECT_EQ ((int) one["lanes"][0]["ccNumber"], 5);
}

// With a ccNumber, clear puts the lane back to its single default point and keeps it; without one,
// it removes every lane of the track.
TEST_F (CCCommands, ClearResetsOneLaneOrRemovesThemAll)
{
    set (10, "\"points\":[{\"beat\":1,\"value\":0.1},{\"beat\":2,\"value\":0.9}]");
    set (7, "\"points\":[]");
    EXPECT_TRUE ((bool) object ("clear_cc_automation", "{\"ccNumber\":10}")["ok"]);
    const auto points = lanePoints (10);
    ASSERT_EQ (points.size(), 1u);
    EXPECT_FLOAT_EQ (points[0].beat, 0.0f);
    EXPECT_FLOAT_EQ (points[0].value, 0.5f);
    EXPECT_TRUE ((bool) object ("clear_cc_automation", "{\"ccNumber\":3}")["ok"]) << "a missing lane is no fault";
    // Lanes 10 and 7 are still there, the second without points, and clearing 3 has not created a
    // third.
    EXPECT_EQ (laneCount(), 2u);
    EXPECT_TRUE ((bool) object ("clear_cc_automation")["ok"]);
    EXPECT_EQ (laneCount(), 0u);
}

// Controller edits are unlike bends here: they change the session's edit mark but add nothing to
// the undo history.
TEST_F (CCCommands, EditsShowInTheLanePanelListOnceAndMarkTheStateDirtyWithoutAnUndoStep)
{
    auto& visible = processor->getTrackSettings().getVisibleCCLanes (firstTrack());
    // A copy, because visible refers to the live list that the commands below add to.
    const auto shown = visible;
    const auto steps = undoSteps();
    auto mark = processor->getDirtyMarks().getSessionEditMark();
    set (74, "\"beat\":1,\"value\":0.5");
    EXPECT_NE (processor->getDirtyMarks().getSessionEditMark(), mark) << "set marks the state";
    set (74, "\"beat\":2,\"value\":0.5");
    // The third set on the same controller; the list may still hold 74 once.
    set (74);
    auto expected = shown;
    expected.push_back (74);
    EXPECT_EQ (processor->getTrackSettings().getVisibleCCLanes (firstTrack()), expected) << "appended once";
    // Read again after the sets, so the change checked below can only come from the clear.
    mark = processor->getDirtyMarks().getSessionEditMark();
    object ("clear_cc_automation", "{\"ccNumber\":74}");
    EXPECT_NE (processor->getDirtyMarks().getSessionEditMark(), mark) << "clear marks the state";
    EXPECT_EQ (undoSteps(), steps);
}

// The requests run in order and build on each other: the bend that is read was set just before,
// and the lane that is listed was made by the set above it. Without a trackId the controller
// requests go to track 0.
TEST_F (CCCommands, EveryBendAndControllerCommandAnswersARealClient)
{
    const int id = freeNote (60, 0.0f, 1.0f, firstTrack());
    const auto note = "{\"noteId\":" + juce::String (id);
    const struct
    {
        const char* method;
        juce::String params;
        // Bend commands that answer "ok" show doubled quotes, since their reply is itself quoted
        // text inside a JSON string; objects and arrays arrive as such.
        juce::String expected; // the result as JSON
    } requests[] = {
        { "set_pitch_bend", note + ",\"position\":0.5,\"semitones\":1}", "\"\\\"ok\\\"\"" },
        { "get_pitch_bend", note + "}", "[{\"position\": 0.5, \"semitones\": 1.0, \"tension\": 0.0, \"sCurve\": 0.0}]" },
        { "apply_vibrato", note + ",\"rateHz\":0.1}", "{\"status\": \"ok\", \"pointCount\": 11}" },
        { "clear_pitch_bend", note + "}", "\"\\\"ok\\\"\"" },
        { "set_cc_automation", "{\"ccNumber\":7}", "{\"ok\": true, \"trackId\": 0, \"ccNumber\": 7, \"pointCount\": 1}" },
        { "get_cc_automation", "{}",
          "{\"trackId\": 0, \"lanes\": [{\"ccNumber\": 7, \"name\": \"Volume (CC7)\", \"points\": [{\"beat\": 0.0, \"value\": 1.0}]}]}" },
        { "clear_cc_automation", "{}", "{\"ok\": true}" },
    };
    for (const auto& r : requests)
        EXPECT_EQ (juce::JSON::toString (overTcp (r.method, r.params), true), r.expected) << r.method;
}
} // namespace
