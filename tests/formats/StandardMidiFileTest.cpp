// MIDI import checked against midicsv: files written by csvmidi (every event
// kind, tempo changes, SMPTE time, divided SysEx, escapes) are read by the
// project import and the note-list import, and each note's beat, taken
// through the imported tempo map, must land on the second midicsv's dump of
// the same file gives it. The project export is dumped by midicsv too.

#include "FormatTestSupport.h"
#include "formats/NoteExchange.h"
#include "formats/ProjectMidi.h"
#include "formats/StandardMidiFile.h"
#include "model/TempoMap.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <map>

namespace
{
// The shell returns 0 only if it finds both programs. The tests that need them skip themselves
// otherwise, so a machine without midicsv reports skips and not failures.
bool haveTools()
{
    return std::system ("command -v midicsv >/dev/null 2>&1 && command -v csvmidi >/dev/null 2>&1") == 0;
}

// Returns what the command printed, error output included, as JUCE captures both streams by
// default. A command that cannot be started gives an empty string, which callers notice by the
// missing content.
juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess p;
    if (! p.start (command))
        return {};
    // Read before waiting: a child that prints more than the pipe holds would block until someone
    // reads, and waiting first would then run into the timeout.
    auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (60000);
    return out;
}

using formats_test::TempDir;

// Turns CSV text into the bytes of a MIDI file by way of csvmidi. If that fails, the block stays
// empty, so callers check its size.
juce::MemoryBlock csvToMidi (TempDir& tmp, const juce::String& csv)
{
    const auto in = tmp.file ("in.csv");
    const auto mid = tmp.file ("in.mid");
    // Without this, a failed run would hand back the file of an earlier call in the same
    // directory.
    mid.deleteFile();
    in.replaceWithText (csv);
    run ({ "csvmidi", in.getFullPathName(), mid.getFullPathName() });
    juce::MemoryBlock bytes;
    mid.loadFileAsData (bytes);
    return bytes;
}

juce::String midiToCsv (TempDir& tmp, const juce::MemoryBlock& bytes)
{
    const auto mid = tmp.file ("dump.mid");
    mid.replaceWithData (bytes.getData(), bytes.getSize());
    return run ({ "midicsv", mid.getFullPathName() });
}

// One note as midicsv's dump places it: seconds from its ticks and the
// dump's own tempo events and division.
struct ReferenceNote
{
    // The channel counts from 1, as in the import plan, while midicsv counts from 0.
    int channel, key, velocity;
    double startSeconds, endSeconds;
};

struct Reference
{
    std::vector<ReferenceNote> notes;
    // Counts each tempo event, including several at one tick, of which only the last takes effect.
    int tempoEvents = 0;
};

