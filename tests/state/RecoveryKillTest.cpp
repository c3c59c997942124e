// kill -9 at random moments while a child process saves over and over: the
// file on disk is always the old or the new complete document, and nothing
// half-written is ever listed. The child is this test binary started again
// with the writer case selected by the environment.

#include "state/ProjectStateStore.h"

#include "presets/ProjectLibrary.h"
#include "support/KilledChild.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <thread>

namespace
{
// startChild sets both variables and RecoveryKillChild.Run reads them. Without both, the child
// case skips, so an ordinary run of the binary doesn't enter its endless loop.
constexpr const char* modeVariable = "ZIBRO_KILL_CHILD_MODE";
constexpr const char* folderVariable = "ZIBRO_KILL_CHILD_FOLDER";

// The note count is stored twice, as the list's length and in nextNoteId, so that a reader can
// tell a whole document from a mixed one: 300 notes go with nextNoteId 301.
AutosaveSnapshot autosaveOfSize (const juce::File& folder, int notes)
{
    AutosaveSnapshot s;
    // The UUID is fixed because the file name derives from it. Each save of the child then
    // replaces the same file, and the parent can expect exactly one listed.
    s.instanceUUID = "0123456789abcdef0123456789abcdef";
    s.file = folder.getChildFile (zibro::recovery::recoveryFileName (s.instanceUUID));
    s.timestampMs = juce::Time::currentTimeMillis();
    for (int i = 0; i < notes; ++i)
    {
        Sonvale::Note n;
        n.id = i + 1;
        n.startBeat = (float) i;
        n.pitchBendPoints.push_back ({ 0.5f, 1.0f, 0.2f, 0.1f });
        s.notes.push_back (n);
    }
    s.nextNoteId = notes + 1; // the check of completeness
    return s;
}

// The child and the parent's check both call this, so they agree on the folder without passing it
// on.
ProjectLibrary::ProjectInfo projectIn (const juce::File& folder)
{
    ProjectLibrary::ProjectInfo p;
    p.name = "Killed";
    p.folder = folder.getChildFile ("Killed");
    p.folder.createDirectory();
    return p;
}

juce::String projectTextOfSize (int lines)
{
    juce::String text;
    for (int i = 0; i < lines; ++i)
        text << "line " << i << " with some padding to make the file larger\n";
    return text + "end " + juce::String (lines) + "\n";
}

// The child: saves alternately a small and a large document until killed.
TEST (RecoveryKillChild, Run)
{
    const char* mode = std::getenv (modeVariable);
    const char* folderPath = std::getenv (folderVariable);
    if (mode == nullptr || folderPath == nullptr)
        GTEST_SKIP() << "run by RecoveryKill as a child process";
    const juce::File folder (folderPath);
    const bool autosave = std::string (mode) == "autosave";
    ProjectStateStore store;
    const auto project = projectIn (folder);
    for (int i = 0;; ++i)
    {
        // Even rounds save the small document and odd rounds the large one, so neighbouring saves
        // differ in length and a mixture of two would show in the counts.
        const int size = i % 2 == 0 ? 300 : 1500;
        if (autosave)
            store.writeRecoverySnapshot (autosaveOfSize (folder.getChildFile ("Recovery"), size));
        else
            ProjectLibrary::saveOverCurrent (project, projectTextOfSize (size));
        // The marker appears only after the first save has returned. A kill before that could
        // leave no document at all, and the checks need one.
        if (i == 0)
            folder.getChildFile ("ready").create();
    }
}

pid_t startChild (const char* mode, const juce::File& folder)
{
    return zibrotest::startTestChild ("RecoveryKillChild.Run", { { modeVariable, mode },
                                                                { folderVariable, folder.getFullPathName().toStdString() } });
}

void killAtRandomMoments (const char* mode, int runs, const std::function<void (const juce::File&)>& check)
{
    zibrotest::ScopedTempHome home;
    // The fixed seed repeats the same delays on each run of the test; where in a save the kill
    // lands still depends on scheduling.
    std::mt19937 random (20261219);
    // The delay is 0 to 30 ms after the marker appears.
    std::uniform_int_distribution<int> delayUs (0, 30000);
    for (int run = 0; run < runs; ++run)
    {
        const auto folder = juce::File (home.root().string()).getChildFile ("run" + juce::String (run));
        folder.createDirectory();
        const auto pid = startChild (mode, folder);
        ASSERT_GT (pid, 0);
        ASSERT_TRUE (zibrotest::waitForChildFile (folder.getChildFile ("ready"), pid)) << "child did not start";
        std::this_thread::sleep_for (std::chrono::microseconds (delayUs (random)));
        // The child has to be gone before the check reads, or it could replace the file between
        // two reads.
        ASSERT_TRUE (zibrotest::killChild (pid)) << "run " << run;
        SCOPED_TRACE ("run " + std::to_string (run));
        check (folder);
        folder.deleteRecursively();
    }
}

TEST (RecoveryKill, AutosaveFileIsAlwaysOneCompleteDocument)
{
    killAtRandomMoments ("autosave", 40, [] (const juce::File& folder) {
        const auto recovery = folder.getChildFile ("Recovery");
        const auto listed = zibro::recovery::listRecoveryFiles (recovery);
        ASSERT_EQ (listed.size(), 1u); // a temporary left by the kill is never listed
        const auto read = zibro::recovery::readRecoveryFile (listed[0].file);
        ASSERT_TRUE (read.has_value());
        EXPECT_TRUE (read->notes.size() == 300 || read->notes.size() == 1500) << read->notes.size();
        // Catches a count from one save beside notes from another, such as 1500 notes with
        // nextNoteId 301.
        EXPECT_EQ ((int) read->notes.size() + 1, read->nextNoteId);
        // The dead writer's temporary is cleaned by the next prune.
        zibro::recovery::pruneRecoveryFolder (recovery);
        EXPECT_EQ (recovery.findChildFiles (juce::File::findFiles, false, "*zibro-tmp*").size(), 0);
    });
}

TEST (RecoveryKill, ProjectSaveIsAlwaysTheOldOrTheNewVersion)
{
    killAtRandomMoments ("project", 40, [] (const juce::File& folder) {
        const auto project = projectIn (folder);
        const auto text = ProjectLibrary::currentVersionFile (project).loadFileAsString();
        juce::StringArray lines;
        lines.addLines (text);
        lines.removeEmptyStrings();
        ASSERT_GT (lines.size(), 0);
        // A last line without "end " gives an empty string and so 0, which the next expectation
        // rejects. A number cut short, such as "end 15", fails there too.
        const int count = lines[lines.size() - 1].fromFirstOccurrenceOf ("end ", false, false).getIntValue();
        EXPECT_TRUE (count == 300 || count == 1500) << lines[lines.size() - 1];
        // The closing line counts as well: 300 needs 301 lines.
        EXPECT_EQ (lines.size(), count + 1);
        EXPECT_TRUE (ProjectLibrary::readMeta (project.folder).has_value());
    });
}
} // namespace
