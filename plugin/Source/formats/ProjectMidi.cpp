// The project's Standard MIDI file export (plain or MPE) and import plan.

#include "formats/ProjectMidi.h"
#include "formats/ExchangeCarriage.h"
#include "formats/StandardMidiFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace Sonvale::formats
{
namespace
{
// Ticks per quarter note of the exported file. It goes into the file header and scales beats to
// ticks, so both uses have to share one value: beat 1.5 lands on tick 720.
constexpr double tpq = 480.0;

// MIDI counts a note-on of velocity 0 as a note-off, and a bare cast would wrap 300 to 44, so the
// value is brought into range before it becomes a byte.
juce::uint8 byteVelocity (int v) noexcept { return static_cast<juce::uint8> (smf::noteOnVelocityInRange (v)); }

// A beat's tick, within the format's range.
double tickOf (double beat) noexcept { return smf::tickInRange (tpq * beat); }

// The reference a note's cents are measured from: note 69 gives 440 Hz, note 81 gives 880 Hz, and
// note 60 about 261.63 Hz.
double equalFrequency (int midiNote) noexcept { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

// MIDI holds only tempo steps: a ramp becomes steps an eighth of a beat long
// (on the tick grid), each lasting exactly as long as the ramp takes over it,
// so every step boundary falls at the ramp's time to the microsecond.
void writeTempoEvents (juce::MidiMessageSequence& seq, const TempoMap::Points& points)
{
    // A MIDI tempo event holds microseconds per quarter note in three bytes, hence the upper bound
    // of 16777215. 120 bpm is 0.5 s per beat and gives 500000; tempos below about 3.58 bpm end at
    // the bound.
    const auto micros = [] (double secondsPerBeat) {
        return static_cast<int> (std::clamp (std::round (secondsPerBeat * 1.0e6), 1.0, 16777215.0));
    };
    constexpr double stepTicks = tpq / 8.0;
    // The points must be sorted by beat, because each one is judged only against its next
    // neighbour.
    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto& p = points[i];
        // A point with another at its beat holds the tempo up to a step:
        // the file's tempo changes there to the later one.
        if (i + 1 < points.size() && points[i + 1].beat == p.beat)
            continue;
        // The last point and a point whose successor has the same tempo need one event. With 120
        // at beat 0, 120 at beat 4 and 60 at beat 8, the first and last give one event each, and
        // the middle one a row of steps.
        const bool ramps = i + 1 < points.size()
                           && std::abs (points[i + 1].bpm - p.bpm) > TempoMap::constantTempoTolerance;
        if (! ramps)
        {
            seq.addEvent (juce::MidiMessage::tempoMetaEvent (micros (60.0 / p.bpm)), tickOf (p.beat));
            continue;
        }
        // The times below are taken as differences within this pair of points, so the rest of the
        // map has no part in them.
        const TempoMap::Points ramp { p, points[i + 1] };
        const double endTick = std::round (tickOf (points[i + 1].beat));
        // Both ends are rounded to whole ticks, so a ramp shorter than a tick may write no step
        // here. The tempo reached at the end tick is written by the next point's own turn of the
        // outer loop.
        for (double tick = std::round (tickOf (p.beat)); tick < endTick;)
        {
            // Steps end on multiples of 60 ticks whatever tick the ramp starts on: a ramp from
            // tick 100 to 250 is cut at 120, 180 and 240. Adding 1 after the floor makes the next
            // tick larger than the current one, so the loop advances.
            const double next = std::min (endTick, (std::floor (tick / stepTicks) + 1.0) * stepTicks);
            const double seconds = TempoMap::beatToSecondsImpl (ramp, next / tpq) - TempoMap::beatToSecondsImpl (ramp, tick / tpq);
            // Converts the step's duration to seconds per beat. A step of 60 ticks that takes
            // 0.0625 s gives 0.0625 * 480 / 60 = 0.5 s, written as 500000.
            seq.addEvent (juce::MidiMessage::tempoMetaEvent (micros (seconds * tpq / (next - tick))), tick);
            tick = next;
        }
    }
}
} // namespace

// A pitch wheel bends its whole channel, so notes that sound together with different tunings need
// channels of their own. Channel 1 is left out because it is the zone's master channel.
std::array<bool, 17> assignMemberChannels (std::vector<MpeEvent>& events)
{
    // The channel search keeps one end time per channel, which works only when starts come in
    // ascending order. Sorting breaks the match with the caller's note order, which is why
    // velocity and cents travel inside the event.
    std::stable_sort (events.begin(), events.end(),
                      [] (const MpeEvent& a, const MpeEvent& b) { return a.startTick < b.startTick; });
    // End tick of the note last given to each channel, indexed by channel number with 0 and 1
    // unused. The very low start value makes a channel free for the first note.
    std::array<double, 17> busyUntil;
    busyUntil.fill (-1e18);
    std::array<bool, 17> used {};
    for (auto& e : events)
    {
        // A channel counts as free when its note ends exactly where the new one starts: a note
        // ending at tick 480 hands its channel to one starting at 480.
        int chosen = -1;
        for (int ch = 2; ch <= 16 && chosen < 0; ++ch)
            if (busyUntil[static_cast<size_t> (ch)] <= e.startTick)
                chosen = ch;
        if (chosen < 0)
        {
            // With every member channel busy, the one that ends soonest keeps the overlap short.
            // The comparison is strict, so equal end ticks go to the lowest channel.
            chosen = 2;
            for (int ch = 3; ch <= 16; ++ch)
                if (busyUntil[static_cast<size_t> (ch)] < busyUntil[static_cast<size_t> (chosen)])
                    chosen = ch;
        }
        busyUntil[static_cast<size_t> (chosen)] = e.endTick;
        used[static_cast<size_t> (chosen)] = true;
        e.channel = chosen;
    }
    return used;
}

int pitchWheelForCents (double cents) noexcept
{
    // Infinite deviations go to the end of the wheel on their side. NaN fails both comparisons and
    // gives the centre, 8192.
    if (! std::isfinite (cents))
        return cents > 0 ? 16383 : cents < 0 ? 0 : 8192;
    // 200 cents span half the wheel: 0 cents gives 8192, 100 gives 12288 and -200 gives 0. At +200
    // the result is 16384, one past the largest value, so the clamp is needed inside the nominal
    // range too.
    const double v = std::round (cents / 100.0 * 0.5 * 8192.0 + 8192.0);
    return static_cast<int> (std::clamp (v, 0.0, 16383.0));
}

// Tempo and time signatures are written first, then the cents of all notes decide between the
// plain and the MPE form. Everything goes into one sequence, and without notes a file of tempo and
// signatures remains.
juce::MemoryBlock writeProjectMidi (const ProjectMidiInput& input, bool* usedMpe)
{
    static const std::vector<Note> none;
    const auto& notes = input.timelineNotes != nullptr ? *input.timelineNotes : none;

    juce::MidiFile file;
    file.setTicksPerQuarterNote (static_cast<int> (tpq));
    juce::MidiMessageSequence seq;

    // The tempo map wins over the lane, and the lane over the default. A lane value of 0.5 becomes
    // 0.5 * 230 + 20 = 135 bpm, the inverse of laneValueForBpm.
    TempoMap::Points tempo = input.tempoMap;
    if (tempo.empty())
        for (const auto& [beat, value] : input.tempoLane)
            tempo.push_back ({ beat, value * 230.0 + 20.0 });
    if (tempo.empty())
        tempo.push_back ({ 0.0, TempoMap::defaultBpm });
    writeTempoEvents (seq, tempo);

    for (const auto& m : input.timeSignatures)
        seq.addEvent (smf::timeSignatureInRange (m.numerator, m.denominator), tickOf (m.beat));

    // Cents of each note from its sounding frequency.
    std::vector<double> cents (notes.size(), 0.0);
    // One note more than half a cent off equal temperament puts the whole file into the MPE form.
    // Note 69 sounding at 441 Hz is about 3.9 cents off and is enough.
    bool mpe = false;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const double equal = equalFrequency (notes[i].midiNote);
        double actual = input.frequencyOf ? input.frequencyOf (notes[i].id) : 0.0;
        // Written as a negated comparison so that NaN also falls back to equal temperament, as do
        // zero and negative answers.
        if (! (actual > 0.0) || ! std::isfinite (actual))
            actual = equal;
        // A note number far below the MIDI range can make the equal frequency underflow to 0; its
        // cents then stay 0 instead of coming from a division by zero.
        if (equal > 0.0 && actual > 0.0)
        {
            cents[i] = 1200.0 * std::log2 (actual / equal);
            mpe = mpe || std::abs (cents[i]) > 0.5;
        }
    }

    if (! mpe)
    {
        for (const auto& n : notes)
        {
            const auto number = smf::dataByteInRange (n.midiNote);
            const double on = tickOf (n.startBeat);
            seq.addEvent (juce::MidiMessage::noteOn (1, number, byteVelocity (n.velocity)), on);
            seq.addEvent (juce::MidiMessage::noteOff (1, number), std::max (on, tickOf (static_cast<double> (n.startBeat) + n.lengthBeats)));
        }
    }
    else
    {
        std::vector<MpeEvent> events;
        events.reserve (notes.size());
        for (size_t i = 0; i < notes.size(); ++i)
        {
            const auto& n = notes[i];
            MpeEvent e;
            e.startTick = tickOf (n.startBeat);
            e.endTick = std::max (e.startTick, tickOf (static_cast<double> (n.startBeat) + n.lengthBeats));
            e.midiNote = n.midiNote;
            e.velocity = n.velocity;
            e.cents = cents[i];
            events.push_back (e);
        }
        // This sorts the events, so from here on an index into events no longer matches the same
        // index into notes or cents.
        const auto used = assignMemberChannels (events);
        // The sequence keeps events of equal time in the order they were added. Parameter
        // selection therefore stays ahead of its data entry, and this setup ahead of notes that
        // start at tick 0.
        auto cc = [&seq] (int ch, int number, int value) {
            seq.addEvent (juce::MidiMessage::controllerEvent (ch, number, value), 0.0);
        };
        // Lower zone of fifteen member channels.
        cc (1, 101, 0);
        cc (1, 100, 6);
        cc (1, 6, 15);
        cc (1, 38, 0);
        for (int ch = 2; ch <= 16; ++ch)
            if (used[static_cast<size_t> (ch)])
            {
                // Pitch-bend range of two semitones, then the null parameter.
                cc (ch, 101, 0);
                cc (ch, 100, 0);
                cc (ch, 6, 2);
                cc (ch, 38, 0);
                // Selecting the null parameter afterwards keeps a later stray data entry from
                // changing the bend range.
                cc (ch, 101, 127);
                cc (ch, 100, 127);
            }
        for (const auto& e : events)
        {
            const auto number = smf::dataByteInRange (e.midiNote);
            // The wheel is added before the note-on at the same tick, so the note starts in tune.
            // Because events are sorted by start, the note-off of an earlier note ending at this
            // tick is already in place when its channel is reused.
            seq.addEvent (juce::MidiMessage::pitchWheel (e.channel, pitchWheelForCents (e.cents)), e.startTick);
            seq.addEvent (juce::MidiMessage::noteOn (e.channel, number, byteVelocity (e.velocity)), e.startTick);
            seq.addEvent (juce::MidiMessage::noteOff (e.channel, number), e.endTick);
        }
    }

    // Pairs note-ons with their note-offs. When a pitch is struck again on its channel before its
    // note-off, JUCE inserts the missing note-off here.
    seq.updateMatchedPairs();
    file.addTrack (seq);
    juce::MemoryOutputStream out;
    file.writeTo (out, 1);
    if (usedMpe != nullptr)
        *usedMpe = mpe;
    return out.getMemoryBlock();
}