// Rebuilds note times from the dump alone, without the code under test: it collects the events,
// then the tempo changes, then pairs each note-on with its end. The tempo map has to be complete
// before the first note is converted. Notes come out in the order in which they end, not start.
Reference referenceOf (const juce::String& dump)
{
    struct Event
    {
        int track;
        double tick;
        juce::String type;
        juce::StringArray args;
    };
    std::vector<Event> events;
    int division = 480;
    for (const auto& line : juce::StringArray::fromLines (dump))
    {
        // A comma inside quotes does not split a field, so titles and other texts stay whole.
        auto fields = juce::StringArray::fromTokens (line, ",", "\"");
        fields.trim();
        if (fields.size() < 3)
            continue;
        Event e { fields[0].getIntValue(), (double) fields[1].getLargeIntValue(), fields[2], {} };
        for (int i = 3; i < fields.size(); ++i)
            e.args.add (fields[i]);
        // The arguments of a header are format, track count and division, so the division is the
        // third.
        if (e.type == "Header")
            division = e.args[2].getIntValue();
        events.push_back (e);
    }

    // Tempo changes by tick; of several at one tick the last holds.
    std::map<double, double> secondsPerQuarter;
    Reference ref;
    for (const auto& e : events)
        if (e.type == "Tempo")
        {
            // Microseconds to seconds a quarter: 500000 becomes 0.5, which is 120 bpm. Assigning
            // to the same tick again replaces the earlier tempo.
            secondsPerQuarter[e.tick] = e.args[0].getDoubleValue() / 1.0e6;
            ++ref.tempoEvents;
        }
    // Converts a tick to seconds in one of two ways: a negative division means SMPTE time, where
    // tempo plays no part, and otherwise the spans between tempo changes are added up.
    const auto seconds = [&] (double tick) {
        if (division < 0)
        {
            // The high byte holds the negative frame rate and the low byte the ticks a frame. For
            // -6360 these are -25 and 40, so 1000 ticks a second. A rate of 29 stands for
            // drop-frame, which runs at 30000/1001 frames a second.
            const int fps = -(static_cast<std::int16_t> (division) >> 8);
            return tick / ((fps == 29 ? 30000.0 / 1001.0 : fps) * (division & 0xff));
        }
        // Half a second a quarter, the MIDI default of 120 bpm, holds until the first tempo event.
        double s = 0.0, at = 0.0, perQuarter = 0.5;
        for (const auto& [t, q] : secondsPerQuarter)
        {
            if (t >= tick)
                break;
            // The span up to the change still runs at the old tempo, so it is added before
            // perQuarter is replaced. With division 96 and tempos of 0.5, 0.4 and 0.75 from ticks
            // 0, 96 and 288, tick 290 comes to 0.5 + 0.8 + 0.015625 seconds.
            s += (t - at) / division * perQuarter;
            at = t;
            perQuarter = q;
        }
        return s + (tick - at) / division * perQuarter;
    };

    std::map<std::tuple<int, int, int>, std::pair<double, int>> open; // (track, channel, key) -> start, velocity
    for (const auto& e : events)
    {
        // A note-on with velocity 0 is a release in MIDI, so it counts as off, not on.
        const bool on = e.type == "Note_on_c" && e.args[2].getIntValue() > 0;
        const bool off = e.type == "Note_off_c" || (e.type == "Note_on_c" && ! on);
        if (! on && ! off)
            continue;
        // The track is part of the key, so the same key and channel on two tracks are two separate
        // notes.
        const auto id = std::make_tuple (e.track, e.args[0].getIntValue() + 1, e.args[1].getIntValue());
        if (const auto it = open.find (id); it != open.end())
        {
            // A release, or the same key struck again, ends the note.
            ref.notes.push_back ({ std::get<1> (id), std::get<2> (id), it->second.second, seconds (it->second.first),
                                   seconds (e.tick) });
            // The old note is closed before the new one opens below. Key 64 struck at 120 and
            // again at 200 thus gives 120 to 200 with velocity 71 and 200 to 250 with velocity 72.
            open.erase (it);
        }
        if (on)
            open[id] = { e.tick, e.args[2].getIntValue() };
    }
    // A note left open would be missing from the result without a word, so a fixture that forgets
    // a release fails here.
    EXPECT_TRUE (open.empty()) << "the fixtures release every note";
    return ref;
}

// Brings the imported tempo into the form TempoMap calculates with. Points at one beat keep their
// order, which is what makes a step.
TempoMap::Points tempoOf (const Sonvale::formats::MidiImportPlan& plan)
{
    TempoMap::Points points;
    for (const auto& t : plan.tempo)
        points.push_back ({ t.beat, t.bpm });
    return points;
}

// The parts every fixture shares: a header and the end of the file.
juce::String file (int format, int tracks, int division, const juce::String& body)
{
    // The body has to bring its own Start_track and End_track records, as many as the track count
    // says.
    return "0, 0, Header, " + juce::String (format) + ", " + juce::String (tracks) + ", " + juce::String (division)
           + "\n" + body + "0, 0, End_of_file\n";
}

// Every event kind midicsv knows, on a conductor track and a note track.
const juce::String everyKind = file (1, 2, 96,
    "1, 0, Start_track\n"
    "1, 0, Sequence_number, 3\n"
    "1, 0, Title_t, \"Every kind\"\n"
    "1, 0, Copyright_t, \"none\"\n"
    "1, 0, SMPTE_offset, 1, 0, 0, 0, 0\n"
    "1, 0, Time_signature, 3, 2, 24, 8\n"
    "1, 0, Key_signature, -2, \"major\"\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, Sequencer_specific, 3, 0, 0, 65\n"
    "1, 0, Unknown_meta_event, 96, 2, 1, 2\n"
    "1, 48, Marker_t, \"A\"\n"
    "1, 96, Tempo, 400000\n"
    "1, 192, Cue_point_t, \"B\"\n"
    "1, 288, Tempo, 750000\n"
    "1, 300, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Title_t, \"Keys\"\n"
    "2, 0, Instrument_name_t, \"Piano\"\n"
    "2, 0, MIDI_port, 0\n"
    "2, 0, Channel_prefix, 0\n"
    "2, 0, Text_t, \"text\"\n"
    "2, 0, Program_c, 0, 5\n"
    "2, 0, Control_c, 0, 7, 100\n"
    "2, 0, Note_on_c, 0, 60, 90\n"
    "2, 24, System_exclusive, 5, 126, 127, 9, 1, 247\n"
    "2, 30, Pitch_bend_c, 0, 9000\n"
    "2, 36, Channel_aftertouch_c, 0, 40\n"
    "2, 40, Poly_aftertouch_c, 0, 60, 30\n"
    "2, 48, Note_off_c, 0, 60, 0\n"
    "2, 48, Lyric_t, \"la\"\n"
    "2, 48, Note_on_c, 1, 62, 70\n"
    "2, 100, Note_on_c, 1, 62, 0\n"
    "2, 120, Note_on_c, 1, 64, 71\n"
    "2, 200, Note_on_c, 1, 64, 72\n" // struck again: the first ends here
    "2, 250, Note_off_c, 1, 64, 0\n"
    "2, 260, Note_on_c, 9, 36, 100\n"
    "2, 290, Note_on_c, 9, 36, 0\n"
    "2, 300, End_track\n");

