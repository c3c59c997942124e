// Pitch names, frequencies and the plain MIDI note-list exchange, checked
// against Debian's midicsv/csvmidi, python3-mido and fluidsynth where present.

#include "FormatTestSupport.h"
#include "formats/NoteExchange.h"
#include "formats/ProjectFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <tuple>

namespace
{
bool haveTool (const char* name)
{
    return std::system ((std::string ("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Asks the same interpreter that the export test runs later, since another python3 on the path may
// have other modules.
bool haveMido()
{
    return std::system ("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") == 0;
}

// Goes through a shell so that commands can use quotes and redirection. The exit code is not
// passed on, and a failed start gives an empty string, so callers judge by the output or by the
// file that was made.
juce::String run (const juce::String& command)
{
    juce::ChildProcess p;
    if (! p.start (juce::StringArray { "/bin/sh", "-c", command }))
        return {};
    // Reading comes before waiting: a child whose output pipe is full would block and not finish.
    auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (60000);
    return out;
}

// Sets no id; importing numbers notes from the counter it is given.
Sonvale::Note note (int midi, float start, float length, int velocity, int track = 0)
{
    Sonvale::Note n;
    n.midiNote = midi;
    n.startBeat = start;
    n.lengthBeats = length;
    n.velocity = velocity;
    n.trackId = track;
    return n;
}

using formats_test::TempDir;
} // namespace

TEST (PitchNames, NamesToNotes)
{
    // The key is (octave + 1) * 12 plus the step and accidental, so B#9 is 120 + 11 + 1 = 132,
    // past the MIDI range but accepted. Text after the octave is ignored, and Cx counts as octave
    // 0, giving 12. Lower case, H, a name that ends before its octave and an octave too large to
    // hold give -1.
    const std::pair<const char*, int> cases[] = {
        { "C4", 60 }, { "A4", 69 }, { "Bb3", 58 }, { "E#4", 65 }, { "B#9", 132 }, { "C-1", 0 }, { "G9", 127 },
        { "B#3", 60 }, { "Cb4", 59 }, { "C4x", 60 }, { "C+4", 60 }, { "Cx", 12 },
        { "c4", -1 }, { "H2", -1 }, { "C", -1 }, { "C#", -1 }, { "", -1 }, { "Cb", -1 },
        { "C99999999999", -1 },
    };
    for (const auto& [name, midi] : cases)
        EXPECT_EQ (MidiExporter::pitchNameToMidi (name), midi) << name;
}

TEST (PitchNames, NotesToNamesRoundTrip)
{
    EXPECT_EQ (MidiExporter::midiToPitchName (61), "C#4");
    EXPECT_EQ (MidiExporter::midiToPitchName (0), "C-1");
    EXPECT_EQ (MidiExporter::midiToPitchName (127), "G9");
    // Keys outside 0 to 127 get the name C4, so the name alone does not tell them from 60.
    EXPECT_EQ (MidiExporter::midiToPitchName (128), "C4");
    EXPECT_EQ (MidiExporter::midiToPitchName (-1), "C4");
    for (int m = 0; m <= 127; ++m)
        EXPECT_EQ (MidiExporter::pitchNameToMidi (MidiExporter::midiToPitchName (m)), m);
}

TEST (PitchNames, FrequencyToNoteAndCents)
{
    struct Case
    {
        float hz;
        int note;
        float cents;
    };
    // The note is clamped, but the cents still refer to the nearest key before clamping. 20000 Hz
    // is key 135 plus 7.62 cents and comes back as 127 with 7.62; 4 Hz is key -12 minus 37.63
    // cents and comes back as 0 with -37.63.
    const Case cases[] = {
        { 440.0f, 69, 0.0f }, { 445.0f, 69, 19.56f }, { 20000.0f, 127, 7.62f }, { 4.0f, 0, -37.63f },
        { 261.6256f, 60, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto [n, cents] = MidiExporter::freqToMidiCents (c.hz);
        EXPECT_EQ (n, c.note) << c.hz;
        EXPECT_NEAR (cents, c.cents, 0.01f) << c.hz;
    }
    // Zero, negative, NaN and infinite frequencies have no usable logarithm and share one marker
    // value.
    for (float bad : { 0.0f, -440.0f, std::nanf (""), INFINITY })
        EXPECT_EQ (MidiExporter::freqToMidiCents (bad).first, MidiExporter::invalidMidiNote) << bad;
}

TEST (MidiNoteFile, ExportTicksAndVelocities)
{
    // At 480 ticks a beat the first note starts at 1.5 * 480 = 720 and ends 120 ticks later, at
    // 840. The third starts at 960.
    const auto bytes = Sonvale::formats::writeMidiNotes (
        { note (60, 1.5f, 0.25f, 100), note (62, 0.0f, 1.0f, 256), note (64, 2.0f, 1.0f, 300) });
    // The stream reads from bytes without copying it, so bytes must outlive the stream.
    juce::MemoryInputStream in (bytes, false);
    juce::MidiFile file;
    // false keeps JUCE from adding note-offs of its own, so the events checked below are those in
    // the file.
    ASSERT_TRUE (file.readFrom (in, false));
    EXPECT_EQ (file.getTimeFormat(), 480);
    ASSERT_EQ (file.getNumTracks(), 1);
    const auto& seq = *file.getTrack (0);
    std::vector<std::tuple<int, int, int, bool>> ons; // tick, note, velocity, is-on
    bool tempo = false;
    for (int i = 0; i < seq.getNumEvents(); ++i)
    {
        const auto& m = seq.getEventPointer (i)->message;
        // 0.5 seconds per quarter is 120 bpm, and the event must stand at tick 0 to cover the
        // first note.
        if (m.isTempoMetaEvent())
            tempo = m.getTimeStamp() == 0.0 && std::abs (m.getTempoSecondsPerQuarterNote() - 0.5) < 1e-9;
        if (m.isNoteOnOrOff())
        {
            EXPECT_EQ (m.getChannel(), 1);
            ons.emplace_back ((int) m.getTimeStamp(), m.getNoteNumber(), m.getVelocity(), m.isNoteOn());
        }
    }
    EXPECT_TRUE (tempo);
    // Velocity 256 has a low byte of 0: clamped so the note still sounds.
    EXPECT_NE (std::find (ons.begin(), ons.end(), std::make_tuple (720, 60, 100, true)), ons.end());
    EXPECT_NE (std::find (ons.begin(), ons.end(), std::make_tuple (840, 60, 0, false)), ons.end());
    EXPECT_NE (std::find (ons.begin(), ons.end(), std::make_tuple (0, 62, 127, true)), ons.end());
    EXPECT_NE (std::find (ons.begin(), ons.end(), std::make_tuple (960, 64, 127, true)), ons.end());
}

TEST (MidiNoteFile, ExportReplacesFileAndRoundTrips)
{
    TempDir tmp;
    const auto f = tmp.file ("a.mid");
    // The old content is far longer than the new, so a writer that overwrote the start without
    // cutting the file would fail the size check.
    ASSERT_TRUE (f.replaceWithText (juce::String::repeatedString ("x", 100000)));
    ASSERT_TRUE (MidiExporter::exportToMidiFile (f, {}));
    EXPECT_LT (f.getSize(), 100); // header, tempo, end of track only

    const std::vector<Sonvale::Note> notes { note (60, 0.0f, 1.0f, 90), note (67, 0.5f, 2.25f, 64) };
    ASSERT_TRUE (MidiExporter::exportToMidiFile (f, notes));
    // The note already in back must be replaced, not added to, while the ids go on from next: 10
    // and 11, which leaves 12.
    std::vector<Sonvale::Note> back { note (1, 1, 1, 1) };
    int next = 10;
    ASSERT_TRUE (MidiExporter::importFromMidiFile (f, back, next));
    ASSERT_EQ (back.size(), 2u);
    EXPECT_EQ (next, 12);
    EXPECT_EQ (back[0].id, 10);
    EXPECT_EQ (back[1].midiNote, 67);
    // 0.5 and 2.25 beats are 240 and 1080 whole ticks, so no rounding comes between export and
    // import.
    EXPECT_FLOAT_EQ (back[1].startBeat, 0.5f);
    EXPECT_FLOAT_EQ (back[1].lengthBeats, 2.25f);
    EXPECT_EQ (back[1].velocity, 64);

    juce::String error;
    // A folder below a plain file cannot be made.
    EXPECT_FALSE (MidiExporter::exportToMidiFile (f.getChildFile ("x/y.mid"), notes, &error));
    EXPECT_TRUE (error.isNotEmpty());
}

TEST (MidiNoteFile, NotAMidiFileLeavesNotes)
{
    std::vector<Sonvale::Note> notes { note (60, 0, 1, 80) };
    int next = 5;
    // Starts with the right four letters, so the reader has to look beyond them to refuse it.
    const std::string junk = "MThd but not really";
    EXPECT_FALSE (Sonvale::formats::readMidiNotes (junk.data(), junk.size(), notes, next));
    EXPECT_EQ (notes.size(), 1u);
    EXPECT_EQ (next, 5);
    EXPECT_FALSE (MidiExporter::importFromMidiFile (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zibro-missing-3f9a.mid"), notes, next));
}

TEST (MidiNoteFile, ExportDumpedByMidicsvAndMido)
{
    if (! haveTool ("midicsv"))
        GTEST_SKIP() << "midicsv is not installed";
    TempDir tmp;
    const auto f = tmp.file ("e.mid");
    ASSERT_TRUE (MidiExporter::exportToMidiFile (f, { note (60, 1.5f, 0.25f, 100), note (72, 0.0f, 1.0f, 1) }));
    // midicsv prints track, tick, event, channel, key and velocity and counts channels from 0, so
    // its channel 0 is the 1 that JUCE reports above.
    const auto csv = run ("midicsv '" + f.getFullPathName() + "'");
    EXPECT_TRUE (csv.contains ("0, 0, Header, 1, 1, 480")) << csv;
    EXPECT_TRUE (csv.contains ("1, 0, Tempo, 500000")) << csv;
    EXPECT_TRUE (csv.contains ("1, 720, Note_on_c, 0, 60, 100")) << csv;
    EXPECT_TRUE (csv.contains ("1, 840, Note_off_c, 0, 60, 0")) << csv;
    EXPECT_TRUE (csv.contains ("1, 0, Note_on_c, 0, 72, 1")) << csv;

    // The midicsv checks have run by now; without mido the test is reported as skipped, though
    // failures found so far still count.
    if (! haveMido())
        GTEST_SKIP() << "python3-mido is not installed";
    // Prints the file type, the ticks per beat and the number of note-ons that sound. The velocity
    // test leaves out note-ons used as releases.
    const auto py = run ("/usr/bin/python3 -c \"import mido,sys; m=mido.MidiFile(sys.argv[1]); "
                         "print(m.type, m.ticks_per_beat, sum(1 for t in m.tracks for e in t if e.type=='note_on' and e.velocity>0))\" '"
                         + f.getFullPathName() + "'");
    EXPECT_EQ (py.trim(), "1 480 2");
}

TEST (MidiNoteFile, ExportRenderedByFluidsynth)
{
    const juce::File font ("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (! haveTool ("fluidsynth") || ! font.existsAsFile())
        GTEST_SKIP() << "fluidsynth or its GM bank is not installed";
    TempDir tmp;
    const auto mid = tmp.file ("r.mid");
    const auto wav = tmp.file ("r.wav");
    ASSERT_TRUE (MidiExporter::exportToMidiFile (mid, { note (69, 0.0f, 1.0f, 110) }));
    // -F renders into a file and -n and -i turn off MIDI input and the command shell, so the run
    // needs neither a sound device nor a user.
    run ("fluidsynth -ni -g 1.0 -F '" + wav.getFullPathName() + "' -r 44100 '" + font.getFullPathName() + "' '"
         + mid.getFullPathName() + "' >/dev/null 2>&1");
    juce::MemoryBlock data;
    ASSERT_TRUE (wav.loadFileAsData (data));
    ASSERT_GT (data.getSize(), 44u + 44100u); // at least half a second of stereo 16-bit
    // Some sample of the first half second is clearly not silent.
    const auto* s = static_cast<const int16_t*> (data.getData()) + 22;
    int peak = 0;
    for (size_t i = 0; i < 44100; ++i)
        peak = std::max (peak, std::abs ((int) s[i]));
    EXPECT_GT (peak, 500);
}

TEST (MidiNoteFile, ImportsCsvmidiFixtures)
{
    if (! haveTool ("csvmidi"))
        GTEST_SKIP() << "csvmidi is not installed";
    TempDir tmp;
    const auto csv = tmp.file ("in.csv");
    const auto mid = tmp.file ("in.mid");
    // 96 ticks per quarter; a tempo and a signature change; a re-struck
    // note; a note never released; a note-on of velocity 0 as release; and
    // channel 10 (9 in midicsv's numbering).
    ASSERT_TRUE (csv.replaceWithText ("0, 0, Header, 1, 2, 96\n"
                                      "1, 0, Start_track\n"
                                      "1, 0, Tempo, 300000\n"
                                      "1, 0, Time_signature, 3, 2, 24, 8\n"
                                      "1, 0, End_track\n"
                                      "2, 0, Start_track\n"
                                      "2, 192, Note_on_c, 0, 60, 90\n"
                                      "2, 240, Note_off_c, 0, 60, 0\n"
                                      "2, 240, Note_on_c, 1, 62, 70\n"
                                      "2, 288, Note_on_c, 1, 62, 71\n"
                                      "2, 384, Note_on_c, 1, 62, 0\n"
                                      "2, 400, Note_on_c, 9, 36, 100\n"
                                      "2, 420, Note_on_c, 9, 36, 0\n"
                                      "2, 480, Note_on_c, 2, 64, 50\n"
                                      "2, 500, End_track\n"));
    run ("csvmidi '" + csv.getFullPathName() + "' '" + mid.getFullPathName() + "'");
    ASSERT_TRUE (mid.existsAsFile());
    std::vector<Sonvale::Note> notes;
    int next = 1;
    ASSERT_TRUE (MidiExporter::importFromMidiFile (mid, notes, next));
    ASSERT_EQ (notes.size(), 5u);
    // Looks notes up by key and start, so the checks do not depend on the order of import. nullptr
    // means not found, and the ASSERT_NE lines stop the test before it is used.
    auto find = [&] (int midi, float start) -> const Sonvale::Note* {
        for (const auto& n : notes)
            if (n.midiNote == midi && std::abs (n.startBeat - start) < 1e-6f)
                return &n;
        return nullptr;
    };
    // Starts and lengths are ticks over 96: 192 / 96 = 2 beats, and 48 ticks up to the release are
    // half a beat. The tempo change does not affect them.
    const auto* a = find (60, 2.0f);
    ASSERT_NE (a, nullptr);
    EXPECT_FLOAT_EQ (a->lengthBeats, 0.5f);
    EXPECT_EQ (a->velocity, 90);
    const auto* restruck = find (62, 2.5f);
    ASSERT_NE (restruck, nullptr);
    EXPECT_FLOAT_EQ (restruck->lengthBeats, 0.5f); // ends where struck again
    EXPECT_EQ (restruck->trackId, 1);
    // Struck at tick 288 and released at 384 by the note-on of velocity 0: beats 3 to 4.
    const auto* second = find (62, 3.0f);
    ASSERT_NE (second, nullptr);
    EXPECT_FLOAT_EQ (second->lengthBeats, 1.0f);
    const auto* drum = find (36, 400.0f / 96.0f);
    ASSERT_NE (drum, nullptr);
    EXPECT_EQ (drum->trackId, 9);
    // Starts at 480 / 96 = 5. With no release it gets one beat, although the track ends only 20
    // ticks later.
    const auto* held = find (64, 5.0f);
    ASSERT_NE (held, nullptr);
    EXPECT_FLOAT_EQ (held->lengthBeats, 1.0f);
}

TEST (MidiNoteFile, ImportsSmpteTimedFileInRealTime)
{
    // Hand-built: MThd with division -25 fps / 40 ticks per frame, so 1000
    // ticks a second, at 120 bpm without tempo events; running status
    // carries the second note-on.
    const unsigned char bytes[] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0xE7, 0x28,
        'M', 'T', 'r', 'k', 0, 0, 0, 16,
        0x00, 0x90, 60, 80,        // note-on at 0
        0x83, 0x60, 60, 0,         // running status: velocity 0 at 480
        0x83, 0x60, 62, 70,        // note-on at 960, never released
        0x00, 0xFF, 0x2F, 0x00,
    };
    std::vector<Sonvale::Note> notes;
    int next = 1;
    // The delta 0x83 0x60 is 3 * 128 + 96 = 480 ticks, or 0.48 s at 1000 ticks a second. A beat
    // lasts 0.5 s at 120 bpm, so this is 0.96 beats, and the second note, at 960 ticks, starts at
    // 1.92.
    ASSERT_TRUE (Sonvale::formats::readMidiNotes (bytes, sizeof (bytes), notes, next));
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_FLOAT_EQ (notes[0].lengthBeats, 0.96f); // 0.48 s
    EXPECT_FLOAT_EQ (notes[1].startBeat, 1.92f);
    EXPECT_FLOAT_EQ (notes[1].lengthBeats, 1.0f); // never released: one beat
}
