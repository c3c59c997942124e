// Zip archives and folder trees from outside: what lands outside the target
// (nothing), link entries and links in folders, a link loop, and an archive
// made by Debian's zip unpacked as the tree it came from.

#include "safeio/UntrustedFolder.h"
#include "safeio/UntrustedZip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
using namespace zibro::safeio;

// A folder of its own for each test. The random name keeps parallel runs apart, and the destructor
// removes the folder also when a failed ASSERT leaves the test early.
struct TempFolder
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("zibro-untrusted-" + juce::Uuid().toString());
    TempFolder() { root.createDirectory(); }
    ~TempFolder() { root.deleteRecursively(); }
    juce::File file (const juce::String& relative, const juce::String& text) const
    {
        auto f = root.getChildFile (relative);
        // Makes the parent folders first, so that one call can write a path such as
        // "tree/bank/oto.ini".
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    }
};

// Takes the target first and the link's own place second. It returns void because ASSERT_EQ needs
// that; a failure here ends only this function, and the caller goes on in a test already marked as
// failed.
void link (const juce::File& target, const juce::File& at)
{
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0);
}

// The archive's entries: each (stored name, file on disk); a link on disk is stored as a link entry.
juce::File makeZip (const juce::File& archive, const std::vector<std::pair<juce::String, juce::File>>& entries)
{
    // The names are stored as given, "../" and a leading slash included, which the tests rely on
    // for their bad entries. Level 0 stores the files without compression.
    juce::ZipFile::Builder builder;
    for (const auto& [name, file] : entries)
        builder.addFile (file, 0, name);
    // FileOutputStream writes on at the end of an existing file, so an old archive has to go
    // first.
    archive.deleteFile();
    juce::FileOutputStream out (archive);
    builder.writeToStream (out, nullptr);
    return archive;
}

// Sorted, because the order in which a folder lists its files is not fixed and two lists are to be
// compared. Only files are listed, so an empty folder does not show.
juce::StringArray relativeFiles (const juce::File& root)
{
    juce::StringArray names;
    for (const auto& f : root.findChildFiles (juce::File::findFiles, true))
        names.add (f.getRelativePathFrom (root));
    names.sort (false);
    return names;
}

TEST (UntrustedZip, NothingLandsOutsideTheTarget)
{
    TempFolder t;
    const auto outside = t.root.getChildFile ("outside");
    outside.createDirectory();
    const auto linkOnDisk = t.root.getChildFile ("src/link");
    linkOnDisk.getParentDirectory().createDirectory();
    link (outside, linkOnDisk);
    const auto payload = t.file ("src/payload.txt", "evil");
    const auto wav = t.file ("src/a.wav", "wave");
    // The order matters: "link" comes first, so if it were unpacked as a link, "link/evil.txt"
    // would be written through it into `outside`. The next two try to leave the target by a parent
    // step and by an absolute path.
    const auto archive = makeZip (t.root.getChildFile ("drop.zip"), {
                                                                        { "link", linkOnDisk },
                                                                        { "link/evil.txt", payload },
                                                                        { "../x.txt", payload },
                                                                        { "/tmp/zibro-untrusted-abs.txt", payload },
                                                                        { "ok/a.wav", wav },
                                                                    });
    const auto target = t.root.getChildFile ("unpacked");
    target.createDirectory();
    const auto result = unpackUntrustedZip (archive, target);
    // Bad entries do not fail the archive: they are skipped and reported, and the good one still
    // arrives.
    EXPECT_TRUE (result.ok) << result.error;
    EXPECT_EQ (target.getChildFile ("ok/a.wav").loadFileAsString(), "wave");
    EXPECT_FALSE (outside.getChildFile ("evil.txt").exists());
    EXPECT_FALSE (t.root.getChildFile ("x.txt").exists());
    EXPECT_FALSE (juce::File ("/tmp/zibro-untrusted-abs.txt").exists());
    // Of the five entries three are reported as skipped. The names are joined into the message so
    // that a wrong count shows which ones they were.
    EXPECT_EQ (result.skipped.size(), 3) << result.skipped.joinIntoString ("; ");
    for (const auto& f : target.findChildFiles (juce::File::findFilesAndDirectories, true))
        EXPECT_FALSE (f.isSymbolicLink()) << f.getFullPathName();
}