// A SysEx divided into three packets, then an escape holding a note-on that
// is sent as raw bytes, not a note of the file.
const juce::String dividedSysEx = file (0, 1, 120,
    "1, 0, Start_track\n"
    "1, 0, Tempo, 600000\n"
    "1, 0, Note_on_c, 0, 67, 80\n"
    "1, 10, System_exclusive, 3, 67, 16, 76\n"
    "1, 20, System_exclusive_packet, 2, 0, 1\n"
    "1, 30, Note_on_c, 0, 69, 81\n"
    "1, 40, System_exclusive_packet, 2, 2, 247\n"
    "1, 50, Note_off_c, 0, 67, 0\n"
    "1, 60, System_exclusive_packet, 3, 144, 72, 100\n"
    "1, 70, System_exclusive_packet, 1, 248\n"
    "1, 80, Note_off_c, 0, 69, 0\n"
    "1, 90, Note_on_c, 0, 71, 82\n"
    "1, 200, Note_off_c, 0, 71, 0\n"
    "1, 200, End_track\n");

// An accelerando: a tempo event every eighth note, notes across it.
juce::String ramp()
{
    juce::String body = "1, 0, Start_track\n";
    // Twelve tempos from 600000 down to 270000 microseconds a quarter, at ticks 0, 240, 480 and so
    // on up to 2640.
    for (int i = 0; i < 12; ++i)
        body << "1, " << i * 240 << ", Tempo, " << 600000 - i * 30000 << "\n";
    body << "1, 2900, End_track\n2, 0, Start_track\n";
    // Starting 290 ticks apart, the notes after the first begin and end between tempo events, so
    // each has to be timed from the middle of a tempo span.
    for (int i = 0; i < 10; ++i)
        body << "2, " << i * 290 << ", Note_on_c, 0, " << 60 + i << ", 100\n"
             << "2, " << i * 290 + 200 << ", Note_off_c, 0, " << 60 + i << ", 0\n";
    body << "2, 2900, End_track\n";
    return file (1, 2, 480, body);
}

// SMPTE time: the ticks are frames; tempo events set the beats, not the time.
juce::String smpte (int framesPerSecond, int ticksPerFrame, bool withTempo)
{
    juce::String body = "1, 0, Start_track\n";
    if (withTempo)
        body << "1, 0, Tempo, 500000\n1, 700, Tempo, 300000\n1, 1500, Tempo, 900000\n";
    // The notes lie on both sides of the tempo changes at 700 and 1500. Their beats differ with
    // the tempo, their seconds must not.
    for (int i = 0; i < 8; ++i)
        body << "1, " << i * 310 << ", Note_on_c, 2, " << 50 + i << ", 90\n"
             << "1, " << i * 310 + 150 << ", Note_off_c, 2, " << 50 + i << ", 0\n";
    body << "1, 2500, End_track\n";
    // Packs the negative frame rate into the high byte as 256 minus the rate: 25 frames and 40
    // ticks give 231 * 256 + 40 = 59176, which read as a signed 16-bit number is -6360.
    const int division = ((256 - framesPerSecond) << 8) | ticksPerFrame;
    return file (0, 1, division, body);
}

// The first tempo event comes after the first notes: 120 bpm until then.
const juce::String lateTempo = file (1, 1, 96,
    "1, 0, Start_track\n"
    "1, 0, Note_on_c, 0, 60, 90\n"
    "1, 96, Note_off_c, 0, 60, 0\n"
    "1, 192, Tempo, 1000000\n"
    "1, 192, Tempo, 250000\n" // two at one tick: the later holds
    "1, 288, Note_on_c, 0, 62, 90\n"
    "1, 384, Note_off_c, 0, 62, 0\n"
    "1, 384, End_track\n");
} // namespace

