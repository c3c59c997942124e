// The project's MIDI exchange: MPE export with member channels and pitch
// wheel, and the import plan's tracks, banks, names and tempo.

#include "formats/ProjectMidi.h"
#include "formats/ExchangeCarriage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Sonvale::formats::MidiImportPlan;

// Builds a timeline note with velocity 100; fields not set here keep the defaults of
// Sonvale::Note.
Sonvale::Note note (int id, int midi, float start, float length)
{
    Sonvale::Note n;
    n.id = id;
    n.midiNote = midi;
    n.startBeat = start;
    n.lengthBeats = length;
    n.velocity = 100;
    return n;
}

// Parses exported bytes and returns a copy of the one track, so the result outlives the local
// MidiFile. Timestamps stay in ticks because nothing converts them to seconds.
juce::MidiMessageSequence onlyTrack (const juce::MemoryBlock& bytes)
{
    // The false makes the stream read the caller's block in place instead of copying it, so the
    // block must live until parsing is done.
    juce::MemoryInputStream in (bytes, false);
    juce::MidiFile file;
    // EXPECT rather than ASSERT, since gtest's fatal assertions return without a value and do not
    // compile in a function that returns one.
    EXPECT_TRUE (file.readFrom (in, false));
    EXPECT_EQ (file.getNumTracks(), 1);
    return *file.getTrack (0);
}

// A file of one track from raw track bytes, 96 ticks per quarter note.
juce::MemoryBlock smf (std::initializer_list<int> track)
{
    juce::MemoryOutputStream out;
    const unsigned char header[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k' };
    out.write (header, sizeof (header));
    // The chunk length must also cover the four bytes of the end-of-track event appended below.
    // Callers therefore pass only their own events, without that event.
    const auto size = static_cast<int> (track.size()) + 4;
    out.writeIntBigEndian (size);
    for (int b : track)
        out.writeByte (static_cast<char> (b));
    const unsigned char end[] = { 0, 0xff, 0x2f, 0 };
    out.write (end, sizeof (end));
    return out.getMemoryBlock();
}
} // namespace

// A note 0.3 cents away from its key still counts as equal tempered, so the export must stay on
// channel 1 with no controllers and no pitch wheel.
TEST (ProjectMidi, EqualTemperedExportIsPlain)
{
    const std::vector<Sonvale::Note> notes { note (1, 60, 0, 1), note (2, 64, 1, 1) };
    Sonvale::formats::ProjectMidiInput in;
    in.timelineNotes = &notes;
    // Note 2 gets 0.0, which does not count as a detuned pitch: the export stays plain.
    in.frequencyOf = [] (int id) { return id == 1 ? 261.6256 * std::pow (2.0, 0.3 / 1200.0) : 0.0; };
    // Starts at the opposite of the expected result, so the check below proves that the writer
    // really set it.
    bool mpe = true;
    const auto seq = onlyTrack (Sonvale::formats::writeProjectMidi (in, &mpe));
    EXPECT_FALSE (mpe);
    int tempos = 0;
    for (int i = 0; i < seq.getNumEvents(); ++i)
    {
        const auto& m = seq.getEventPointer (i)->message;
        EXPECT_FALSE (m.isController() || m.isPitchWheel());
        if (m.isNoteOnOrOff())
        {
            EXPECT_EQ (m.getChannel(), 1);
        }
        if (m.isTempoMetaEvent())
        {
            ++tempos;
            EXPECT_EQ (m.getTimeStamp(), 0.0);
            // With no tempo lane given, one tempo event of 0.5 s per quarter (120 bpm) is still
            // written at time 0.
            EXPECT_NEAR (m.getTempoSecondsPerQuarterNote(), 0.5, 1e-9);
        }
    }
    EXPECT_EQ (tempos, 1);
}

