#include "safeio/UntrustedAudio.h"

#include "support/HostileWav.h"

#include <gtest/gtest.h>

namespace zibro
{
// A WAV followed by a "smpl" chunk whose size field claims 4 GB.
inline std::vector<std::uint8_t> withHugeSmplChunk (std::vector<std::uint8_t> wav)
{
    const char tag[] = { 's', 'm', 'p', 'l', '\xF0', '\xFF', '\xFF', '\xFF', 0, 0, 0, 0 };
    wav.insert (wav.end(), tag, tag + sizeof (tag));
    return wav;
}
} // namespace zibro

namespace
{
std::unique_ptr<juce::AudioFormatReader> wavReader (const std::vector<std::uint8_t>& bytes)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (
        wav.createReaderFor (new juce::MemoryInputStream (bytes.data(), bytes.size(), false), true));
}

// Headers that once stalled JUCE's reader, crashed it with a division by a
// zero frame size, or sized buffers far past the file.
TEST (UntrustedAudio, HeadersThatLie)
{
    struct Case
    {
        zibrotest::WavHeaderLies wav;
        bool ok;
        std::int64_t frames;
        bool truncated;
    } cases[] = {
        { { 1, 16, 44100, 200, 100 }, true, 100, false },
        { { 2, 24, 44100, 6 * 50, 50 }, true, 50, false },
        { { 1, 16, 44100, 512u << 20, 100 }, true, 100, true },  // data size raised by 512 MB
        { { 1, 16, 44100, 2000, 100 }, true, 100, true },        // cut short
        { { 2881, 16, 44100, 2881 * 2 * 4, 4 }, false, 0, false },
        { { 65, 8, 44100, 65 * 4, 4 }, false, 0, false },
    };
    for (const auto& c : cases)
    {
        const auto bytes = zibrotest::hostileWav (c.wav);
        auto reader = wavReader (bytes);
        ASSERT_NE (reader, nullptr) << c.wav.channels;
        const auto plan = zibro::safeio::planUntrustedAudioRead (*reader, (std::int64_t) bytes.size());
        EXPECT_EQ (plan.ok, c.ok) << c.wav.channels << " " << plan.error;
        if (! c.ok)
        {
            EXPECT_TRUE (plan.error.contains ("channels")) << plan.error;
            continue;
        }
        EXPECT_EQ (plan.frames, c.frames);
        EXPECT_EQ (plan.truncated, c.truncated);
        EXPECT_EQ (plan.headerFrames, reader->lengthInSamples);
    }

    // A "smpl" chunk claiming 4 GB in a small file: JUCE's reader would allocate it.
    auto smplLie = zibro::withHugeSmplChunk (zibrotest::hostileWav ({ 1, 16, 44100, 200, 100 }));
    juce::String error;
    {
        juce::MemoryInputStream in (smplLie.data(), smplLie.size(), false);
        EXPECT_FALSE (zibro::safeio::audioChunksFitFile (in, error));
        EXPECT_TRUE (error.contains ("smpl")) << error;
    }
    {
        const auto fine = zibrotest::hostileWav ({ 1, 16, 44100, 512u << 20, 100 }); // cut-off data is allowed
        juce::MemoryInputStream in (fine.data(), fine.size(), false);
        EXPECT_TRUE (zibro::safeio::audioChunksFitFile (in, error)) << error;
    }

    // An AIFF "cate" chunk JUCE's reader reads past (found by the WAV fuzzer).
    {
        const std::uint8_t cate[] = { 'F', 'O', 'R', 'M', 0, 0, 0x12, 0x6e, 'A', 'I', 'F', 'F', 'c', 'a', 't', 'e',
                                      0, 0, 0, 0, 0, 0, 0, 0, 'R' };
        juce::MemoryInputStream in (cate, sizeof (cate), false);
        EXPECT_FALSE (zibro::safeio::audioChunksFitFile (in, error));
        EXPECT_TRUE (error.contains ("cate")) << error;
    }

    // An AIFF whose samples are 0 bits wide: JUCE's reader divides by the frame size.
    const std::uint8_t aiff[] = { 'F', 'O', 'R', 'M', 0, 0, 0, 46, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M', 0, 0, 0, 18,
                                  0, 1, 0, 0, 0, 32, 0, 0, 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0, 'S', 'S', 'N', 'D',
                                  0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0 };
    juce::AiffAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (aiff, sizeof (aiff), false), true));
    if (reader != nullptr)
    {
        const auto plan = zibro::safeio::planUntrustedAudioRead (*reader, (std::int64_t) sizeof (aiff));
        EXPECT_FALSE (plan.ok);
        EXPECT_TRUE (plan.error.contains ("bit")) << plan.error;
    }
}
} // namespace