TEST (StandardMidiFile, ImportAgreesWithMidicsv)
{
    if (! haveTools())
        GTEST_SKIP() << "midicsv is not installed (scripts/bootstrap.sh installs it)";
    const std::pair<const char*, juce::String> cases[] = {
        { "every event kind", everyKind },
        { "divided SysEx and escapes", dividedSysEx },
        { "tempo ramp", ramp() },
        { "SMPTE 25 fps, 40 ticks a frame, with tempo", smpte (25, 40, true) },
        { "SMPTE 30 drop-frame, 80 ticks a frame", smpte (29, 80, true) },
        { "SMPTE 24 fps, 4 ticks a frame, no tempo", smpte (24, 4, false) },
        { "a late first tempo", lateTempo },
    };
    for (const auto& [what, csv] : cases)
    {
        TempDir tmp;
        const auto bytes = csvToMidi (tmp, csv);
        // The header chunk alone takes 14 bytes (a four-letter name, a four-byte length, six bytes
        // of data), so a file with a track must be longer.
        ASSERT_GT (bytes.getSize(), 14u) << what << ": csvmidi wrote no file";
        // Dumped from the same bytes that the importers get, not from the CSV text, so both sides
        // judge one file.
        const auto ref = referenceOf (midiToCsv (tmp, bytes));
        ASSERT_FALSE (ref.notes.empty()) << what;

        Sonvale::formats::MidiImportPlan plan;
        ASSERT_TRUE (Sonvale::formats::readProjectMidi (bytes.getData(), bytes.getSize(), plan)) << what;
        // The plan has tempo points exactly when the file has tempo events; a default is not made
        // up for a file without them.
        EXPECT_EQ (plan.tempo.empty(), ref.tempoEvents == 0) << what;
        const auto tempo = tempoOf (plan);
        std::vector<Sonvale::Note> listed;
        int next = 1;
        ASSERT_TRUE (Sonvale::formats::readMidiNotes (bytes.getData(), bytes.getSize(), listed, next)) << what;

        // The comparisons below index the lists side by side, so different counts are reported and
        // the case is left. The other cases still run.
        if (plan.notes.size() != ref.notes.size() || listed.size() != ref.notes.size())
        {
            ADD_FAILURE() << what << ": " << plan.notes.size() << " and " << listed.size() << " notes read, "
                          << ref.notes.size() << " in the file";
            continue;
        }
        auto byStart = [] (const auto& a, const auto& b) { return a.startSeconds < b.startSeconds; };
        auto expected = ref.notes;
        // The reference is ordered by note ends and the plan need not be, so both are sorted by
        // start before they are paired.
        std::stable_sort (expected.begin(), expected.end(), byStart);
        std::vector<ReferenceNote> got;
        // The end goes through the tempo map as a beat of its own. A length in seconds taken at
        // the starting tempo would be wrong for a note that spans a tempo change.
        for (const auto& n : plan.notes)
            got.push_back ({ n.channel, n.midiNote, n.velocity, TempoMap::beatToSecondsImpl (tempo, n.startBeat),
                             TempoMap::beatToSecondsImpl (tempo, n.startBeat + n.lengthBeats) });
        std::stable_sort (got.begin(), got.end(), byStart);
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ (got[i].key, expected[i].key) << what << ", note " << i;
            EXPECT_EQ (got[i].channel, expected[i].channel) << what << ", note " << i;
            EXPECT_EQ (got[i].velocity, expected[i].velocity) << what << ", note " << i;
            EXPECT_NEAR (got[i].startSeconds, expected[i].startSeconds, 1e-9) << what << ", note " << i;
            EXPECT_NEAR (got[i].endSeconds, expected[i].endSeconds, 1e-9) << what << ", note " << i;
        }
        // The note list reads the same beats.
        for (size_t i = 0; i < listed.size(); ++i)
        {
            // plan.notes was not touched by the sorting, which worked on copies, so both importers
            // must also return the notes in the same order. The list holds floats, hence the cast.
            EXPECT_FLOAT_EQ (listed[i].startBeat, (float) plan.notes[i].startBeat) << what;
            EXPECT_FLOAT_EQ (listed[i].lengthBeats, (float) plan.notes[i].lengthBeats) << what;
            // The note list puts a channel on the track one below it: channel 10 lands on track 9.
            EXPECT_EQ (listed[i].trackId, plan.notes[i].channel - 1) << what;
        }
    }
}

