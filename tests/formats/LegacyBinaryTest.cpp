/*
 * Builds small binary project files field by field and checks what the reader repairs, drops or
 * refuses. Bytes appends little-endian values, and file uses it to lay out a header with counts,
 * followed by note, link and track records. The result is read into a Project, which holds the
 * notes, links, tracks, id counters and report, so a test can check both what a good file brings
 * in and that a bad one leaves everything as it was.
 */
#include "FormatTestSupport.h"

#include <cstring>

using formats_test::Project;

namespace
{
struct Bytes
{
    std::string data;
    void u8 (int v) { data.push_back ((char) (uint8_t) v); }
    void u16 (int v) { u8 (v & 0xff); u8 ((v >> 8) & 0xff); }
    void u32 (uint32_t v) { for (int k = 0; k < 4; ++k) u8 ((int) ((v >> (8 * k)) & 0xff)); }
    // Copies the bit pattern, so a NaN reaches the file as it is.
    void f32 (float f) { uint32_t v; std::memcpy (&v, &f, 4); u32 (v); }
    // A two-byte length, then the characters without a terminator: "Lead" takes 6 bytes.
    void str (const std::string& s) { u16 ((int) s.size()); data += s; }
};

struct NoteRec { int midi, vel, track; float start, len, cents; int32_t fileId; };
struct LinkRec { int32_t slave, master; int16_t s, m; int32_t oct; };
struct TrackRec { int index; std::string name, soundfont; };

// announcedTracks is separate from the list, so the header can promise more track records than
// follow.
std::string file (const std::vector<NoteRec>& notes, const std::vector<LinkRec>& links, const std::vector<TrackRec>& tracks,
                  uint32_t announcedTracks, int version = 1)
{
    Bytes b;
    b.data = "ZIBR";
    b.u16 (version);
    b.u16 (0xbeef); // reserved: any value
    b.u32 ((uint32_t) notes.size());
    b.u32 ((uint32_t) links.size());
    b.u32 (announcedTracks);
    for (const auto& n : notes)
    {
        b.u8 (n.midi); b.u8 (n.vel); b.u8 (n.track); b.u8 (0x5a);
        b.f32 (n.start); b.f32 (n.len); b.f32 (n.cents); b.u32 ((uint32_t) n.fileId);
    }
    for (const auto& l : links)
    {
        // The first field is 99 in each record, yet the links are expected back with ids 1 and 2.
        b.u32 (99); b.u32 ((uint32_t) l.slave); b.u32 ((uint32_t) l.master);
        b.u16 (l.s); b.u16 (l.m); b.u32 ((uint32_t) l.oct);
    }
    for (const auto& t : tracks)
    {
        b.u8 (t.index); b.u8 (5); b.u8 (1); b.u8 (9);
        b.u32 (0xff112233u); b.f32 (0.75f);
        for (int k = 0; k < 4; ++k) b.f32 (0.1f * (float) (k + 1));
        b.str (t.name);
        b.str (t.soundfont);
    }
    return b.data;
}

// Tracks 0 to 3 exist, so indexes such as 7 and 9 in the tests point at none.
Project fourTracks()
{
    Project p;
    for (int k = 0; k < 4; ++k)
        p.tracks.emplace_back (k);
    return p;
}
} // namespace

TEST (LegacyBinaryProject, NotesLinksAndTracksAreReadWithRepairs)
{
    const auto data = file ({ { 60, 100, 0, 0.0f, 1.0f, 0.0f, 10 },
                              { 200, 0, 9, -1.0f, 0.0f, 80.0f, 11 },
                              { 64, 90, 1, 2.0f, 0.5f, -12.0f, 12 },
                              { 67, 90, 1, 2.0f, 0.5f, 0.0f, 12 }, // same file id: links take this one
                              { 70, 90, 1, 2.0f, 0.5f, std::nanf (""), 13 } },
                            { { 12, 10, 3, 2, 0 }, { 11, 77, 2, 1, 0 }, { 13, 10, 5, 4, -1 }, { 10, 13, 2, 1, 0 } },
                            { { 1, "Bass", "" }, { 2, "", "GM" }, { 7, "Nope", "" } }, 3);
    auto p = fourTracks();
    p.nextNoteId = 40;
    ASSERT_TRUE (p.read (data)) << p.report.error;
    ASSERT_EQ (p.notes.size(), 5u);
    // The reader numbers notes on from nextNoteId and ignores the file ids, which serve to resolve
    // links.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ (p.notes[(size_t) k].id, 40 + k);
    EXPECT_EQ (p.nextNoteId, 45);
    const auto& bad = p.notes[1];
    EXPECT_EQ (bad.midiNote, 127);
    EXPECT_EQ (bad.velocity, 1);
    EXPECT_EQ (bad.trackId, 3);
    EXPECT_FLOAT_EQ (bad.startBeat, 0.0f);
    EXPECT_FLOAT_EQ (bad.lengthBeats, 0.001f);
    // 80 cents would normally carry to the next key with -20, but the key is already at the top,
    // so the offset stops at 50.
    EXPECT_FLOAT_EQ (bad.centsOffset, 50.0f); // no room above 127
    EXPECT_FLOAT_EQ (p.notes[4].centsOffset, 0.0f);
    // The link to a missing note uses no id; the loop-closing one is dropped.
    ASSERT_EQ (p.links.size(), 2u);
    // File id 12 occurs twice; the later one is the fourth note, which got id 43. File id 10 is
    // the first note, 40.
    EXPECT_EQ (p.links[0].slaveNoteId, 43);
    EXPECT_EQ (p.links[0].masterNoteId, 40);
    EXPECT_EQ (p.links[0].id, 1);
    EXPECT_EQ (p.links[1].id, 2);
    EXPECT_EQ (p.nextLinkId, 3);
    EXPECT_EQ (p.tracks[1].name, juce::String ("Bass"));
    EXPECT_EQ (p.tracks[1].midiChannel, 5);
    EXPECT_EQ (p.tracks[1].color.getARGB(), 0xff112233u);
    EXPECT_EQ (p.tracks[2].name, juce::String ("Track 3")); // empty name keeps the old one
    EXPECT_EQ (p.tracks[2].soundfontName, juce::String ("GM"));
}

