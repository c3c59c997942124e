// kill -9 at random moments while a child process saves the current project,
// writes autosaves or exports audio over and over: the target file is always
// the whole content of one of the writes, byte for byte, and never a partial
// one. The child is this test binary started again with the writer selected
// by the environment; it makes the bytes each write produces itself, before
// the first kill can come.

#include "processor/ProcessorFacets.h"
#include "processor/FileExchange.h"
#include "processor/ProjectSession.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"

#include "support/KilledChild.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "model/Track.h"
#include "presets/ProjectLibrary.h"
#include "safeio/AtomicFile.h"
#include "state/ProjectStateStore.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr const char* modeVariable = "ZIBRO_PROCESSOR_KILL_MODE";
constexpr const char* folderVariable = "ZIBRO_PROCESSOR_KILL_FOLDER";
constexpr const char* repeatVariable = "ZIBRO_PROCESSOR_KILL_REPEAT"; // set: check that a write repeats its bytes

// The two writes the child alternates between differ in a track name (and,
// for the export, in length), so each is told from the other by its bytes.
struct ChildWriter
{
    std::unique_ptr<ProcessorFacets> owned = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/host"));
    ProcessorFacets& p = *owned;
    juce::String mode;
    juce::File folder, target;
    ProjectLibrary::ProjectInfo project;

    ChildWriter (juce::String m, juce::File f) : mode (std::move (m)), folder (std::move (f))
    {
        p.getTrackSettings().initializeTracks (1); // small, so a write is quick
        const int track = p.getTrackSettings().getTracks()[0].id;
        // Two renders of an FM track differ (its voices do not start from one
        // state), so the export plays the default instrument.
        if (mode != "export")
            p.getTrackInstruments().setTrackSynthType (track, Sonvale::SynthType::FM);
        std::vector<int> ids;
        for (int k = 0; k < 12; ++k)
            ids.push_back (zibrotest::addStoredNote (p, 52 + k, 0.08f * (float) k, 0.25f, track).id);
        for (int k = 1; k < 5; ++k)
            zibrotest::addLink (p, ids[(size_t) k], ids[(size_t) k - 1], 3, 2);
        p.getFileExchange().exportMaxTailSeconds = 0.1;

        if (mode == "native")
        {
            project.name = "Killed";
            project.folder = folder.getChildFile ("Killed");
            project.folder.createDirectory();
            target = ProjectLibrary::currentVersionFile (project);
            p.getProjectSession().setCurrentProject (project, target);
        }
        else if (mode == "autosave")
            target = p.getProjectSession().getRecoveryFile();
        else
            target = folder.getChildFile ("mix.wav");
    }

    bool write (int variant)
    {
        const int track = p.getTrackSettings().getTracks()[0].id;
        p.getTrackSettings().setTrackName (track, variant == 0 ? "Take" : "Second take, with a longer name");
        if (mode == "native")
            return p.getProjectSession().saveCurrentProject();
        if (mode == "autosave")
            return p.getProjectSession().writeAutosave (true);
        return p.getFileExchange().exportToAudioFile (target, 16, 22050, 0.0, variant == 0 ? 0.5 : 1.0,
                                                      FileExchange::ExportFormat::WAV, -1, false);
    }
};

// What a write is compared by: an autosave stamps each write with its time
// and the session's count of dirty marks, which every edit advances.
juce::MemoryBlock comparable (const juce::String& mode, const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};
    if (mode != "autosave")
        return bytes;
    auto text = bytes.toString();
    for (const auto* prefix : { "saveTimestamp=\"", "id=\"stateDirty\" value=\"" })
    {
        juce::String out;
        const int length = (int) std::strlen (prefix);
        for (int at = 0;;)
        {
            const int found = text.indexOf (at, prefix);
            if (found < 0)
            {
                out << text.substring (at);
                break;
            }
            out << text.substring (at, found + length);
            at = text.indexOfChar (found + length, '"');
            if (at < 0)
                break;
        }
        text = out;
    }
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// The child: writes each variant once, keeps its bytes, checks (when asked)
// that writing again gives the same bytes, says it is ready (with the time of one write
// and the target) and writes until it is killed.
TEST (ProcessorKillChild, Run)
{
    const char* mode = std::getenv (modeVariable);
    const char* folderPath = std::getenv (folderVariable);
    if (mode == nullptr || folderPath == nullptr)
        GTEST_SKIP() << "run by ProcessorKill as a child process";
    const juce::File folder (folderPath);
    ChildWriter w (mode, folder);

    const auto start = std::chrono::steady_clock::now();
    for (int v = 0; v < 2; ++v)
    {
        ASSERT_TRUE (w.write (v));
        ASSERT_TRUE (w.target.copyFileTo (folder.getChildFile ("expected" + juce::String (v))));
    }
    const auto us = std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now() - start).count() / 2;
    bool repeatable = true;
    if (std::getenv (repeatVariable) != nullptr)
    {
        ASSERT_TRUE (w.write (0));
        repeatable = comparable (w.mode, w.target) == comparable (w.mode, folder.getChildFile ("expected0"));
    }
    folder.getChildFile ("ready.tmp").replaceWithText (juce::String ((juce::int64) us) + "\n" + w.target.getFullPathName() + "\n"
                                                       + (repeatable ? "repeatable" : "differs"));
    folder.getChildFile ("ready.tmp").moveFileTo (folder.getChildFile ("ready"));
    for (int i = 1;; ++i)
        w.write (i % 2);
}