// Member channels run from 2 to 16, so fifteen notes can sound on channels of their own and the
// sixteenth has to share.
TEST (ProjectMidi, SixteenOverlappingNotesShareFifteenChannels)
{
    std::vector<Sonvale::formats::MpeEvent> events;
    // Note i lasts from 10 * i to 1000 - 20 * i, so later notes end earlier. When note 15 starts
    // at 150, all the others still sound; note 14 ends first, at 720, and holds channel 14 + 2 =
    // 16.
    for (int i = 0; i < 16; ++i)
        events.push_back ({ i * 10.0, 1000.0 - i * 20.0, 60, 100, 0, 10.0 });
    const auto used = Sonvale::formats::assignMemberChannels (events);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (events[static_cast<size_t> (i)].channel, i + 2);
    // All busy: the channel whose note ends first, channel 16 (ends at 720).
    EXPECT_EQ (events[15].channel, 16);
    // The result is indexed by MIDI channel number, not from zero. Channel 1 is never given to a
    // note.
    EXPECT_FALSE (used[1]);
    EXPECT_TRUE (used[2] && used[16]);

    // A channel is reused once its note has ended.
    std::vector<Sonvale::formats::MpeEvent> seq { { 0, 10, 60, 1, 0, 0 }, { 10, 20, 60, 1, 0, 0 } };
    // The second note starts at 10, exactly when the first ends. An end counts as free, so channel
    // 2 is taken again instead of moving on to 3.
    Sonvale::formats::assignMemberChannels (seq);
    EXPECT_EQ (seq[1].channel, 2);
}

// The wheel is a 14-bit value centred on 8192 that spans 200 cents each way: 100 cents gives 8192
// + 4096 = 12288. At 250 cents the sum would be 18432, so it is clamped to 16383, and -250 is
// clamped to 0.
TEST (ProjectMidi, PitchWheelValues)
{
    EXPECT_EQ (Sonvale::formats::pitchWheelForCents (0.0), 8192);
    EXPECT_EQ (Sonvale::formats::pitchWheelForCents (100.0), 12288);
    EXPECT_EQ (Sonvale::formats::pitchWheelForCents (250.0), 16383);
    EXPECT_EQ (Sonvale::formats::pitchWheelForCents (-250.0), 0);
}

// One detuned note is enough to turn the whole export into MPE. The plain note then also moves to
// a member channel and gets a centred wheel.
TEST (ProjectMidi, MicrotonalExportIsMpe)
{
    const std::vector<Sonvale::Note> notes { note (1, 69, 0, 1), note (2, 69, 0.5f, 1) };
    Sonvale::formats::ProjectMidiInput in;
    in.timelineNotes = &notes;
    in.frequencyOf = [] (int id) { return id == 2 ? 440.0 * std::pow (2.0, 250.0 / 1200.0) : 0.0; };
    in.tempoLane = { { 0.0, 0.5 } };
    in.timeSignatures = { { 0.0, 3, 4 } };
    bool mpe = false;
    const auto seq = onlyTrack (Sonvale::formats::writeProjectMidi (in, &mpe));
    EXPECT_TRUE (mpe);
    std::vector<int> wheels;
    int zoneMessages = 0, notesOn = 0;
    bool signature = false;
    for (int i = 0; i < seq.getNumEvents(); ++i)
    {
        const auto& m = seq.getEventPointer (i)->message;
        if (m.isPitchWheel())
            wheels.push_back (m.getPitchWheelValue());
        // Counts just the controllers on channel 1, where the zone is set up; controllers on
        // member channels are left out of the count.
        if (m.isController() && m.getChannel() == 1)
            ++zoneMessages;
        if (m.isNoteOn())
        {
            ++notesOn;
            EXPECT_GE (m.getChannel(), 2);
        }
        if (m.isTempoMetaEvent())
        {
            // The lane value 0.5 stands for 135 bpm. MIDI stores whole microseconds per quarter,
            // 444444 here instead of 444444.4, hence the wider tolerance.
            EXPECT_NEAR (60.0 / m.getTempoSecondsPerQuarterNote(), 135.0, 0.01);
        }
        if (m.isTimeSignatureMetaEvent())
        {
            int n = 0, d = 0;
            m.getTimeSignatureInfo (n, d);
            signature = n == 3 && d == 4;
        }
    }
    EXPECT_EQ (zoneMessages, 4);
    EXPECT_EQ (notesOn, 2);
    // One wheel value per note, in order of start. The second is measured from the note's own key
    // 69, so its 250 cents reach the upper limit.
    EXPECT_EQ (wheels, (std::vector<int> { 8192, 16383 }));
    EXPECT_TRUE (signature);
}

