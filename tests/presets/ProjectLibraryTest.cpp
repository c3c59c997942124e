// The project library in a temporary home: names, the meta.json document,
// versions, listings, renames and moves, and the start-up sweep of the
// program's save folders.

#include "presets/ProjectLibrary.h"

#include "support/ScopedTempHome.h"
#include "support/SpecialFiles.h"
#include "userdata/ZibroPaths.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include <unistd.h>

namespace
{
using Info = ProjectLibrary::ProjectInfo;

// Asked anew on each call, not kept in a static: every test sets up its own ScopedTempHome, and a
// stored path would still point into an earlier one.
juce::File projectsRoot() { return ZibroPaths::getProjectsDirectory(); }

// Creates a project through the library itself and hands back the record it filled in. It uses
// EXPECT because ASSERT cannot be used in a function that returns a value; after a failure the
// caller goes on with whatever record is there.
Info created (const juce::String& name, const juce::String& category, const juce::String& text = "x")
{
    Info p;
    const auto r = ProjectLibrary::createProject (name, category, text, p);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    return p;
}

// Parses the file on disk, so checks made through it see what was really written and not the
// record in memory. A missing or unreadable file gives a void var, whose members convert to 0 or
// "", so a comparison fails instead of crashing.
juce::var metaOf (const Info& p) { return juce::JSON::parse (ProjectLibrary::metaFile (p)); }

// A project folder written by hand: meta.json naming `current` and the version files given.
Info planted (const juce::String& name, int current, std::initializer_list<int> versions)
{
    // Starting from a real project gives the folder and the other record fields; only the version
    // files and the current number are then replaced.
    auto p = created (name, "Songs");
    // The first version goes so that exactly the listed numbers exist. If 1 is among them it is
    // written again below, with "version 1" as its text.
    p.folder.getChildFile ("v1.zibro").deleteFile();
    for (int v : versions)
        EXPECT_TRUE (ProjectLibrary::versionFile (p, v).replaceWithText ("version " + juce::String (v)));
    // Must be set before writeMeta, which takes the number from the record. Nothing here checks
    // that `current` is one of `versions`.
    p.currentVersion = current;
    EXPECT_TRUE (ProjectLibrary::writeMeta (p).wasOk());
    return p;
}

// Joins the names in the order listVersions gives them, without sorting, so a comparison with
// "v1,v2" tests the order as well as the contents.
juce::String versionNames (const Info& p)
{
    juce::StringArray names;
    for (const auto& f : ProjectLibrary::listVersions (p))
        names.add (f.getFileNameWithoutExtension());
    return names.joinIntoString (",");
}

// Sorts the names first, so the tests do not depend on the order of listProjects. An empty name
// sorts to the front and shows as a leading comma: "", "A" and "B" give ",A,B".
juce::String namesOf (const std::vector<Info>& list)
{
    juce::StringArray out;
    for (const auto& p : list)
        out.add (p.name);
    out.sort (false);
    return out.joinIntoString (",");
}

// The local time zone for one test (POSIX TZ rules need no zone files).
struct ScopedTimeZone
{
    // Changes TZ for the whole process, and tzset makes the C library read it again. Local times
    // formatted while the object lives use this zone.
    explicit ScopedTimeZone (const char* zone)
    {
        // The value is copied before setenv runs, since the pointer from getenv may no longer be
        // valid once the variable changes.
        if (const char* old = std::getenv ("TZ"))
            previous = old;
        ::setenv ("TZ", zone, 1);
        ::tzset();
    }
    // Puts back what the constructor found. Nested objects unwind in reverse order, so an inner
    // UTC0 gives way to the outer CET-1 at the end of its block.
    ~ScopedTimeZone()
    {
        if (previous.empty())
            ::unsetenv ("TZ");
        else
            ::setenv ("TZ", previous.c_str(), 1);
        ::tzset();
    }
    // TZ as it was before the constructor; empty when the variable was not set, and the destructor
    // then removes it.
    std::string previous;
};
} // namespace