TEST (StandardMidiFile, EveryKindKeepsProgramsNamesAndSignatures)
{
    if (! haveTools())
        GTEST_SKIP() << "midicsv is not installed (scripts/bootstrap.sh installs it)";
    TempDir tmp;
    const auto bytes = csvToMidi (tmp, everyKind);
    Sonvale::formats::MidiImportPlan plan;
    ASSERT_TRUE (Sonvale::formats::readProjectMidi (bytes.getData(), bytes.getSize(), plan));
    // Channels 0, 1 and 9 of the CSV, counted from 1.
    EXPECT_EQ (plan.channelsWithNotes, (std::vector<int> { 1, 2, 10 }));
    EXPECT_TRUE (plan.channels[1].programSeen);
    EXPECT_EQ (plan.channels[1].program, 5);
    // The title of the note track, not the title on the conductor track and not the instrument
    // name.
    EXPECT_EQ (plan.channels[1].name, "Keys");
    ASSERT_EQ (plan.timeSignatures.size(), 1u);
    EXPECT_EQ (plan.timeSignatures[0].numerator, 3);
    // The file stores the denominator as a power of two: 2 means 4.
    EXPECT_EQ (plan.timeSignatures[0].denominator, 4);
    // 120 bpm, then steps to 150 at beat 1 and 80 at beat 3.
    const std::vector<std::pair<double, double>> steps { { 0, 120 }, { 1, 120 }, { 1, 150 }, { 3, 150 }, { 3, 80 } };
    // A change takes two points on one beat, the old tempo and then the new, so that the tempo
    // holds up to the change and does not slide. Tick 96 of division 96 is beat 1, tick 288 is
    // beat 3.
    ASSERT_EQ (plan.tempo.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i)
    {
        EXPECT_DOUBLE_EQ (plan.tempo[i].beat, steps[i].first) << i;
        EXPECT_DOUBLE_EQ (plan.tempo[i].bpm, steps[i].second) << i;
    }
}

TEST (StandardMidiFile, ADividedSysExIsOneMessageAndAnEscapeStaysRaw)
{
    if (! haveTools())
        GTEST_SKIP() << "midicsv is not installed (scripts/bootstrap.sh installs it)";
    TempDir tmp;
    const auto bytes = csvToMidi (tmp, dividedSysEx);
    // Read with the lower-level reader, since the import plan is not asked about SysEx here. Time
    // stamps are still ticks at this stage.
    Sonvale::formats::smf::MidiFileData file;
    ASSERT_TRUE (Sonvale::formats::smf::readMidiFile (bytes.getData(), bytes.getSize(), file));
    ASSERT_EQ (file.tracks.size(), 1u);
    std::vector<std::pair<double, std::vector<int>>> raw; // everything but notes and meta events
    for (const auto* holder : file.tracks[0])
        if (const auto& m = holder->message; ! m.isNoteOnOrOff() && ! m.isMetaEvent())
            raw.emplace_back (m.getTimeStamp(),
                              std::vector<int> (m.getRawData(), m.getRawData() + m.getRawDataSize()));
    // The packets at ticks 10, 20 and 40 form one message stamped with the first tick, although a
    // note begins between them at 30. The escapes keep their leading 0xf7, so the bytes 0x90, 72,
    // 100 do not turn into a note.
    const std::vector<std::pair<double, std::vector<int>>> expected {
        { 10.0, { 0xf0, 67, 16, 76, 0, 1, 2, 0xf7 } },
        { 60.0, { 0xf7, 0x90, 72, 100 } },
        { 70.0, { 0xf7, 0xf8 } },
    };
    EXPECT_EQ (raw, expected);
}

