// A plain note list as a Standard MIDI file, and back.

#include "formats/NoteExchange.h"
#include "formats/ProjectFile.h"
#include "formats/StandardMidiFile.h"
#include "safeio/AtomicFile.h"
#include "safeio/UntrustedFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace Sonvale::formats
{
namespace
{
constexpr int ticksPerQuarter = 480;
} // namespace

juce::MemoryBlock writeMidiNotes (const std::vector<Note>& notes)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    for (const auto& n : notes)
    {
        const auto number = smf::dataByteInRange (n.midiNote);
        const double on = smf::tickInRange (static_cast<double> (n.startBeat) * ticksPerQuarter);
        const double off = std::max (on, smf::tickInRange ((static_cast<double> (n.startBeat) + n.lengthBeats) * ticksPerQuarter));
        seq.addEvent (juce::MidiMessage::noteOn (1, number, static_cast<juce::uint8> (smf::noteOnVelocityInRange (n.velocity))), on);
        seq.addEvent (juce::MidiMessage::noteOff (1, number, static_cast<juce::uint8> (0)), off);
    }
    seq.updateMatchedPairs();
    file.addTrack (seq);

    juce::MemoryOutputStream out;
    file.writeTo (out, 1);
    return out.getMemoryBlock();
}

bool readMidiNotes (const void* data, std::size_t size, std::vector<Note>& notes, int& nextNoteId)
{
    smf::MidiFileData file;
    if (! smf::readMidiFile (data, size, file))
        return false;

    const smf::BeatClock clock (file);
    std::vector<Note> result;
    int nextId = nextNoteId;
    for (const auto& track : file.tracks)
    {
        for (const auto* holder : track)
        {
            const auto& msg = holder->message;
            if (! msg.isNoteOn (false))
                continue;
            // The reader has matched each note-on with the first later
            // note-off of its note and channel, inserting one where the note
            // is struck again first.
            const double start = clock.beatOf (msg.getTimeStamp());
            const double end = holder->noteOffObject != nullptr
                                   ? clock.beatOf (holder->noteOffObject->message.getTimeStamp())
                                   : start + 1.0;
            Note n;
            n.id = nextId++;
            n.midiNote = msg.getNoteNumber();
            n.startBeat = static_cast<float> (start);
            n.lengthBeats = static_cast<float> (end - start);
            n.velocity = msg.getVelocity();
            n.trackId = juce::jlimit (0, 15, msg.getChannel() - 1);
            if (n.midiNote <= 127 && n.lengthBeats > 0.0f)
                result.push_back (std::move (n));
        }
    }
    notes = std::move (result);
    nextNoteId = nextId;
    return true;
}
} // namespace Sonvale::formats

bool MidiExporter::exportToMidiFile (const juce::File& file, const std::vector<Sonvale::Note>& notes,
                                     juce::String* error)
{
    const auto bytes = Sonvale::formats::writeMidiNotes (notes);
    return zibro::safeio::writeFileAtomically (file, bytes, error);
}

bool MidiExporter::importFromMidiFile (const juce::File& file, std::vector<Sonvale::Note>& notes, int& nextNoteId)
{
    juce::MemoryBlock bytes;
    juce::String error;
    if (! zibro::safeio::readUntrustedFile (file, Sonvale::formats::maxNoteFileBytes, bytes, error))
        return false;
    return Sonvale::formats::readMidiNotes (bytes.getData(), bytes.getSize(), notes, nextNoteId);
}