pid_t startChild (const char* mode, const juce::File& folder, bool checkRepeat)
{
    std::vector<std::pair<std::string, std::string>> variables { { modeVariable, mode },
                                                                 { folderVariable, folder.getFullPathName().toStdString() } };
    if (checkRepeat)
        variables.emplace_back (repeatVariable, "1");
    return zibrotest::startTestChild ("ProcessorKillChild.Run", variables);
}

// Files a killed write left beside the target (reported, not failed: the
// temporaries are cleaned by the writers' next run).
int debrisBeside (const juce::File& target)
{
    int debris = 0;
    for (const auto& f : target.getParentDirectory().findChildFiles (juce::File::findFiles, false))
        if (f.getFileName().startsWithChar ('.') && f.getFileName().contains ("zibro-"))
            ++debris;
    return debris;
}

// Kills `runs` children at random moments within about two writes after they
// are ready; after each, the target must be one of the two writes whole.
void killWhileWriting (const char* mode, int runs, const std::function<void (const juce::File&)>& alsoCheck = {})
{
    zibrotest::ScopedTempHome home;
    std::mt19937 random (20261230);
    int asFirst = 0, asSecond = 0, debris = 0;
    for (int run = 0; run < runs; ++run)
    {
        SCOPED_TRACE ("run " + std::to_string (run));
        const auto folder = juce::File (home.root().string()).getChildFile ("run" + juce::String (run));
        folder.createDirectory();
        const auto pid = startChild (mode, folder, run == 0);
        ASSERT_GT (pid, 0);
        if (! zibrotest::waitForChildFile (folder.getChildFile ("ready"), pid))
        {
            zibrotest::killChild (pid);
            FAIL() << "child did not start";
        }
        const auto ready = juce::StringArray::fromLines (folder.getChildFile ("ready").loadFileAsString());
        if (ready.size() != 3 || ready[2] != "repeatable")
        {
            zibrotest::killChild (pid);
            FAIL() << "two writes of one session differ";
        }
        const auto writeUs = std::max<juce::int64> (200, ready[0].getLargeIntValue());
        std::uniform_int_distribution<juce::int64> delayUs (0, 2 * writeUs);
        std::this_thread::sleep_for (std::chrono::microseconds (delayUs (random)));
        ASSERT_TRUE (zibrotest::killChild (pid));

        const juce::File target (ready[1]);
        const auto now = comparable (mode, target);
        const bool first = now == comparable (mode, folder.getChildFile ("expected0"));
        const bool second = now == comparable (mode, folder.getChildFile ("expected1"));
        EXPECT_TRUE (first || second) << mode << ": the target holds " << now.getSize() << " bytes, neither write whole";
        asFirst += first ? 1 : 0;
        asSecond += second ? 1 : 0;
        const int here = debrisBeside (target);
        debris += here;
        // The writer is gone: the sweep a later run makes of the folder takes every one.
        EXPECT_EQ (zibro::safeio::removeStaleTemporaries (target.getParentDirectory()), here);
        EXPECT_EQ (debrisBeside (target), 0);
        if (alsoCheck)
            alsoCheck (target);
        folder.deleteRecursively();
        target.getParentDirectory().deleteRecursively();
    }
    std::cout << mode << ": " << runs << " kills, target held the first write " << asFirst << " times, the second "
              << asSecond << " times; " << debris << " temporaries left beside it" << std::endl;
}

TEST (ProcessorKill, ANativeSaveLeavesTheOldOrTheNewProjectWhole)
{
    killWhileWriting ("native", 100, [] (const juce::File& target) {
        EXPECT_TRUE (ProjectLibrary::readMeta (target.getParentDirectory()).has_value());
    });
}

TEST (ProcessorKill, AnAutosaveLeavesTheOldOrTheNewRecoveryFileWhole)
{
    killWhileWriting ("autosave", 100, [] (const juce::File& target) {
        const auto listed = zibro::recovery::listRecoveryFiles (target.getParentDirectory());
        ASSERT_EQ (listed.size(), 1u); // a temporary left by the kill is never listed
        const auto read = zibro::recovery::readRecoveryFile (listed[0].file);
        ASSERT_TRUE (read.has_value());
        EXPECT_TRUE (read->session != nullptr);
    });
}

TEST (ProcessorKill, AnAudioExportLeavesTheOldOrTheNewFileWhole)
{
    killWhileWriting ("export", 100);
}
} // namespace
