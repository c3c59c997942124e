// The crash folder as the crash-report prompt sees it at the next start.
#include "preferences/CrashHandler.h"

#include "userdata/ZibroPaths.h"

#include <algorithm>
#include <vector>

namespace
{
// Files (not folders, not recursing, following links) whose names match
// the pattern, most recently modified first.
juce::Array<juce::File> crashFilesNewestFirst (const juce::String& pattern)
{
    const auto dir = CrashHandler::getCrashDirectory();
    if (! dir.isDirectory())
        return {};
    const auto found = dir.findChildFiles (juce::File::findFiles, false, pattern, juce::File::FollowSymlinks::yes);
    // Each time is read once here, so the sort compares fixed values even if a file changes
    // meanwhile.
    std::vector<std::pair<juce::int64, juce::File>> dated;
    dated.reserve ((size_t) found.size());
    for (const auto& f : found)
        dated.emplace_back (f.getLastModificationTime().toMilliseconds(), f);
    // Files with equal times keep the order in which the folder search returned them.
    std::stable_sort (dated.begin(), dated.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });
    juce::Array<juce::File> sorted;
    for (const auto& d : dated)
        sorted.add (d.second);
    return sorted;
}
} // namespace

juce::File CrashHandler::getCrashDirectory() { return ZibroPaths::getCrashesDirectory(); }

void CrashHandler::ensureCrashDir() { (void) ZibroPaths::ensureDirectory (getCrashDirectory()); }

juce::Array<juce::File> CrashHandler::getUnsubmittedCrashReports()
{
    ensureCrashDir();
    return crashFilesNewestFirst ("crash_*.log");
}

// Answers without sorting and, unlike getUnsubmittedCrashReports, without creating the folder.
bool CrashHandler::hasUnsubmittedCrashReports()
{
    const auto dir = getCrashDirectory();
    return dir.isDirectory()
           && ! dir.findChildFiles (juce::File::findFiles, false, "crash_*.log", juce::File::FollowSymlinks::yes).isEmpty();
}

// The new extension takes the report out of "crash_*.log", so it is not offered again, while
// "crash_*" still matches it and pruneOldReports goes on counting it.
void CrashHandler::archiveCrashReport (const juce::File& log)
{
    (void) log.moveFileTo (log.withFileExtension ("submitted"));
}

void CrashHandler::pruneOldReports (int keep)
{
    const auto files = crashFilesNewestFirst ("crash_*");
    // The list is newest first, so the oldest files go: with keep 50 and 53 matches, indexes 50 to
    // 52 are deleted. A negative keep counts as 0 and deletes every match.
    for (int i = std::max (0, keep); i < files.size(); ++i)
        (void) files.getReference (i).deleteFile();
}
