/*
 * Turns the bytes of a MIDI file into one event sequence per track, stamped in ticks, and then
 * ticks into beats. readMidiFile checks the header and hands the bytes of each track chunk to
 * readTrack as a bounded cursor, so a damaged track cannot read into the next one. BeatClock
 * afterwards gathers the tempo events from the finished sequences into segments of constant tempo,
 * which beatOf searches. The small functions at the end clamp values for writing.
 */
#include "formats/StandardMidiFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace Sonvale::formats::smf
{
namespace
{
constexpr double defaultBpm = 120.0;
// Used for a header division of 0, and for an SMPTE division with 0 ticks per frame, so a beat
// length never comes from a division by zero.
constexpr int fallbackTicksPerQuarter = 480;

// Bytes of one chunk, read front to back; every read is bounded by the end.
struct Cursor
{
    const std::uint8_t* p;
    const std::uint8_t* end;

    // Relies on p never passing end; a negative difference would turn into a huge size.
    std::size_t left() const noexcept { return static_cast<std::size_t> (end - p); }

    std::optional<std::uint32_t> bigEndian (int bytes) noexcept
    {
        // On too few bytes p stays where it was. Otherwise the bytes 01 E0 give 1 * 256 + 224 =
        // 480.
        if (left() < static_cast<std::size_t> (bytes))
            return std::nullopt;
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | *p++;
        return v;
    }

    // A variable-length quantity: at most four bytes, seven bits each.
    std::optional<std::uint32_t> quantity() noexcept
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
        {
            if (p >= end)
                return std::nullopt;
            const auto b = *p++;
            // The high bit marks that another byte follows: 81 48 gives 1 * 128 + 72 = 200.
            v = (v << 7) | (b & 0x7fu);
            if ((b & 0x80u) == 0)
                return v;
        }
        // A fourth byte that still has its high bit set makes the quantity invalid; the largest
        // valid one is 0x0FFFFFFF.
        return std::nullopt;
    }

    // The next `length` bytes, cut short at the end of the chunk.
    const std::uint8_t* take (std::uint32_t length, std::size_t& got) noexcept
    {
        // Clamped before p moves, so a length beyond the chunk leaves p exactly at end. The caller
        // must use got, not length.
        got = std::min<std::size_t> (length, left());
        const auto* start = p;
        p += got;
        return start;
    }
};

juce::MidiMessage rawMessage (const std::uint8_t* bytes, std::size_t size, double tick)
{
    return juce::MidiMessage (bytes, static_cast<int> (size), tick);
}

// A divided SysEx being collected: F0, the packets' bytes, and its tick.
struct OpenSysEx
{
    // Starts with F0 for as long as open is true, so finish can look at the last byte without
    // testing for an empty vector.
    std::vector<std::uint8_t> bytes;
    double tick = 0.0;
    bool open = false;

    void finish (std::vector<juce::MidiMessage>& into)
    {
        // Doing nothing when no SysEx is open lets readTrack call this before each new F0 and at
        // the end of the track.
        if (! open)
            return;
        if (bytes.back() != 0xf7)
            bytes.push_back (0xf7); // never finished in the file
        into.push_back (rawMessage (bytes.data(), bytes.size(), tick));
        bytes.clear();
        open = false;
    }
};

juce::MidiMessageSequence readTrack (Cursor c)
{
    // Events are collected here first because a divided SysEx is added when it finishes but
    // carries its first tick. One begun at tick 10 and ended at 30 lands behind a note at 20 until
    // the sort below. Broken data ends the loop early and keeps the events read so far.
    std::vector<juce::MidiMessage> track;
    double tick = 0.0;
    // The last channel status, 0x80 to 0xef, or 0 before there is one. Meta and SysEx events leave
    // it as it is.
    std::uint8_t running = 0;
    OpenSysEx sysEx;
    while (c.p < c.end)
    {
        const auto delta = c.quantity();
        if (! delta || c.p >= c.end)
            break;
        tick += *delta;
        // A meta message is passed on with its FF, type and length bytes, so its start is kept
        // while the cursor moves on.
        const auto* eventStart = c.p;
        const auto status = *c.p;
        if (status == 0xff)
        {
            ++c.p;
            if (c.p >= c.end)
                break;
            const auto type = *c.p++;
            const auto length = c.quantity();
            if (! length)
                break;
            std::size_t got = 0;
            c.take (*length, got);
            track.push_back (rawMessage (eventStart, static_cast<std::size_t> (c.p - eventStart), tick));
            if (type == 0x2f)
                break; // end of track: nothing after it belongs to the track
        }
        else if (status == 0xf0 || status == 0xf7)
        {
            ++c.p;
            const auto length = c.quantity();
            if (! length)
                break;
            std::size_t got = 0;
            const auto* bytes = c.take (*length, got);
            const bool ends = got > 0 && bytes[got - 1] == 0xf7;
            if (status == 0xf0)
            {
                sysEx.finish (track); // one left open before a new one starts
                // The length quantity belongs to the file only; the message is F0 followed
                // directly by the packet's bytes.
                sysEx.bytes.assign (1, 0xf0);
                sysEx.bytes.insert (sysEx.bytes.end(), bytes, bytes + got);
                sysEx.tick = tick;
                sysEx.open = true;
                if (ends)
                    sysEx.finish (track);
            }
            else if (sysEx.open)
            {
                // The tick is not touched, so the whole message keeps the time of its F0 packet.
                sysEx.bytes.insert (sysEx.bytes.end(), bytes, bytes + got);
                if (ends)
                    sysEx.finish (track);
            }
            else
            {
                // An escape: bytes sent as they are, kept behind their F7.
                std::vector<std::uint8_t> escaped (1, 0xf7);
                escaped.insert (escaped.end(), bytes, bytes + got);
                track.push_back (rawMessage (escaped.data(), escaped.size(), tick));
            }
        }
        else
        {
            std::uint8_t message[3] = { status, 0, 0 };
            // Running status: the byte is already data, so p stays on it for the loop below. After
            // 90 3C 40, a delta and then 3E 40 give a second note-on, for key 62.
            if (status < 0x80)
            {
                if (running == 0)
                    break; // data without any status: the rest cannot be placed
                message[0] = running;
            }
            else
            {
                ++c.p;
                // System statuses from 0xf1 up do not replace the running status.
                if (status < 0xf0)
                    running = status;
            }
            const int size = juce::MidiMessage::getMessageLengthFromFirstByte (message[0]);
            // Data bytes missing at the end of the chunk become 0, and the mask keeps the others
            // within seven bits. A running status has at least one data byte, so each pass of the
            // outer loop consumes input.
            for (int i = 1; i < size; ++i)
                message[i] = c.p < c.end ? (*c.p++ & 0x7f) : 0;
            track.push_back (rawMessage (message, static_cast<std::size_t> (size), tick));
        }
    }
    sysEx.finish (track);

    // A note-off sorts before a note-on at the same tick, so a note that ends
    // where the next one starts is not taken for a re-strike.
    std::stable_sort (track.begin(), track.end(), [] (const juce::MidiMessage& a, const juce::MidiMessage& b) {
        const auto ta = a.getTimeStamp(), tb = b.getTimeStamp();
        if (ta != tb)
            return ta < tb;
        // JUCE treats a note-on of velocity 0 as a note-off in both of these tests.
        return a.isNoteOff() && b.isNoteOn();
    });
    juce::MidiMessageSequence sequence;
    for (const auto& m : track)
        sequence.addEvent (m); // in order: each goes after those of its tick
    // Pairs note-ons with later note-offs by their order, so it has to follow the last addEvent.
    sequence.updateMatchedPairs();
    return sequence;
}

double framesPerSecond (int division) noexcept
{
    // The high byte is the negated frame rate: 0xE728 has E7, which is -25, and gives 25 frames.
    const int frames = -(static_cast<std::int16_t> (division) >> 8);
    return frames == 29 ? 30000.0 / 1001.0 : static_cast<double> (frames); // 29: 30 drop-frame
}
} // namespace