TEST (ProjectLibrary, NamesLoseTheDroppedCharactersAndNothingLeftIsRefused)
{
    zibrotest::ScopedTempHome home;
    // Covers two rules at once: the colon and question mark are dropped from the folder name, and
    // an empty category becomes "Uncategorized".
    EXPECT_EQ (created ("My:Song?", "").folder, projectsRoot().getChildFile ("Uncategorized").getChildFile ("MySong"));
    EXPECT_EQ (ProjectLibrary::sanitizeFileName (" a/b\\c\"d*e:f<g>h?i|j\t "), "abcdefghij");
    EXPECT_EQ (ProjectLibrary::sanitizeFileName (juce::String::fromUTF8 ("Caf\xc3\xa9\x01")),
               juce::String::fromUTF8 ("Caf\xc3\xa9\x01"))
        << "other characters, control characters too, stay";

    // Carries a marker name. Each refused call gets a fresh copy, and finding "kept" in it
    // afterwards shows that a refusal leaves the out record alone.
    Info untouched;
    untouched.name = "kept";
    const auto other = created ("Other", "Songs");
    // The name has to be judged after cleaning: "/:*?" loses everything, " .. " is trimmed to ".."
    // and "|.|" shrinks to ".". The dot names must go because they would stand for the category
    // folder itself or its parent.
    for (const char* name : { "", "  ", "/:*?", ".", "..", " .. ", "|.|" })
    {
        auto p = untouched;
        EXPECT_EQ (ProjectLibrary::createProject (name, "Songs", "x", p).getErrorMessage(), "Invalid project name") << name;
        EXPECT_EQ (p.name, "kept") << name;
        // `other` is a real project with an existing folder, so only the new name can be the
        // reason for the refusal.
        EXPECT_EQ (ProjectLibrary::renameProject (other, name, p).getErrorMessage(), "Invalid project name") << name;
    }
    EXPECT_TRUE (other.folder.isDirectory());
}

TEST (ProjectLibrary, ANameIsTakenOncePerCategory)
{
    zibrotest::ScopedTempHome home;
    const auto first = created ("Tune", "Songs", "first");
    Info second;
    // The clash is looked for after trimming, so " Tune " meets "Tune", and the message shows the
    // cleaned name.
    EXPECT_EQ (ProjectLibrary::createProject (" Tune ", "Songs", "second", second).getErrorMessage(),
               "Project already exists: Tune");
    // The refused second project must not have touched the first one's version file or its
    // meta.json.
    EXPECT_EQ (first.folder.getChildFile ("v1.zibro").loadFileAsString(), "first");
    EXPECT_EQ ((int) metaOf (first)["currentVersion"], 1);
    // A file of that name counts too; another category is free.
    ASSERT_TRUE (projectsRoot().getChildFile ("Songs").getChildFile ("Loose").replaceWithText ("f"));
    EXPECT_EQ (ProjectLibrary::createProject ("Loose", "Songs", "x", second).getErrorMessage(),
               "Project already exists: Loose");
    EXPECT_TRUE (ProjectLibrary::createProject ("Tune", "Drafts", "x", second).wasOk());
}

