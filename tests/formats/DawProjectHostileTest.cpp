// Hostile DAWproject archives, read with the default limits: each ends with
// false or with a report, quickly and in bounded memory, and writes nothing
// outside the media folder.

#include "DawProjectTestSupport.h"
#include "formats/DawProjectImportRun.h"

#include <cmath>
#include <filesystem>

using namespace dawproject_test;

namespace
{
// The one track accepts both notes and audio, so lanes with either kind of clip can refer to "t0".
const juce::String oneTrack = "<Track id=\"t0\" name=\"T\" contentType=\"notes audio\"/>";

// Sets the uncompressed size that the local header and the directory record
// of the n-th entry (from 1; 0 = every entry) claim, as a lying archive would.
void claimUncompressedSize (juce::MemoryBlock& zipBytes, int entry, juce::uint32 claim)
{
    // Changes the archive in place. The entries have variable lengths, so the loop looks for the
    // signatures at every byte offset instead of stepping from header to header.
    auto* b = static_cast<juce::uint8*> (zipBytes.getData());
    // Counted separately, because all the local headers come before the directory; the n-th of
    // each kind belongs to the same entry.
    int locals = 0, records = 0;
    // 46 bytes is the fixed part of a directory record. Stopping there keeps both four-byte
    // writes, at offsets 22 and 24, inside the block.
    for (size_t i = 0; i + 46 <= zipBytes.getSize(); ++i)
    {
        const auto sig = juce::ByteOrder::littleEndianInt (b + i);
        // The increment stands first in the condition so that it happens for every header, also
        // when entry is 0. The uncompressed size is at offset 22 here and at offset 24 in a
        // directory record.
        if (sig == 0x04034b50 && (++locals == entry || entry == 0))
            std::memcpy (b + i + 22, &claim, 4);
        else if (sig == 0x02014b50 && (++records == entry || entry == 0))
            std::memcpy (b + i + 24, &claim, 4);
    }
}

// Zero bytes without holding them: the bomb is compressed as it streams.
class ZeroStream : public juce::InputStream
{
public:
    explicit ZeroStream (juce::int64 n) : size (n) {}
    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return pos >= size; }
    juce::int64 getPosition() override { return pos; }
    bool setPosition (juce::int64 p) override
    {
        // The limit keeps pos within 0..size, so the remainder computed in read is never negative.
        pos = juce::jlimit ((juce::int64) 0, size, p);
        return true;
    }
    int read (void* dest, int n) override
    {
        // The minimum is taken in 64 bits and only then narrowed, since the remainder may be
        // larger than an int. At the end k is 0 and the buffer stays untouched.
        const auto k = (int) std::min ((juce::int64) n, size - pos);
        std::memset (dest, 0, (size_t) std::max (k, 0));
        pos += std::max (k, 0);
        return std::max (k, 0);
    }

private:
    juce::int64 size, pos = 0;
};

juce::MemoryBlock bombArchive (const juce::String& doc)
{
    juce::ZipFile::Builder builder;
    // The stream has to keep its own copy of the bytes: the block from textBytes is gone after
    // this statement, but the builder reads the stream only in writeToStream.
    builder.addEntry (new juce::MemoryInputStream (textBytes (doc), true), 9, "project.xml", juce::Time());
    // 600 << 20 is 629145600 bytes. As the second entry added, the bomb is number 2 for
    // claimUncompressedSize.
    builder.addEntry (new ZeroStream (juce::int64 (600) << 20), 1, "bomb.bin", juce::Time());
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

// Looks at the notes inside clips as well as at the freeform notes, and fails on the first
// infinite or NaN value. Tests with non-finite input use it instead of expecting particular
// numbers.
bool allFinite (const Import& in)
{
    for (const auto& t : in.tracks)
    {
        if (! std::isfinite (t.volume) || ! std::isfinite (t.pan))
            return false;
        for (const auto& c : t.clips)
        {
            if (! std::isfinite (c.startBeat) || ! std::isfinite (c.lengthBeats) || ! std::isfinite (c.loopStartBeat)
                || ! std::isfinite (c.loopLengthBeats) || ! std::isfinite (c.audioOffsetSeconds))
                return false;
            for (const auto& n : c.notes)
                if (! std::isfinite (n.startBeat) || ! std::isfinite (n.lengthBeats) || ! std::isfinite (n.centsOffset))
                    return false;
        }
    }
    for (const auto& n : in.notes)
        if (! std::isfinite (n.startBeat) || ! std::isfinite (n.lengthBeats))
            return false;
    return true;
}
} // namespace