bool readMidiFile (const void* data, std::size_t size, MidiFileData& out)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    Cursor c { bytes, bytes + size };
    // A RIFF wrapper ("RMID") holds the file in a chunk further on.
    if (size >= 4 && std::memcmp (bytes, "RIFF", 4) == 0)
    {
        const auto* found = std::search (bytes, bytes + size, "MThd", "MThd" + 4);
        if (found == bytes + size)
            return false;
        c.p = found;
    }
    const auto tag = c.bigEndian (4);
    const auto headerLength = c.bigEndian (4);
    // The minimum of 6 is what allows the three header reads below to be dereferenced unchecked.
    if (! tag || *tag != 0x4d546864u || ! headerLength || *headerLength < 6 || *headerLength > c.left())
        return false;
    Cursor header { c.p, c.p + *headerLength };
    // Moves by the stated length, so a header longer than six bytes has its extra bytes skipped.
    c.p += *headerLength;
    const auto format = *header.bigEndian (2);
    const auto trackCount = *header.bigEndian (2);
    const auto division = *header.bigEndian (2);
    if (format > 2 || (format == 0 && trackCount != 1))
        return false;

    MidiFileData file;
    file.format = static_cast<int> (format);
    // The sign tells the two kinds of division apart: 0x01E0 stays 480, while 0xE728 becomes
    // negative and means SMPTE.
    file.division = static_cast<std::int16_t> (division);
    // Stops at the promised number of tracks, so bytes after the last one, such as further RIFF
    // chunks, are not looked at.
    while (file.tracks.size() < trackCount && c.left() > 0)
    {
        const auto chunk = c.bigEndian (4);
        const auto length = c.bigEndian (4);
        // A chunk that runs past the end rejects the whole file, whereas a broken event inside a
        // track only shortens that track.
        if (! chunk || ! length || *length > c.left())
            return false;
        // Chunks of other kinds are skipped, as the format asks.
        if (*chunk == 0x4d54726bu)
            file.tracks.push_back (readTrack ({ c.p, c.p + *length }));
        // readTrack works on its own cursor, so the next chunk is found by the length, wherever
        // the events ended.
        c.p += *length;
    }
    if (file.tracks.size() < trackCount)
        return false;
    // The only write to out; on failure the caller's data is unchanged.
    out = std::move (file);
    return true;
}