int MidiImportPlan::bankFor (int channel) const noexcept
{
    if (channel == 10)
        return 128;
    // Guards the array index below: a channel outside 1 to 16 has no entry of its own.
    if (channel < 1 || channel > 16)
        return -1;
    const auto& c = channels[static_cast<size_t> (channel)];
    // A program change without bank select names a program of the melodic
    // bank, as General MIDI files do; the track's preset then counts as a
    // program number rather than a position in the bank's list.
    if (c.bank < 0 && c.programSeen)
        return 0;
    return c.bank;
}

double MidiImportPlan::laneValueForBpm (double bpm) noexcept
{
    if (bpm < 20.0)
        return 0.0;
    if (bpm > 250.0)
        return 1.0;
    return (bpm - 20.0) / 230.0;
}

// The result is built in a local plan and moved out as the last step, so a failed read leaves the
// caller's plan as it was.
bool readProjectMidi (const void* data, std::size_t size, MidiImportPlan& plan)
{
    smf::MidiFileData file;
    if (! smf::readMidiFile (data, size, file))
        return false;

    MidiImportPlan p;
    const smf::BeatClock clock (file);

    // The channels that play are found before anything else is read, so track positions follow
    // channel order rather than file order. Notes on channels 10 and 3 give channel 3 position 0
    // and channel 10 position 1.
    for (const auto& track : file.tracks)
        for (const auto* holder : track)
            if (const auto& m = holder->message; m.isNoteOn (false))
                p.channels[static_cast<size_t> (m.getChannel())].hasNotes = true;
    for (int ch = 1; ch <= 16; ++ch)
        if (p.channels[static_cast<size_t> (ch)].hasNotes)
        {
            p.channels[static_cast<size_t> (ch)].trackPosition = static_cast<int> (p.channelsWithNotes.size());
            p.channelsWithNotes.push_back (ch);
        }

    for (const auto& track : file.tracks)
    {
        // A track's name belongs to the channel of its first note-on. That needs its own scan,
        // because the name usually precedes the notes; 0 means the track has none and its name is
        // passed over.
        int firstNoteChannel = 0;
        for (int i = 0; i < track.getNumEvents() && firstNoteChannel == 0; ++i)
            if (const auto& m = track.getEventPointer (i)->message; m.isNoteOn (false))
                firstNoteChannel = m.getChannel();

        for (const auto* holder : track)
        {
            const auto& m = holder->message;
            const double beat = clock.beatOf (m.getTimeStamp());
            if (m.isProgramChange())
            {
                auto& c = p.channels[static_cast<size_t> (m.getChannel())];
                // The first program change of a channel wins, while for bank select the last value
                // stays.
                if (! c.programSeen)
                {
                    c.programSeen = true;
                    c.program = m.getProgramChangeNumber();
                }
            }
            else if (m.isTrackNameEvent())
            {
                const auto name = m.getTextFromTextMetaEvent();
                if (name.isNotEmpty() && firstNoteChannel > 0)
                {
                    auto& c = p.channels[static_cast<size_t> (firstNoteChannel)];
                    if (! c.nameSeen)
                    {
                        c.nameSeen = true;
                        c.name = name;
                    }
                }
            }
            else if (m.isController() && m.getControllerNumber() == 0)
                p.channels[static_cast<size_t> (m.getChannel())].bank = m.getControllerValue();
            else if (m.isController())
            {
                const int cc = m.getControllerNumber();
                ++(cc == 7 || cc == 10 || cc == 11 ? p.mixControllers : p.otherControllers);
            }
            else if (m.isPitchWheel())
                ++p.pitchBends;
            else if (m.isChannelPressure() || m.isAftertouch())
                ++p.otherControllers;
            else if (m.isTimeSignatureMetaEvent())
            {
                // JUCE shifts 1 left by the file's denominator exponent
                // unchecked: one past an int's width means no denominator.
                if (m.getMetaEventData()[1] <= 30)
                {
                    int num = 4, den = 4;
                    m.getTimeSignatureInfo (num, den);
                    p.timeSignatures.push_back ({ beat, num, den });
                }
            }
            else if (m.isNoteOn (false))
            {
                // A note-on without a note-off gets one beat of length. The length is also tested
                // as a float, so a note whose duration rounds to zero in that type is left out.
                const double end = holder->noteOffObject != nullptr
                                       ? clock.beatOf (holder->noteOffObject->message.getTimeStamp())
                                       : beat + 1.0;
                const double length = end - beat;
                if (m.getNoteNumber() <= 127 && static_cast<float> (length) > 0.0f)
                    p.notes.push_back ({ m.getNoteNumber(), beat, length, m.getVelocity(), m.getChannel() });
            }
        }
    }
    for (const auto& change : clock.tempoMapPoints())
        p.tempo.push_back ({ change.beat, change.bpm });
    plan = std::move (p);
    return true;
}