TEST (DawProjectHostile, DeflateBombWithALyingDirectoryGivesNothing)
{
    zibrotest::ScopedTempHome home;
    const juce::File media (juce::String ((home.root() / "bomb Media").string()));
    // The same entry is referenced twice, as a plug-in state and as an audio file, so that both
    // ways of extracting data meet it.
    const auto doc = document ("<Track id=\"t0\" contentType=\"audio\"><Channel><Devices>"
                               "<Vst3Plugin deviceName=\"S\" deviceRole=\"instrument\"><State path=\"bomb.bin\"/></Vst3Plugin>"
                               "</Devices></Channel></Track>",
                               "<Lanes track=\"t0\"><Clips><Clip time=\"0\" duration=\"4\" name=\"Boom\"><Warps contentTimeUnit=\"seconds\">"
                               "<Audio channels=\"1\" duration=\"1\"><File path=\"bomb.bin\"/></Audio></Warps></Clip></Clips></Lanes>");
    // 600 MB of zeros deflate to well under a megabyte; the directory claims 4 kB.
    const auto honest = bombArchive (doc);
    auto everyEntryLies = honest;
    // Entry 0 changes every header and record, that of project.xml included, so the import has no
    // usable document and returns false.
    claimUncompressedSize (everyEntryLies, 0, 4096);
    Import in;
    EXPECT_FALSE (in.run (everyEntryLies, media)); // the document itself inflates past its claim

    // Only the bomb lies: an empty plug-in state and missing media.
    auto combined = honest;
    claimUncompressedSize (combined, 2, 4096);
    Import inner;
    ASSERT_TRUE (inner.run (combined, media));
    ASSERT_EQ (1u, inner.result.plugins.size());
    // The plug-in stays in the result as a reference and loses only its state; one bad entry does
    // not end the import.
    EXPECT_EQ (0u, inner.result.plugins[0].state.getSize());
    EXPECT_TRUE (inner.hasLine ("dropped: audio clip \"Boom\": media \"bomb.bin\" missing from container"));
    // No partly written file is left behind under the entry's name.
    EXPECT_FALSE (media.getChildFile ("bomb.bin").exists());
}

TEST (DawProjectHostile, MalformedDocumentsFailCleanly)
{
    // Each entity stands for ten of the one before, so lol9 would expand to 10^9 copies of "lol",
    // some 3 * 10^9 characters, from a document of a few hundred bytes. FrameFailuresChangeNothing
    // shows that even a bare document type is refused.
    juce::String laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol0 \"lol\">";
    for (int i = 1; i < 10; ++i)
        laughs << "<!ENTITY lol" << i << " \"" << juce::String::repeatedString ("&lol" + juce::String (i - 1) + ";", 10) << "\">";
    laughs << "]><Project><Application name=\"&lol9;\" version=\"1\"/></Project>";

    // Well-formed, but nested 100000 levels deep: a reader that called itself once per level would
    // need as many stack frames. The text is collected in a std::string and converted once.
    std::string deepText = "<Project><Arrangement>";
    for (int i = 0; i < 100000; ++i)
        deepText += "<Lanes>";
    for (int i = 0; i < 100000; ++i)
        deepText += "</Lanes>";
    deepText += "</Arrangement></Project>";
    const juce::String deep (deepText);

    for (const auto& text : { laughs, deep })
    {
        Import in;
        EXPECT_FALSE (in.run (zipDocument (text)));
        // Not even the default track that a document without a structure gets may be left after a
        // failure.
        EXPECT_TRUE (in.tracks.empty());
    }
}

TEST (DawProjectHostile, ReferenceFanOutAndSelfReferenceEndWithAReport)
{
    // Each level holds ten clips that all refer to the next level: 10^8
    // expansions unbounded. A clips element that refers to itself as well.
    juce::String lanes = "<Lanes><Clips id=\"self\"><Clip time=\"0\" duration=\"4\" name=\"Me\" reference=\"self\"/></Clips></Lanes>"
                         "<Lanes id=\"selfLanes\"><Clips><Clip time=\"0\" duration=\"4\" name=\"Inner\" reference=\"selfLanes\"/></Clips></Lanes>"
                         "<Lanes track=\"t0\"><Clips><Clip time=\"0\" duration=\"4\" name=\"Loop\" reference=\"selfLanes\"/>"
                         "<Clip time=\"0\" duration=\"100\" reference=\"f0\"/></Clips></Lanes><Lanes>";
    // Clips elements f0 to f7 hold ten clips each, and f8 holds the only note. The clip on track
    // t0 that refers to f0 starts the expansion.
    for (int level = 0; level < 8; ++level)
    {
        lanes << "<Clips id=\"f" << level << "\">";
        for (int k = 0; k < 10; ++k)
            lanes << "<Clip time=\"0\" duration=\"1\" name=\"c" << k << "\" reference=\"f" << (level + 1) << "\"/>";
        lanes << "</Clips>";
    }
    lanes << "<Clips id=\"f8\"><Clip time=\"0\" duration=\"1\"><Notes><Note time=\"0\" duration=\"1\"/></Notes></Clip></Clips></Lanes>";
    Import in;
    // Reaching the work limit is not a failure: the import returns true, keeps what it has and
    // reports the rest as dropped.
    ASSERT_TRUE (in.run (zipDocument (document (oneTrack, lanes))));
    EXPECT_TRUE (in.hasLine ("dropped: remaining arrangement content (the import's work limit was reached; clip references "
                             "fan out too far)"))
        << in.result.summary.substring (0, 2000);
    // "Me" sits inside the very element it names, so following the reference would never end.
    EXPECT_TRUE (in.hasLine ("dropped: alias clip \"Me\": referenced timeline \"self\" refers back into itself"));
    // The report needs a bound of its own, otherwise every dropped clip of the fan-out could add a
    // line.
    EXPECT_LT (in.lines().size(), 2020);
}