namespace
{
using zibrotest::WavChunk;
using zibrotest::wavChunk;
using zibrotest::wavWithChunks;

const std::vector<std::int16_t> ramp { 100, 200, 300, 400, 500, 600, 700, 800 };

WavChunk claiming4GiB (const char* id) { return { id, 0xFFFFFFFFu, "ab" }; }

bool chunksFit (const std::vector<std::uint8_t>& bytes, juce::String& error)
{
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    return zibro::safeio::audioChunksFitFile (in, error);
}

zibro::safeio::UntrustedAudio openBytes (const std::vector<std::uint8_t>& bytes)
{
    static juce::AudioFormatManager* formats = [] {
        auto* m = new juce::AudioFormatManager();
        m->registerBasicFormats();
        return m;
    }();
    return zibro::safeio::openUntrustedAudio (
        std::make_unique<juce::MemoryInputStream> (bytes.data(), bytes.size(), true), *formats);
}

// 0xFFFFFFFF is RF64's placeholder only where the "ds64" chunk gives the
// size; in a plain RIFF file, or on any other chunk, it makes JUCE's reader
// allocate 4 GiB for a "smpl", "cue " or "bext" chunk of a tiny file.
TEST (UntrustedAudio, OnlyTheRf64SizesDs64GivesMayExceedTheFile)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool fits;
        const char* named;
    } cases[] = {
        { "RIFF smpl", wavWithChunks (ramp, { claiming4GiB ("smpl") }), false, "smpl" },
        { "RIFF cue", wavWithChunks (ramp, { claiming4GiB ("cue ") }), false, "cue" },
        { "RIFF bext", wavWithChunks (ramp, { claiming4GiB ("bext") }), false, "bext" },
        { "RIFF smpl after the audio", wavWithChunks (ramp, {}, { claiming4GiB ("smpl") }), false, "smpl" },
        { "RF64 smpl", wavWithChunks (ramp, { claiming4GiB ("smpl") }, {}, true), false, "smpl" },
        { "RF64 LIST after the audio", wavWithChunks (ramp, {}, { claiming4GiB ("LIST") }, true), false, "LIST" },
        { "RF64 data sized by ds64", wavWithChunks (ramp, {}, { wavChunk ("LIST", "INFOabcd") }, true), true, "" },
        { "RIFF", wavWithChunks (ramp, { wavChunk ("smpl", std::string (36, '\0')) }), true, "" },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_EQ (chunksFit (c.bytes, error), c.fits) << c.what;
        EXPECT_TRUE (error.contains (c.named)) << c.what << ": " << error;
        const auto opened = openBytes (c.bytes);
        EXPECT_EQ (opened.failure == zibro::safeio::UntrustedAudio::Failure::none, c.fits) << c.what;
        if (c.fits)
        {
            EXPECT_EQ (opened.plan.frames, (std::int64_t) ramp.size()) << c.what;
        }
    }

    // A plain RIFF file cut off inside its audio still opens with what it holds.
    auto cut = wavWithChunks (ramp, {});
    for (int i = 0; i < 4; ++i)
        cut[40 + (size_t) i] = 0xFF;
    juce::String error;
    EXPECT_TRUE (chunksFit (cut, error)) << error;
    EXPECT_EQ (openBytes (cut).plan.frames, (std::int64_t) ramp.size());
}

