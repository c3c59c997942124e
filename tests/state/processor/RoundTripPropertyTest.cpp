// Random projects (seeded, every kind of content) through the host state,
// the native project file, the undo history and recovery: each comes back as it was,
// field by field and every note's frequency to the last bit.
//
// ZIBRO_ROUNDTRIP_SEED=<n> runs one seed, ZIBRO_ROUNDTRIP_SEEDS=<count> more;
// ZIBRO_ROUNDTRIP_ALL=1 lists every differing field, ZIBRO_ROUNDTRIP_DUMP=<folder>
// writes both field lists, ZIBRO_ROUNDTRIP_STEPS=1 logs the undo entries per
// step.

#include "processor/ProcessorFacets.h"
#include "processor/FileExchange.h"
#include "processor/ProjectSession.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "effects/EffectChain.h"
#include "processor/UndoSteps.h"

#include "support/ProjectFields.h"
#include "support/RandomProject.h"
#include "support/ScopedTempHome.h"
#include "model/Track.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
constexpr int seedsPerRun = 200;

// The first difference, or with ZIBRO_ROUNDTRIP_ALL=1 every one (up to 200).
// ZIBRO_ROUNDTRIP_DUMP=<folder> writes both field lists there.
std::string compare (const zibrotest::Fields& expected, const zibrotest::Fields& actual)
{
    if (const char* folder = std::getenv ("ZIBRO_ROUNDTRIP_DUMP"))
        for (const auto& [fields, name] : { std::pair { &expected, "expected.txt" }, std::pair { &actual, "actual.txt" } })
        {
            juce::String out;
            for (const auto& [key, value] : fields->entries)
                out << key << " = " << value << "\n";
            juce::File (folder).getChildFile (name).replaceWithText (out);
        }
    if (std::getenv ("ZIBRO_ROUNDTRIP_ALL") == nullptr)
        return zibrotest::firstDifference (expected, actual);
    std::string all;
    for (const auto& d : zibrotest::differences (expected, actual, 200))
        all += d + "\n";
    return all;
}

zibrotest::RandomProjectOptions roundTripOptions() { return {}; }

zibrotest::RandomProjectOptions undoOptions()
{
    zibrotest::RandomProjectOptions o;
    o.maxTracks = 4; // the clip edits take a step each: the history holds 50
    return o;
}

// Undoes (or redoes) every step; false when one did not move the history.
bool stepThroughHistory (ProcessorFacets& p, bool back)
{
    const auto& stack = back ? p.getUndoSteps().getUndoHistories().undoStack() : p.getUndoSteps().getUndoHistories().redoStack();
    while (! stack.empty())
    {
        const auto left = stack.size();
        back ? p.getUndoSteps().undo() : p.getUndoSteps().redo();
        if (stack.size() >= left)
            return false;
    }
    return true;
}

ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

juce::File homeFile (const juce::String& name)
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
}

// The session as the undo history compares it. A chain's effect id counter
// never goes down and every rebuild of a chain draws a fresh id per entry,
// so after undo and redo it stands higher than it did: it is left out.
std::unique_ptr<juce::XmlElement> undoSession (ProcessorFacets& p)
{
    auto xml = zibrotest::sessionXml (p);
    std::function<void (juce::XmlElement&)> strip = [&strip] (juce::XmlElement& e) {
        e.removeAttribute ("nextEffectId");
        for (auto* child : e.getChildIterator())
            strip (*child);
    };
    if (xml != nullptr)
        strip (*xml);
    return xml;
}
} // namespace

// a) getStateInformation, a fresh processor's setStateInformation: the same
// bytes when saved again, the same fields, the same frequencies.
TEST (RoundTripProperty, HostStateRestoresEveryRandomProject)
{
    for (const auto seed : zibrotest::roundTripSeeds (seedsPerRun))
    {
        SCOPED_TRACE ("seed " + std::to_string (seed) + " (rerun with ZIBRO_ROUNDTRIP_SEED=" + std::to_string (seed) + ")");
        zibrotest::ScopedTempHome home;
        auto ownedA = createProcessor (plugin());
        auto& a = *ownedA;
        zibrotest::RandomProject (seed, roundTripOptions()).build (a);
        const auto saved = zibrotest::maskedHostState (a);

        auto ownedB = createProcessor (plugin());
        auto& b = *ownedB;
        b.setStateInformation (saved.data(), (int) saved.size());
        ASSERT_TRUE (b.getProjectSession().getHostStateNotice().isEmpty()) << b.getProjectSession().getHostStateNotice();
        const auto again = zibrotest::maskedHostState (b);
        if (again != saved)
        {
            const auto x = zibrotest::hostStateXml (a), y = zibrotest::hostStateXml (b);
            ADD_FAILURE() << "saved again, the host state differs: " << zibrotest::firstDifference (*x, *y);
        }
        const auto d = compare (zibrotest::projectFields (a), zibrotest::projectFields (b));
        EXPECT_EQ (d, "");
        if (HasFailure())
            return;
    }
}

