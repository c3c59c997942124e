// Reader of the older binary project form (magic "ZIBR"): notes, links and a
// few settings of existing tracks, little-endian, floats in IEEE single
// precision. Read only; the program never writes it.
//
// Everything is read into working copies; the caller's lists and counters
// change only when the whole file was read and something was taken from it.

#include "formats/ProjectFile.h"
#include "safeio/UntrustedText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <unordered_map>

namespace Sonvale::formats
{
namespace
{
constexpr uint32_t maxNotes = 100000;
constexpr uint32_t maxLinks = 100000;
constexpr uint32_t maxTracks = 256;
constexpr uint16_t maxNameBytes = 1023;

class ByteReader
{
public:
    ByteReader (const void* d, std::size_t n)
        : data (static_cast<const unsigned char*> (d)), size (n)
    {
    }

    bool has (std::size_t n) const noexcept { return size - pos >= n; }
    bool atEnd() const noexcept { return pos >= size; }
    void skip (std::size_t n) noexcept { pos += n; }

    uint8_t u8() noexcept { return data[pos++]; }
    uint16_t u16() noexcept
    {
        const uint16_t v = (uint16_t) (data[pos] | (data[pos + 1] << 8));
        pos += 2;
        return v;
    }
    uint32_t u32() noexcept
    {
        const uint32_t v = (uint32_t) data[pos] | (uint32_t) data[pos + 1] << 8 | (uint32_t) data[pos + 2] << 16
                           | (uint32_t) data[pos + 3] << 24;
        pos += 4;
        return v;
    }
    int16_t i16() noexcept { return (int16_t) u16(); }
    int32_t i32() noexcept { return (int32_t) u32(); }
    float f32() noexcept
    {
        const uint32_t bits = u32();
        float v;
        std::memcpy (&v, &bits, sizeof (v));
        return v;
    }
    juce::String utf8 (std::size_t n)
    {
        const auto s = zibro::safeio::stringFromUntrustedUtf8 (std::string_view (reinterpret_cast<const char*> (data + pos), n));
        pos += n;
        return s;
    }

private:
    const unsigned char* data;
    std::size_t size;
    std::size_t pos = 0;
};

bool fail (ProjectReadReport* report, const juce::String& message)
{
    if (report != nullptr)
        report->error = message;
    return false;
}
} // namespace

bool readProjectBinary (const void* data, std::size_t size, std::vector<Note>& notes, std::vector<HarmonicLink>& links,
                        std::vector<Track>& tracks, int32_t& nextNoteId, int32_t& nextLinkId,
                        ProjectReadReport* report)
{
    ByteReader in (data, size);
    if (! in.has (20))
        return fail (report, "The binary project file is too short for its header.");
    in.skip (4); // magic, checked by the caller
    const uint16_t version = in.u16();
    in.skip (2);
    const uint32_t noteCount = in.u32();
    const uint32_t linkCount = in.u32();
    const uint32_t trackCount = in.u32();
    if (version > 1)
        return fail (report, "The binary project file has the unknown version " + juce::String (version) + ".");
    if (noteCount > maxNotes || linkCount > maxLinks || trackCount > maxTracks)
        return fail (report, "The binary project file announces more notes, links or tracks than it may hold.");

    std::vector<Track> workTracks = tracks;
    std::vector<Note> workNotes;
    std::vector<HarmonicLink> workLinks;
    // A count larger than the bytes present must not reserve memory for it.
    workNotes.reserve (std::min<std::size_t> (noteCount, size / 20));
    const int highestTrack = std::max (0, (int) tracks.size() - 1);

    std::unordered_map<int32_t, int32_t> fileIdToNote;
    int repaired = 0;
    for (uint32_t k = 0; k < noteCount; ++k)
    {
        if (! in.has (20))
            return fail (report, "The binary project file ends inside its notes.");
        Note n;
        n.midiNote = in.u8();
        n.velocity = in.u8();
        n.trackId = in.u8();
        in.skip (1);
        n.startBeat = in.f32();
        n.lengthBeats = in.f32();
        n.centsOffset = in.f32();
        const int32_t fileId = in.i32();

        const auto before = std::make_tuple (n.midiNote, n.velocity, n.trackId, n.startBeat, n.lengthBeats, n.centsOffset);
        n.midiNote = std::min (n.midiNote, 127);
        n.velocity = std::clamp (n.velocity, 1, 127);
        n.trackId = std::clamp (n.trackId, 0, highestTrack);
        if (! std::isfinite (n.startBeat) || n.startBeat < 0.0f)
            n.startBeat = 0.0f;
        if (! std::isfinite (n.lengthBeats) || n.lengthBeats <= 0.0f)
            n.lengthBeats = 0.001f;
        carryCentsIntoNote (n.midiNote, n.centsOffset);
        if (before != std::make_tuple (n.midiNote, n.velocity, n.trackId, n.startBeat, n.lengthBeats, n.centsOffset))
            ++repaired;

        n.id = (int32_t) std::min<std::int64_t> ((std::int64_t) nextNoteId + k, INT32_MAX);
        fileIdToNote[fileId] = n.id;
        workNotes.push_back (std::move (n));
    }

    int unresolved = 0;
    workLinks.reserve (std::min<std::size_t> (linkCount, size / 20));
    for (uint32_t k = 0; k < linkCount; ++k)
    {
        if (! in.has (20))
            return fail (report, "The binary project file ends inside its links.");
        in.skip (4);
        const int32_t slave = in.i32();
        const int32_t master = in.i32();
        HarmonicLink l;
        l.slaveHarmonic = in.i16();
        l.masterHarmonic = in.i16();
        l.octaveTranspose = in.i32();
        const auto s = fileIdToNote.find (slave);
        const auto m = fileIdToNote.find (master);
        if (s == fileIdToNote.end() || m == fileIdToNote.end())
        {
            ++unresolved;
            continue;
        }
        l.slaveNoteId = s->second;
        l.masterNoteId = m->second;
        workLinks.push_back (l);
    }
    juce::StringArray* warnings = report != nullptr ? &report->warnings : nullptr;
    workLinks = dropUnsoundLinks (std::move (workLinks), warnings);
    std::int64_t linkCounter = nextLinkId;
    for (auto& l : workLinks)
        l.id = (int32_t) std::min<std::int64_t> (linkCounter++, INT32_MAX);

    bool appliedTrack = false;
    for (uint32_t k = 0; k < trackCount; ++k)
    {
        if (in.atEnd())
            break;
        if (! in.has (30))
            return fail (report, "The binary project file ends inside a track record.");
        const uint8_t index = in.u8();
        const uint8_t channel = in.u8();
        const bool external = in.u8() != 0;
        const uint8_t preset = in.u8();
        const uint32_t colour = in.u32();
        const float volume = in.f32();
        float adsr[4];
        for (auto& a : adsr)
            a = in.f32();
        const uint16_t nameLength = in.u16();
        if (nameLength > maxNameBytes || ! in.has (nameLength))
            return fail (report, "A track name in the binary project file is too long or cut short.");
        const auto name = in.utf8 (nameLength);
        if (! in.has (2))
            return fail (report, "The binary project file ends inside a track record.");
        const uint16_t soundfontLength = in.u16();
        if (soundfontLength > maxNameBytes || ! in.has (soundfontLength))
            return fail (report, "A SoundFont name in the binary project file is too long or cut short.");
        const auto soundfont = in.utf8 (soundfontLength);

        if (index >= workTracks.size())
            continue;
        auto& t = workTracks[index];
        t.midiChannel = channel;
        t.useExternalInstrument = external;
        t.soundfontPreset = preset;
        t.color = juce::Colour (colour);
        t.volume = volume;
        t.adsrAttack = adsr[0];
        t.adsrDecay = adsr[1];
        t.adsrSustain = adsr[2];
        t.adsrRelease = adsr[3];
        if (nameLength != 0)
            t.name = name;
        if (soundfontLength != 0)
            t.soundfontName = soundfont;
        appliedTrack = true;
    }

    if (noteCount == 0 && linkCount == 0 && ! appliedTrack)
        return fail (report, "The binary project file holds no notes, no links and no track of this project.");

    if (repaired > 0 && warnings != nullptr)
        warnings->add (juce::String (repaired) + " note(s) had out-of-range values and were repaired.");
    if (unresolved > 0 && warnings != nullptr)
        warnings->add (juce::String (unresolved) + " link(s) named notes that are not in the file and were dropped.");

    notes = std::move (workNotes);
    links = std::move (workLinks);
    tracks = std::move (workTracks);
    nextNoteId = (int32_t) std::min<std::int64_t> ((std::int64_t) nextNoteId + noteCount, INT32_MAX);
    nextLinkId = (int32_t) std::min<std::int64_t> (linkCounter, INT32_MAX);
    return true;
}
} // namespace Sonvale::formats

bool MidiExporter::importFromZibroFileBinary (juce::InputStream& stream, std::vector<Sonvale::Note>& notes,
                                              std::vector<Sonvale::HarmonicLink>& links,
                                              std::vector<Sonvale::Track>& tracks, int32_t& nextNoteId,
                                              int32_t& nextLinkId, Sonvale::formats::ProjectReadReport* report)
{
    const auto length = stream.getTotalLength();
    if (length > Sonvale::formats::maxProjectFileBytes)
    {
        if (report != nullptr)
            report->error = "The project file is larger than 512 MB.";
        return false;
    }
    juce::MemoryBlock data;
    stream.readIntoMemoryBlock (data, length >= 0 ? (juce::int64) length : -1);
    return Sonvale::formats::readProjectBinary (data.getData(), data.getSize(), notes, links, tracks, nextNoteId,
                                                nextLinkId, report);
}
