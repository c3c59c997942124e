/*
 * Rebuilds, from the events a route sends, which notes sound and at what frequency. The two stream
 * decoders keep a list of sounding notes: note-ons append, note endings erase, and pitch events
 * change either a note or the state its pitch is read from. Frequencies are worked out when the
 * sounding notes are asked for, so a later bend or table change shows in notes already held. The
 * voice table needs no decoding and is read directly under its lock.
 */
#include "support/RouteDecoders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace routedecode
{
// Takes fractional keys: 69 gives 440 Hz, 81 gives 880 Hz, and 69.5 lies 50 cents above 69.
double equalTemperedHz (double key) noexcept { return 440.0 * std::pow (2.0, (key - 69.0) / 12.0); }

// Positive when hz lies above the reference: 880 against 440 gives 1200.
double centsBetween (double hz, double reference) noexcept { return 1200.0 * std::log2 (hz / reference); }

MidiRouteDecoder::MidiRouteDecoder (Pitch h, int defaultBendRange) : how (h)
{
    // Wheels start centred. The RPN numbers start at 127/127, which selects no parameter, so a
    // data entry that arrives before any selection leaves the bend range alone.
    wheel.fill (8192);
    range.fill (defaultBendRange);
    rpnMsb.fill (127);
    rpnLsb.fill (127);
    for (int k = 0; k < 128; ++k)
        table[(size_t) k] = equalTemperedHz (k);
}

void MidiRouteDecoder::feed (const juce::MidiBuffer& block)
{
    for (const auto meta : block)
        feedMessage (meta.data, meta.numBytes);
}

// Looks at the key on every channel, because the tuning table it is used with is shared by all
// channels.
bool MidiRouteDecoder::keySounds (int key) const noexcept
{
    return std::any_of (voices.begin(), voices.end(), [key] (const Voice& v) { return v.key == key; });
}

void MidiRouteDecoder::feedMessage (const std::uint8_t* d, int size)
{
    if (size <= 0)
        return;
    if (d[0] == 0xF0)
    {
        const auto setKey = [&] (int key, std::uint8_t xx, std::uint8_t yy, std::uint8_t zz) {
            if (xx == 0x7F && yy == 0x7F && zz == 0x7F)
                return; // "no change"
            // xx is a whole key and yy zz a 14-bit fraction of a semitone: 45 40 00 (hex) gives 69
            // + 8192/16384 = 69.5, about 452.9 Hz.
            const double hz = equalTemperedHz (xx + ((yy << 7) | zz) / 16384.0);
            // Compared before the entry is overwritten. Sending a sounding key the tuning it
            // already has is not counted; the tolerance absorbs rounding.
            if (how == Pitch::mtsTable && keySounds (key) && std::abs (centsBetween (hz, table[(size_t) key])) > 1e-6)
                ++retunesUnder;
            table[(size_t) key] = hz;
        };
        // Single-note tuning change, real time: F0 7F dev 08 02 prog n [kk xx yy zz]* F7.
        if (size >= 8 && d[1] == 0x7F && d[3] == 0x08 && d[4] == 0x02)
        {
            const int n = d[6];
            // The count comes from the message itself, so the size check also stops the loop when
            // fewer changes arrive than announced.
            for (int i = 0; i < n && 7 + 4 * i + 3 < size; ++i)
            {
                const auto* c = d + 7 + 4 * i;
                setKey (c[0] & 0x7F, c[1], c[2], c[3]);
            }
        }
        // Bulk tuning dump: F0 7E dev 08 01 prog name[16] 128 x (xx yy zz) checksum F7.
        else if (size >= 6 + 16 + 128 * 3 && d[1] == 0x7E && d[3] == 0x08 && d[4] == 0x01)
        {
            for (int k = 0; k < 128; ++k)
            {
                // Entries start after 6 header bytes and the 16-byte name, hence 22. The checksum
                // is not compared.
                const auto* c = d + 22 + 3 * k;
                setKey (k, c[0], c[1], c[2]);
            }
        }
        // Any other SysEx is ignored and must not reach the channel message code below.
        return;
    }
    if (size < 2)
        return;
    const int status = d[0] & 0xF0, channel = (d[0] & 0x0F) + 1;
    const auto ci = (size_t) (channel - 1);
    const int a = d[1], b = size > 2 ? d[2] : 0;
    // Removes one voice, the oldest on that channel and key, so a key struck twice needs two
    // note-offs to fall silent.
    const auto end = [&] (int key) {
        const auto it = std::find_if (voices.begin(), voices.end(),
                                      [&] (const Voice& v) { return v.channel == channel && v.key == key; });
        if (it != voices.end())
            voices.erase (it);
    };
    // A note-on with velocity 0 fails this test and ends the note in the next branch, as MIDI
    // defines it.
    if (status == 0x90 && b > 0)
    {
        if (std::any_of (voices.begin(), voices.end(), [&] (const Voice& v) { return v.channel == channel && v.key == a; }))
            ++doubled;
        voices.push_back ({ channel, a, 0.0, -1 });
    }
    else if (status == 0x80 || status == 0x90)
        end (a);
    else if (status == 0xE0)
    {
        // The low seven bits come first: 00 40 (hex) is 64 << 7 = 8192, the centre. The old wheel
        // value is still stored during the check, so a repeated bend is not counted as a retune.
        const int value = a | (b << 7);
        if (how == Pitch::memberBend && value != wheel[ci]
            && std::any_of (voices.begin(), voices.end(), [&] (const Voice& v) { return v.channel == channel; }))
            ++retunesUnder;
        wheel[ci] = value;
    }
    else if (status == 0xB0)
    {
        // Controllers 101 and 100 select a parameter and 6 sets its value. Only parameter 0/0, the
        // bend range, is kept, in whole semitones. Controllers 120 and 123 clear the notes of
        // their own channel.
        if (a == 101)
            rpnMsb[ci] = b;
        else if (a == 100)
            rpnLsb[ci] = b;
        else if (a == 6 && rpnMsb[ci] == 0 && rpnLsb[ci] == 0)
            range[ci] = b;
        else if (a == 123 || a == 120)
            voices.erase (std::remove_if (voices.begin(), voices.end(), [&] (const Voice& v) { return v.channel == channel; }),
                          voices.end());
    }
}

// Matches records to voices already in the list, so the block's MIDI must be fed first; a record
// that finds no voice is dropped. Record channels are zero-based, voice channels start at 1.
void MidiRouteDecoder::feedTuning (const zibro::output::NoteExpressionEvent* records, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const auto& r = records[i];
        const int channel = r.channel + 1;
        const auto byId = std::find_if (voices.begin(), voices.end(),
                                        [&] (const Voice& v) { return v.expressionId == r.expressionId; });
        // An update whose id no voice carries falls through to the search by channel and key.
        if (! r.atNoteOn && byId != voices.end())
        {
            byId->semitones = r.semitones;
            continue;
        }
        // The oldest note on that channel and key still without its record.
        for (auto& v : voices)
            if (v.channel == channel && v.key == r.key && (v.expressionId < 0 || ! r.atNoteOn))
            {
                v.semitones = r.semitones;
                // Storing the id takes this voice out of the search for later start records. With
                // two notes on one key, the first record goes to the older note and the second to
                // the newer.
                if (r.atNoteOn)
                    v.expressionId = r.expressionId;
                break;
            }
    }
}

