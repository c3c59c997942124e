#include "safeio/UntrustedAudio.h"
#include "safeio/UntrustedFile.h"
#include "safeio/UntrustedText.h"

#include "support/HostileWav.h"
#include "support/SpecialFiles.h"

#include <gtest/gtest.h>

namespace
{
using zibrotest::ChildRead;
using zibrotest::readInChild;

// Every guarded reader of a path refuses what is no regular file, and
// returns at once: a FIFO with no writer blocked each of them in its open,
// and /dev/zero (size 0, so under every limit) was read until memory ran out.
TEST (UntrustedFile, ReadersRefuseWhatIsNoRegularFile)
{
    zibrotest::SpecialFiles special;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::pair<const char*, std::function<bool (const juce::File&)>> readers[] = {
        { "bytes", [] (const juce::File& f) {
             juce::MemoryBlock bytes;
             juce::String error;
             const bool read = zibro::safeio::readUntrustedFile (f, 1 << 20, bytes, error);
             return read || error.isEmpty();
         } },
        { "stream", [] (const juce::File& f) {
             juce::String error;
             return zibro::safeio::openUntrustedFile (f, error) != nullptr || error.isEmpty();
         } },
        { "text", [] (const juce::File& f) {
             juce::String text, error;
             return zibro::safeio::readUntrustedTextFile (f, 1 << 20, text, error) || error.isEmpty();
         } },
        { "audio", [&formats] (const juce::File& f) {
             return zibro::safeio::openUntrustedAudio (f, formats).failure == zibro::safeio::UntrustedAudio::Failure::none;
         } },
        { "audio chunks", [] (const juce::File& f) {
             juce::String error;
             return zibro::safeio::audioChunksFitFile (f, error);
         } },
    };
    for (const auto& [reader, read] : readers)
        for (const auto& [label, file] : special.refused ("fifo.wav"))
        {
            SCOPED_TRACE (juce::String (reader) + " of " + label);
            EXPECT_EQ (readInChild ([&read, &file] { return read (file); }), ChildRead::refused);
        }

    juce::String error;
    EXPECT_EQ (zibro::safeio::openUntrustedFile (special.fifo, error), nullptr);
    EXPECT_TRUE (error.contains ("not a regular file")) << error;
    EXPECT_EQ (zibro::safeio::openUntrustedFile (special.subfolder, error), nullptr);
    EXPECT_TRUE (error.contains ("folder")) << error;
    EXPECT_EQ (zibro::safeio::openUntrustedFile (special.folder.getChildFile ("missing"), error), nullptr);
    EXPECT_TRUE (error.contains ("does not exist")) << error;
}

// The limit holds for what is read, not for what the file system says: a
// file of /proc has size 0 and holds more. A link to a regular file reads it.
TEST (UntrustedFile, ReadsAtMostTheLimitWhateverTheSizeSays)
{
    const juce::File maps ("/proc/self/maps");
    ASSERT_EQ (maps.getSize(), 0);
    juce::MemoryBlock bytes;
    juce::String error;
    EXPECT_FALSE (zibro::safeio::readUntrustedFile (maps, 64, bytes, error));
    EXPECT_TRUE (error.contains ("larger than 64 bytes")) << error;
    EXPECT_EQ (bytes.getSize(), 0u);
    ASSERT_TRUE (zibro::safeio::readUntrustedFile (maps, 1 << 24, bytes, error)) << error;
    EXPECT_GT (bytes.getSize(), 64u);

    zibrotest::SpecialFiles special;
    const auto file = special.folder.getChildFile ("plain.txt");
    const auto link = special.folder.getChildFile ("plain-link.txt");
    ASSERT_TRUE (file.replaceWithText ("0123456789"));
    ASSERT_TRUE (file.createSymbolicLink (link, true));
    for (const auto& [limit, read] : { std::pair { 10, true }, std::pair { 9, false }, std::pair { 0, false } })
    {
        SCOPED_TRACE (limit);
        EXPECT_EQ (zibro::safeio::readUntrustedFile (link, limit, bytes, error), read) << error;
        EXPECT_EQ (bytes.toString(), read ? "0123456789" : "");
    }
    const auto empty = special.folder.getChildFile ("empty.txt");
    ASSERT_TRUE (empty.create());
    EXPECT_TRUE (zibro::safeio::readUntrustedFile (empty, 0, bytes, error)) << error;
    EXPECT_EQ (bytes.getSize(), 0u);

    // A stream keeps the length the file had when opened.
    const auto stream = zibro::safeio::openUntrustedFile (file, error);
    ASSERT_NE (stream, nullptr) << error;
    ASSERT_TRUE (file.appendText ("more"));
    EXPECT_EQ (stream->getTotalLength(), 10);
    EXPECT_EQ (stream->readEntireStreamAsString(), "0123456789");
    EXPECT_TRUE (stream->isExhausted());
    EXPECT_TRUE (stream->setPosition (4));
    EXPECT_EQ (stream->readString(), "456789");
}

// JUCE's WAV reader builds a speaker layout from the format chunk as it is
// made (one enum value per channel, past the enum's range for thousands) and
// reads 16 bytes of a shorter chunk from what follows it: such chunks are
// refused before any reader sees them.
TEST (UntrustedAudio, FormatChunksNoReaderMaySee)
{
    struct Spy final : juce::AudioFormat
    {
        Spy() : AudioFormat ("Spy", ".wav") {}
        juce::Array<int> getPossibleSampleRates() override { return {}; }
        juce::Array<int> getPossibleBitDepths() override { return {}; }
        bool canDoStereo() override { return true; }
        bool canDoMono() override { return true; }
        juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteWhenDone) override
        {
            ++made;
            return juce::WavAudioFormat().createReaderFor (in, deleteWhenDone);
        }
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                  const juce::StringPairArray&, int) override
        {
            return nullptr;
        }
        int made = 0;
    };
    // A WAV of eight bytes of audio whose format chunk says `channels` and
    // `bits`, `size` bytes long (the first 16 of the plain chunk, then for an
    // extensible one the speaker mask and the PCM sub-format).
    const auto withFormat = [] (std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, std::uint32_t size,
                                std::uint32_t mask) {
        auto bytes = zibrotest::wavWithChunks ({ 1, 2, 3, 4 }, {});
        // "fmt " starts at 12: its size at 16, its 16-byte body at 20.
        std::vector<std::uint8_t> body (bytes.begin() + 20, bytes.begin() + 36);
        const auto put = [] (std::vector<std::uint8_t>& to, std::size_t at, std::uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                to[at + (std::size_t) i] = (std::uint8_t) (v >> (8 * i));
        };
        put (body, 0, tag, 2);
        put (body, 2, channels, 2);
        put (body, 14, bits, 2);
        body.resize (size, 0);
        if (size >= 40)
        {
            put (body, 16, 22, 2);
            put (body, 18, bits, 2);
            put (body, 20, mask, 4);
            const std::uint8_t pcm[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
            std::copy (pcm, pcm + 16, body.begin() + 24);
        }
        bytes.erase (bytes.begin() + 20, bytes.begin() + 36);
        bytes.insert (bytes.begin() + 20, body.begin(), body.end());
        put (bytes, 16, size, 4);
        put (bytes, 4, (std::uint32_t) bytes.size() - 8, 4);
        return bytes;
    };
    struct Case
    {
        const char* label;
        std::vector<std::uint8_t> bytes;
        bool opens;
        const char* why;
    };
    const Case cases[] = {
        { "plain mono", withFormat (1, 1, 16, 16, 0), true, "" },
        { "extensible 5.1", withFormat (0xfffe, 6, 16, 40, 0x3f), true, "" },
        { "extensible, 21501 channels", withFormat (0xfffe, 21501, 16, 40, 0x3f), false, "21501 channels" },
        { "extensible, 65 channels, no mask", withFormat (0xfffe, 65, 16, 40, 0), false, "65 channels" },
        { "plain, no channels", withFormat (1, 0, 16, 16, 0), false, "0 channels" },
        { "96-bit samples", withFormat (1, 1, 96, 16, 0), false, "96-bit" },
        { "extensible in 18 bytes", withFormat (0xfffe, 2, 16, 18, 0), false, "too short" },
        { "format in 8 bytes", withFormat (1, 1, 16, 8, 0), false, "too short" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::AudioFormatManager formats;
        auto* spy = new Spy();
        formats.registerFormat (spy, true);
        const auto opened = zibro::safeio::openUntrustedAudio (
            std::make_unique<juce::MemoryInputStream> (c.bytes.data(), c.bytes.size(), false), formats);
        EXPECT_EQ (opened.failure == zibro::safeio::UntrustedAudio::Failure::none, c.opens) << opened.error;
        if (c.opens)
        {
            ASSERT_NE (opened.reader, nullptr);
            EXPECT_EQ (spy->made, 1);
            continue;
        }
        EXPECT_EQ (opened.failure, zibro::safeio::UntrustedAudio::Failure::refused);
        EXPECT_TRUE (opened.error.contains (c.why)) << opened.error;
        EXPECT_EQ (spy->made, 0);
    }
}
} // namespace