TEST (DawProjectHostile, TinyLoopsAndNonFiniteNumbersStayBounded)
{
    // The first clip loops a region of 0.00011 beats over 1e300 beats. The second starts playing
    // after its loop start, so it is split into passes instead of being given a loop count. The
    // others put inf, nan, values near the largest double, 1e309 (which overflows to infinity) and
    // the denormal 1e-320 into times, keys, velocities and pitch points.
    const juce::String lanes =
        "<Lanes track=\"t0\"><Clips>"
        "<Clip time=\"0\" duration=\"1e300\" loopStart=\"0\" loopEnd=\"0.00011\"><Notes><Note time=\"0\" duration=\"0.0001\"/></Notes></Clip>"
        "<Clip time=\"0\" duration=\"1e300\" playStart=\"0.00005\" loopStart=\"0\" loopEnd=\"0.00011\"><Notes>"
        "<Note time=\"0.00006\" duration=\"1\"/><Note time=\"0\" duration=\"1\"/></Notes></Clip>"
        "<Clip time=\"inf\" duration=\"nan\" playStart=\"-inf\" loopStart=\"nan\" loopEnd=\"inf\"><Notes><Note time=\"nan\" duration=\"inf\" key=\"nan\" vel=\"inf\"/></Notes></Clip>"
        "<Clip time=\"1e308\" duration=\"1e308\" playStop=\"1e309\"><Notes><Note time=\"1e308\" duration=\"1e308\"/></Notes></Clip>"
        "<Clip time=\"0\" duration=\"8\"><Notes><Note time=\"0\" duration=\"1e308\" key=\"60\"><Points><Target expression=\"pitchBend\"/>"
        "<RealPoint time=\"nan\" value=\"1e308\"/><RealPoint time=\"1e308\" value=\"-inf\"/></Points></Note></Notes></Clip>"
        "</Clips><Notes><Note time=\"-1e308\" duration=\"1e308\"/><Note time=\"1e-320\" duration=\"1e308\" vel=\"-nan\"/></Notes></Lanes>";
    // The track itself is just as malformed: a colour without hex digits, an infinite volume and a
    // pan that is not a number.
    const juce::String structure = "<Track id=\"t0\" color=\"#zzzzzz\" contentType=\"notes\"><Channel><Volume value=\"inf\" unit=\"dB\"/>"
                                   "<Pan value=\"nan\" unit=\"normalized\"/></Channel></Track>";
    Import in;
    ASSERT_TRUE (in.run (zipDocument (document (structure, lanes))));
    EXPECT_TRUE (allFinite (in));
    ASSERT_FALSE (in.tracks[0].clips.empty());
    // The same limit of 65536 passes that MidiClipTiming pins with its report line.
    EXPECT_LE (in.tracks[0].clips[0].loopCount, 65536);
    // A split clip stops at 256 passes, so 300 leaves room for those and the few other clips.
    EXPECT_LE (in.tracks[0].clips.size(), 300u);
}