TEST (StandardMidiFile, HeaderChunksAndTruncation)
{
    // A header longer than six bytes, an unknown chunk before the track, a
    // running status after a meta event.
    const unsigned char longHeader[] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 0, 0, 1, 0, 96, 0xAA, 0xBB,
        'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 0x90, 0x40,
        'M', 'T', 'r', 'k', 0, 0, 0, 16,
        0x00, 0x90, 60, 80,
        0x00, 0xFF, 0x01, 0x01, 'x',
        0x60, 60, 0,
        0x00, 0xFF, 0x2F, 0x00,
    };
    std::vector<Sonvale::Note> notes;
    int next = 1;
    ASSERT_TRUE (Sonvale::formats::readMidiNotes (longHeader, sizeof (longHeader), notes, next));
    // One note only: the 0x90 inside the unknown chunk must be skipped along with that chunk.
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].midiNote, 60);
    // The release has no status byte and velocity 0; it relies on the 0x90 from before the meta
    // event. Its delta of 0x60 is 96 ticks, one beat at division 96.
    EXPECT_FLOAT_EQ (notes[0].lengthBeats, 1.0f);

    // Fewer track chunks than the header counts, or a chunk longer than the
    // file: not a MIDI file.
    const unsigned char missingTrack[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96,
                                           'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00 };
    // The header promises two tracks and only one follows.
    EXPECT_FALSE (Sonvale::formats::readMidiNotes (missingTrack, sizeof (missingTrack), notes, next));
    const unsigned char longChunk[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                        'M', 'T', 'r', 'k', 0, 0, 1, 0, 0x00, 0xFF, 0x2F, 0x00 };
    // The track claims 256 bytes and four are there.
    EXPECT_FALSE (Sonvale::formats::readMidiNotes (longChunk, sizeof (longChunk), notes, next));
    // Still the note from the first read: a refused file must leave the caller's list as it was.
    EXPECT_EQ (notes.size(), 1u);
}

TEST (StandardMidiFile, ExportRoundTripsThroughMidicsv)
{
    if (! haveTools())
        GTEST_SKIP() << "midicsv is not installed (scripts/bootstrap.sh installs it)";
    // A tempo lane as the import leaves it: steps from 120 to 90 at beat 2
    // and to 180 at beat 6 (lane values are (bpm - 20) / 230).
    const auto lane = [] (double bpm) { return (bpm - 20.0) / 230.0; };
    std::vector<Sonvale::Note> notes;
    for (int i = 0; i < 6; ++i)
    {
        Sonvale::Note n;
        n.id = i + 1;
        n.midiNote = 60 + i;
        // Starts 1.5 beats apart with lengths of 1.25 fall on whole ticks (720 and 600 at 480 a
        // beat), so they can come back exactly. The notes do not overlap, so their order by end
        // equals their order by start.
        n.startBeat = 1.5f * (float) i;
        n.lengthBeats = 1.25f;
        n.velocity = 70 + i;
        notes.push_back (n);
    }
    for (const bool microtonal : { false, true })
    {
        Sonvale::formats::ProjectMidiInput in;
        in.timelineNotes = &notes;
        // Two points on one beat make a step. The first point at 2.0 only holds 120 up to the
        // change, and likewise 90 at 6.0.
        in.tempoLane = { { 0.0, lane (120) }, { 2.0, lane (120) }, { 2.0, lane (90) }, { 6.0, lane (90) }, { 6.0, lane (180) } };
        in.timeSignatures = { { 0.0, 7, 8 } };
        // Id 1 belongs to key 60, so 59 + id is the key of each note. The added 0.25 tunes it a
        // quarter of a semitone sharp, which a plain note number cannot express.
        if (microtonal)
            in.frequencyOf = [] (int id) { return 440.0 * std::pow (2.0, (59 + id - 69 + 0.25) / 12.0); };
        const auto bytes = Sonvale::formats::writeProjectMidi (in);

        TempDir tmp;
        const auto dump = midiToCsv (tmp, bytes);
        const auto what = microtonal ? "MPE" : "plain";
        EXPECT_TRUE (dump.contains ("0, 0, Header, 1, 1, 480")) << what << dump;
        // One tempo event per change, none for the points that hold a tempo.
        EXPECT_TRUE (dump.contains ("1, 0, Tempo, 500000")) << what << dump;
        // Beat 2 is tick 960, and 60000000 / 90 rounds to 666667. In the same way beat 6 is tick
        // 2880 and 180 bpm gives 333333.
        EXPECT_TRUE (dump.contains ("1, 960, Tempo, 666667")) << what << dump;
        EXPECT_TRUE (dump.contains ("1, 2880, Tempo, 333333")) << what << dump;
        // Five lane points, but three events: the start and the two steps.
        EXPECT_EQ (referenceOf (dump).tempoEvents, 3) << what << dump;
        // The 3 is the power of two for the denominator 8.
        EXPECT_TRUE (dump.contains ("1, 0, Time_signature, 7, 3,")) << what << dump;

        // Read back, every note sounds where it was written.
        Sonvale::formats::MidiImportPlan plan;
        ASSERT_TRUE (Sonvale::formats::readProjectMidi (bytes.getData(), bytes.getSize(), plan)) << what;
        ASSERT_EQ (plan.notes.size(), notes.size()) << what;
        const auto ref = referenceOf (dump);
        ASSERT_EQ (ref.notes.size(), notes.size()) << what;
        const auto tempo = tempoOf (plan);
        // The reference can be used by index without sorting, because these notes end in the order
        // in which they start.
        for (size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_EQ (plan.notes[i].midiNote, notes[i].midiNote) << what;
            EXPECT_EQ (plan.notes[i].velocity, notes[i].velocity) << what;
            EXPECT_DOUBLE_EQ (plan.notes[i].startBeat, notes[i].startBeat) << what;
            EXPECT_DOUBLE_EQ (plan.notes[i].lengthBeats, notes[i].lengthBeats) << what;
            EXPECT_NEAR (TempoMap::beatToSecondsImpl (tempo, plan.notes[i].startBeat), ref.notes[i].startSeconds, 1e-9)
                << what;
        }
        // Writing what was read gives the same file.
        Sonvale::formats::ProjectMidiInput again = in;
        // Only the tempo is replaced by what was read; notes, signature and tuning stay. The
        // rounded 666667 reads as slightly under 90 bpm and has to be written as 666667 again, so
        // repeated trips do not drift.
        again.tempoLane.clear();
        for (const auto& t : plan.tempo)
            again.tempoLane.emplace_back (t.beat, lane (t.bpm));
        EXPECT_EQ (midiToCsv (tmp, Sonvale::formats::writeProjectMidi (again)), dump) << what;
    }
}