// JUCE's reader hands "iXML" and "axml" to its XML parser, which over-reads
// or stalls on malformed text, and parses "bext", "LIST" and "cue " into
// metadata the program never reads: none of them reach it. The audio and the
// "smpl" loops the sampler reads are as before.
TEST (UntrustedAudio, MetadataChunksTheProgramDoesNotReadNeverReachJuce)
{
    const std::string bwfxml = "<BWFXML><IXML_VERSION>3.01</IXML_VERSION><ASWG><project>p</project></ASWG></BWFXML>";
    std::string smpl (36 + 24, '\0');
    smpl[28] = 1;  // one loop
    smpl[44] = 2;  // from frame 2
    smpl[48] = 6;  // to frame 6
    const std::vector<WavChunk> metadata = {
        wavChunk ("bext", std::string (602, 'd')),
        wavChunk ("LIST", std::string ("INFOINAM\x04\0\0\0name", 16)),
        wavChunk ("cue ", std::string ("\x01\0\0\0", 4) + std::string (24, '\0')),
        wavChunk ("smpl", smpl),
    };

    const std::string malformed[] = {
        bwfxml,
        "<BWFXML><ASWG><project>\xE2\x82",     // cut-off UTF-8
        "<BWFXML><!-- never closed",
        "<?xml version=\"1.0\"?><?pi <BWFXML>",
        "<BWFXML a=\"&#x110000;\"><ASWG/></BWFXML>",
    };
    for (const auto& xml : malformed)
    {
        for (const char* id : { "iXML", "axml" })
        {
            auto chunks = metadata;
            chunks.push_back (wavChunk (id, xml));
            const auto bytes = wavWithChunks (ramp, chunks, { wavChunk ("iXML", xml) });
            const auto opened = openBytes (bytes);
            ASSERT_NE (opened.reader, nullptr) << opened.error;
            ASSERT_EQ (opened.plan.frames, (std::int64_t) ramp.size());
            juce::AudioBuffer<float> audio (1, (int) ramp.size());
            ASSERT_TRUE (opened.reader->read (&audio, 0, (int) ramp.size(), 0, true, false));
            for (int i = 0; i < (int) ramp.size(); ++i)
                EXPECT_FLOAT_EQ (audio.getSample (0, i), ramp[(size_t) i] / 32768.0f);

            const auto& meta = opened.reader->metadataValues;
            EXPECT_EQ (meta.getValue ("NumSampleLoops", ""), "1");
            EXPECT_EQ (meta.getValue ("Loop0Start", ""), "2");
            EXPECT_EQ (meta.getValue ("Loop0End", ""), "6");
            for (const char* key : { juce::WavAudioFormat::aswgVersion, juce::WavAudioFormat::aswgProject,
                                     juce::WavAudioFormat::bwavDescription, juce::WavAudioFormat::riffInfoTitle,
                                     "NumCuePoints" })
                EXPECT_FALSE (meta.containsKey (key)) << key;
        }
    }

    // Read directly, JUCE's reader parses every one of them.
    auto chunks = metadata;
    chunks.push_back (wavChunk ("iXML", bwfxml));
    const auto bytes = wavWithChunks (ramp, chunks);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> direct (
        wav.createReaderFor (new juce::MemoryInputStream (bytes.data(), bytes.size(), false), true));
    ASSERT_NE (direct, nullptr);
    for (const char* key : { juce::WavAudioFormat::aswgVersion, juce::WavAudioFormat::bwavDescription,
                             juce::WavAudioFormat::riffInfoTitle, "NumCuePoints" })
        EXPECT_TRUE (direct->metadataValues.containsKey (key)) << key;
}

// Files open by extension as JUCE's manager opens them, and say why not.
TEST (UntrustedAudio, OpeningFilesAndWhyNot)
{
    const auto dir = juce::File::createTempFile ("untrusted-audio");
    ASSERT_TRUE (dir.createDirectory());
    const auto write = [&dir] (const char* name, const std::vector<std::uint8_t>& bytes) {
        const auto f = dir.getChildFile (name);
        f.replaceWithData (bytes.data(), bytes.size());
        return f;
    };
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    using Failure = zibro::safeio::UntrustedAudio::Failure;
    const struct
    {
        juce::File file;
        Failure failure;
        std::int64_t frames;
    } cases[] = {
        { write ("plain.wav", wavWithChunks (ramp, { wavChunk ("iXML", "<BWFXML>") })), Failure::none, 8 },
        { write ("wide.wav", wavWithChunks (ramp, {}, {}, true)), Failure::none, 8 },
        { write ("huge.wav", wavWithChunks (ramp, { claiming4GiB ("smpl") })), Failure::damaged, 0 },
        { write ("wrong.aiff", wavWithChunks (ramp, {})), Failure::unreadable, 0 },
        { write ("text.wav", { 'h', 'e', 'l', 'l', 'o' }), Failure::unreadable, 0 },
        { write ("wide-channels.wav", zibrotest::hostileWav ({ 3000, 16, 44100, 3000 * 2 * 4, 4 })), Failure::refused, 0 },
        { dir.getChildFile ("missing.wav"), Failure::unreadable, 0 },
    };
    for (const auto& c : cases)
    {
        const auto opened = zibro::safeio::openUntrustedAudio (c.file, formats);
        EXPECT_EQ (opened.failure, c.failure) << c.file.getFileName() << ": " << opened.error;
        EXPECT_EQ (opened.reader != nullptr, c.failure == Failure::none) << c.file.getFileName();
        EXPECT_EQ (opened.error.isEmpty(), c.failure == Failure::none) << c.file.getFileName();
        if (opened.reader != nullptr)
        {
            EXPECT_EQ (opened.plan.frames, c.frames) << c.file.getFileName();
        }
    }
    dir.deleteRecursively();
}
} // namespace