// The golden meta.json: members in this order, one a line, CR LF, dates in
// ISO 8601 with milliseconds and the offset ("Z" for none), no byte-order mark.
TEST (ProjectLibrary, NewProjectHoldsItsFirstVersionTheGoldenMetaAndEmptyRenders)
{
    zibrotest::ScopedTempHome home;
    // POSIX offsets count westward, so "CET-1" is one hour east of UTC and is written as +01:00.
    // The rule has no summer time, so the modification date gets the same offset whatever the
    // season the test runs in.
    ScopedTimeZone paris ("CET-1");
    const auto p = created ("My:Song?", "", "a\nb\r\nc");
    EXPECT_EQ (p.name, "MySong");
    EXPECT_EQ (p.category, "Uncategorized");
    EXPECT_EQ (p.currentVersion, 1);
    EXPECT_EQ (p.createdAt, p.modifiedAt);
    // A lone LF becomes CR LF, while a CR LF already there is not doubled.
    EXPECT_EQ (p.folder.getChildFile ("v1.zibro").loadFileAsString(), "a\r\nb\r\nc");
    EXPECT_TRUE (ProjectLibrary::rendersFolder (p).isDirectory());
    EXPECT_EQ (p.folder.getChildFile ("renders").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (versionNames (p), "v1");

    // A fixed creation time lets the golden text spell out that date in full. The modification
    // time comes from the clock, so the pattern checks only its form.
    auto dated = p;
    dated.createdAt = juce::Time (1741940813589); // 2025-03-14 08:26:53.589 UTC
    ASSERT_TRUE (ProjectLibrary::writeMeta (dated).wasOk());
    // Read as raw bytes because loadFileAsString would swallow a byte-order mark, and the check
    // for its absence would prove nothing.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (ProjectLibrary::metaFile (p).loadFileAsData (bytes));
    const auto text = bytes.toString().toStdString();
    const std::regex golden ("\\{\r\n"
                             "  \"name\": \"MySong\",\r\n"
                             "  \"category\": \"Uncategorized\",\r\n"
                             "  \"currentVersion\": 1,\r\n"
                             "  \"createdAt\": \"2025-03-14T09:26:53\\.589\\+01:00\",\r\n"
                             "  \"modifiedAt\": \"20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}\\+01:00\",\r\n"
                             "  \"schemaVersion\": 1\r\n"
                             "\\}");
    // regex_match has to cover the whole text, so anything before the opening brace or after the
    // closing one, even a final line break, fails.
    EXPECT_TRUE (std::regex_match (text, golden)) << text;

    const auto read = ProjectLibrary::readMeta (p.folder);
    ASSERT_TRUE (read.has_value());
    // The date survives the trip through the file to the millisecond, although it is stored as
    // local time with an offset.
    EXPECT_EQ (read->createdAt, dated.createdAt);
    EXPECT_EQ (read->folder, p.folder);
    {
        // The same moment under a zero offset: 09:26 at +01:00 becomes 08:26, and the offset is
        // written as "Z". The block ends this zone before the test goes on.
        ScopedTimeZone utc ("UTC0");
        EXPECT_EQ (dated.createdAt.toISO8601 (true), "2025-03-14T08:26:53.589Z");
    }
}

TEST (ProjectLibrary, NewVersionsKeepEarlierFilesAndCreationAndStepPastFilesThere)
{
    zibrotest::ScopedTempHome home;
    auto p = created ("Song", "Songs", "one");
    // Kept as the text on disk, so the later comparison shows that rewriting meta.json for a new
    // version leaves the creation date exactly as it was.
    const auto createdAt = metaOf (p)["createdAt"].toString();
    int version = 0;
    ASSERT_TRUE (ProjectLibrary::writeNewVersion (p, "two\n", version).wasOk());
    EXPECT_EQ (version, 2);
    EXPECT_EQ (p.folder.getChildFile ("v1.zibro").loadFileAsString(), "one");
    EXPECT_EQ (p.folder.getChildFile ("v2.zibro").loadFileAsString(), "two\r\n");
    EXPECT_EQ ((int) metaOf (p)["currentVersion"], 2);
    EXPECT_EQ (metaOf (p)["createdAt"].toString(), createdAt);

    // Current 3 while v5 exists (another instance saved): v4, then past v5 to v6.
    auto q = planted ("Shared", 3, { 1, 2, 3, 5 });
    ASSERT_TRUE (ProjectLibrary::writeNewVersion (q, "four", version).wasOk());
    EXPECT_EQ (version, 4);
    // The record takes over the number just reported, because the next search starts from it:
    // after 4 comes 5, whose file exists, so the result is 6.
    q.currentVersion = version;
    ASSERT_TRUE (ProjectLibrary::writeNewVersion (q, "six", version).wasOk());
    EXPECT_EQ (version, 6);
    EXPECT_EQ (ProjectLibrary::versionFile (q, 5).loadFileAsString(), "version 5");
    EXPECT_EQ (ProjectLibrary::versionFile (q, 6).loadFileAsString(), "six");
    EXPECT_EQ ((int) metaOf (q)["currentVersion"], 6);
    EXPECT_EQ (versionNames (q), "v1,v2,v3,v4,v5,v6");

    // Save writes the record's current version file, whichever was opened.
    q.currentVersion = 2;
    // meta.json follows the record downwards too, from 6 to 2, although files with higher numbers
    // exist.
    ASSERT_TRUE (ProjectLibrary::saveOverCurrent (q, "two again").wasOk());
    EXPECT_EQ (ProjectLibrary::versionFile (q, 2).loadFileAsString(), "two again");
    EXPECT_EQ ((int) metaOf (q)["currentVersion"], 2);
}

// A record made without a folder (a session's project set by hand) would put
// its files in the file system's root.
TEST (ProjectLibrary, ARecordWithoutAFolderWritesNothing)
{
    zibrotest::ScopedTempHome home;
    Info loose;
    loose.name = "Loose";
    // An unlikely number on purpose: the next version would be /v987655.zibro, a name that should
    // not already lie in the root and spoil the check below.
    loose.currentVersion = 987654;
    int version = 0;
    EXPECT_EQ (ProjectLibrary::saveOverCurrent (loose, "x").getErrorMessage(), "Failed to write temporary file");
    EXPECT_EQ (ProjectLibrary::writeNewVersion (loose, "x", version).getErrorMessage(), "Failed to write version file");
    EXPECT_EQ (ProjectLibrary::writeMeta (loose).getErrorMessage(), "Failed to write temporary meta.json");
    EXPECT_FALSE (ProjectLibrary::currentVersionFile (loose).exists());
    EXPECT_FALSE (juce::File ("/v987655.zibro").exists());
}

TEST (ProjectLibrary, DeletingAVersionKeepsOneAndMovesTheCurrentOneDown)
{
    zibrotest::ScopedTempHome home;
    const auto only = created ("Only", "Songs");
    Info updated;
    juce::File current;
    // The count is checked before anything is removed, so the only version file is still there
    // after the refusal.
    EXPECT_EQ (ProjectLibrary::deleteVersion (only, ProjectLibrary::versionFile (only, 1), updated, current).getErrorMessage(),
               "A project must keep at least one version");
    EXPECT_TRUE (ProjectLibrary::versionFile (only, 1).existsAsFile());

    // The current one of v1..v3 goes: v2 becomes current.
    const auto p = planted ("Three", 3, { 1, 2, 3 });
    // `p` is const and still says 3 afterwards. The new state comes back in `updated` and
    // `current`, and a caller has to go on with those.
    ASSERT_TRUE (ProjectLibrary::deleteVersion (p, ProjectLibrary::versionFile (p, 3), updated, current).wasOk());
    EXPECT_EQ (updated.currentVersion, 2);
    EXPECT_EQ (current, ProjectLibrary::versionFile (p, 2));
    EXPECT_EQ ((int) metaOf (p)["currentVersion"], 2);
    EXPECT_EQ (versionNames (p), "v1,v2");

    // Another one goes: the current one stays.
    const auto q = planted ("Again", 3, { 1, 2, 3 });
    // Removing an older version does not renumber the others: v2 and v3 keep their names.
    ASSERT_TRUE (ProjectLibrary::deleteVersion (q, ProjectLibrary::versionFile (q, 1), updated, current).wasOk());
    EXPECT_EQ (updated.currentVersion, 3);
    EXPECT_EQ (current, ProjectLibrary::versionFile (q, 3));
    EXPECT_EQ ((int) metaOf (q)["currentVersion"], 3);

    // One refused deletion: the file passed in and the message expected for it.
    struct Case
    {
        juce::File file;
        const char* message;
    };
    const auto elsewhere = created ("Elsewhere", "Songs");
    const auto strayFolder = p.folder.getChildFile ("renders");
    ASSERT_TRUE (strayFolder.getChildFile ("v9.zibro").replaceWithText ("x"));
    ASSERT_TRUE (p.folder.getChildFile ("notes.txt").replaceWithText ("x"));
    // v9.zibro has a proper version name but lies in a subfolder, and notes.txt lies in the right
    // folder but is no version. "renders" is no version either, yet it gets the other message, so
    // being an existing file is tested before being a version.
    for (const auto& c : { Case { ProjectLibrary::versionFile (elsewhere, 1), "Version file does not belong to this project" },
                           Case { strayFolder.getChildFile ("v9.zibro"), "Version file does not belong to this project" },
                           Case { p.folder.getChildFile ("notes.txt"), "Version file does not belong to this project" },
                           Case { ProjectLibrary::versionFile (p, 7), "Version file does not exist" },
                           Case { p.folder.getChildFile ("renders"), "Version file does not exist" } })
    {
        // Cleared each round, so a record left by an earlier successful deletion cannot be
        // mistaken for one written by this refusal.
        updated = {};
        EXPECT_EQ (ProjectLibrary::deleteVersion (p, c.file, updated, current).getErrorMessage(), c.message)
            << c.file.getFullPathName();
        EXPECT_TRUE (updated.name.isEmpty()) << "out values only on success";
    }
    EXPECT_TRUE (ProjectLibrary::versionFile (elsewhere, 1).existsAsFile());

    auto gone = p;
    gone.folder = p.folder.getSiblingFile ("Gone");
    EXPECT_EQ (ProjectLibrary::deleteVersion (gone, ProjectLibrary::versionFile (gone, 1), updated, current).getErrorMessage(),
               "Project folder does not exist");

    // v2 only a link to v1: once v1 goes nothing is left, and meta.json stays as it was.
    const auto linked = planted ("Linked", 1, { 1 });
    // While v1 exists the link counts as a second version, so the rule of keeping one lets the
    // deletion through. Afterwards the link points to nothing and no longer counts.
    ASSERT_TRUE (ProjectLibrary::versionFile (linked, 1).createSymbolicLink (ProjectLibrary::versionFile (linked, 2), false));
    const auto metaBefore = ProjectLibrary::metaFile (linked).loadFileAsString();
    EXPECT_EQ (ProjectLibrary::deleteVersion (linked, ProjectLibrary::versionFile (linked, 1), updated, current)
                   .getErrorMessage(),
               "Project lost all version files");
    EXPECT_EQ (ProjectLibrary::metaFile (linked).loadFileAsString(), metaBefore);
}

TEST (ProjectLibrary, ListingsTakeWhatReadsAsAProjectAndSortCategories)
{
    zibrotest::ScopedTempHome home;
    created ("A", "Songs");
    created ("B", "Songs");
    created ("C", "Drafts");
    const auto songs = projectsRoot().getChildFile ("Songs");
    // Makes a folder under Songs with the given meta.json text, or with none for nullptr. A failed
    // ASSERT leaves only the lambda; the test is marked as failed but runs on.
    const auto plant = [&songs] (const char* folder, const char* meta)
    {
        ASSERT_TRUE (songs.getChildFile (folder).createDirectory().wasOk());
        if (meta != nullptr)
        {
            ASSERT_TRUE (songs.getChildFile (folder).getChildFile ("meta.json").replaceWithText (meta));
        }
    };
    plant ("NoMeta", nullptr);
    plant ("Array", "[1, 2]");
    plant ("Junk", "{ not json");
    plant ("Scalar", "42");
    plant ("Empty", "{}");
    // Here meta.json is itself a directory. createDirectory makes the missing MetaFolder above it
    // as well.
    ASSERT_TRUE (songs.getChildFile ("MetaFolder").getChildFile ("meta.json").createDirectory().wasOk());

    EXPECT_EQ (namesOf (ProjectLibrary::listProjects ("Songs")), ",A,B") << "{} is listed, with an empty name";
    // An empty category means all categories here, unlike in createProject and moveToCategory,
    // where it means "Uncategorized".
    EXPECT_EQ (namesOf (ProjectLibrary::listProjects ("")), ",A,B,C");
    // A category must be a single folder name. Anything with a separator or a dot name gives an
    // empty list, even "Songs/A", which does exist on disk.
    for (const char* category : { "Missing", ".", "..", "Songs/A", "../Songs", "Songs\\A" })
        EXPECT_TRUE (ProjectLibrary::listProjects (category).empty()) << category;

    const auto empty = ProjectLibrary::readMeta (songs.getChildFile ("Empty"));
    ASSERT_TRUE (empty.has_value());
    EXPECT_EQ (empty->name, "");
    EXPECT_EQ (empty->category, "");
    // A missing number reads as 0, which is below the first version, 1, that a new project gets.
    EXPECT_EQ (empty->currentVersion, 0);
    EXPECT_EQ (empty->createdAt, juce::Time());
    EXPECT_EQ (empty->modifiedAt, juce::Time());

    // Members of other types read as JUCE converts them; a date that is no date is time 0.
    plant ("Odd", R"({"name": 7, "currentVersion": "4", "createdAt": "yesterday", "modifiedAt": 12})");
    const auto odd = ProjectLibrary::readMeta (songs.getChildFile ("Odd"));
    ASSERT_TRUE (odd.has_value());
    EXPECT_EQ (odd->name, "7");
    EXPECT_EQ (odd->currentVersion, 4);
    EXPECT_EQ (odd->createdAt, juce::Time());
    // The number 12 under "modifiedAt" is not taken as milliseconds; that member is read as date
    // text only.
    EXPECT_EQ (odd->modifiedAt, juce::Time());
    // Earlier builds kept the times as milliseconds.
    plant ("Earlier", R"({"name": "Earlier", "currentVersion": 2, "created": 1741940813589, "modified": 1741940900000})");
    EXPECT_EQ (ProjectLibrary::readMeta (songs.getChildFile ("Earlier"))->createdAt, juce::Time (1741940813589));

    for (const char* folder : { "gamma", "Alpha", ".hidden" })
        ASSERT_TRUE (projectsRoot().getChildFile (folder).createDirectory().wasOk());
    // The order ignores case: with a case-sensitive sort "Songs" would come before "gamma".
    // Folders starting with a dot are listed as well.
    EXPECT_EQ (ProjectLibrary::listCategories().joinIntoString (","), ".hidden,Alpha,Drafts,gamma,Songs");
    // Removes the root with everything in it, so the second listing holds just the three folders
    // made next. createDirectory brings the root back along with the first of them.
    std::filesystem::remove_all (std::filesystem::path (projectsRoot().getFullPathName().toStdString()));
    for (const char* folder : { "beta", "Alpha", "gamma" })
        ASSERT_TRUE (projectsRoot().getChildFile (folder).createDirectory().wasOk());
    EXPECT_EQ (ProjectLibrary::listCategories().joinIntoString (","), "Alpha,beta,gamma");
}

TEST (ProjectLibrary, FilesAreFoundInsideTheLibraryAndInTheirProject)
{
    zibrotest::ScopedTempHome home;
    const auto p = created ("Song", "Songs");
    const auto version = ProjectLibrary::currentVersionFile (p);
    const auto render = ProjectLibrary::rendersFolder (p).getChildFile ("mix.wav");
    ASSERT_TRUE (render.replaceWithText ("RIFF"));
    // Lies in the temporary home but outside the projects folder, so it has the right extension
    // and the wrong place.
    const auto loose = juce::File (home.home().string()).getChildFile ("song.zibro");

    EXPECT_TRUE (ProjectLibrary::isInsideLibrary (version));
    EXPECT_TRUE (ProjectLibrary::isInsideLibrary (render));
    EXPECT_FALSE (ProjectLibrary::isInsideLibrary (loose));
    // The root does not count as being inside itself; only what lies below it does.
    EXPECT_FALSE (ProjectLibrary::isInsideLibrary (projectsRoot()));
    ASSERT_TRUE (ProjectLibrary::projectForFile (version).has_value());
    EXPECT_EQ (ProjectLibrary::projectForFile (version)->folder, p.folder);
    EXPECT_FALSE (ProjectLibrary::projectForFile (render).has_value()) << "only the file's own folder is looked at";
    EXPECT_FALSE (ProjectLibrary::projectForFile (loose).has_value());
}

TEST (ProjectLibrary, RenameAndMoveTakeOnlyFreeNames)
{
    zibrotest::ScopedTempHome home;
    const auto p = created ("Song", "Songs");
    created ("Taken", "Songs");
    created ("Song", "Drafts");
    Info out;
    // The project's own folder occupies the name too, so renaming to the present name is refused
    // like any other clash. Moving to the present category below behaves the same way.
    EXPECT_EQ (ProjectLibrary::renameProject (p, "Song", out).getErrorMessage(), "A project with that name already exists");
    EXPECT_EQ (ProjectLibrary::renameProject (p, "Taken", out).getErrorMessage(), "A project with that name already exists");
    EXPECT_EQ (ProjectLibrary::moveToCategory (p, "Songs", out).getErrorMessage(),
               "A project with that name already exists in the target category");
    EXPECT_EQ (ProjectLibrary::moveToCategory (p, "Drafts", out).getErrorMessage(),
               "A project with that name already exists in the target category");
    // After four refusals the project is still where it was, with its version file.
    EXPECT_TRUE (ProjectLibrary::currentVersionFile (p).existsAsFile());

    // The new name is cleaned as in createProject. `p` keeps the old folder, which no longer
    // exists, so the steps that follow work from `out`.
    ASSERT_TRUE (ProjectLibrary::renameProject (p, "New:Name", out).wasOk());
    EXPECT_EQ (out.name, "NewName");
    EXPECT_EQ (out.folder, projectsRoot().getChildFile ("Songs").getChildFile ("NewName"));
    EXPECT_FALSE (p.folder.exists());
    EXPECT_EQ (metaOf (out)["name"].toString(), "NewName");

    Info moved;
    // No project has used "Uncategorized" in this test, so the move also has to create the
    // category folder.
    ASSERT_TRUE (ProjectLibrary::moveToCategory (out, "", moved).wasOk());
    EXPECT_EQ (moved.category, "Uncategorized");
    EXPECT_EQ (moved.folder, projectsRoot().getChildFile ("Uncategorized").getChildFile ("NewName"));
    EXPECT_EQ (metaOf (moved)["category"].toString(), "Uncategorized");
    EXPECT_TRUE (ProjectLibrary::currentVersionFile (moved).existsAsFile());

    // A record whose folder was never made. "Other" and "Drafts2" are both free, so the error
    // comes from the move on disk and not from the check for clashes.
    Info gone = moved;
    gone.folder = moved.folder.getSiblingFile ("Gone");
    EXPECT_EQ (ProjectLibrary::renameProject (gone, "Other", out).getErrorMessage(), "Failed to rename project folder");
    EXPECT_EQ (ProjectLibrary::moveToCategory (gone, "Drafts2", out).getErrorMessage(), "Failed to move project folder");
}

TEST (ProjectLibrary, DeleteRemovesTheFolderButNotWhatALinkInsidePointsTo)
{
    zibrotest::ScopedTempHome home;
    zibrotest::ScopedTempDir outside;
    const auto keep = juce::File (outside.path().string()).getChildFile ("keep.txt");
    ASSERT_TRUE (keep.replaceWithText ("kept"));
    const auto p = created ("Song", "Songs");
    // The link sits inside renders and leads to a directory outside the library. A deletion that
    // followed it would take keep.txt along.
    ASSERT_TRUE (juce::File (outside.path().string()).createSymbolicLink (p.folder.getChildFile ("renders").getChildFile ("out"), false));

    EXPECT_TRUE (ProjectLibrary::deleteProject (p).wasOk());
    EXPECT_FALSE (p.folder.exists());
    EXPECT_TRUE (keep.existsAsFile());
    // Deleting a second time is reported as an error, not passed over as already done.
    EXPECT_EQ (ProjectLibrary::deleteProject (p).getErrorMessage(), "Project folder does not exist");
}

namespace
{
// Leaves the kind of temporary file an interrupted save leaves behind: a dot, the target name, the
// process number and 16 hex digits, such as ".v2.zibro.zibro-tmp-999999999-00000000000000ff". The
// process number decides whether the sweep may remove it.
juce::File leaveDebris (const juce::File& folder, const juce::String& target, juce::int64 pid)
{
    EXPECT_TRUE (folder.createDirectory().wasOk());
    const auto f = folder.getChildFile ("." + target + ".zibro-tmp-" + juce::String (pid) + "-00000000000000ff");
    EXPECT_TRUE (f.replaceWithText ("partial"));
    return f;
}
} // namespace

TEST (ProjectLibrary, StartUpSweepRemovesInterruptedSavesAndKeepsLiveOnes)
{
    zibrotest::ScopedTempHome home;
    const auto projects = projectsRoot();
    const auto song = projects.getChildFile ("Song");
    const auto idea = projects.getChildFile ("Drafts").getChildFile ("Idea");
    // Far above the process numbers that Linux and macOS hand out, so no running process can own
    // these files.
    constexpr juce::int64 gone = 999999999;

    // Spread over every place the sweep must reach: a folder directly under the projects root, one
    // a level deeper in a category, and the exports and MIDI folders.
    const juce::File dead[] = {
        leaveDebris (song, "v2.zibro", gone),
        leaveDebris (song, "meta.json", gone),
        leaveDebris (idea, "v1.zibro", gone),
        leaveDebris (ZibroPaths::getExportsDirectory(), "mix.wav", gone),
        leaveDebris (ZibroPaths::getMidiDirectory(), "song.mid", gone),
    };
    // Carries this test's own process number, so its owner is running and the file may belong to a
    // save still under way.
    const auto live = leaveDebris (song, "v3.zibro", ::getpid());
    const auto saved = song.getChildFile ("v1.zibro");
    ASSERT_TRUE (saved.replaceWithText ("project"));

    // The returned count covers the five dead files only; the live one and the finished v1.zibro
    // are not part of it.
    EXPECT_EQ (ProjectLibrary::removeInterruptedSaves(), (int) std::size (dead));
    for (const auto& f : dead)
        EXPECT_FALSE (f.exists()) << f.getFullPathName();
    EXPECT_TRUE (live.exists());
    EXPECT_TRUE (saved.exists());
}

// A project folder whose "meta.json" is no regular file is no project, and
// is passed over at once (a FIFO blocked the listing in its open).
TEST (ProjectLibrary, MetaThatIsNoFileMakesNoProject)
{
    zibrotest::ScopedTempHome home;
    zibrotest::SpecialFiles special;
    for (const auto& [label, target] : special.refused())
    {
        SCOPED_TRACE (label);
        const auto folder = special.folder.getChildFile ("Project");
        // Every round uses the same folder, so the link from the round before has to go first.
        // deleteRecursively does not follow links by default, so the target itself is left alone.
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (target.createSymbolicLink (folder.getChildFile ("meta.json"), true));
        // The read goes through readInChild because opening a FIFO without a writer blocks, which
        // would hang the whole test run if it happened in this process. The lambda holds its own
        // copy of the folder.
        EXPECT_EQ (zibrotest::readInChild ([folder] { return ProjectLibrary::readMeta (folder).has_value(); }),
                   zibrotest::ChildRead::refused);
    }
}
