// Export -> import of a project that uses every kind of content the
// DAWproject table says travels: each such row has a check here, and every
// check compares field by field.

#include "DawProjectTestSupport.h"

#include "formats/ExchangeCarriage.h"
#include "model/ClipLoopPasses.h"
#include "model/TimelineProjection.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

using namespace dawproject_test;
using Sonvale::formats::Carriage;

namespace
{
// Serves both free notes and clip notes, which share the fields set here. The track of a free note
// is not among them; Project sets it afterwards. Each bend is a pair of position and semitones.
template <typename AnyNote>
AnyNote makeNote (int id, int key, float start, float length, int velocity, float cents = 0.0f,
                  std::vector<std::pair<float, float>> bends = {})
{
    AnyNote n;
    n.id = id;
    n.midiNote = key;
    n.startBeat = start;
    n.lengthBeats = length;
    n.velocity = velocity;
    n.centsOffset = cents;
    for (const auto& [pos, semi] : bends)
    {
        Sonvale::PitchBendPoint p;
        p.pos = pos;
        p.semi = semi;
        n.pitchBendPoints.push_back (p);
    }
    return n;
}

// Note starts are relative to the clip: in "Verse", which starts at beat 4, a note at 2.25 sounds
// at beat 6.25. The defaults describe a clip that plays once and has no loop region.
Sonvale::Clip midiClip (int id, int track, const juce::String& name, float start, float length,
                        std::vector<Sonvale::ClipNote> notes, int loopCount = 1, float loopStart = 0.0f,
                        float loopLength = 0.0f)
{
    Sonvale::Clip c;
    c.id = id;
    c.trackId = track;
    c.name = name;
    c.startBeat = start;
    c.lengthBeats = length;
    c.loopCount = loopCount;
    c.loopStartBeat = loopStart;
    c.loopLengthBeats = loopLength;
    c.notes = std::move (notes);
    return c;
}

// Positions on a 1/64-beat grid and dyadic values: what six decimals carry exactly.
struct Project
{
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::Track> tracks;
    // Two points share beat 8, so the tempo jumps there from 90 to 140. Their order carries the
    // meaning, and the check compares the points by index.
    std::vector<TempoPoint> tempo { { 0.0, 90.0 }, { 8.0, 90.0 }, { 8.0, 140.0 }, { 16.0, 100.0 }, { 24.5, 100.25 } };
    std::vector<TimeSignatureMarker> markers { { 0.0, 7, 8 } };
    // Equals the first tempo point; the imported project tempo is compared with this value.
    double bpm = 90.0;

    Project()
    {
        // Each track differs from the others in what it sets, so a swap shows up. The names hold
        // quotes and an ampersand, which XML has to escape. Volumes are 0.25, 0.5 and 0.75, pans
        // -0.5, -0.125 and 0.25. The colour product reaches at most 0x369d02, so it never spills
        // into the alpha byte.
        for (int t = 0; t < 3; ++t)
        {
            Sonvale::Track track (t);
            track.name = "Track " + juce::String::charToString ((juce::juce_wchar) ('A' + t)) + " \"&\"";
            track.color = Sonvale::ArgbColour (0xff000000u | (0x123456u * (juce::uint32) (t + 1)));
            track.volume = 0.25f * (float) (t + 1);
            track.pan = -0.5f + 0.375f * (float) t;
            track.muted = t == 1;
            track.soloed = t == 2;
            tracks.push_back (track);
        }
        tracks[0].effectChain.push_back ({});
        tracks[0].effectChain[0].type = Sonvale::Track::SerializedEffect::typeBuiltIn;
        tracks[0].effectChain[0].name = "Console7";

        using Sonvale::Note;
        // Velocities include the two ends, 1 and 127, and the last note starts 1/64 beat after
        // beat 6, one step of the grid.
        notes.push_back (makeNote<Note> (1, 60, 0.0f, 1.0f, 100));
        notes.push_back (makeNote<Note> (2, 64, 1.5f, 0.25f, 1, 25.0f));
        notes.push_back (makeNote<Note> (3, 67, 3.0f, 2.0f, 127, -12.5f, { { 0.0f, 0.0f }, { 0.5f, 2.0f } }));
        notes.push_back (makeNote<Note> (4, 43, 6.015625f, 0.5f, 64));
        // Notes 1 to 3 go to the first track and note 4 to the third. The second track stays
        // without free notes, so both cases of firstExportedClip occur.
        for (auto& n : notes)
            n.trackId = n.id == 4 ? 2 : 0;

        using Sonvale::ClipNote;
        tracks[1].clips.push_back (midiClip (10, 1, "Verse", 4.0f, 4.0f,
                                             { makeNote<ClipNote> (11, 48, 0.0f, 0.5f, 90),
                                               makeNote<ClipNote> (12, 50, 2.25f, 1.0f, 33, 40.0f) }));
        // The loop region runs from beat 1 to 3 of the clip and plays three times, so the length
        // must be 1 + 3 * 2 = 7. On the timeline the passes are 12 to 15, 15 to 17 and 17 to 19.
        // Note 21 at 0.5 lies before the region and sounds in the first pass only; note 22 at 1.25
        // sounds in all three. The empty name has to survive as well.
        tracks[1].clips.push_back (midiClip (20, 1, "", 12.0f, 7.0f,
                                             { makeNote<ClipNote> (21, 36, 0.5f, 0.5f, 110),
                                               makeNote<ClipNote> (22, 38, 1.25f, 0.5f, 70, 0.0f,
                                                                   { { 0.0f, -1.0f }, { 0.25f, 0.5f }, { 1.0f, 0.0f } }) },
                                             3, 1.0f, 2.0f));
        tracks[2].clips.push_back (midiClip (30, 2, "Tail", 0.0f, 2.0f, { makeNote<ClipNote> (31, 72, 1.0f, 1.0f, 5) }));
    }