namespace
{
struct AiffChunk
{
    const char* id;
    std::string body;
};

// A mono 16-bit AIFF of eight frames at 44.1 kHz, with `extra` chunks before its audio.
std::vector<std::uint8_t> aiffWithChunks (const std::vector<AiffChunk>& extra)
{
    const auto be = [] (std::string& b, std::uint32_t v, int bytes) {
        for (int i = bytes; --i >= 0;)
            b.push_back ((char) ((v >> (8 * i)) & 0xff));
    };
    std::string body = "AIFF";
    const auto chunk = [&] (const char* id, const std::string& data) {
        body.append (id, 4);
        be (body, (std::uint32_t) data.size(), 4);
        body += data;
        if (data.size() & 1)
            body.push_back (0);
    };
    std::string comm;
    be (comm, 1, 2);
    be (comm, 8, 4);
    be (comm, 16, 2);
    comm += std::string ("\x40\x0e\xac\x44\0\0\0\0\0\0", 10);
    chunk ("COMM", comm);
    for (const auto& c : extra)
        chunk (c.id, c.body);
    chunk ("SSND", std::string (8 + 16, '\x01'));
    std::string file = "FORM";
    be (file, (std::uint32_t) body.size(), 4);
    file += body;
    return { file.begin(), file.end() };
}

// Two markers (ids 1 and 2 at frames 2 and 6, empty names): what a loop needs.
std::string twoMarkers() { return std::string ("\0\x02" "\0\x01\0\0\0\x02\0\0" "\0\x02\0\0\0\x06\0\0", 18); }
} // namespace

// JUCE's AIFF reader takes a comment count or a marker count at its word
// and reads that many records from past the chunk: a 64-byte file with a
// "COMT" chunk claiming 47491 comments (found by the WAV fuzzer) held it for
// seconds. The comments never reach it; markers must fit their chunk; the
// audio and the markers the loops come from read as before.
TEST (UntrustedAudio, AiffCommentsNeverReachJuceAndMarkersMustFitTheirChunk)
{
    struct Case
    {
        const char* what;
        std::vector<AiffChunk> chunks;
        bool opens;
        const char* keptKey;   // present in the reader's metadata
        const char* hiddenKey; // absent from it
    } cases[] = {
        { "one comment", { { "COMT", std::string ("\0\x01" "\0\0\0\0" "\0\0" "\0\x02" "hi", 12) } }, true, "", "NumCueNotes" },
        { "47491 comments in 12 bytes", { { "COMT", std::string ("\xb9\x83" "\0\0\0\0" "\0\0" "\0\x02" "hi", 12) } },
          true, "", "NumCueNotes" },
        { "two markers", { { "MARK", twoMarkers() } }, true, "NumCuePoints", "" },
        { "3000 markers in 18 bytes", { { "MARK", "\x0b\xb8" + twoMarkers().substr (2) } }, false, "", "" },
        { "an empty MARK", { { "MARK", "" } }, false, "", "" },
    };
    for (const auto& c : cases)
    {
        const auto opened = openBytes (aiffWithChunks (c.chunks));
        ASSERT_EQ (opened.failure == zibro::safeio::UntrustedAudio::Failure::none, c.opens) << c.what << ": " << opened.error;
        if (! c.opens)
        {
            EXPECT_TRUE (opened.error.contains ("MARK")) << c.what << ": " << opened.error;
            continue;
        }
        ASSERT_NE (opened.reader, nullptr) << c.what;
        EXPECT_EQ (opened.plan.frames, 8) << c.what;
        const auto& meta = opened.reader->metadataValues;
        if (*c.keptKey != 0)
        {
            EXPECT_TRUE (meta.containsKey (c.keptKey)) << c.what;
        }
        if (*c.hiddenKey != 0)
        {
            EXPECT_FALSE (meta.containsKey (c.hiddenKey)) << c.what;
        }
    }
}