TEST (UntrustedZip, RefusesWhatIsNoArchive)
{
    TempFolder t;
    const auto target = t.root.getChildFile ("unpacked");
    target.createDirectory();
    // The target exists and is empty, so each refusal is due to the source: a file that is no
    // archive, a path with nothing there and a folder.
    EXPECT_FALSE (unpackUntrustedZip (t.file ("junk.zip", "not a zip at all"), target).ok);
    EXPECT_FALSE (unpackUntrustedZip (t.root.getChildFile ("missing.zip"), target).ok);
    EXPECT_FALSE (unpackUntrustedZip (t.root, target).ok);
}

TEST (UntrustedZip, UnpacksWhatDebiansZipPacked)
{
    // The shell's `command -v` fails where zip is not installed; the test is then skipped and not
    // failed.
    if (std::system ("command -v zip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no zip tool";
    TempFolder t;
    t.file ("tree/bank/oto.ini", "a.wav=,0,0,0,0,0");
    t.file ("tree/bank/a.wav", juce::String::repeatedString ("w", 5000));
    t.file ("tree/readme.txt", "hello");
    const auto archive = t.root.getChildFile ("tree.zip");
    // Changing into the tree first makes the stored names relative to it, so they unpack straight
    // into the target. The quotes keep paths with spaces whole.
    const auto command = "cd '" + t.root.getChildFile ("tree").getFullPathName() + "' && zip -qr '"
                         + archive.getFullPathName() + "' .";
    ASSERT_EQ (std::system (command.toRawUTF8()), 0);
    const auto target = t.root.getChildFile ("unpacked");
    target.createDirectory();
    const auto result = unpackUntrustedZip (archive, target);
    ASSERT_TRUE (result.ok) << result.error;
    // Compares names only; the size check below covers the content that zip could compress, 5000
    // equal letters.
    EXPECT_EQ (relativeFiles (target), relativeFiles (t.root.getChildFile ("tree")));
    EXPECT_EQ (target.getChildFile ("bank/a.wav").getSize(), 5000);
}

TEST (UntrustedFolder, CopiesALinkLoopOnceAndNothingFromOutside)
{
    TempFolder t;
    t.file ("tree/a/one.txt", "1");
    t.file ("secret/key.txt", "k");
    // Points from inside the tree back to its root, so a walk that follows it blindly would go
    // through a/loop/a/loop without end. The next two links lead to a file outside the tree and to
    // one inside it.
    link (t.root.getChildFile ("tree"), t.root.getChildFile ("tree/a/loop"));
    link (t.root.getChildFile ("secret/key.txt"), t.root.getChildFile ("tree/key.txt"));
    link (t.root.getChildFile ("tree/a/one.txt"), t.root.getChildFile ("tree/again.txt"));
    juce::String error;
    const auto copy = t.root.getChildFile ("copy");
    // Links left out do not make the copy fail; it still reports success.
    ASSERT_TRUE (copyFolderTree (t.root.getChildFile ("tree"), copy, error)) << error;
    // The linked file inside the tree arrives as a file; the loop and the outside file do not.
    EXPECT_EQ (relativeFiles (copy), juce::StringArray ({ "a/one.txt", "again.txt" }));
    EXPECT_FALSE (copy.getChildFile ("again.txt").isSymbolicLink());

    int visited = 0;
    // The visitor counts every call and asks to go on each time, so the count shows exactly what
    // the walk hands out: folders are included, while the loop and the link to the outside file
    // are not.
    EXPECT_TRUE (walkFolderTree (t.root.getChildFile ("tree"), true, [&] (const juce::File&, bool, int) {
        ++visited;
        return WalkStep::next;
    }));
    EXPECT_EQ (visited, 3); // a, a/one.txt, again.txt
    // An existing target is refused and not merged into, so a second copy to the same place fails.
    EXPECT_FALSE (copyFolderTree (t.root.getChildFile ("tree"), copy, error)); // the target exists
}
} // namespace