TEST (StandardMidiFile, ATempoRampExportsAsStepsThatKeepItsTimes)
{
    if (! haveTools())
        GTEST_SKIP() << "midicsv is not installed (scripts/bootstrap.sh installs it)";
    // A ritardando from 120 to 60 bpm over four beats (between 1 and 5, off
    // the eighth grid at its ends), then an accelerando to 200 and a step.
    const TempoMap::Points map { { 0.0, 120.0 }, { 1.0, 120.0 }, { 5.01, 60.0 }, { 7.0, 200.0 }, { 9.0, 200.0 }, { 9.0, 90.0 } };
    std::vector<Sonvale::Note> notes;
    // Notes every half beat up to 11.5, so they sample both ramps and the stretch after the last
    // step. They are shorter than their spacing, which keeps the reference in the same order.
    for (int i = 0; i < 24; ++i)
    {
        Sonvale::Note n;
        n.id = i + 1;
        n.midiNote = 60 + i % 12;
        n.startBeat = 0.5f * (float) i;
        n.lengthBeats = 0.25f;
        notes.push_back (n);
    }
    Sonvale::formats::ProjectMidiInput in;
    in.timelineNotes = &notes;
    // This field takes bpm directly, not the scaled values of tempoLane, and a ramp between two
    // points is meant as such.
    in.tempoMap = map;
    TempDir tmp;
    const auto ref = referenceOf (midiToCsv (tmp, Sonvale::formats::writeProjectMidi (in)));
    ASSERT_EQ (ref.notes.size(), notes.size());
    // Looser than the 1e-9 used for imports: a tempo event holds whole microseconds a quarter, and
    // rounding each to the nearest can add up to nearly 6 microseconds by beat 11.5.
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_NEAR (ref.notes[i].startSeconds, TempoMap::beatToSecondsImpl (map, notes[i].startBeat), 1.0e-5)
            << "note at beat " << notes[i].startBeat;
}