    // Without a frequency function the notes are written at their own key and detune.
    juce::MemoryBlock archive (const DawProjectExporter::FrequencyOf& frequencyOf = {}) const
    {
        return DawProjectExporter::buildDawProjectArchive (notes, tracks, bpm, markers, frequencyOf, nullptr, tempo);
    }
};

// A note's pitch as the format carries it: key and static detune together
// with the bend points, so a detune that rides in the bend curve compares equal.
template <typename A, typename B>
void expectSameNote (const A& a, const B& b, const juce::String& what)
{
    SCOPED_TRACE (what.toStdString());
    EXPECT_EQ (a.startBeat, b.startBeat);
    EXPECT_EQ (a.lengthBeats, b.lengthBeats);
    EXPECT_EQ (a.velocity, b.velocity);
    // Both pitches are in cents: key 67 with a detune of -12.5 gives 6687.5, and a bend point of 2
    // semitones brings it to 6887.5. Only the sum is compared, so key, detune and bend may share
    // it out differently after the import.
    const double pitchA = a.midiNote * 100.0 + a.centsOffset, pitchB = b.midiNote * 100.0 + b.centsOffset;
    if (a.pitchBendPoints.empty())
    {
        EXPECT_TRUE (b.pitchBendPoints.empty());
        EXPECT_NEAR (pitchA, pitchB, 1e-4);
        return;
    }
    ASSERT_EQ (a.pitchBendPoints.size(), b.pitchBendPoints.size());
    for (std::size_t i = 0; i < a.pitchBendPoints.size(); ++i)
    {
        EXPECT_EQ (a.pitchBendPoints[i].pos, b.pitchBendPoints[i].pos);
        EXPECT_NEAR (pitchA + a.pitchBendPoints[i].semi * 100.0, pitchB + b.pitchBendPoints[i].semi * 100.0, 1e-4);
    }
}

// Compares what the loop fields lead to, not the fields themselves: where each pass lies on the
// timeline and which part of the clip it plays. The values must match exactly.
void expectSamePasses (const Sonvale::Clip& a, const Sonvale::Clip& b)
{
    const auto pa = Sonvale::getClipLoopPasses (a), pb = Sonvale::getClipLoopPasses (b);
    ASSERT_EQ (pa.size(), pb.size());
    for (std::size_t i = 0; i < pa.size(); ++i)
    {
        EXPECT_EQ (pa[i].timelineStartBeat, pb[i].timelineStartBeat);
        EXPECT_EQ (pa[i].timelineEndBeat, pb[i].timelineEndBeat);
        EXPECT_EQ (pa[i].sourceStartBeat, pb[i].sourceStartBeat);
        EXPECT_EQ (pa[i].sourceEndBeat, pb[i].sourceEndBeat);
    }
}

// The imported clips of a track: first the one holding its free notes (when
// it has any), then one per exported clip.
std::size_t firstExportedClip (const Project& p, std::size_t t)
{
    for (const auto& n : p.notes)
        if (n.trackId == (int) t)
            return 1;
    return 0;
}
} // namespace

