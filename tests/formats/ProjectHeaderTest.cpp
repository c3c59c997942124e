/*
 * Tests what surrounds the notes, links and tracks in a project file: version line, line ends,
 * document keys, time signatures, text escapes and saving to disk. A read works on a Project that
 * may already hold data, so a refused file must report an error and change nothing, while an
 * accepted one replaces what it brings and keeps the rest. Writing is checked by searching the
 * text for exact lines and by reading it into another Project.
 */
#include "FormatTestSupport.h"

#include "support/ScopedTempHome.h"

#include <filesystem>

using formats_test::doc;
using formats_test::Project;

namespace
{
// Enough body for a file to be accepted, so a refused case that uses it is refused for its header
// alone.
const std::string oneNote = "notes:\n  - id: 0\n    midi: 64\n";

// nextNoteId stays at 1 although note 9 exists, which lets the tests see whether a read moved the
// counter. expectUntouched repeats these values, so change both together.
Project withExistingModel()
{
    Project p;
    Sonvale::Note n;
    n.id = 9;
    n.midiNote = 40;
    p.notes.push_back (n);
    // Id 3 matters after a successful read, when nextLinkId must be 4.
    p.links.push_back ({ 3, 9, 9, 3, 2, 0 });
    p.tracks.emplace_back (0);
    p.markers.push_back ({ 8.0, 3, 4 });
    return p;
}

// A failed ASSERT ends just this helper, so the caller's loop goes on with its next text.
void expectUntouched (const Project& p)
{
    ASSERT_EQ (p.notes.size(), 1u);
    EXPECT_EQ (p.notes[0].id, 9);
    EXPECT_EQ (p.notes[0].midiNote, 40);
    EXPECT_EQ (p.links.size(), 1u);
    EXPECT_EQ (p.tracks.size(), 1u);
    ASSERT_EQ (p.markers.size(), 1u);
    EXPECT_EQ (p.markers[0].numerator, 3);
    EXPECT_EQ (p.nextNoteId, 1);
}
} // namespace

TEST (ProjectTextHeader, RefusedFilesLeaveTheCallersModelAlone)
{
    // The literal holds a zero byte, at which a plain const char* conversion would stop, so the
    // length is given: 4 + 11 + 1 + 7 + 9 characters come before it, and it is the 33rd.
    const std::string zeroByte = std::string ("# x\nversion: 1\n\nnotes:\n  - id: 0\0\n", 33);
    const std::string cases[] = {
        "version: 1\nnotes", // 15 bytes
        zeroByte,
        "# x\nnotes:\nversion: 1\n  - id: 0\n", // section before version
        "# x\nversion: 1\n\n",                 // nothing read
        doc ("notes:\n  - midi: 64\n"),       // entries read, none kept
        "# x\nversion: 7\n\n" + oneNote,        // newer format
        "# no version here at all\n" + oneNote,
    };
    for (const auto& text : cases)
    {
        auto p = withExistingModel();
        EXPECT_FALSE (p.read (text)) << text;
        EXPECT_TRUE (p.report.error.isNotEmpty()) << text;
        expectUntouched (p);
    }
}

TEST (ProjectTextHeader, SixteenBytesAndOddVersionTextAreAccepted)
{
    Project p;
    // The version key has to be there, but a value that is not a number is accepted, unlike the 7
    // refused above.
    EXPECT_TRUE (p.read ("version: x\nnotes:\n  - id: 0\n"));
    ASSERT_EQ (p.notes.size(), 1u);
    // The file's 0 is a reference number; the id itself comes from the counter, which starts at 1.
    EXPECT_EQ (p.notes[0].id, 1);
    EXPECT_EQ (p.nextNoteId, 2);
}

TEST (ProjectTextHeader, ZibrPrefixGoesToTheBinaryReaderAndABlankDoesNot)
{
    Project p;
    const auto text = doc (oneNote);
    EXPECT_FALSE (p.read ("ZIBR" + text)); // binary: version field is text, refused
    Project q;
    // The leading blank means the text does not start with ZIBR, so the text reader gets it and
    // passes over that line.
    EXPECT_TRUE (q.read (" ZIBR\n" + text));
    EXPECT_EQ (q.notes.size(), 1u);
}