TEST (ProjectMidi, ImportPlanChannelsBanksNamesTempo)
{
    // Track name "Keys"; program 5 then 7 on channel 2; bank 5 on channel
    // 10; notes on channels 2 and 10; a note never released; tempo 300 bpm.
    const auto bytes = smf ({
        0, 0xff, 0x03, 4, 'K', 'e', 'y', 's',
        0, 0xff, 0x51, 3, 0x03, 0x0d, 0x40, // 200000 us = 300 bpm
        0, 0xc1, 5, 0, 0xc1, 7,
        0, 0xb9, 0, 5,
        0, 0x91, 60, 90,
        96, 0x81, 60, 0,
        0, 0x99, 36, 100,
        0, 0xff, 0x58, 4, 6, 3, 24, 8,
    });
    // The low half of a status byte counts channels from 0, so 0xc1 and 0x91 are channel 2 and
    // 0xb9 and 0x99 are channel 10. The plan's channels are indexed from 1.
    MidiImportPlan plan;
    ASSERT_TRUE (Sonvale::formats::readProjectMidi (bytes.getData(), bytes.getSize(), plan));
    EXPECT_EQ (plan.channelsWithNotes, (std::vector<int> { 2, 10 }));
    EXPECT_EQ (plan.channels[2].trackPosition, 0);
    EXPECT_EQ (plan.channels[10].trackPosition, 1);
    // The first program change wins; the later 7 at the same tick does not replace it.
    EXPECT_EQ (plan.channels[2].program, 5);
    // Channel 10 gets bank 128 even though the file selects bank 5 there.
    EXPECT_EQ (plan.bankFor (10), 128);
    EXPECT_EQ (plan.bankFor (2), 0);   // a program without bank select: the melodic bank
    EXPECT_EQ (plan.bankFor (3), -1);  // neither: the track keeps its own
    EXPECT_EQ (plan.channels[2].name, "Keys");
    ASSERT_EQ (plan.tempo.size(), 1u);
    EXPECT_NEAR (plan.tempo[0].bpm, 300.0, 1e-9);
    // The lane is limited to 0..1. A straight line from 10 to 300 bpm would put 0.5 at 155, not
    // 135, so tempos can lie beyond the lane's ends and are held there.
    EXPECT_EQ (MidiImportPlan::laneValueForBpm (300.0), 1.0);
    EXPECT_EQ (MidiImportPlan::laneValueForBpm (10.0), 0.0);
    EXPECT_NEAR (MidiImportPlan::laneValueForBpm (135.0), 0.5, 1e-12);
    ASSERT_EQ (plan.timeSignatures.size(), 1u);
    EXPECT_EQ (plan.timeSignatures[0].numerator, 6);
    EXPECT_EQ (plan.timeSignatures[0].denominator, 8);
    ASSERT_EQ (plan.notes.size(), 2u);
    EXPECT_DOUBLE_EQ (plan.notes[0].lengthBeats, 1.0);
    EXPECT_EQ (plan.notes[1].channel, 10);
    EXPECT_DOUBLE_EQ (plan.notes[1].startBeat, 1.0);
    // The file ends at the same tick where this note starts, so the length of one beat is a
    // substitute, not a distance measured to the end.
    EXPECT_DOUBLE_EQ (plan.notes[1].lengthBeats, 1.0); // never released

    const std::string junk = "not midi";
    EXPECT_FALSE (Sonvale::formats::readProjectMidi (junk.data(), junk.size(), plan));
    // A failed read leaves the channels from the earlier successful read in the plan.
    EXPECT_EQ (plan.channelsWithNotes.size(), 2u);
}

