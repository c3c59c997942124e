// Untrusted Standard MIDI files: the project import and the note-list import
// must accept or refuse without touching memory they do not own, leave
// everything as it was on refusal, and give only notes and tempos that the
// model can hold.

#include "formats/NoteExchange.h"
#include "formats/ProjectMidi.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace Sonvale;
    formats::MidiImportPlan plan;
    plan.channelsWithNotes = { 7 };
    if (! formats::readProjectMidi (data, size, plan))
    {
        if (plan.channelsWithNotes != std::vector<int> { 7 })
            std::abort();
    }
    else
    {
        for (const auto& n : plan.notes)
            if (n.midiNote < 0 || n.midiNote > 127 || n.channel < 1 || n.channel > 16 || ! std::isfinite (n.startBeat)
                || ! (n.lengthBeats > 0.0) || plan.channels[(size_t) n.channel].trackPosition < 0)
                std::abort();
        for (size_t i = 0; i < plan.tempo.size(); ++i)
            if (! (plan.tempo[i].bpm > 0.0) || ! std::isfinite (plan.tempo[i].beat)
                || (i > 0 && plan.tempo[i].beat < plan.tempo[i - 1].beat))
                std::abort();
    }

    std::vector<Note> notes (1);
    int next = 3;
    if (! formats::readMidiNotes (data, size, notes, next))
    {
        if (notes.size() != 1 || next != 3)
            std::abort();
        return 0;
    }
    if (next < 3 + static_cast<int> (notes.size()))
        std::abort();
    for (const auto& n : notes)
        if (n.midiNote < 0 || n.midiNote > 127 || n.trackId < 0 || n.trackId > 15 || ! (n.lengthBeats > 0.0f))
            std::abort();
    return 0;
}