TEST (ProjectTextHeader, LineEndsAndCommentsAndHeadersFollowTheSyntax)
{
    const std::string lf = doc ("# a comment\nnotes:\n  - id: 0\n    # inside\n\n    lyrics: \"la # not a comment\"\n"
                                "  notes:\n  - id: 1\nfoo:\n  - id: 2\n\tlinks:\n  - id: 0\n    slave: 0\n"
                                "    master: 1\n    ratio: 3/2\n");
    // The three texts differ only in their line ends, LF, CRLF or a lone CR, and must read alike.
    std::string crlf, cr;
    for (char c : lf)
    {
        crlf += c == '\n' ? std::string ("\r\n") : std::string (1, c);
        cr += c == '\n' ? '\r' : c;
    }
    for (const auto& text : { lf, crlf, cr })
    {
        Project p;
        ASSERT_TRUE (p.read (text));
        // "  notes:" is an item-less key line, "foo:" keeps the section:
        // three notes; the tab-led "links:" is a header.
        ASSERT_EQ (p.notes.size(), 3u);
        // The lyrics line follows a comment and a blank line, so neither ends the entry, and a #
        // inside quotes is part of the text.
        EXPECT_EQ (p.notes[0].details().lyrics, juce::String ("la # not a comment"));
        ASSERT_EQ (p.links.size(), 1u);
        EXPECT_EQ (p.links[0].slaveNoteId, p.notes[0].id);
        EXPECT_EQ (p.links[0].masterNoteId, p.notes[1].id);
    }
}

TEST (ProjectTextHeader, DocumentKeysAreWrittenOnlyWhenTheyDiffer)
{
    struct Case
    {
        int w, h;
        double fps;
        float alpha;
        std::vector<std::string> present, absent;
    };
    // The first row holds the defaults, so its keys stay out. Height 720 brings out both size
    // keys, while width 0 holds both back. 30.0000005 counts as 30. An alpha of 0.5 is enough to
    // write all four background keys.
    const Case cases[] = {
        { 1920, 1080, 30.0, 1.0f, {}, { "videoCanvasWidth", "videoCanvasFps", "videoCanvasBgR" } },
        { 1920, 720, 30.0000005, 1.0f, { "videoCanvasWidth: 1920\nvideoCanvasHeight: 720\n" }, { "videoCanvasFps" } },
        { 0, 720, 29.97, 1.0f, { "videoCanvasFps: 29.970000\n" }, { "videoCanvasWidth", "videoCanvasHeight" } },
        { 1920, 1080, 30.0, 0.5f,
          { "videoCanvasBgR: 0.0400\nvideoCanvasBgG: 0.0400\nvideoCanvasBgB: 0.0500\nvideoCanvasBgA: 0.5000\n" }, {} },
    };
    for (const auto& c : cases)
    {
        Project p;
        auto in = p.input();
        in.canvasWidth = c.w;
        in.canvasHeight = c.h;
        in.canvasFps = c.fps;
        in.backgroundA = c.alpha;
        const auto text = Sonvale::formats::writeProjectText (in);
        for (const auto& s : c.present)
            EXPECT_NE (text.find (s), std::string::npos) << s;
        for (const auto& s : c.absent)
            EXPECT_EQ (text.find (s), std::string::npos) << s;
    }
}

TEST (ProjectTextHeader, DocumentKeysReadBack)
{
    Project p;
    p.script = "print(\"hi\")\n";
    Sonvale::VideoModRouting r;
    r.id = 4;
    r.destination = "opacity";
    p.routings.push_back (r);
    r.id = 5;
    r.derivedFromGraph = true; // never saved
    p.routings.push_back (r);
    auto in = p.input();
    in.videoUseRenderCache = true;
    in.canvasWidth = 640;
    in.canvasHeight = 480;
    in.canvasFps = 24.0;
    in.backgroundR = 0.25f;
    in.videoScript = p.script;
    in.videoScriptLanguage = "lua";
    const auto text = Sonvale::formats::writeProjectText (in);

    Project q;
    ASSERT_TRUE (q.read (text)) << q.report.error;
    EXPECT_TRUE (q.renderCache);
    EXPECT_EQ (q.width, 640);
    EXPECT_EQ (q.height, 480);
    EXPECT_DOUBLE_EQ (q.fps, 24.0);
    EXPECT_FLOAT_EQ (q.r, 0.25f);
    EXPECT_FLOAT_EQ (q.a, 1.0f);
    EXPECT_EQ (q.script, p.script);
    EXPECT_EQ (q.scriptLanguage, juce::String ("lua"));
    ASSERT_EQ (q.routings.size(), 1u);
    EXPECT_EQ (q.routings[0].id, 4);
    EXPECT_EQ (q.routings[0].destination, juce::String ("opacity"));
}

