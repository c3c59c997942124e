// What the editor makes of dragged text and dropped folders before any
// import: paths from URIs and file-manager text, the kinds it takes, the
// folder clues, the bounded search and the copies under free names.

#include "editor/EditorDropPaths.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using namespace EditorDrops;

juce::File home() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }

// A folder with a random name for each test, so tests running at the same time do not meet. The
// destructor removes it even when an ASSERT ends the test early.
struct TempFolder
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("zibro-drop-paths-" + juce::Uuid().toString());
    TempFolder() { root.createDirectory(); }
    ~TempFolder() { root.deleteRecursively(); }
    // Makes missing parent folders first, so one call can set up a whole nested path.
    juce::File file (const juce::String& relative, const juce::String& text = "x") const
    {
        auto f = root.getChildFile (relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    }
};

TEST (EditorDropPaths, PathsFromDroppedText)
{
    const auto homePath = home().getFullPathName();
    struct Case
    {
        const char* text;
        juce::StringArray expected;
    };
    // Escapes are decoded, and the scheme and "localhost" match in either case. A leading "copy"
    // or "cut" line, as file managers send it, and # lines are skipped. "~" means the home folder
    // only at the start of a path. Repeats are dropped in order of first appearance, and relative
    // paths and web addresses give nothing.
    const Case cases[] = {
        { "file:///tmp/My%20Song.mid", { "/tmp/My Song.mid" } },
        { "file://localhost/tmp/a.wav", { "/tmp/a.wav" } },
        { "FILE://LOCALHOST/tmp/a.wav", { "/tmp/a.wav" } },
        { "\"/tmp/quoted.mid\"", { "/tmp/quoted.mid" } },
        { "copy\nfile:///tmp/b.mid", { "/tmp/b.mid" } },
        { "cut\r\nfile:///tmp/b.mid\r\n", { "/tmp/b.mid" } },
        { "# a comment\n/tmp/c.sf2", { "/tmp/c.sf2" } },
        { "~/songs/d.mid", { homePath + "/songs/d.mid" } },
        { "/tmp/odd~name/e.mid", { "/tmp/odd~name/e.mid" } },
        { "/tmp/f.mid\nfile:///tmp/f.mid\n/tmp/g.mid", { "/tmp/f.mid", "/tmp/g.mid" } },
        { "relative/h.mid\nhttp://example.com/i.mid\n\n", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (filePathsFromDroppedText (c.text), c.expected) << c.text;

    // "%23" is an escaped "#". Both forms of the URI must lead to the same file.
    EXPECT_EQ (fileFromDroppedPath ("file://localhost/tmp/x%23y.wav"), fileFromDroppedPath ("file:///tmp/x%23y.wav"));
    // Outer spaces are trimmed before the single quotes are taken off; the quotes would otherwise
    // stay in the name.
    EXPECT_EQ (fileFromDroppedPath ("  '/tmp/z.wav'  ").getFullPathName(), "/tmp/z.wav");
    // Only file names are shown, with URIs decoded first, so "B%20c.wav" reads "B c.wav".
    EXPECT_EQ (describeDroppedFiles ({ "/tmp/a.mid", "file:///tmp/B%20c.wav" }), "a.mid, B c.wav");
}

TEST (EditorDropPaths, KindsByNameIgnoringCase)
{
    struct Case
    {
        const char* name;
        bool supported;
    };
    // The extension decides. A bare "wav" has none, and ".preset" is not accepted in place of
    // ".zibro-preset".
    const Case cases[] = {
        { "a.WAV", true },          { "a.Mp3", true },        { "a.flac", true },     { "a.aif", true },
        { "a.MID", true },          { "a.midi", true },       { "a.zibro", true },    { "a.ZIBRO-PRESET", true },
        { "a.dawproject", true },   { "a.ji", true },         { "a.scl", true },      { "a.kbm", true },
        { "a.SF2", true },          { "a.sf3", true },        { "a.sfz", true },      { "a.syx", true },
        { "a.zip", true },          { "a.txt", false },       { "a.preset", false },  { "wav", false },
    };
    // Nothing is created at these paths, so the answer for a file comes from its name alone.
    for (const auto& c : cases)
        EXPECT_EQ (isSupportedDroppedFile (juce::File ("/tmp/none/" + juce::String (c.name))), c.supported) << c.name;
    EXPECT_TRUE (isProjectOrTuningFile (juce::File ("/tmp/x.zibro-preset")));
    EXPECT_FALSE (isProjectOrTuningFile (juce::File ("/tmp/x.preset")));
}

TEST (EditorDropPaths, FolderClues)
{
    TempFolder t;
    const auto midiOnly = t.root.getChildFile ("midi");
    t.file ("midi/a.mid");
    t.file ("midi/b.midi");
    // MIDI files alone do not make a folder importable, though each of them could be dropped by
    // itself.
    EXPECT_FALSE (directoryHasImmediateSupportedClue (midiOnly));
    EXPECT_FALSE (isSupportedDroppedFile (midiOnly));

    // A sound font one folder further down still counts, which is as deep as the clue check looks.
    t.file ("fonts/inner/piano.sf2");
    EXPECT_TRUE (isSupportedDroppedFile (t.root.getChildFile ("fonts")));
    // Two levels down is no immediate clue.
    t.file ("deep/one/two/piano.sf2");
    EXPECT_FALSE (isSupportedDroppedFile (t.root.getChildFile ("deep")));

    t.file ("bank/oto.ini");
    EXPECT_TRUE (hasVoicebankMarker (t.root.getChildFile ("bank")));
    t.file ("pack/pack.json", "{}");
    EXPECT_TRUE (isSupportedDroppedFile (t.root.getChildFile ("pack")));
    // The upper-case extension checks that the match ignores case inside folders too.
    t.file ("carts/x.SYX");
    EXPECT_TRUE (directoryHasDirectFile (t.root.getChildFile ("carts"), { ".syx" }));
}

TEST (EditorDropPaths, SearchesBelowAndGivesUpAfterTheLimit)
{
    TempFolder t;
    // The search returns the folder that holds the marker file, not the one it started from.
    t.file ("voice/a/b/dsconfig.yaml");
    EXPECT_EQ (findDiffSingerVoiceFolder (t.root.getChildFile ("voice")), t.root.getChildFile ("voice/a/b"));
    t.file ("own/desc.json");
    // The starting folder is looked at as well, and desc.json serves as a marker like
    // dsconfig.yaml.
    EXPECT_EQ (findDiffSingerVoiceFolder (t.root.getChildFile ("own")), t.root.getChildFile ("own"));
    EXPECT_EQ (findDiffSingerVoiceFolder (t.root.getChildFile ("voice/a")), t.root.getChildFile ("voice/a/b"));

    // Non-audio files sorted before the one audio file: past the limit it is not found.
    const auto crowded = t.root.getChildFile ("crowded");
    crowded.createDirectory();
    // Zero-padded names sort in number order, all before "z.wav". With one more text file than the
    // limit, the search gives up before it reaches the audio file.
    for (int i = 0; i < maxFilesSearched + 1; ++i)
        crowded.getChildFile ("a" + juce::String (i).paddedLeft ('0', 5) + ".txt").create();
    crowded.getChildFile ("z.wav").create();
    EXPECT_FALSE (directoryHasFile (crowded, { ".wav" }));
    // Two files fewer leave one less than the limit, so "z.wav" is the last file the search may
    // still look at.
    crowded.getChildFile ("a00000.txt").deleteFile();
    crowded.getChildFile ("a00001.txt").deleteFile();
    EXPECT_TRUE (directoryHasFile (crowded, { ".wav" }));
}

TEST (EditorDropPaths, CopiesUnderFreeNames)
{
    TempFolder t;
    const auto font = t.file ("in/piano.sf2", "font");
    const auto target = t.root.getChildFile ("out/Soundfonts");
    // Neither "out" nor "Soundfonts" exists yet, so the copy has to create both.
    const auto first = copyFileToDirectoryUnique (font, target);
    EXPECT_EQ (first, target.getChildFile ("piano.sf2"));
    const auto second = copyFileToDirectoryUnique (font, target);
    EXPECT_TRUE (second.existsAsFile());
    EXPECT_NE (second, first);
    EXPECT_EQ (second.getParentDirectory(), target);
    // Only the start of the new name is checked; how it is made unique is left open.
    EXPECT_TRUE (second.getFileName().startsWith ("piano")) << second.getFileName();
    EXPECT_EQ (second.loadFileAsString(), "font");
    // A file already there is used in place.
    EXPECT_EQ (copyFileToDirectoryUnique (first, target), first);
    // A missing source gives an empty juce::File, which callers can tell from a real copy.
    EXPECT_EQ (copyFileToDirectoryUnique (t.root.getChildFile ("missing.sf2"), target), juce::File());

    t.file ("bank/oto.ini", "o");
    t.file ("bank/sub/a.wav", "w");
    const auto banks = t.root.getChildFile ("out/voices");
    const auto bank = copyDirectoryToDirectoryUnique (t.root.getChildFile ("bank"), banks);
    EXPECT_EQ (bank, banks.getChildFile ("bank"));
    EXPECT_EQ (bank.getChildFile ("sub/a.wav").loadFileAsString(), "w");
    // A second copy of a folder gets a new name as well, and is not merged into the first.
    const auto again = copyDirectoryToDirectoryUnique (t.root.getChildFile ("bank"), banks);
    EXPECT_TRUE (again.getChildFile ("oto.ini").existsAsFile());
    EXPECT_NE (again, bank);
    // Into itself: refused.
    EXPECT_EQ (copyDirectoryToDirectoryUnique (t.root.getChildFile ("bank"), t.root.getChildFile ("bank/sub")), juce::File());
}

// Dropped folders may hold symbolic links. Following them could make a search or copy run in
// circles or bring in files from outside the drop.
TEST (EditorDropPaths, FolderLinksAreNotFollowed)
{
    TempFolder t;
    t.file ("drop/real/a.wav", "w");
    // A link back to an ancestor and one out to a folder of fonts.
    t.file ("elsewhere/secret.sf2", "s");
    // This link leads back to the test's root, which contains "drop" itself, so a walk that
    // followed it would come round again. symlink returns 0 on success, and the test stops if the
    // link could not be made.
    ASSERT_EQ (::symlink (t.root.getFullPathName().toRawUTF8(),
                          t.root.getChildFile ("drop/real/loop").getFullPathName().toRawUTF8()),
               0);
    ASSERT_EQ (::symlink (t.root.getChildFile ("elsewhere").getFullPathName().toRawUTF8(),
                          t.root.getChildFile ("drop/out").getFullPathName().toRawUTF8()),
               0);
    const auto drop = t.root.getChildFile ("drop");
    // The only .sf2 file lies outside "drop" and can be reached only through a link.
    EXPECT_FALSE (directoryHasFile (drop, { ".sf2" }));
    // The target lies under the root that the loop points to, so following the link would lead the
    // copy into its own output.
    const auto copy = copyDirectoryToDirectoryUnique (drop, t.root.getChildFile ("Samples"));
    ASSERT_TRUE (copy.isDirectory());
    EXPECT_EQ (copy.getChildFile ("real/a.wav").loadFileAsString(), "w");
    EXPECT_FALSE (copy.getChildFile ("real/loop").exists());
    EXPECT_FALSE (copy.getChildFile ("out/secret.sf2").exists());
    // Counted through all subfolders: the one real file came along and nothing else did.
    EXPECT_EQ (copy.findChildFiles (juce::File::findFiles, true).size(), 1);
}
} // namespace