// Values the model may hold but a MIDI file cannot: both writers clamp them
// to the format's ranges (a key of -5 was written as 123, a 1e30-beat length
// as a delta time of five bytes), and midicsv reads every event back there.
TEST (StandardMidiFile, ExportsClampWhatTheFormatCannotHold)
{
    if (! haveTools())
        GTEST_SKIP() << "midicsv is not installed (scripts/bootstrap.sh installs it)";
    const auto note = [] (int id, int key, float start, float length, int velocity) {
        Sonvale::Note n;
        n.id = id;
        n.midiNote = key;
        n.startBeat = start;
        n.lengthBeats = length;
        n.velocity = velocity;
        return n;
    };
    const std::vector<Sonvale::Note> notes {
        note (1, -5, 0.0f, 1.0f, 100),                                   // key 0
        note (2, 200, 1.0f, 1.0f, 300),                                  // key and velocity 127
        note (3, 64, 2.0f, 1.0e30f, 0),                                  // ends at the last tick, velocity 1
        note (4, 65, -3.0f, 1.0f, 90),                                   // starts at 0
        note (5, 66, std::numeric_limits<float>::quiet_NaN(), 1.0f, 90), // starts at 0
        note (6, 67, 1.0e30f, 1.0f, 90),                                 // at the last tick
    };
    const auto maxTick = (juce::int64) Sonvale::formats::smf::maxTick;
    struct Expected
    {
        int key, velocity;
        juce::int64 on, off;
    };
    // Start and end are clamped separately. The note at -3 with length 1 would end at -2, so both
    // ends become 0, and the one at 1e30 has both at the last tick.
    const Expected expected[] = {
        { 0, 100, 0, 480 }, { 127, 127, 480, 960 }, { 64, 1, 960, maxTick }, { 65, 90, 0, 0 },
        { 66, 90, 0, 0 },   { 67, 90, maxTick, maxTick },
    };

    Sonvale::formats::ProjectMidiInput project;
    project.timelineNotes = &notes;
    // The far points put a tempo and a time signature beyond the last tick too, so those events
    // are tested as well as the notes.
    project.tempoMap = { { 0.0, 120.0 }, { 1.0e30, 120.0 } };
    project.timeSignatures = { { 0.0, 1000, 3 }, { 1.0e30, 4, 4 } };
    Sonvale::formats::ProjectMidiInput tuned = project;
    // One fixed frequency for all notes is enough to take the writer through its tuned path; the
    // keys must come out the same as without it.
    tuned.frequencyOf = [] (int) { return 445.0; };
    const std::pair<const char*, juce::MemoryBlock> files[] = {
        { "note list", Sonvale::formats::writeMidiNotes (notes) },
        { "project", Sonvale::formats::writeProjectMidi (project) },
        { "project, MPE", Sonvale::formats::writeProjectMidi (tuned) },
    };
    for (const auto& [what, bytes] : files)
    {
        SCOPED_TRACE (what);
        TempDir tmp;
        juce::StringArray lines;
        lines.addLines (midiToCsv (tmp, bytes));
        ASSERT_TRUE (lines[0].startsWith ("0, 0, Header")) << lines.joinIntoString ("\n");
        // Each note-on (in tick order) and the note-off of its key after it.
        std::vector<std::pair<juce::int64, juce::StringArray>> events;
        for (const auto& line : lines)
        {
            juce::StringArray f;
            f.addTokens (line, ",", "\"");
            f.trim();
            // Drops the header and the end record, which carry track 0, and anything too short to
            // be a record.
            if (f.size() < 3 || f[0] != "1")
                continue;
            const auto tick = f[1].getLargeIntValue();
            EXPECT_GE (tick, 0) << line;
            EXPECT_LE (tick, maxTick) << line;
            if (f[2] == "Time_signature")
            {
                // 1000/3 has to come out as numerator 255 and power 2, that is a denominator of 4.
                // The ordinary 4/4 comes out as 4 and 2.
                EXPECT_TRUE (line.contains ("255, 2,") || line.contains ("4, 2,")) << line;
            }
            if (f[2] == "Note_on_c" || f[2] == "Note_off_c")
                events.emplace_back (tick, f);
        }
        std::vector<Expected> found;
        for (std::size_t i = 0; i < events.size(); ++i)
        {
            const auto& [tick, f] = events[i];
            // A note-on with velocity 0 is a release and starts nothing.
            if (f[2] != "Note_on_c" || f[5].getIntValue() == 0)
                continue;
            // The -1 marks a release not found yet and ends the search below at the first match.
            // If there is none, it stays and matches no expected note.
            Expected e { f[4].getIntValue(), f[5].getIntValue(), tick, -1 };
            // The key alone identifies the release, because the six expected keys all differ.
            // Searching only later records also finds the end of a note whose start and end share
            // one tick.
            for (std::size_t k = i + 1; k < events.size() && e.off < 0; ++k)
                if (events[k].second[4] == f[4] && (events[k].second[2] == "Note_off_c" || events[k].second[5] == "0"))
                    e.off = events[k].first;
            found.push_back (e);
        }
        ASSERT_EQ (found.size(), std::size (expected));
        // Looked up by content, not by position, as several notes start at tick 0 and the order
        // among them is left open.
        for (const auto& want : expected)
        {
            const auto match = std::find_if (found.begin(), found.end(), [&want] (const Expected& e) {
                return e.key == want.key && e.velocity == want.velocity && e.on == want.on && e.off == want.off;
            });
            EXPECT_NE (match, found.end()) << "key " << want.key << " at " << want.on << " to " << want.off;
        }
    }
}