TEST (DawProjectHostile, MediaNamesStayInsideTheMediaFolder)
{
    zibrotest::ScopedTempHome home;
    const juce::File root (juce::String (home.root().string()));
    // Two levels below the root on purpose: "../../escape.wav", taken literally from here, would
    // land directly in the root, where the test looks for it.
    const auto media = root.getChildFile ("in/x Media");
    const auto clip = [] (const juce::String& name, const juce::String& path) {
        return "<Clip time=\"0\" duration=\"1\" name=\"" + name + "\"><Warps contentTimeUnit=\"seconds\"><Audio channels=\"1\" duration=\"1\">"
               "<File path=\"" + path + "\"/></Audio></Warps></Clip>";
    };
    // The first four paths end in ".", "..", ".." and a hidden name, and are refused. The last two
    // end in an ordinary file name and are kept under that name alone.
    const auto lanes = "<Lanes track=\"t0\"><Clips>" + clip ("dot", ".") + clip ("dotdot", "..") + clip ("up", "a/..")
                       + clip ("hidden", "a/.profile") + clip ("escape", "../../escape.wav") + clip ("abs", "/tmp/abs.wav")
                       + "</Clips></Lanes>";
    const auto bytes = textBytes ("data");
    Import in;
    // The archive has an entry under each of these exact names, so a dropped clip is due to its
    // name and not to an absent entry.
    ASSERT_TRUE (in.run (zipDocument (document (oneTrack, lanes), { { ".", bytes }, { "..", bytes }, { "a/..", bytes },
                                                                     { "a/.profile", bytes }, { "../../escape.wav", bytes },
                                                                     { "/tmp/abs.wav", bytes } }),
                         media));
    // Compares only the start of the line, up to the word "media"; the full wording is pinned for
    // the hidden file alone.
    for (const auto* name : { "dot", "dotdot", "up", "hidden" })
        EXPECT_TRUE (in.lines().joinIntoString ("\n").contains ("audio clip \"" + juce::String (name) + "\": media"))
            << name << "\n" << in.result.summary;
    EXPECT_TRUE (in.hasLine ("dropped: audio clip \"hidden\": media \"a/.profile\" refused (unusable file name)"));
    // The two remaining clips are in document order, escape before abs, and the lines below rely
    // on that.
    ASSERT_EQ (2u, in.tracks[0].clips.size());
    EXPECT_EQ (media.getChildFile ("escape.wav").getFullPathName(), in.tracks[0].clips[0].audioFilePath);
    EXPECT_EQ (media.getChildFile ("abs.wav").getFullPathName(), in.tracks[0].clips[1].audioFilePath);
    EXPECT_FALSE (root.getChildFile ("escape.wav").exists());
    juce::Array<juce::File> everything;
    // Symbolic links are not followed, so the walk stays inside the temporary root.
    root.findChildFiles (everything, juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
    for (const auto& f : everything)
        if (! f.isAChildOf (media) && ! f.isAChildOf (root.getChildFile ("home")))
            ADD_FAILURE() << "written outside the media folder: " << f.getFullPathName();
}

TEST (DawProjectHostile, DuplicateEntriesUseTheFirst)
{
    // The documents differ in their number of tracks, one against two, so the count of imported
    // tracks tells which of them was read.
    const auto first = document (oneTrack, {}, {}, "First");
    const auto second = document (oneTrack + oneTrack, {}, {}, "Second");
    const auto doc = document ("<Track id=\"t0\" contentType=\"notes\"><Channel><Devices><Vst3Plugin deviceName=\"S\" "
                               "deviceRole=\"audioFX\"><State path=\"s\"/></Vst3Plugin></Devices></Channel></Track>",
                               {});
    Import a;
    ASSERT_TRUE (a.run (zip ({ { "project.xml", textBytes (first) }, { "project.xml", textBytes (second) } })));
    EXPECT_EQ (1u, a.tracks.size());
    Import b;
    ASSERT_TRUE (b.run (zip ({ { "project.xml", textBytes (doc) }, { "s", textBytes ("one") }, { "s", textBytes ("two") } })));
    // The same rule for other entries: the first "s" supplies the state.
    EXPECT_EQ ("one", b.result.plugins.at (0).state.toString());
}

TEST (DawProjectHostile, NumbersBeyondTheReaderKeepTheFallback)
{
    // The fallback of 7 is none of the numbers in the table, so a result of 7 can come only from
    // the fallback.
    struct Case
    {
        const char* text;
        double expected; // the fallback is 7
    } cases[] = {
        { "1e99999999999", 7.0 }, // exponent beyond int: undefined in JUCE's reader
        { "-1e99999999999", 7.0 },
        { "1e-99999999999", 7.0 },
        { "inf", 7.0 },
        { "", 7.0 },
        { "abc", 7.0 },
        { "-0.5", -0.5 },
        { "1e308", 1e308 },
    };
    // Values such as -0.5 and 1e308 have to pass unchanged, which shows that the check refuses
    // only what cannot be read and not everything large or negative.
    for (const auto& c : cases)
    {
        // The element is built directly, without a parser, so the case tests the number reading
        // alone.
        juce::XmlElement e ("Note");
        e.setAttribute ("time", c.text);
        EXPECT_EQ (Sonvale::formats::dawproject::readDouble (e, "time", 7.0), c.expected) << c.text;
    }
    // The same text on a note of a whole document: the import stays finite.
    const juce::String lanes = "<Lanes track=\"t0\"><Notes><Note time=\"1e99999999999\" duration=\"-1e99999999999\" key=\"60\"/>"
                               "</Notes></Lanes>";
    Import in;
    ASSERT_TRUE (in.run (zipDocument (document ("<Track id=\"t0\" contentType=\"notes\"/>", lanes))));
    EXPECT_TRUE (allFinite (in));
}