// b) The native project file: saved, opened in a fresh processor, everything
// it carries is back (note ids are the file's own), and saving the opened
// project gives the same bytes.
TEST (RoundTripProperty, NativeFileReopensEveryRandomProjectAndSavesTheSameBytes)
{
    zibrotest::FieldOptions carried;
    carried.storedIds = false;
    carried.nativeFileOnly = true;
    for (const auto seed : zibrotest::roundTripSeeds (seedsPerRun))
    {
        SCOPED_TRACE ("seed " + std::to_string (seed) + " (rerun with ZIBRO_ROUNDTRIP_SEED=" + std::to_string (seed) + ")");
        zibrotest::ScopedTempHome home;
        auto ownedA = createProcessor (ProcessorFlavour::standaloneProgram());
        auto& a = *ownedA;
        zibrotest::RandomProject (seed, roundTripOptions()).build (a);
        const auto file = homeFile ("project.zibro");
        ASSERT_TRUE (a.getFileExchange().exportToZibroFile (file));

        auto ownedB = createProcessor (ProcessorFlavour::standaloneProgram());
        auto& b = *ownedB;
        ASSERT_TRUE (b.getFileExchange().importFromZibroFile (file));
        const auto notice = b.getFileExchange().takeProjectFileNotice();
        EXPECT_TRUE (notice.isEmpty()) << notice;
        const auto d = compare (zibrotest::projectFields (a, carried), zibrotest::projectFields (b, carried));
        EXPECT_EQ (d, "");

        const auto again = homeFile ("again.zibro");
        ASSERT_TRUE (b.getFileExchange().exportToZibroFile (again));
        const auto first = file.loadFileAsString(), second = again.loadFileAsString();
        if (first != second)
        {
            juce::StringArray x, y;
            x.addLines (first);
            y.addLines (second);
            int line = 0;
            while (line < x.size() && line < y.size() && x[line] == y[line])
                ++line;
            ADD_FAILURE() << "saved again, line " << line + 1 << " differs: \"" << x[line] << "\" became \"" << y[line] << "\"";
        }
        if (HasFailure())
            return;
    }
}

// c) Every generator step recorded with saveUndoState before it (or its own
// step): undoing them all gives the starting session back, redoing them all
// the built one. Both flavours (the standalone program's entries carry the
// serialised session too).
TEST (RoundTripProperty, UndoAllAndRedoAllGiveBothEndsOfEveryRandomProject)
{
    for (const auto seed : zibrotest::roundTripSeeds (seedsPerRun))
    {
        SCOPED_TRACE ("seed " + std::to_string (seed) + " (rerun with ZIBRO_ROUNDTRIP_SEED=" + std::to_string (seed) + ")");
        zibrotest::ScopedTempHome home;
        auto owned = createProcessor (seed % 2 == 0 ? plugin() : ProcessorFlavour::standaloneProgram());
        auto& p = *owned;
        const auto empty = zibrotest::projectFields (p);
        const auto emptySession = undoSession (p);

        // The session before each step, and the undo entries then: an undo
        // back to that many entries must give that session.
        struct Checkpoint
        {
            std::size_t entries;
            std::string step;
            std::unique_ptr<juce::XmlElement> session;
        };
        std::vector<Checkpoint> checkpoints;
        std::unique_ptr<juce::XmlElement> beforeStep;
        zibrotest::RandomProject gen (seed, undoOptions());
        gen.build (
            p,
            [&] (const zibrotest::RandomProjectStep& s) {
                checkpoints.push_back ({ p.getUndoSteps().getUndoHistories().undoStack().size(), s.name, undoSession (p) });
                if (s.serialisedUndo)
                    p.getUndoSteps().saveUndoStateSerialized();
                else if (! s.takesOwnUndoStep)
                    p.getUndoSteps().saveUndoState (s.name);
                if (s.changesNothing)
                    beforeStep = undoSession (p);
            },
            [&] (const zibrotest::RandomProjectStep& s) {
                if (std::getenv ("ZIBRO_ROUNDTRIP_STEPS") != nullptr)
                    std::cerr << s.name << ": " << p.getUndoSteps().getUndoHistories().undoStack().size() << " undo entries\n";
                if (s.changesNothing)
                {
                    EXPECT_EQ (zibrotest::firstDifference (*beforeStep, *undoSession (p)), "")
                        << s.name << " changed the session";
                }
            });
        ASSERT_LT (p.getUndoSteps().getUndoHistories().undoStack().size(), UndoHistory::maxEntries) << "too many steps for the history (" << gen.steps().size() << " edits)";
        const auto built = zibrotest::projectFields (p);
        const auto builtSession = undoSession (p);

        const auto& undoStack = p.getUndoSteps().getUndoHistories().undoStack();
        while (! undoStack.empty())
        {
            const auto left = undoStack.size();
            p.getUndoSteps().undo();
            ASSERT_LT (undoStack.size(), left) << "an undo did not step back";
            for (; ! checkpoints.empty() && checkpoints.back().entries >= undoStack.size(); checkpoints.pop_back())
                if (checkpoints.back().entries == undoStack.size())
                {
                    EXPECT_EQ (zibrotest::firstDifference (*checkpoints.back().session, *undoSession (p)), "")
                        << "undone back to before \"" << checkpoints.back().step << "\"";
                }
            if (HasFailure())
                return;
        }
        EXPECT_EQ (zibrotest::firstDifference (*emptySession, *undoSession (p)), "") << "after undoing every step";
        EXPECT_EQ (compare (empty, zibrotest::projectFields (p)), "") << "after undoing every step";

        ASSERT_TRUE (stepThroughHistory (p, false)) << "a redo did not step forward";
        EXPECT_EQ (zibrotest::firstDifference (*builtSession, *undoSession (p)), "") << "after redoing every step";
        EXPECT_EQ (compare (built, zibrotest::projectFields (p)), "") << "after redoing every step";
        if (HasFailure())
            return;
    }
}