// A time signature whose denominator exponent is past an int's width (JUCE
// shifts by it unchecked) is no signature: it is dropped, the others kept.
TEST (ProjectMidi, ImportDropsATimeSignatureWhoseDenominatorHasNoWidth)
{
    // The file stores the denominator as a power of two in one byte: 3 means 8. The largest that
    // fits a signed 32-bit int is 2^30, so 31 is the first to be dropped.
    const struct
    {
        std::uint8_t exponent;
        bool kept;
        int denominator;
    } cases[] = { { 0, true, 1 }, { 3, true, 8 }, { 30, true, 1 << 30 }, { 31, false, 0 }, { 32, false, 0 }, { 255, false, 0 } };
    for (const auto& c : cases)
    {
        // The 5/4 signature after the note shows that reading goes on past a dropped one.
        const auto bytes = smf ({ 0, 0xff, 0x58, 4, 3, c.exponent, 24, 8,  0, 0x90, 60, 100,  96, 0x80, 60, 0,
                                  0, 0xff, 0x58, 4, 5, 2, 24, 8 });
        MidiImportPlan plan;
        // The cast prints the exponent as a number; a uint8_t would be streamed as a character.
        ASSERT_TRUE (Sonvale::formats::readProjectMidi (bytes.getData(), bytes.getSize(), plan)) << (int) c.exponent;
        ASSERT_EQ (plan.timeSignatures.size(), c.kept ? 2u : 1u) << (int) c.exponent;
        if (c.kept)
        {
            EXPECT_EQ (plan.timeSignatures.front().numerator, 3);
            EXPECT_EQ (plan.timeSignatures.front().denominator, c.denominator);
        }
        EXPECT_EQ (plan.timeSignatures.back().numerator, 5);
        EXPECT_EQ (plan.timeSignatures.back().denominator, 4);
        EXPECT_EQ (plan.notes.size(), 1u);
    }
}

// The import report names every row of the MIDI carriage table that does not
// travel unchanged, with the file's events it left out, and no row that does.
TEST (ProjectMidi, ImportReportNamesWhatTheCarriageTableDropsAndApproximates)
{
    using Sonvale::formats::Carriage;
    // Channel 1: a note, a pitch bend, volume, pan and the mod wheel; channel
    // 2: a note and channel pressure.
    const auto bytes = smf ({ 0, 0x90, 60, 100,  0, 0xe0, 0, 0x50,  0, 0xb0, 7, 90,  0, 0xb0, 10, 30,
                              0, 0xb0, 1, 64,  0, 0x91, 64, 90,  0, 0xd1, 40,  96, 0x80, 60, 0,  0, 0x81, 64, 0 });
    MidiImportPlan plan;
    ASSERT_TRUE (Sonvale::formats::readProjectMidi (bytes.getData(), bytes.getSize(), plan));
    EXPECT_EQ (plan.notes.size(), 2u);
    const auto report = Sonvale::formats::midiImportReport (plan, "song.mid");
    EXPECT_TRUE (report.startsWith ("MIDI import: song.mid\ntracks: 2 imported\nnotes: 2\n")) << report;

    // Checks both directions: a row marked dropped or approximated must appear under that word,
    // and every other row under neither.
    for (const auto& row : Sonvale::formats::midiCarriage)
    {
        // The length is passed along with the pointer, so the row's text need not end in a null
        // byte.
        const juce::String what (row.what.data(), row.what.size());
        SCOPED_TRACE (what.toStdString());
        const bool dropped = report.contains ("dropped: " + what), approximated = report.contains ("approximated: " + what);
        EXPECT_EQ (dropped, row.carriage == Carriage::dropped) << report;
        EXPECT_EQ (approximated, row.carriage == Carriage::approximated) << report;
    }
    EXPECT_TRUE (report.contains ("dropped: pitch bends: 1 event in the file")) << report;
    // Controllers 7 and 10 add up to two events in this row. The mod wheel and the channel
    // pressure make the two counted as automation below.
    EXPECT_TRUE (report.contains ("dropped: mute, solo, volume, pan: 2 events in the file")) << report;
    EXPECT_TRUE (report.contains ("dropped: automation: 2 events in the file")) << report;
}