TEST (DawProjectRoundTrip, EverythingTheTableCarriesComesBackFieldByField)
{
    const Project p;
    Import in;
    ASSERT_TRUE (in.run (p.archive()));
    // The checks below index the imported tracks by the position of the exported ones, so a
    // differing count has to stop the test here.
    ASSERT_EQ (p.tracks.size(), in.tracks.size());

    // Keyed by the wording of the rows in the carriage table, which must match to the letter.
    // Nothing runs while the map is filled; the loop at the end calls each entry, and the entries
    // read the project and the import by reference.
    std::map<std::string, std::function<void()>> checks;
    checks["tempo map"] = [&] {
        EXPECT_EQ (p.bpm, in.bpm);
        ASSERT_EQ (p.tempo.size(), in.result.tempo.size());
        for (std::size_t i = 0; i < p.tempo.size(); ++i)
        {
            EXPECT_EQ (p.tempo[i].beat, in.result.tempo[i].beat) << i;
            EXPECT_EQ (p.tempo[i].bpm, in.result.tempo[i].bpm) << i;
        }
    };
    checks["time-signature changes"] = [&] {
        ASSERT_EQ (1u, in.result.timeSignatures.size());
        EXPECT_EQ (7, in.result.timeSignatures[0].numerator);
        EXPECT_EQ (8, in.result.timeSignatures[0].denominator);
    };
    checks["tracks"] = [&] { EXPECT_EQ (p.tracks.size(), in.tracks.size()); };
    checks["track names"] = [&] {
        for (std::size_t t = 0; t < p.tracks.size(); ++t)
            EXPECT_EQ (p.tracks[t].name, in.tracks[t].name);
    };
    checks["track colours"] = [&] {
        for (std::size_t t = 0; t < p.tracks.size(); ++t)
            EXPECT_EQ (p.tracks[t].color.getARGB(), in.tracks[t].color.getARGB());
    };
    checks["mute, solo, volume, pan"] = [&] {
        for (std::size_t t = 0; t < p.tracks.size(); ++t)
        {
            EXPECT_EQ (p.tracks[t].muted, in.tracks[t].muted);
            EXPECT_EQ (p.tracks[t].soloed, in.tracks[t].soloed);
            EXPECT_EQ (p.tracks[t].volume, in.tracks[t].volume);
            EXPECT_EQ (p.tracks[t].pan, in.tracks[t].pan);
        }
    };
    checks["built-in effects"] = [&] {
        ASSERT_EQ (1u, in.tracks[0].effectChain.size());
        EXPECT_EQ ("Console7", in.tracks[0].effectChain[0].name);
    };
    checks["MIDI clips"] = [&] {
        for (std::size_t t = 0; t < p.tracks.size(); ++t)
        {
            const auto first = firstExportedClip (p, t);
            // Free notes come back as one extra clip in front. The third track has one free note
            // and one clip, so two clips are expected and "Tail" is at index 1; the second track
            // has no free notes and its clips start at index 0.
            ASSERT_EQ (first + p.tracks[t].clips.size(), in.tracks[t].clips.size()) << t;
            for (std::size_t c = 0; c < p.tracks[t].clips.size(); ++c)
            {
                const auto& a = p.tracks[t].clips[c];
                const auto& b = in.tracks[t].clips[first + c];
                EXPECT_EQ (a.name, b.name);
                EXPECT_EQ (a.kind, b.kind);
                EXPECT_EQ (a.startBeat, b.startBeat);
                EXPECT_EQ (a.lengthBeats, b.lengthBeats);
            }
        }
    };
    checks["clip loops"] = [&] {
        for (std::size_t t = 0; t < p.tracks.size(); ++t)
            for (std::size_t c = 0; c < p.tracks[t].clips.size(); ++c)
            {
                const auto& a = p.tracks[t].clips[c];
                // Each check has to stand by itself, even after the clip count check has failed,
                // so at() is used to throw on a missing clip where plain indexing would read past
                // the end.
                const auto& b = in.tracks[t].clips.at (firstExportedClip (p, t) + c);
                EXPECT_EQ (a.loopCount, b.loopCount);
                EXPECT_EQ (a.loopStartBeat, b.loopStartBeat);
                EXPECT_EQ (a.loopLengthBeats, b.loopLengthBeats);
                expectSamePasses (a, b);
            }
    };
    // Walks the clip notes of the whole project and hands over each original with its imported
    // counterpart. Notes are paired by index, so the import has to keep their order. A differing
    // note count ends the walk, since the assertion returns from this lambda.
    auto eachNote = [&] (const std::function<void (const Sonvale::ClipNote& original, const Sonvale::ClipNote& back,
                                                   const juce::String& what)>& fn) {
        for (std::size_t t = 0; t < p.tracks.size(); ++t)
            for (std::size_t c = 0; c < p.tracks[t].clips.size(); ++c)
            {
                const auto& a = p.tracks[t].clips[c].notes;
                const auto& b = in.tracks[t].clips.at (firstExportedClip (p, t) + c).notes;
                ASSERT_EQ (a.size(), b.size());
                for (std::size_t i = 0; i < a.size(); ++i)
                    fn (a[i], b[i], "clip note " + juce::String (a[i].id));
            }
    };
    checks["free notes"] = [&] {
        // The import has no free notes left: those of a track are gathered in its first clip. That
        // clip must start at beat 0, because only then do its clip-relative note starts equal the
        // original timeline positions.
        std::map<int, std::vector<const Sonvale::Note*>> byTrack;
        for (const auto& n : p.notes)
            byTrack[n.trackId].push_back (&n);
        EXPECT_TRUE (in.notes.empty());
        for (const auto& [t, list] : byTrack)
        {
            const auto& clip = in.tracks[(std::size_t) t].clips.at (0);
            EXPECT_EQ (0.0f, clip.startBeat);
            ASSERT_EQ (list.size(), clip.notes.size());
            for (std::size_t i = 0; i < list.size(); ++i)
                expectSameNote (*list[i], clip.notes[i], "free note " + juce::String (list[i]->id));
        }
    };
    checks["notes"] = [&] { eachNote ([] (const auto& a, const auto& b, const auto& what) {
                                SCOPED_TRACE (what.toStdString());
                                EXPECT_EQ (a.startBeat, b.startBeat);
                                EXPECT_EQ (a.lengthBeats, b.lengthBeats);
                                // The key of a bent note may change when its detune moves into the
                                // bend curve, so it is compared only for notes without bends; the
                                // pitch bend check covers the others by their total pitch.
                                if (a.pitchBendPoints.empty())
                                {
                                    EXPECT_EQ (a.midiNote, b.midiNote);
                                }
                            }); };
    checks["velocities"] = [&] { eachNote ([] (const auto& a, const auto& b, const auto&) { EXPECT_EQ (a.velocity, b.velocity); }); };
    checks["per-note tuning"] = [&] { eachNote ([] (const auto& a, const auto& b, const auto& what) {
                                          // For a bent note the detune alone says nothing, for the
                                          // same reason.
                                          if (a.pitchBendPoints.empty())
                                          {
                                              EXPECT_NEAR (a.centsOffset, b.centsOffset, 1e-4) << what;
                                          }
                                      }); };
    checks["pitch bends"] = [&] { eachNote ([] (const auto& a, const auto& b, const auto& what) { expectSameNote (a, b, what); }); };
    checks["harmonic links"] = [&] {
        // A linked note's sounding frequency travels as its key and detune.
        Import tuned;
        // Note 1 has key 60, but the function gives it 446 Hz. The nearest key is 69 at 440 Hz,
        // about 23.4 cents below, so key and detune must both come from the frequency. A result of
        // 0 stands for no frequency, and such notes keep their own pitch.
        ASSERT_TRUE (tuned.run (p.archive ([] (int32_t id) { return id == 1 ? 446.0f : 0.0f; })));
        const auto& n = tuned.tracks[0].clips.at (0).notes[0];
        EXPECT_EQ (69, n.midiNote);
        EXPECT_NEAR (1200.0 * std::log2 (446.0 / 440.0), n.centsOffset, 1e-3);
    };

    // Shown by other tests: seconds by the shapes tests, plug-in states by the
    // export test's round trip, audio clips (read only) by the media tests.
    const std::set<std::string> elsewhere { "time in seconds", "hosted plug-ins and their states", "audio clips" };
    // The table drives the test: a row added there as carried fails until it gets a check here or
    // is listed in elsewhere.
    for (const auto& row : Sonvale::formats::dawProjectCarriage)
    {
        const std::string what (row.what);
        if (row.carriage == Carriage::dropped || elsewhere.count (what) > 0)
            continue;
        // Has to come before the call: operator[] on a missing key would insert an empty function,
        // and calling that throws without naming the row.
        ASSERT_EQ (1u, checks.count (what)) << "no round-trip check for \"" << what << "\"";
        SCOPED_TRACE (what);
        checks[what]();
    }
}

