// SF3 banks: Ogg Vorbis samples decode into a 16-bit pool laid out from each
// stream's last page. The layout is only a guess from the file: a stream
// longer or shorter than its last page says must decode whole all the same.

#include "Sf2Fixture.h"

#include "sampler/sf2/Sf2Parser.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace sf2test;

namespace
{
// A mono Ogg Vorbis stream of a sine.
std::vector<std::uint8_t> encodeSine (double hz, int frames)
{
    // The encoder state is built in layers, info, then analysis state, then block, with the Ogg
    // stream beside them, and it is cleared in reverse order at the end.
    std::vector<std::uint8_t> out;
    vorbis_info vi;
    vorbis_info_init (&vi);
    vorbis_encode_init_vbr (&vi, 1, 44100, 0.4f);
    vorbis_comment vc;
    vorbis_comment_init (&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init (&vd, &vi);
    vorbis_block vb;
    vorbis_block_init (&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init (&os, 1);
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout (&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin (&os, &header);
    ogg_stream_packetin (&os, &comments);
    ogg_stream_packetin (&os, &codebooks);
    ogg_page page;
    // The page points into memory owned by libogg, so its bytes are copied out before the next
    // call on the stream.
    auto put = [&out, &page] {
        out.insert (out.end(), page.header, page.header + page.header_len);
        out.insert (out.end(), page.body, page.body + page.body_len);
    };
    // Flushing pushes the three header packets out even though they do not fill a page, so the
    // audio packets start on a page of their own, as Vorbis in Ogg requires.
    while (ogg_stream_flush (&os, &page) != 0)
        put();
    // Feeds 1024 frames at a time. 20000 frames make 19 full blocks, one of 544 and then the empty
    // one that ends the stream.
    for (int at = 0;; at += 1024)
    {
        const int n = std::max (0, std::min (1024, frames - at));  // 0 ends the stream
        if (n > 0)
        {
            float** buffer = vorbis_analysis_buffer (&vd, n);
            for (int i = 0; i < n; ++i)
                buffer[0][i] = (float) (0.7 * std::sin (2.0 * 3.14159265358979323846 * hz * (at + i) / 44100.0));
        }
        // Writing 0 frames tells libvorbis that the input is over; the blocks still held back then
        // come out, and the last packet carries the true length.
        vorbis_analysis_wrote (&vd, n);
        while (vorbis_analysis_blockout (&vd, &vb) == 1)
        {
            // With no packet passed in, the result goes through the bitrate manager, which hands
            // out the finished packets in the loop below.
            vorbis_analysis (&vb, nullptr);
            vorbis_bitrate_addblock (&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket (&vd, &packet) != 0)
            {
                ogg_stream_packetin (&os, &packet);
                while (ogg_stream_pageout (&os, &page) != 0)
                    put();
            }
        }
        if (n == 0)
            break;
    }
    while (ogg_stream_flush (&os, &page) != 0)
        put();
    ogg_stream_clear (&os);
    vorbis_block_clear (&vb);
    vorbis_dsp_clear (&vd);
    vorbis_comment_clear (&vc);
    vorbis_info_clear (&vi);
    return out;
}

// Rewrites the granule position of a stream's last page, with its checksum.
void setLastGranule (std::vector<std::uint8_t>& stream, std::uint64_t granule)
{
    // Scans for the page marker and keeps the last hit; 27 bytes is the fixed part of a page
    // header.
    std::size_t last = 0;
    for (std::size_t i = 0; i + 27 <= stream.size(); ++i)
        if (std::memcmp (stream.data() + i, "OggS", 4) == 0)
            last = i;
    std::uint8_t* h = stream.data() + last;
    // The granule position is a 64-bit little-endian number at byte 6 of the page header.
    for (int b = 0; b < 8; ++b)
        h[6 + b] = (std::uint8_t) (granule >> (8 * b));
    ogg_page page;
    page.header = h;
    // Byte 26 counts the entries of the segment table that follows the fixed header. The body is
    // everything after it, since this is the last page of the stream.
    page.header_len = 27 + h[26];
    page.body = h + page.header_len;
    page.body_len = (long) (stream.size() - last) - page.header_len;
    // The checksum covers header and body, and libogg drops a page whose checksum does not match,
    // so it has to be computed after the edit.
    ogg_page_checksum_set (&page);
}

// A bank of compressed samples: byte offsets into "smpl", loops relative to
// each sample's start, as SF3 stores them.
std::vector<std::uint8_t> sf3Bank (const std::vector<std::vector<std::uint8_t>>& streams)
{
    // Stream i becomes sample i, used by instrument i, used by preset i, so one index leads
    // through the whole bank.
    Bank b;
    std::vector<std::uint32_t> offsets;
    std::uint32_t bytes = 0;
    for (std::size_t i = 0; i < streams.size(); ++i)
    {
        Sample s;
        s.name = "s" + std::to_string (i);
        auto padded = streams[i];
        // Compressed bytes travel through the fixture as 16-bit samples, so an odd stream gets one
        // zero byte: 5001 bytes become 5002. Low byte first matches the way build writes them
        // back.
        padded.resize ((padded.size() + 1) / 2 * 2, 0);
        for (std::size_t k = 0; k < padded.size(); k += 2)
            s.data.push_back ((std::int16_t) (std::uint16_t) (padded[k] | (padded[k + 1] << 8)));
        // The value 1 marks a mono sample, and the 0x10 bit marks it as Ogg Vorbis compressed in
        // SF3.
        s.type = 0x11;
        s.loopStart = 1000;
        s.loopEnd = 9000;
        offsets.push_back (bytes);
        bytes += (std::uint32_t) padded.size() + 92;  // the fixture's 46 guard frames
        b.samples.push_back (s);
        Instrument inst { "i" + std::to_string (i), { { { gen (54, 1), gen (53, (int) i) } } } };
        b.instruments.push_back (inst);
        b.presets.push_back ({ "p" + std::to_string (i), (std::uint16_t) i, 0, { { { gen (41, (int) i) } } } });
    }
    auto file = build (b);
    // build has written frame positions, which SF3 does not use for compressed samples. Each
    // 46-byte record holds a 20-byte name and then start, end, loop start and loop end; the end is
    // set from the unpadded stream size.
    const std::size_t shdr = findTag (file, "shdr") + 8;
    for (std::size_t i = 0; i < streams.size(); ++i)
    {
        poke32 (file, shdr + i * 46 + 20, offsets[i]);
        poke32 (file, shdr + i * 46 + 24, offsets[i] + (std::uint32_t) streams[i].size());
        poke32 (file, shdr + i * 46 + 28, 1000);
        poke32 (file, shdr + i * 46 + 32, 9000);
    }
    return file;
}

// The stream as libvorbis decodes it, in floats.
std::vector<float> referenceDecode (const std::vector<std::uint8_t>& stream)
{
    std::vector<float> out;
    // On success the OggVorbis_File owns the FILE, and ov_clear closes it through the default
    // callbacks.
    FILE* f = fmemopen ((void*) stream.data(), stream.size(), "rb");
    OggVorbis_File vf;
    if (f == nullptr || ov_open_callbacks (f, &vf, nullptr, 0, OV_CALLBACKS_DEFAULT) != 0)
        return out;
    int section = 0;
    for (;;)
    {
        float** pcm = nullptr;
        const long n = ov_read_float (&vf, &pcm, 4096, &section);
        // Zero is the end of the stream and a negative value an error; both stop the loop with
        // what was decoded so far.
        if (n <= 0)
            break;
        out.insert (out.end(), pcm[0], pcm[0] + n);
    }
    ov_clear (&vf);
    return out;
}
} // namespace

TEST (Sf2Compressed, StreamsDecodeWholeWhateverTheirLastPageSays)
{
    const std::vector<std::vector<std::uint8_t>> truthful = { encodeSine (440.0, 20000), encodeSine (660.0, 15000),
                                                              encodeSine (330.0, 30000) };
    // Checks the helpers first: an untouched stream has to come back with exactly the frames that
    // went in.
    ASSERT_EQ (referenceDecode (truthful[0]).size(), 20000u);

    struct Case
    {
        const char* name;
        std::uint64_t granule[3];  // 0: as encoded
    };
    // The real lengths are 20000, 15000 and 30000 frames, so the claims range from a single frame
    // to 40000 for the 15000-frame stream. All bits set is the value Ogg uses on a page where no
    // packet ends.
    const Case cases[] = {
        { "as encoded", { 0, 0, 0 } },
        { "last pages say less", { 9000, 1, 0 } },
        { "last pages say more", { 0, 40000, 31000 } },
        { "no frame count", { ~std::uint64_t (0), 0, ~std::uint64_t (0) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case patches a fresh copy, so no granule carries over from the case before.
        auto streams = truthful;
        for (std::size_t i = 0; i < streams.size(); ++i)
            if (c.granule[i] != 0)
                setLastGranule (streams[i], c.granule[i]);
        // What libvorbis itself decodes (it may trim the last block to the page).
        std::vector<std::vector<float>> expected;
        for (const auto& stream : streams)
            expected.push_back (referenceDecode (stream));
        const auto bytes = sf3Bank (streams);
        std::string error;
        const auto data = sf2::parse (bytes.data(), bytes.size(), &error);
        ASSERT_NE (data, nullptr) << error;
        ASSERT_FALSE (data->pool16.empty());
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            const auto& h = data->samples[i];
            // An assertion and not an expectation, because the loops below index by this length.
            ASSERT_EQ (h.end - h.start, expected[i].size()) << i;
            // The file stores loops relative to the sample, while the parsed header holds pool
            // positions, so the start is subtracted again.
            EXPECT_EQ (h.loopStart - h.start, 1000u);
            EXPECT_EQ (h.loopEnd - h.start, 9000u);
            ASSERT_LE (h.end + 46, data->poolFrames());
            // Keeps only the largest error, so a bad stream is reported once and not for each
            // frame.
            double worst = 0.0;
            for (std::size_t k = 0; k < expected[i].size(); ++k)
                worst = std::max (worst, std::abs ((double) data->sampleAt (h.start + k) - expected[i][k]));
            // Rounded to 16 bits: within half a step.
            EXPECT_LE (worst, 0.5 / 32768.0 + 1e-9) << i;
            // The 46 frames after a sample have to be silent, so reading past its end does not run
            // into the next stream.
            for (std::size_t k = h.end; k < h.end + 46; ++k)
                ASSERT_EQ (data->pool16[k], 0) << i;
        }
    }
}

TEST (Sf2CompressedConcurrency, ManyStreamsDecodeInPlaceOnSeveralThreads)
{
    // Enough streams for several decoding threads; some lie about their length.
    std::vector<std::vector<std::uint8_t>> streams;
    // Lengths run from 9500 to 23600 frames, so 2000 is too short and 40000 too long for any of
    // them. Ten streams claim too little, nine too much, and the other 29 tell the truth.
    for (int i = 0; i < 48; ++i)
    {
        streams.push_back (encodeSine (200.0 + 25.0 * i, 9500 + 300 * i));
        if (i % 5 == 1)
            setLastGranule (streams.back(), 2000);
        else if (i % 5 == 3)
            setLastGranule (streams.back(), 40000);
    }
    const auto bytes = sf3Bank (streams);
    const auto data = sf2::parse (bytes.data(), bytes.size());
    ASSERT_NE (data, nullptr);
    for (std::size_t i = 0; i < streams.size(); ++i)
    {
        // Every stream has its own pitch and length, so audio decoded into the wrong slot would
        // not match its reference.
        const auto expected = referenceDecode (streams[i]);
        const auto& h = data->samples[i];
        ASSERT_EQ (h.end - h.start, expected.size()) << i;
        // Checking every seventh frame keeps the number of assertions down; the full length is
        // already checked above.
        for (std::size_t k = 0; k < expected.size(); k += 7)
            ASSERT_NEAR (data->sampleAt (h.start + k), expected[k], 0.5 / 32768.0 + 1e-9) << i << " frame " << k;
    }
}