double MidiRouteDecoder::hzOf (const Voice& v) const
{
    switch (how)
    {
        case Pitch::memberBend:
        {
            const auto ci = (size_t) (v.channel - 1);
            // With a range of 2, a wheel at 12288 gives 4096/8192 * 2 = 1 semitone up.
            return equalTemperedHz (v.key + (wheel[ci] - 8192) / 8192.0 * range[ci]);
        }
        case Pitch::mtsTable: return table[(size_t) v.key];
        case Pitch::lookup: return lookup ? lookup (v.key, v.channel - 1) : equalTemperedHz (v.key);
        case Pitch::expressions: return equalTemperedHz (v.key + v.semitones);
    }
    return 0.0;
}

std::vector<SoundingNote> MidiRouteDecoder::sounding() const
{
    std::vector<SoundingNote> r;
    for (const auto& v : voices)
        r.push_back ({ v.channel, v.key, -1, hzOf (v) });
    return r;
}

// The list carries this object's address as its context, so the decoder must stay where it was
// built while events are pushed.
ZodaDecoder::ZodaDecoder() : list { this, &ZodaDecoder::push } {}

bool ZodaDecoder::push (const zoda_output_events* list, const zoda_event_header* e)
{
    auto* self = static_cast<ZodaDecoder*> (list->ctx);
    auto& notes = self->notes;
    if (e->type == ZODA_EVENT_NOTE_ON || e->type == ZODA_EVENT_NOTE_OFF || e->type == ZODA_EVENT_NOTE_CHOKE
        || e->type == ZODA_EVENT_NOTE_END)
    {
        // Copied out as the full note struct, so the sender must pass an event as large as its
        // type calls for.
        zoda_event_note n;
        std::memcpy (&n, e, sizeof (n));
        if (e->type == ZODA_EVENT_NOTE_ON)
        {
            notes.push_back ({ n.note_id, n.channel, n.key, 0.0 });
            return true;
        }
        const auto before = notes.size();
        // An id of -1 matches by channel and key and can end several notes at once.
        notes.erase (std::remove_if (notes.begin(), notes.end(),
                                     [&] (const Note& s) {
                                         return n.note_id >= 0 ? s.id == n.note_id
                                                               : s.channel == n.channel && s.key == n.key;
                                     }),
                     notes.end());
        // Counts each ending that removed nothing, whether it named an id or a channel and key.
        if (notes.size() == before)
            ++self->unknownEnds;
    }
    else if (e->type == ZODA_EVENT_NOTE_EXPRESSION)
    {
        zoda_event_note_expression x;
        std::memcpy (&x, e, sizeof (x));
        if (x.expression_id != ZODA_NOTE_EXPRESSION_TUNING)
            return true;
        // Only notes already in the list are tuned: an expression sent ahead of its note-on is
        // lost, since a new note starts at 0 semitones.
        for (auto& s : notes)
            if (x.note_id >= 0 ? s.id == x.note_id : s.channel == x.channel && s.key == x.key)
                s.semitones = x.value;
    }
    return true;
}

std::vector<SoundingNote> ZodaDecoder::sounding() const
{
    std::vector<SoundingNote> r;
    for (const auto& n : notes)
        r.push_back ({ n.channel, n.key, n.id, equalTemperedHz (n.key + n.semitones) });
    return r;
}

// Frequencies are taken as the table stores them. The channel is reported as 0, so match these
// notes by id or key.
std::vector<SoundingNote> soundingVoices (zibro::output::InternalVoiceTable& table)
{
    std::vector<SoundingNote> r;
    const juce::SpinLock::ScopedLockType held (table.lock());
    for (const auto& v : table.slots())
        if (v.active && ! v.released)
            r.push_back ({ 0, v.midiNote, v.noteId, v.frequencyHz });
    return r;
}
} // namespace routedecode
