// The debug-log and project-library diagnostics. "get_debug_log" runs on the
// connection's thread (so it answers while the message thread is busy) and
// only reads the log, which its writer may be appending to: a line being
// written may come back cut. "test_project_library" creates, versions, lists
// and deletes a project in the user's library and reports each step.

#include "commands/CommandFamilies.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/DiagnosticsCommandParts.h"

#include "log/DebugLog.h"
#include "presets/ProjectLibrary.h"
#include "safeio/UntrustedText.h"
#include "userdata/ZibroPaths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace zibro::commands
{
namespace
{
// Step size of the backward search in tailLines, and so the size of its buffer.
constexpr std::size_t tailChunkBytes = 64 * 1024;

// The true asks for JSON on one line; a line break inside would cut the reply, which is itself a
// single line.
juce::String objectText (juce::DynamicObject::Ptr object) { return juce::JSON::toString (juce::var (object.get()), true); }

// Fills the whole range or fails. pread may deliver fewer bytes than asked, so the loop advances
// and asks for the rest; an interrupted call is repeated, and reaching the end of the file early
// counts as failure.
bool readAt (int fd, char* into, std::size_t size, off_t at)
{
    while (size > 0)
    {
        const auto n = ::pread (fd, into, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        into += n;
        size -= (std::size_t) n;
        at += n;
    }
    return true;
}

// A cut or foreign byte sequence must not reach the reply as invalid text.
juce::String lineText (const char* start, std::size_t size)
{
    if (juce::CharPointer_UTF8::isValidString (start, (int) size))
        return juce::String::fromUTF8 (start, (int) size);
    std::string ascii (start, size);
    for (auto& c : ascii)
        if ((unsigned char) c >= 0x80)
            c = '?';
    return juce::String (ascii);
}

// Replies with a JSON array of lines, oldest first, or with a quoted text when neither log file
// exists, so a client has to expect both forms. The older location is read only if the current one
// has no file. A count of 0 or less gives an empty array.
juce::String getDebugLog (CommandContext&, const juce::var& params)
{
    const int lines = getInt (params, "lines", 50);
    flushDebugLog(); // the lines still queued belong to the tail
    auto log = ZibroPaths::getDebugLogFile();
    if (! log.existsAsFile())
        log = ZibroPaths::getLegacyTempDebugLogFile();
    if (! log.existsAsFile())
        return "\"no debug log found\"";
    juce::Array<juce::var> reply;
    for (const auto& line : tailLines (log, lines))
        reply.add (line);
    return juce::JSON::toString (juce::var (reply), true);
}

// A text time under isoKey wins over a number under millisecondsKey. The result is empty when meta
// has neither, which includes a meta that was never filled.
juce::String metaText (const juce::var& meta, const char* isoKey, const char* millisecondsKey)
{
    if (meta.hasProperty (isoKey))
        return meta[isoKey].toString();
    // The library keeps its times as milliseconds since 1970.
    if (meta.hasProperty (millisecondsKey))
        return juce::Time ((juce::int64) meta[millisecondsKey]).toISO8601 (true);
    return {};
}

// Runs four steps on one project and collects an object for each. A failed creation ends the run,
// since the later steps need the project; a failed write or listing does not, so that the deletion
// at the end still takes place and the test project is not left in the library.
juce::String testProjectLibrary (CommandContext&, const juce::var& params)
{
    const auto name = getString (params, "name", "TestSong");
    const auto category = getString (params, "category", "Songs");
    const auto contents = getString (params, "contents", "# minimal zibro test file\nnotes: []\nlinks: []");
    juce::Array<juce::var> steps;
    bool allPassed = true;
    // "passed" depends on the success flags given here and nothing else; fields such as "v1Exists"
    // or "folderGone" are reported but do not change it.
    const auto addStep = [&] (juce::DynamicObject::Ptr step, bool success)
    {
        allPassed = allPassed && success;
        steps.add (juce::var (step.get()));
    };
    const auto reply = [&]
    {
        juce::DynamicObject::Ptr out (new juce::DynamicObject());
        out->setProperty ("steps", steps);
        out->setProperty ("passed", allPassed ? 1 : 0);
        return objectText (out);
    };

    // Filled in by createProject, then handed to the write and delete steps.
    ProjectLibrary::ProjectInfo project;
    {
        const auto created = ProjectLibrary::createProject (name, category, contents, project);
        juce::DynamicObject::Ptr step (new juce::DynamicObject());
        step->setProperty ("step", "createProject");
        step->setProperty ("success", created.wasOk() ? 1 : 0);
        if (created.failed())
        {
            step->setProperty ("error", created.getErrorMessage());
            addStep (step, false);
            return reply();
        }
        step->setProperty ("folder", project.folder.getFullPathName());
        step->setProperty ("v1Exists", project.folder.getChildFile ("v1.zibro").existsAsFile() ? 1 : 0);
        step->setProperty ("metaExists", project.folder.getChildFile ("meta.json").existsAsFile() ? 1 : 0);
        step->setProperty ("rendersExists", project.folder.getChildFile ("renders").isDirectory() ? 1 : 0);
        addStep (step, true);
    }
    {
        int newVersion = 0;
        const auto written = ProjectLibrary::writeNewVersion (project, contents + "\n# version 2", newVersion);
        juce::DynamicObject::Ptr step (new juce::DynamicObject());
        step->setProperty ("step", "writeNewVersion");
        step->setProperty ("success", written.wasOk() ? 1 : 0);
        if (written.failed())
            step->setProperty ("error", written.getErrorMessage());
        else
        {
            // Stays empty if meta.json cannot be read or parsed. The times then come out empty and
            // the version as 0, while the step's success still follows the write alone.
            juce::var meta;
            juce::String metaJson, error;
            if (zibro::safeio::readUntrustedTextFile (project.folder.getChildFile ("meta.json"), 1 << 20, metaJson, error))
                zibro::safeio::parseUntrustedJson (metaJson, meta);
            const auto createdAt = metaText (meta, "createdAt", "created");
            const auto modifiedAt = metaText (meta, "modifiedAt", "modified");
            step->setProperty ("newVersion", newVersion);
            step->setProperty ("v2Exists", project.folder.getChildFile ("v2.zibro").existsAsFile() ? 1 : 0);
            step->setProperty ("v1Unchanged", project.folder.getChildFile ("v1.zibro").existsAsFile() ? 1 : 0);
            step->setProperty ("metaCurrentVersion", meta.hasProperty ("currentVersion") ? (int) meta["currentVersion"] : 0);
            step->setProperty ("createdAt", createdAt);
            step->setProperty ("modifiedAt", modifiedAt);
            // Compares the two times as text. The test for an empty text is needed because a
            // missing creation time would also differ from a present modification time.
            step->setProperty ("createdAtPreserved", createdAt.isNotEmpty() && createdAt != modifiedAt ? 1 : 0);
        }
        addStep (step, written.wasOk());
    }
    {
        const auto listed = ProjectLibrary::listProjects (category);
        // Points into listed, so it must not be used beyond this block. If several projects share
        // the name, the first one is taken.
        const ProjectLibrary::ProjectInfo* found = nullptr;
        for (const auto& p : listed)
            if (p.name == name)
            {
                found = &p;
                break;
            }
        juce::DynamicObject::Ptr step (new juce::DynamicObject());
        step->setProperty ("step", "listProjects");
        step->setProperty ("success", found != nullptr ? 1 : 0);
        step->setProperty ("projectFound", found != nullptr ? 1 : 0);
        step->setProperty ("currentVersion", found != nullptr ? found->currentVersion : 0);
        step->setProperty ("totalProjects", (int) listed.size());
        addStep (step, found != nullptr);
    }
    {
        const auto deleted = ProjectLibrary::deleteProject (project);
        juce::DynamicObject::Ptr step (new juce::DynamicObject());
        step->setProperty ("step", "deleteProject");
        step->setProperty ("success", deleted.wasOk() ? 1 : 0);
        step->setProperty ("folderGone", project.folder.exists() ? 0 : 1);
        addStep (step, deleted.wasOk());
    }
    return reply();
}
} // namespace

// Finds where the window starts by searching backwards for line feeds, then reads that range once
// and splits it. For "a\nb\nc\n" and 2 lines, the final feed is set aside (end is 5), the feeds at
// 3 and 1 are counted, start becomes 2, and the range "b\nc" gives "b" and "c".
juce::StringArray tailLines (const juce::File& file, int lines)
{
    juce::StringArray out;
    if (lines <= 0)
        return out;
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    struct stat st {};
    if (::fstat (fd, &st) != 0 || st.st_size <= 0)
    {
        ::close (fd);
        return out;
    }
    // The size is fixed here, so text appended during the search stays outside the result.
    const off_t size = st.st_size;
    // The window begins after the lines-th feed counted back from the end
    // (the feed that ends the last line is not counted).
    off_t end = size, start = 0;
    std::vector<char> chunk (tailChunkBytes);
    {
        char last = 0;
        if (readAt (fd, &last, 1, size - 1) && last == '\n')
            end = size - 1;
        // Kept outside the loop because the count runs on from one chunk to the next.
        int feeds = 0;
        bool found = false;
        for (off_t to = end; to > 0 && ! found;)
        {
            // Chunks go from the end towards the start, the last one being shorter: with end at
            // 100000, the reads cover 34464 to 100000 and then 0 to 34464.
            const off_t from = juce::jmax ((off_t) 0, to - (off_t) chunk.size());
            if (! readAt (fd, chunk.data(), (std::size_t) (to - from), from))
            {
                ::close (fd);
                return out;
            }
            for (off_t i = to - from; i > 0; --i)
                if (chunk[(std::size_t) i - 1] == '\n' && ++feeds == lines)
                {
                    // The matching feed is at i - 1, so this is the first byte after it. If the
                    // file has too few feeds, start stays 0 and the whole file is the window.
                    start = from + i;
                    found = true;
                    break;
                }
            to = from;
        }
    }
    // Empty for a file that holds a single line feed; the read is skipped then and no line comes
    // out.
    std::vector<char> window ((std::size_t) (end - start));
    const bool read = window.empty() || readAt (fd, window.data(), window.size(), start);
    ::close (fd);
    if (! read)
        return out;
    std::size_t lineStart = 0;
    // Runs one step past the window, since its last line has no feed to close it. The size check
    // comes first so that window[i] is not read at that step.
    for (std::size_t i = 0; i <= window.size(); ++i)
    {
        if (i < window.size() && window[i] != '\n')
            continue;
        auto lineEnd = i;
        if (lineEnd > lineStart && window[lineEnd - 1] == '\r')
            --lineEnd;
        // Blank lines used up part of the window but are dropped here, so fewer than lines may
        // come back: "a\n\nb\n" with 2 gives just "b".
        if (lineEnd > lineStart)
            out.add (lineText (window.data() + lineStart, lineEnd - lineStart));
        lineStart = i + 1;
    }
    return out;
}

void registerDiagnosticsCommands (CommandTable& table)
{
    table.add ("get_debug_log", &getDebugLog);
    table.add ("test_project_library", &testProjectLibrary);
}
} // namespace zibro::commands