BeatClock::BeatClock (const MidiFileData& file)
{
    const bool smpte = file.division < 0;
    const double ticksPerQuarter = file.division > 0 ? file.division : fallbackTicksPerQuarter;
    // The low byte is ticks per frame: 25 frames of 40 ticks make 0.001 seconds per tick, or 0.002
    // beats at 120 bpm.
    const double secondsPerTick = smpte ? 1.0 / (framesPerSecond (file.division) * (file.division & 0xff)) : 0.0;
    const auto beatsPerTick = [&] (double bpm) {
        // With ticks per quarter note the tempo has no effect on beats; only SMPTE ticks, being
        // real time, stretch with it.
        return smpte && std::isfinite (secondsPerTick) ? secondsPerTick * bpm / 60.0 : 1.0 / ticksPerQuarter;
    };

    // Every tempo event of every track by tick; of several at one tick the
    // last in file order holds.
    std::vector<std::pair<double, double>> changes;
    for (const auto& track : file.tracks)
        for (const auto* holder : track)
            if (const auto& m = holder->message; m.isTempoMetaEvent() && m.getMetaEventLength() >= 3)
            {
                const auto* d = m.getMetaEventData();
                // Microseconds per quarter note in three bytes: 07 A1 20 is 500000, which gives
                // 120 bpm. Zero has no tempo and is dropped.
                const int micros = (d[0] << 16) | (d[1] << 8) | d[2];
                if (micros > 0)
                    changes.emplace_back (m.getTimeStamp(), 60000000.0 / micros);
            }
    std::stable_sort (changes.begin(), changes.end(),
                      [] (const auto& a, const auto& b) { return a.first < b.first; });
    hasTempo = ! changes.empty();

    // This segment is there from the start, so back() here and front() in beatOf always have an
    // element.
    segments.push_back ({ 0.0, 0.0, beatsPerTick (defaultBpm), defaultBpm });
    for (size_t i = 0; i < changes.size(); ++i)
    {
        if (i + 1 < changes.size() && changes[i + 1].first == changes[i].first)
            continue;
        const auto [tick, bpm] = changes[i];
        auto& last = segments.back();
        if (tick <= last.tick)
        {
            last.bpm = bpm; // at the start of the segment: it takes the new tempo
            last.beatsPerTick = beatsPerTick (bpm);
        }
        else if (bpm != last.bpm)
            segments.push_back ({ tick, beatOf (tick), beatsPerTick (bpm), bpm });
    }
}

double BeatClock::beatOf (double tick) const noexcept
{
    // Finds the first segment that starts after the tick; the one before it holds the tick. A tick
    // right on a change belongs to the new segment, and one below 0 extends the first segment
    // backwards.
    auto s = std::upper_bound (segments.begin(), segments.end(), tick,
                               [] (double t, const Segment& seg) { return t < seg.tick; });
    const auto& seg = s == segments.begin() ? segments.front() : *(s - 1);
    return seg.beat + (tick - seg.tick) * seg.beatsPerTick;
}

std::vector<TempoChange> BeatClock::tempoMapPoints() const
{
    std::vector<TempoChange> points;
    if (! hasTempo)
        return points;
    points.push_back ({ 0.0, segments.front().bpm });
    for (size_t i = 1; i < segments.size(); ++i)
    {
        // A change from 120 to 90 at beat 4 gives the points (0, 120), (4, 120) and (4, 90).
        points.push_back ({ segments[i].beat, segments[i - 1].bpm });
        points.push_back ({ segments[i].beat, segments[i].bpm });
    }
    return points;
}
double tickInRange (double tick) noexcept
{
    // NaN fails the comparison and so becomes 0; std::clamp would hand it through.
    return tick > 0.0 ? std::min (tick, maxTick) : 0.0;
}

int dataByteInRange (int value) noexcept
{
    return std::clamp (value, 0, 127);
}

int noteOnVelocityInRange (int velocity) noexcept
{
    return std::clamp (velocity, 1, 127);
}

juce::MidiMessage timeSignatureInRange (int numerator, int denominator)
{
    // The event holds the numerator in one byte and the denominator as a power of two; 1 << 30 is
    // the largest such power in an int.
    return juce::MidiMessage::timeSignatureMetaEvent (std::clamp (numerator, 1, 255), std::clamp (denominator, 1, 1 << 30));
}
} // namespace Sonvale::formats::smf