TEST (DawProjectRoundTrip, LoopPassesTunedApartAreWrittenPassByPass)
{
    Project p;
    // The looped clip with id 20. Its loop fields alone can describe the passes only as long as
    // they all sound alike, which the lifted note below prevents.
    const auto& looped = p.tracks[1].clips[1];
    const auto passes = Sonvale::getClipLoopPasses (looped);
    ASSERT_EQ (3u, passes.size());
    // In the second pass clip note 22 sounds a quarter semitone higher.
    const int32_t lifted = Sonvale::projectedClipNoteId (looped.id, 22, 1);
    const auto frequencyOf = [lifted] (int32_t id) {
        // Key 38 raised by 0.25 is 38.25, about 74.5 Hz.
        if (id == lifted)
            return 440.0f * std::pow (2.0f, (38.25f - 69.0f) / 12.0f);
        return 0.0f;
    };
    juce::StringArray report;
    const auto archive = DawProjectExporter::buildDawProjectArchive (p.notes, p.tracks, p.bpm, p.markers, frequencyOf,
                                                                     &report, p.tempo);
    EXPECT_TRUE (report.contains ("clip \"\": its loop passes are tuned apart; written as 3 clips"));
    Import in;
    ASSERT_TRUE (in.run (archive));
    // Verse, then the three passes.
    ASSERT_EQ (4u, in.tracks[1].clips.size());
    // Each pass comes back as a plain clip at its own place: 3 beats from 12, then 2 beats each
    // from 15 and 17. The offset of 1 skips "Verse".
    for (std::size_t i = 0; i < passes.size(); ++i)
    {
        const auto& clip = in.tracks[1].clips[1 + i];
        EXPECT_EQ (passes[i].timelineStartBeat, clip.startBeat) << i;
        EXPECT_EQ (passes[i].timelineEndBeat - passes[i].timelineStartBeat, clip.lengthBeats) << i;
        EXPECT_EQ (1, clip.loopCount) << i;
    }
    // Note 22 starts the later passes; its first bend point is at -1 semitone.
    auto soundingAtStart = [] (const Sonvale::ClipNote& n) {
        return n.midiNote * 100.0 + n.centsOffset + n.pitchBendPoints.at (0).semi * 100.0;
    };
    // Only the first pass includes the beat before the loop region, and with it note 21; there
    // note 22 is second in the list, in the later passes it is first.
    ASSERT_EQ (2u, in.tracks[1].clips[1].notes.size());
    ASSERT_EQ (1u, in.tracks[1].clips[2].notes.size());
    ASSERT_EQ (1u, in.tracks[1].clips[3].notes.size());
    // Key 38 with a first bend of -1 semitone starts at 3800 - 100 = 3700 cents. The lifted pass
    // adds 25, and its wider tolerance allows for the pitch having been passed as a float
    // frequency. The third pass must be back at 3700.
    EXPECT_NEAR (3700.0, soundingAtStart (in.tracks[1].clips[1].notes[1]), 1e-3);
    EXPECT_NEAR (3725.0, soundingAtStart (in.tracks[1].clips[2].notes[0]), 1e-2);
    EXPECT_NEAR (3700.0, soundingAtStart (in.tracks[1].clips[3].notes[0]), 1e-3);
    // The note starts at 1.25 in the looped clip, and the pass begins at 1.0 of it, which leaves
    // 0.25.
    EXPECT_EQ (0.25f, in.tracks[1].clips[2].notes[0].startBeat);
}

TEST (DawProjectRoundTrip, ExportWithClipsAndTempoMapValidatesAgainstTheSchema)
{
    zibrotest::ScopedTempHome home;
    const Project p;
    // The schema describes the project document, so the XML text is built directly, without
    // packing an archive. It includes the looped clip, the bends and the tempo jump.
    const auto text = DawProjectExporter::buildProjectDocument (p.notes, p.tracks, p.bpm, p.markers, {}, nullptr, p.tempo);
    bool skipped = false;
    const auto errors = schemaErrors (text, juce::File (juce::String (home.root().string())), skipped);
    // Must come before the comparison: without the tool nothing has been validated, and the result
    // is reported as skipped, not as passed.
    if (skipped)
        GTEST_SKIP() << "xmllint not installed";
    EXPECT_EQ ("", errors);
}