// Recovery restores what the last autosave held.
TEST (RoundTripProperty, RecoveryRestoresTheLastAutosaveOfEveryRandomProject)
{
    zibrotest::FieldOptions carried;
    carried.storedIds = false;
    for (const auto seed : zibrotest::roundTripSeeds (seedsPerRun))
    {
        SCOPED_TRACE ("seed " + std::to_string (seed) + " (rerun with ZIBRO_ROUNDTRIP_SEED=" + std::to_string (seed) + ")");
        zibrotest::ScopedTempHome home;
        auto ownedA = createProcessor (ProcessorFlavour::standaloneProgram());
        auto& a = *ownedA;
        zibrotest::RandomProject (seed, roundTripOptions()).build (a);
        ASSERT_TRUE (a.getProjectSession().writeAutosave (true));
        const auto file = a.getProjectSession().getRecoveryFile();

        auto ownedB = createProcessor (ProcessorFlavour::standaloneProgram());
        auto& b = *ownedB;
        ASSERT_TRUE (b.getProjectSession().loadRecoverySnapshot (file));
        EXPECT_EQ (compare (zibrotest::projectFields (a, carried), zibrotest::projectFields (b, carried)), "");
        if (HasFailure())
            return;
    }
}

// Found by the undo round trips: undoing back past the first effect of the
// master or bus chain left the effect, and undoing back to a new session
// gave it a tempo lane it never had.
TEST (RoundTripProperty, UndoBackToANewSessionGivesTheNewSession)
{
    for (const bool standalone : { false, true })
    {
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        zibrotest::ScopedTempHome home;
        auto owned = createProcessor (standalone ? ProcessorFlavour::standaloneProgram() : plugin());
        auto& p = *owned;
        const auto fresh = undoSession (p);
        p.getUndoSteps().saveUndoStateSerialized();
        p.getTrackEffectChains().getMasterChain().addEffect ("Gain");
        p.getTrackEffectChains().getBusChainForMix().addEffect ("Saturation");
        p.getUndoSteps().undo();
        EXPECT_TRUE (p.getTrackEffectChains().getMasterChain().effects.empty());
        EXPECT_TRUE (p.getTrackEffectChains().getBusChainForMix().effects.empty());
        EXPECT_EQ (zibrotest::firstDifference (*fresh, *undoSession (p)), "");
    }
}

// Found by the host-state round trips: an FM filter switched off lost its
// settings, and a track naming a plug-in this machine lacks stepped the
// dirty counter on restore, so the next save differed.
TEST (RoundTripProperty, HostStateKeepsAnOffFmFilterAndAnAbsentPlugInAsSaved)
{
    zibrotest::ScopedTempHome home;
    auto ownedA = createProcessor (plugin());
    auto& a = *ownedA;
    const int fm = a.getTrackSettings().getTracks().at (0).id;
    a.getTrackInstruments().setTrackSynthType (fm, Sonvale::SynthType::FM);
    a.getTrackInstruments().setTrackDx7Filter (fm, false, 1, 1, 2256.0f, 0.25f, 0.5f);
    const int hosted = a.getTrackSettings().addTrack (false);
    auto& record = a.getTrackSettings().getTracksForEdit().back();
    record.synthType = Sonvale::SynthType::HostedVST3;
    record.vst3PluginId = "VST3-0000-absent-synth";
    record.vst3PluginName = "Absent Synth";
    ASSERT_GE (hosted, 0);
    const auto saved = zibrotest::maskedHostState (a);

    auto ownedB = createProcessor (plugin());
    auto& b = *ownedB;
    b.setStateInformation (saved.data(), (int) saved.size());
    const auto& t = b.getTrackSettings().getTracks().at (0);
    EXPECT_FALSE (t.dx7FilterEnabled);
    EXPECT_EQ (t.dx7FilterCutoff, 2256.0f);
    EXPECT_EQ (t.dx7FilterResonance, 0.25f);
    EXPECT_EQ (t.dx7FilterDrive, 0.5f);
    EXPECT_EQ (b.getTrackSettings().getTracks().back().vst3PluginName, juce::String ("Absent Synth"));
    const auto x = zibrotest::hostStateXml (a), y = zibrotest::hostStateXml (b);
    EXPECT_EQ (zibrotest::firstDifference (*x, *y), "");
}