juce::String midiImportReport (const MidiImportPlan& plan, const juce::String& fileName)
{
    juce::String s;
    s << "MIDI import: " << fileName << "\n";
    s << "tracks: " << (int) plan.channelsWithNotes.size() << " imported\n";
    s << "notes: " << (int) plan.notes.size() << "\n";
    // The file's events behind a row, where the reader counts them.
    const auto leftOut = [&plan] (std::string_view what) {
        // These names must match the rows of midiCarriage letter for letter. A row that matches
        // none gets -1 and is printed without a count, whereas a count of 0 is printed as "0
        // events".
        if (what == "pitch bends")
            return plan.pitchBends;
        if (what == "mute, solo, volume, pan")
            return plan.mixControllers;
        if (what == "automation")
            return plan.otherControllers;
        return -1;
    };
    for (const auto& row : midiCarriage)
    {
        if (row.carriage == Carriage::kept)
            continue;
        s << (row.carriage == Carriage::dropped ? "dropped: " : "approximated: ")
          << juce::String (row.what.data(), row.what.size());
        if (! row.how.empty())
            s << " (" << juce::String (row.how.data(), row.how.size()) << ")";
        if (const int events = leftOut (row.what); events >= 0)
            s << ": " << events << (events == 1 ? " event" : " events") << " in the file";
        s << "\n";
    }
    return s;
}
} // namespace Sonvale::formats