TEST (LegacyBinaryProject, CentsCarryIntoThePitch)
{
    // 60 plus 80 cents is 60.8, so key 61 with -20. 60 minus 250 cents is 57.5, halfway between
    // keys, and goes to 57 with +50, not to 58 with -50.
    auto p = fourTracks();
    ASSERT_TRUE (p.read (file ({ { 60, 100, 0, 0, 1, 80.0f, 1 }, { 60, 100, 0, 0, 1, -250.0f, 2 } }, {}, {}, 0)));
    EXPECT_EQ (p.notes[0].midiNote, 61);
    EXPECT_FLOAT_EQ (p.notes[0].centsOffset, -20.0f);
    EXPECT_EQ (p.notes[1].midiNote, 57);
    EXPECT_FLOAT_EQ (p.notes[1].centsOffset, 50.0f);
}

TEST (LegacyBinaryProject, TrackLimitsAndOnlyUnknownTracks)
{
    auto p = fourTracks();
    // No track record follows, so this passes because data may end after the links; 256 is the
    // highest count accepted.
    EXPECT_TRUE (p.read (file ({ { 60, 100, 0, 0, 1, 0, 1 } }, {}, {}, 256)));
    auto q = fourTracks();
    EXPECT_FALSE (q.read (file ({ { 60, 100, 0, 0, 1, 0, 1 } }, {}, {}, 257)));
    EXPECT_TRUE (q.notes.empty());
    Project noTracks;
    ASSERT_TRUE (noTracks.read (file ({ { 60, 100, 9, 0, 1, 0, 1 } }, {}, {}, 0)));
    EXPECT_EQ (noTracks.notes[0].trackId, 0);
    auto r = fourTracks();
    r.tracks.erase (r.tracks.begin() + 2, r.tracks.end());
    // The one track record names index 2, which two tracks do not have, and there are no notes, so
    // nothing is left to read in.
    EXPECT_FALSE (r.read (file ({}, {}, { { 2, "x", "" } }, 1)));
    EXPECT_FALSE (r.read (file ({ { 60, 100, 0, 0, 1, 0, 1 } }, {}, {}, 0, 2))); // version 2
}

TEST (LegacyBinaryProject, EveryPrefixFailsCleanlyOrSucceedsByTheRules)
{
    const auto data = file ({ { 60, 100, 0, 0, 1, 0, 1 }, { 62, 100, 1, 1, 1, 0, 2 } }, { { 2, 1, 3, 2, 0 } },
                            { { 0, "Lead", "sf" }, { 1, "Pad", "" } }, 2);
    // Offsets at which a prefix is a whole file: after the links (tracks may
    // be missing) and after each complete track record.
    const size_t afterLinks = 20 + 2 * 20 + 20;
    // A track has 28 fixed bytes and two strings, each with a two-byte length: 28 + 2 + 4 for
    // "Lead" and 2 + 2 for "sf" make 38.
    const size_t afterFirstTrack = afterLinks + 30 + 4 + 2 + 2;
    for (size_t n = 0; n <= data.size(); ++n)
    {
        auto p = fourTracks();
        const auto prefix = data.substr (0, n);
        const bool ok = Sonvale::formats::readProject (prefix.data(), prefix.size(), p.targets(), {}, &p.report);
        const bool expected = n == afterLinks || n == afterFirstTrack || n == data.size();
        EXPECT_EQ (ok, expected) << "prefix " << n;
        if (! ok)
        {
            EXPECT_TRUE (p.notes.empty()) << n;
            EXPECT_TRUE (p.links.empty()) << n;
            // Matters most for prefixes that break off inside the second track: "Lead" was already
            // complete there and still must not be applied.
            EXPECT_EQ (p.tracks[0].name, juce::String ("Track 1")) << n;
            EXPECT_EQ (p.nextNoteId, 1) << n;
        }
        else
        {
            EXPECT_EQ (p.notes.size(), 2u);
            EXPECT_EQ (p.links.size(), 1u);
        }
    }
}