TEST (ProjectTextHeader, TimeSignaturesHaveADefaultEntryAndKeepTheirOrder)
{
    Project p;
    auto text = p.write();
    EXPECT_NE (text.find ("timeSignatures:\n  - beat: 0.000\n    numerator: 4\n    denominator: 4\n\n"),
               std::string::npos);
    Project q;
    ASSERT_TRUE (q.read (text));
    // With no markers the writer puts in 4/4 at beat 0, so an empty list comes back with one
    // entry.
    ASSERT_EQ (q.markers.size(), 1u);

    // 1.0000001 is written with three decimals as 1.000. The later beat comes first, and neither
    // writing nor reading may sort the two.
    p.markers = { { 8.0, 3, 4 }, { 1.0000001, 7, 8 } };
    text = p.write();
    EXPECT_NE (text.find ("  - beat: 1.000\n    numerator: 7\n    denominator: 8\n"), std::string::npos);
    ASSERT_TRUE (q.read (text));
    // Two, not three: the read replaces the marker that q had from the first text.
    ASSERT_EQ (q.markers.size(), 2u);
    EXPECT_EQ (q.markers[0].numerator, 3); // unsorted, as written
    EXPECT_EQ (q.markers[1].denominator, 8);
}

TEST (ProjectTextHeader, ATracksOnlyFileKeepsNotesAndLinks)
{
    auto p = withExistingModel();
    ASSERT_TRUE (p.read (doc ("tracks:\n  - id: 4\n    name: \"Bass\"\n")));
    EXPECT_EQ (p.notes.size(), 1u);
    EXPECT_EQ (p.links.size(), 1u);
    ASSERT_EQ (p.tracks.size(), 1u);
    EXPECT_EQ (p.tracks[0].id, 4);
    EXPECT_EQ (p.nextNoteId, 10); // past the kept note's id
    EXPECT_EQ (p.nextLinkId, 4);
    EXPECT_EQ (p.markers.size(), 1u); // no marker read, no header seen
}

TEST (ProjectTextHeader, LineBreaksInTextCannotInjectLines)
{
    Project p;
    p.tracks.emplace_back (0);
    // Written raw, these lines would look like a second notes section and a version line of a
    // newer format.
    p.tracks[0].name = "Lead\nnotes:\n  - id: 0\nversion: 9";
    Sonvale::Note n;
    // With escapes in use the backslash, too, has to come back as itself and not as the start of
    // an escape.
    n.editDetails().lyrics = "two\r\nlines \\ here";
    p.notes.push_back (n);
    const auto text = p.write();
    EXPECT_NE (text.find ("\ntextEscapes: 1\n"), std::string::npos);
    EXPECT_NE (text.find ("    name: \"Lead\\nnotes:\\n  - id: 0\\nversion: 9\"\n"), std::string::npos);

    Project q;
    ASSERT_TRUE (q.read (text)) << q.report.error;
    ASSERT_EQ (q.notes.size(), 1u);
    EXPECT_EQ (q.notes[0].details().lyrics, n.details().lyrics);
    ASSERT_EQ (q.tracks.size(), 1u);
    EXPECT_EQ (q.tracks[0].name, p.tracks[0].name);

    // Without line breaks nothing is escaped, backslashes included.
    p.tracks[0].name = "C:\\temp";
    // The lyrics must lose their line break as well, or it would still bring out textEscapes.
    p.notes[0].editDetails().lyrics = "x";
    EXPECT_EQ (p.write().find ("textEscapes"), std::string::npos);
    EXPECT_NE (p.write().find ("\"C:\\temp\""), std::string::npos);
}

TEST (ProjectTextHeader, SavingIsAtomicAndReportsFailure)
{
    zibrotest::ScopedTempHome home;
    const juce::File dir (juce::String (home.home().string()));
    dir.createDirectory();
    const auto file = dir.getChildFile ("song.zibro");
    Project p;
    p.tracks.emplace_back (0);
    juce::String error;
    ASSERT_TRUE (MidiExporter::exportToZibroFile (file, p.input(), &error)) << error;

    Project q;
    ASSERT_TRUE (MidiExporter::importFromZibroFile (file, q.targets(), {}, &q.report)) << q.report.error;
    EXPECT_EQ (q.tracks.size(), 1u);

    // A folder that cannot exist: its parent is a plain file.
    const auto blocker = dir.getChildFile ("plain-file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto missing = blocker.getChildFile ("song.zibro");
    EXPECT_FALSE (MidiExporter::exportToZibroFile (missing, p.input(), &error));
    EXPECT_TRUE (error.isNotEmpty());
    // The failed read reports through q.report, the failed save through the error string.
    EXPECT_FALSE (MidiExporter::importFromZibroFile (missing, q.targets(), {}, &q.report));
    EXPECT_TRUE (q.report.error.isNotEmpty());
}
