// The processor's project state: the autosave mark and its timer rule,
// recovery files, the current project and its versions, and the native, JI
// and Scala exchange with its effect chains.

#include "processor/ProcessorFacets.h"
#include "processor/BlockRenderContext.h"
#include "processor/DirtyMarks.h"
#include "processor/FileExchange.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/PluginHosting.h"
#include "processor/ProjectSession.h"
#include "processor/SessionGraphs.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "processor/Transport.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"

#include "effects/library/AirwinRegistry.h"
#include "hosting/HostedPluginState.h"
#include "hosting/ProxyPluginInstance.h"
#include "processor/TrackEffectCapture.h"
#include "safeio/AtomicFile.h"
#include "support/KnownFixture.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "effects/EffectChain.h"
#include "model/Track.h"
#include "presets/ProjectLibrary.h"

#include <gtest/gtest.h>

#include <thread>


namespace
{
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

juce::File homeFile (const char* name)
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
}

std::vector<int> noteIds (const ProcessorFacets& p)
{
    std::vector<int> ids;
    for (const auto& n : p.getNotesAndLinks().getNotes())
        ids.push_back (n.id);
    return ids;
}

using zibrotest::knowFixture;

std::size_t undoDepth (const ProcessorFacets& p) { return p.getUndoSteps().getUndoHistories().undoStack().size(); }

struct CountingListener final : ProjectSession::ProjectStateListener
{
    int calls = 0;
    void projectStateChanged() override { ++calls; }
};

int addBuiltIn (ProcessorFacets& p, int trackIndex, const char* name, std::vector<float> params)
{
    AirwindowsEffectChain::Entry e;
    e.builtIn = AirwinRegistry::create (name);
    if (e.builtIn == nullptr)
        return -1;
    for (int k = 0; k < (int) params.size(); ++k)
        e.builtIn->setParameter (k, params[(size_t) k]);
    return p.getTrackEffectChains().getTrackEffectChain (trackIndex).addEffect (std::move (e));
}
} // namespace

TEST (ProjectStateAutosave, EveryKindOfEditRaisesThePendingMarkWithItsTimes)
{
    zibrotest::ScopedTempHome home;
    const std::function<void (ProcessorFacets&)> edits[] = {
        [] (ProcessorFacets& p) { p.getDirtyMarks().markStateDirty(); },
        [] (ProcessorFacets& p) { p.getUndoSteps().saveUndoState(); },
        [] (ProcessorFacets& p) { p.getDirtyMarks().markNoteLinkDataChanged(); },
        [] (ProcessorFacets& p) { p.getNotesAndLinks().markNoteLinkDataChanged (true); },
    };
    for (const auto& edit : edits)
    {
        auto owned = createProcessor (plugin());
        auto& p = *owned;
        p.getProjectSession().flushAutosaveIfPending();
        ASSERT_FALSE (p.getProjectSession().isAutosavePending());
        const auto before = juce::Time::currentTimeMillis();
        edit (p);
        EXPECT_TRUE (p.getProjectSession().isAutosavePending());
        EXPECT_GE (p.getProjectSession().getFirstPendingChangeTimeMs(), before);
        EXPECT_GE (p.getProjectSession().getLastChangeTimeMs(), p.getProjectSession().getFirstPendingChangeTimeMs());
        EXPECT_TRUE (p.getDirtyMarks().isStateTimerRunning()); // the rule gets its ticks
        const auto first = p.getProjectSession().getFirstPendingChangeTimeMs();
        edit (p);
        EXPECT_EQ (p.getProjectSession().getFirstPendingChangeTimeMs(), first); // first change since the last autosave
    }
}

TEST (ProjectStateAutosave, TimerRuleWaitsForAQuietMomentOrHalfAMinute)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    p.getDirtyMarks().markStateDirty();
    const auto first = p.getProjectSession().getFirstPendingChangeTimeMs();
    const auto last = p.getProjectSession().getLastChangeTimeMs();

    EXPECT_FALSE (p.getProjectSession().runAutosaveRule (last + 1000)); // too soon
    p.getTransport().setPreviewPlaying (true);
    EXPECT_FALSE (p.getProjectSession().runAutosaveRule (last + 5000)); // playing: no quiet moment
    EXPECT_TRUE (p.getProjectSession().isAutosavePending());
    EXPECT_TRUE (p.getProjectSession().runAutosaveRule (first + 30000)); // overdue even while playing
    EXPECT_FALSE (p.getProjectSession().isAutosavePending());
    EXPECT_EQ (p.getProjectSession().getFirstPendingChangeTimeMs(), 0);
    p.getTransport().setPreviewPlaying (false);

    // While that write runs the rule starts nothing and keeps the mark.
    p.getDirtyMarks().markStateDirty();
    if (p.getProjectSession().isAutosaveInProgress())
    {
        EXPECT_FALSE (p.getProjectSession().runAutosaveRule (p.getProjectSession().getLastChangeTimeMs() + 1500));
        EXPECT_TRUE (p.getProjectSession().isAutosavePending());
    }
    while (p.getProjectSession().isAutosaveInProgress())
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_TRUE (p.getProjectSession().runAutosaveRule (p.getProjectSession().getLastChangeTimeMs() + 1500));
    p.getProjectSession().flushAutosaveIfPending();
    p.getProjectSession().writeAutosave (true); // settles the background write
    EXPECT_TRUE (p.getProjectSession().getRecoveryFile().existsAsFile());
}

TEST (ProjectStateRecovery, LoadPutsTheSnapshotBackAsOneUndoStep)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    p.getTrackSettings().initializeTracks (3);
    const auto a = zibrotest::addStoredNote (p, 60, 0.0f);
    const auto b = zibrotest::addStoredNote (p, 64, 1.0f);
    zibrotest::addLink (p, b.id, a.id, 5, 4);
    ASSERT_TRUE (p.getProjectSession().writeAutosave (true));

    const auto listed = p.getProjectSession().getAvailableRecoverySnapshots();
    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (listed[0].instanceUUID, p.getProjectSession().getAutosaveSessionId());
    EXPECT_EQ (listed[0].noteCount, 2);
    EXPECT_EQ (listed[0].linkCount, 1);

    p.getTrackSettings().initializeTracks (5);
    p.getUndoSteps().saveUndoState();
    zibrotest::addStoredNote (p, 70, 3.0f);
    const auto beforeLoad = noteIds (p);
    const auto depth = undoDepth (p);
    ASSERT_TRUE (p.getProjectSession().loadRecoverySnapshot (listed[0].file));
    EXPECT_EQ (noteIds (p), (std::vector<int> { a.id, b.id }));
    EXPECT_EQ (p.getNotesAndLinks().getLinks().size(), 1u);
    EXPECT_EQ (p.getTrackSettings().getTracks().size(), 3u);
    EXPECT_EQ (undoDepth (p), depth + 1);
    p.getUndoSteps().undo();
    EXPECT_EQ (noteIds (p), beforeLoad);

    // A file that cannot be read changes nothing and leaves no undo step.
    const auto junk = homeFile ("zibro_autosave_junk.xml");
    junk.replaceWithText ("<SonvaleState stateVersion=\"2\" saveTimestamp=\"1\"/>");
    const auto depthBefore = undoDepth (p);
    EXPECT_FALSE (p.getProjectSession().loadRecoverySnapshot (junk));
    EXPECT_EQ (undoDepth (p), depthBefore);
    EXPECT_EQ (noteIds (p), beforeLoad);
}

TEST (ProjectStateRecovery, LoadClampsLaneHeightAndFallsBackToTheFirstTrack)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    const auto f = homeFile ("zibro_autosave_x.xml");
    f.replaceWithText ("<SonvaleState stateVersion=\"1\" saveTimestamp=\"5\" selectedTrackId=\"42\" nextTrackId=\"-3\">"
                       "<Track id=\"7\" laneHeightScale=\"9\"/><Track id=\"8\"/><Track id=\"9\" volume=\"0.25\"/>"
                       "</SonvaleState>");
    ASSERT_TRUE (p.getProjectSession().loadRecoverySnapshot (f));
    ASSERT_EQ (p.getTrackSettings().getTracks().size(), 3u);
    EXPECT_EQ (p.getTrackSettings().getTracks()[0].laneHeightScale, 5.0f);
    EXPECT_EQ (p.getTrackSettings().getTracks()[1].midiChannel, 9); // id + 1
    EXPECT_EQ (p.getTrackSettings().getSelectedTrackId(), 7);
    EXPECT_EQ (p.getTrackSettings().getNextTrackId(), 10);
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTrackVolume (9), 0.25f);
}

TEST (ProjectStateCurrentProject, ModifiedStateNotifiesOnlyOnChange)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    CountingListener l;
    p.getProjectSession().addProjectStateListener (&l);
    p.getProjectSession().clearProjectModified();
    const int start = l.calls;
    p.getProjectSession().markProjectModified();
    p.getProjectSession().markProjectModified();
    EXPECT_EQ (l.calls, start + 1);
    p.getProjectSession().clearProjectModified();
    p.getProjectSession().clearProjectModified();
    EXPECT_EQ (l.calls, start + 2);
    EXPECT_FALSE (p.getProjectSession().saveCurrentProject()); // no current project
    EXPECT_FALSE (p.getProjectSession().saveCurrentProjectVersion());
    EXPECT_EQ (p.getProjectSession().ensureProjectUUID(), p.getProjectSession().ensureProjectUUID());
    EXPECT_EQ (p.getProjectSession().ensureProjectUUID().length(), 32);
    p.getProjectSession().removeProjectStateListener (&l);
}

TEST (ProjectStateCurrentProject, SaveReplacesTheVersionAtomicallyAndKeepsTheMarkOnFailure)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    ProjectLibrary::ProjectInfo info;
    info.name = "Song";
    info.folder = homeFile ("Song");
    info.folder.createDirectory();
    info.currentVersion = 3;
    p.getProjectSession().setCurrentProject (info, ProjectLibrary::currentVersionFile (info));
    CountingListener l;
    p.getProjectSession().addProjectStateListener (&l);

    zibrotest::addStoredNote (p, 60, 0.0f);
    p.getProjectSession().markProjectModified();
    ASSERT_TRUE (p.getProjectSession().saveCurrentProject());
    EXPECT_FALSE (p.getProjectSession().isProjectModified());
    const auto v3 = info.folder.getChildFile ("v3.zibro");
    const auto saved = v3.loadFileAsString();
    EXPECT_TRUE (saved.contains ("\r\n"));
    EXPECT_TRUE (ProjectLibrary::readMeta (info.folder).has_value());

    // A write that fails (the disk is full) keeps the old version and the mark.
    zibrotest::addStoredNote (p, 62, 1.0f);
    p.getProjectSession().markProjectModified();
    zibro::safeio::detail::setWriteFaultForTesting ([] (std::size_t, std::size_t) { return false; });
    EXPECT_FALSE (p.getProjectSession().saveCurrentProject());
    EXPECT_FALSE (p.getProjectSession().saveCurrentProjectVersion());
    zibro::safeio::detail::setWriteFaultForTesting (nullptr);
    EXPECT_TRUE (p.getProjectSession().isProjectModified());
    EXPECT_EQ (v3.loadFileAsString(), saved);
    EXPECT_EQ (p.getProjectSession().getCurrentProject()->currentVersion, 3);

    // A new version becomes current and clears the mark.
    const int before = l.calls;
    ASSERT_TRUE (p.getProjectSession().saveCurrentProjectVersion());
    EXPECT_EQ (p.getProjectSession().getCurrentProject()->currentVersion, 4);
    EXPECT_EQ (p.getProjectSession().getCurrentProjectFile(), info.folder.getChildFile ("v4.zibro"));
    EXPECT_TRUE (p.getProjectSession().getCurrentProjectFile().existsAsFile());
    EXPECT_FALSE (p.getProjectSession().isProjectModified());
    EXPECT_GT (l.calls, before);
    EXPECT_EQ (ProjectLibrary::readMeta (info.folder)->currentVersion, 4);
    p.getProjectSession().removeProjectStateListener (&l);
}

TEST (ProjectStateExchange, NativeRoundTripRestoresNotesLinksAndChains)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    const auto a = zibrotest::addStoredNote (p, 60, 0.0f);
    const auto b = zibrotest::addStoredNote (p, 67, 1.0f);
    zibrotest::addLink (p, b.id, a.id, 3, 2);
    ASSERT_GE (addBuiltIn (p, 0, "Reverb", { 0.4f, 0.2f }), 0); // ids start at 0
    const auto file = homeFile ("song.zibro");
    ASSERT_TRUE (p.getFileExchange().exportToZibroFile (file));

    p.getUndoSteps().saveUndoState();
    zibrotest::addStoredNote (p, 72, 4.0f);
    p.getTrackEffectChains().getTrackEffectChain (0).clear();
    const auto depth = undoDepth (p);
    ASSERT_TRUE (p.getFileExchange().importFromZibroFile (file));
    EXPECT_EQ (noteIds (p), (std::vector<int> { a.id, b.id }));
    ASSERT_EQ (p.getNotesAndLinks().getLinks().size(), 1u);
    EXPECT_EQ (p.getNotesAndLinks().getLinks()[0].slaveHarmonic, 3);
    EXPECT_EQ (undoDepth (p), depth + 1);
    ASSERT_EQ (p.getTrackEffectChains().getTrackEffectChain (0).effects.size(), 1u);
    EXPECT_NEAR (p.getTrackSettings().getTrackReverbSize (p.getTrackSettings().getTracks()[0].id), 0.4f, 1e-4f);
    EXPECT_NEAR (p.getTrackSettings().getTracks()[0].reverbMix, 0.2f, 1e-4f);

    // A file that cannot be read: false, nothing changed, no undo step.
    const auto junk = homeFile ("junk.zibro");
    junk.replaceWithText (juce::String ("ZIBR") + "garbage that is long enough");
    const auto depthAfter = undoDepth (p);
    EXPECT_FALSE (p.getFileExchange().importFromZibroFile (junk));
    EXPECT_FALSE (p.getFileExchange().importFromZibroFile (homeFile ("missing.zibro")));
    EXPECT_EQ (undoDepth (p), depthAfter);
    EXPECT_EQ (noteIds (p), (std::vector<int> { a.id, b.id }));
}

TEST (ProjectStateExchange, BuiltInsHandedInAsObjectsComeBackFromTheHostStateAndTheNativeFile)
{
    // Their display names ("Stereo Width", "Parametric EQ") are not the
    // names the registry makes them by.
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    ASSERT_GE (addBuiltIn (p, 0, "StereoWidth", { 0.8f, 0.3f }), 0);
    ASSERT_GE (addBuiltIn (p, 0, "ParametricEQ", { 0.1f, 0.9f, 0.2f, 0.7f, 0.6f, 0.4f, 0.05f }), 0);
    const auto expectChain = [] (ProcessorFacets& q, const char* how) {
        auto& chain = q.getTrackEffectChains().getTrackEffectChain (0);
        ASSERT_EQ (chain.effects.size(), 2u) << how;
        const char* names[] = { "StereoWidth", "ParametricEQ" };
        const std::vector<float> values[] = { { 0.8f, 0.3f }, { 0.1f, 0.9f, 0.2f, 0.7f, 0.6f, 0.4f, 0.05f } };
        for (std::size_t i = 0; i < 2; ++i)
        {
            ASSERT_NE (chain.effects[i].airwindows, nullptr) << how << " " << names[i];
            EXPECT_EQ (chain.effects[i].airwindows->name, names[i]) << how;
            for (int k = 0; k < (int) values[i].size(); ++k)
                EXPECT_NEAR (chain.effects[i].airwindows->getParameter (k), values[i][(std::size_t) k], 1e-5f)
                    << how << " " << names[i] << " p" << k;
        }
    };

    juce::MemoryBlock state;
    p.getStateInformation (state);
    auto ownedFromHost = createProcessor (plugin());
    auto& fromHost = *ownedFromHost;
    fromHost.setStateInformation (state.getData(), (int) state.getSize());
    expectChain (fromHost, "host state");

    const auto file = homeFile ("widths.zibro");
    ASSERT_TRUE (p.getFileExchange().exportToZibroFile (file));
    auto ownedFromFile = createProcessor (plugin());
    auto& fromFile = *ownedFromFile;
    ASSERT_TRUE (fromFile.getFileExchange().importFromZibroFile (file));
    expectChain (fromFile, "native file");
}

TEST (ProjectStateExchange, NativeImportGivesGraphTracksAPatchAndTheReverbsTheirSettings)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    p.getTrackSettings().initializeTracks (21);
    for (const int i : { 1, 2 })
        p.getTrackSettings().getTracksForEdit()[(size_t) i].synthType = Sonvale::SynthType::NodeGraph;
    // Track 20 (past the parameter tracks) holds a "Reverb" whose settings
    // match its record; track 17 has no "Reverb", only its record's mix.
    const int withReverb = p.getTrackSettings().getTracks()[20].id, withoutReverb = p.getTrackSettings().getTracks()[17].id;
    ASSERT_GE (addBuiltIn (p, 20, "Reverb", { 0.5f, 0.5f }), 0);
    p.getTrackSettings().setTrackReverbSize (withReverb, 0.7f);
    p.getTrackSettings().setTrackReverbMix (withReverb, 0.2f);
    p.getTrackSettings().setTrackReverbSize (withoutReverb, 0.6f);
    p.getTrackSettings().setTrackReverbMix (withoutReverb, 0.5f);
    const auto file = homeFile ("graph.zibro");
    ASSERT_TRUE (p.getFileExchange().exportToZibroFile (file));

    auto ownedQ = createProcessor (plugin());
    auto& q = *ownedQ;
    q.getTrackSettings().initializeTracks (21);
    const int kept = q.getTrackSettings().getTracks()[2].id;
    auto own = SessionGraphs::makeDefaultGraphInstrumentDoc();
    q.getSessionGraphs().setTrackGraphInstrumentDoc (kept, own, "Mine");
    q.getTrackSettings().setTrackReverbSize (withReverb, 0.9f);
    q.getTrackSettings().setTrackReverbMix (withReverb, 0.6f);
    ASSERT_TRUE (q.getFileExchange().importFromZibroFile (file));

    // A graph track without a patch gets the default one; one with a patch keeps it.
    const auto* fresh = q.getSessionGraphs().findTrackGraphInstrument (q.getTrackSettings().getTracks()[1].id);
    ASSERT_NE (fresh, nullptr);
    ASSERT_NE (fresh->doc, nullptr);
    EXPECT_EQ (fresh->name, "Patch");
    EXPECT_EQ (fresh->doc->nodes.size(), 5u);
    EXPECT_TRUE (fresh->engine->hasRunnablePlan());
    const auto* mine = q.getSessionGraphs().findTrackGraphInstrument (kept);
    ASSERT_NE (mine, nullptr);
    EXPECT_EQ (mine->name, "Mine");
    EXPECT_EQ (mine->doc, own);
    EXPECT_EQ (q.getSessionGraphs().findTrackGraphInstrument (q.getTrackSettings().getTracks()[0].id), nullptr); // not a graph track

    // Each track's reverb engine takes its record, the record following a "Reverb" in the chain.
    struct Case
    {
        int index;
        float size, mix;
    };
    for (const auto& c : { Case { 20, 0.7f, 0.2f }, Case { 17, 0.6f, 0.5f } })
    {
        const auto& t = q.getTrackSettings().getTracks()[(size_t) c.index];
        EXPECT_NEAR (t.reverbSize, c.size, 1e-3f) << c.index;
        EXPECT_NEAR (t.reverbMix, c.mix, 1e-3f) << c.index;
        auto* engine = q.getTrackEffectChains().getTrackReverb (c.index);
        ASSERT_NE (engine, nullptr);
        EXPECT_NEAR (engine->getRoomSize(), c.size, 1e-3f) << c.index;
        EXPECT_NEAR (engine->getMix(), c.mix, 1e-3f) << c.index;
    }
}

TEST (ProjectStateExchange, JiRoundTripAndScalaImport)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    const auto a = zibrotest::addStoredNote (p, 60, 0.0f);
    const auto b = zibrotest::addStoredNote (p, 64, 1.0f);
    zibrotest::addLink (p, b.id, a.id, 5, 4);
    const auto ji = homeFile ("song.ji");
    ASSERT_TRUE (p.getFileExchange().exportToJiFile (ji));
    zibrotest::addStoredNote (p, 70, 2.0f);
    ASSERT_TRUE (p.getFileExchange().importFromJiFile (ji));
    EXPECT_EQ (p.getNotesAndLinks().getNotes().size(), 2u);
    EXPECT_EQ (p.getNotesAndLinks().getLinks().size(), 1u);

    const auto trackCount = p.getTrackSettings().getTracks().size();
    const auto scl = homeFile ("s.scl");
    scl.replaceWithText ("just\n2\n5/4\n2/1\n");
    const auto depth = undoDepth (p);
    ASSERT_TRUE (p.getFileExchange().importFromScalaFile (scl, homeFile ("none.kbm")));
    EXPECT_EQ (noteIds (p), (std::vector<int> { 1, 2, 3 }));
    EXPECT_TRUE (p.getNotesAndLinks().getLinks().empty());
    EXPECT_EQ (p.getTrackSettings().getTracks().size(), trackCount);
    EXPECT_EQ (p.getNotesAndLinks().getNoteStore().peekNextNoteId(), 4);
    EXPECT_EQ (undoDepth (p), depth + 1);

    // A mapping next to the scale applies when no other is named: its
    // second key is silent, so four notes instead of five.
    const auto four = homeFile ("four.scl");
    four.replaceWithText ("four\n4\n9/8\n5/4\n3/2\n2/1\n");
    homeFile ("four.kbm").replaceWithText ("4\n0\n127\n60\n60\n261.6255653\n4\n0\nx\n2\n3\n");
    ASSERT_TRUE (p.getFileExchange().importFromScalaFile (four, juce::File()));
    EXPECT_EQ (noteIds (p), (std::vector<int> { 1, 2, 3, 4 }));
    ASSERT_EQ (p.getNotesAndLinks().getNotes().size(), 4u);
    EXPECT_EQ (p.getNotesAndLinks().getNotes()[1].midiNote, 64); // 5/4 on the third key
    p.getUndoSteps().undo();

    const auto bad = homeFile ("bad.scl");
    bad.replaceWithText ("desc\n");
    EXPECT_FALSE (p.getFileExchange().importFromScalaFile (bad, juce::File()));
    EXPECT_EQ (undoDepth (p), depth + 1);
    EXPECT_EQ (p.getNotesAndLinks().getNotes().size(), 3u);
    p.getUndoSteps().undo();
    EXPECT_EQ (p.getNotesAndLinks().getNotes().size(), 2u);
}

TEST (ProjectStateExchange, ChainCaptureAndRestoreFollowTheRecords)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    Sonvale::Track copy (0);
    captureTrackEffectChain (p.getTrackEffectChains().getTrackEffectChain (0), copy);
    EXPECT_TRUE (copy.effectChain.empty());

    AirwindowsEffectChain::Entry graph;
    graph.kind = AirwindowsEffectChain::Kind::nodeGraph;
    p.getTrackEffectChains().getTrackEffectChain (0).addEffect (std::move (graph));
    captureTrackEffectChain (p.getTrackEffectChains().getTrackEffectChain (0), copy);
    ASSERT_EQ (copy.effectChain.size(), 1u);
    EXPECT_EQ (copy.effectChain[0].type, Sonvale::Track::SerializedEffect::typeVST3);
    EXPECT_TRUE (copy.effectChain[0].name.isEmpty());

    using Record = Sonvale::Track::SerializedEffect;
    Record reverb;
    reverb.name = "Reverb";
    reverb.nParams = 0;
    reverb.params = { 1.3f, 0.25f };
    reverb.bypassed = true;
    Record unknown;
    unknown.name = "No Such Effect";
    const int trackId = p.getTrackSettings().getTracks()[0].id;
    restoreTrackEffectChain (p, trackId, { copy.effectChain[0], unknown, reverb });
    auto& chain = p.getTrackEffectChains().getTrackEffectChain (0);
    ASSERT_EQ (chain.effects.size(), 1u); // the graph record and the unknown name add nothing
    EXPECT_TRUE (chain.effects[0].bypassed);
    EXPECT_EQ (chain.effects[0].builtInEffect()->getParameter (0), 1.0f); // clamped
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTracks()[0].reverbMix, 0.25f);

    const float masterBefore = p.getTrackSettings().getTracks()[0].reverbSize;
    restoreTrackEffectChain (p, -1, { reverb });
    EXPECT_EQ (p.getTrackEffectChains().getMasterChain().effects.size(), 1u);
    EXPECT_EQ (p.getTrackSettings().getTracks()[0].reverbSize, masterBefore); // the master never touches a track

    restoreTrackEffectChain (p, 12345, {}); // no such track: nothing
    EXPECT_EQ (chain.effects.size(), 1u);
    restoreTrackEffectChain (p, trackId, {});
    EXPECT_TRUE (chain.effects.empty());
}

TEST (ProjectStateCurrentProject, NewProjectStartsFreshAndCanBeUndone)
{
    zibrotest::ScopedTempHome home;
    for (const bool standalone : { true, false })
    {
        auto owned = createProcessor (standalone ? ProcessorFlavour::standaloneProgram() : plugin());
        auto& p = *owned;
        ProjectLibrary::ProjectInfo info;
        info.folder = homeFile ("P");
        p.getProjectSession().setCurrentProject (info, juce::File());
        p.getTrackSettings().initializeTracks (4);
        const auto a = zibrotest::addStoredNote (p, 60, 0.0f);
        const auto b = zibrotest::addStoredNote (p, 64, 1.0f);
        zibrotest::addLink (p, b.id, a.id, 5, 4);
        addBuiltIn (p, 0, "Reverb", { 0.5f, 0.5f });
        juce::String error;
        auto late = p.getPluginHosting().getPluginFormatManager().createPluginInstance (
            knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_LATENCY_GAIN_PATH), 44100.0, 512, error);
        ASSERT_NE (late, nullptr) << error;
        late->prepareToPlay (44100.0, 512); // the host learns the latency here
        p.getTrackEffectChains().getTrackEffectChain (1).addVST3Effect (std::move (late), "late", "late", {}, {});
        p.getPluginHosting().recomputeEffectChainLatency();
        ASSERT_EQ (p.getRenderContext().getMaxTrackChainLatency(), 64);
        const auto uuid = p.getProjectSession().ensureProjectUUID();
        int called = 0;
        p.getProjectSession().onNewProject = [&] { ++called; };

        p.getProjectSession().startNewProject();
        EXPECT_TRUE (p.getNotesAndLinks().getNotes().empty());
        EXPECT_TRUE (p.getNotesAndLinks().getLinks().empty());
        const std::size_t expected = standalone ? 1u : 16u;
        ASSERT_EQ (p.getTrackSettings().getTracks().size(), expected);
        EXPECT_EQ (p.getTrackSettings().getTracks()[0].name, "Track 1");
        EXPECT_EQ (p.getTrackSettings().getTracks().back().name, "Track " + juce::String ((int) expected));
        EXPECT_TRUE (p.getTrackEffectChains().getTrackEffectChain (0).effects.empty());
        EXPECT_TRUE (p.getTrackEffectChains().getTrackEffectChain (1).effects.empty());
        EXPECT_EQ (p.getRenderContext().getMaxTrackChainLatency(), 0); // the host hears of the emptied chains
        EXPECT_EQ (p.getLatencySamples(), 0);
        const auto tempo = p.getTransport().getTempoMap().getPoints();
        ASSERT_EQ (tempo.size(), 1u);
        EXPECT_EQ (tempo[0].beat, 0.0);
        EXPECT_NEAR (tempo[0].bpm, juce::jlimit (20.0, 999.0, (double) p.getTransport().getPreviewBpm()), 1e-6);
        EXPECT_NE (p.getProjectSession().ensureProjectUUID(), uuid);
        EXPECT_FALSE (p.getProjectSession().hasCurrentProject());
        EXPECT_EQ (called, 1);
        EXPECT_GT (zibrotest::addStoredNote (p, 62, 0.0f).id, b.id); // ids keep counting

        p.getUndoSteps().undo(); // the new project (the note added after it was no undo step)
        EXPECT_EQ (noteIds (p), (std::vector<int> { a.id, b.id }));
        EXPECT_EQ (p.getTrackSettings().getTracks().size(), 4u);
    }
}

namespace
{
float gainOf (const AirwindowsEffectChain::Entry& e) { return e.hosted->getParameters()[0]->getValue(); }
} // namespace

TEST (ProjectStateExchange, HostedEffectsComeBackLiveOrWaitWithTheirState)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    const auto gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    ASSERT_TRUE (gain.name.isNotEmpty());
    juce::String error;
    auto instance = p.getPluginHosting().getPluginFormatManager().createPluginInstance (gain, 44100.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->getParameters()[0]->setValueNotifyingHost (0.25f);
    auto& chain = p.getTrackEffectChains().getTrackEffectChain (0);
    chain.addVST3Effect (std::move (instance), gain.createIdentifierString(), gain.name, gain.manufacturerName, {});
    chain.getChainEffect (0)->bypassed = true;
    const juce::MemoryBlock foreignState ("\x01\x02\x03", 3);
    chain.addVST3Effect (nullptr, "VST3-Elsewhere-1-2", "Elsewhere", "Someone", foreignState);
    chain.getChainEffect (1)->sidechainSourceTrackId = 2;

    // Capture: the live plug-in's own state; the waiting entry's stored state and sidechain.
    Sonvale::Track copy (0);
    captureTrackEffectChain (chain, copy);
    ASSERT_EQ (copy.effectChain.size(), 2u);
    using Record = Sonvale::Track::SerializedEffect;
    EXPECT_EQ (copy.effectChain[0].type, Record::typeVST3);
    EXPECT_EQ (copy.effectChain[0].pluginId, gain.createIdentifierString());
    EXPECT_TRUE (copy.effectChain[0].bypassed);
    EXPECT_GT (copy.effectChain[0].state.getSize(), 0u);
    EXPECT_EQ (copy.effectChain[1].name, "Elsewhere");
    EXPECT_EQ (copy.effectChain[1].manufacturer, "Someone");
    EXPECT_EQ (copy.effectChain[1].sidechainSourceTrackId, 2);
    EXPECT_EQ (copy.effectChain[1].state, foreignState);

    // Through the project file: the plug-in is created again with its state;
    // the one not installed waits with its state for the next save.
    const auto file = homeFile ("hosted.zibro");
    ASSERT_TRUE (p.getFileExchange().exportToZibroFile (file));
    chain.clear();
    const int idsBefore = chain.peekNextEffectId();
    ASSERT_TRUE (p.getFileExchange().importFromZibroFile (file));
    ASSERT_EQ (chain.effects.size(), 2u);
    ASSERT_NE (chain.effects[0].hosted, nullptr);
    EXPECT_NEAR (gainOf (chain.effects[0]), 0.25f, 1e-6f);
    EXPECT_TRUE (chain.effects[0].bypassed);
    EXPECT_GE (chain.effects[0].stableId, idsBefore); // fresh ids
    EXPECT_EQ (chain.effects[1].hosted, nullptr);
    EXPECT_EQ (chain.effects[1].pluginId, "VST3-Elsewhere-1-2");
    EXPECT_EQ (chain.effects[1].pluginState, foreignState);
    Sonvale::Track again (0);
    captureTrackEffectChain (chain, again);
    ASSERT_EQ (again.effectChain.size(), 2u);
    EXPECT_EQ (again.effectChain[1].state, foreignState);

    // Restored records carry their sidechain source; a known plug-in whose
    // library is gone waits too; an empty identifier adds nothing.
    auto moved = gain;
    moved.fileOrIdentifier = homeFile ("Gone.vst3").getFullPathName();
    p.getPluginHosting().getKnownPluginList().addType (moved);
    Record sidechained = copy.effectChain[0];
    sidechained.sidechainSourceTrackId = 1;
    sidechained.bypassed = false;
    Record gone = copy.effectChain[0];
    gone.pluginId = moved.createIdentifierString();
    Record blank;
    blank.type = Record::typeVST3;
    restoreTrackEffectChain (p, p.getTrackSettings().getTracks()[0].id, { sidechained, gone, blank });
    ASSERT_EQ (chain.effects.size(), 2u);
    ASSERT_NE (chain.effects[0].hosted, nullptr);
    EXPECT_EQ (chain.effects[0].sidechainSourceTrackId, 1);
    EXPECT_FALSE (chain.effects[0].bypassed);
    EXPECT_NEAR (gainOf (chain.effects[0]), 0.25f, 1e-6f);
    EXPECT_EQ (chain.effects[1].hosted, nullptr);
    EXPECT_EQ (chain.effects[1].pluginState, copy.effectChain[0].state);

    // Into the master chain as well.
    restoreTrackEffectChain (p, -1, { copy.effectChain[0] });
    ASSERT_EQ (p.getTrackEffectChains().getMasterChain().effects.size(), 1u);
    EXPECT_NE (p.getTrackEffectChains().getMasterChain().effects[0].hosted, nullptr);
}

TEST (ProjectStateExchange, ASandboxedEffectGoesIntoItsWaitingEntryOnceTheWorkerRuns)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    const auto gain = knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    ASSERT_TRUE (gain.name.isNotEmpty());
    juce::String error;
    auto local = p.getPluginHosting().getPluginFormatManager().createPluginInstance (gain, 44100.0, 512, error);
    ASSERT_NE (local, nullptr) << error;
    local->getParameters()[0]->setValueNotifyingHost (0.25f);
    juce::MemoryBlock state;
    local->getStateInformation (state);

    auto& chain = p.getTrackEffectChains().getTrackEffectChain (0);
    const int trackId = p.getTrackSettings().getTracks()[0].id;
    const auto waiting = [&]
    {
        chain.addVST3Effect (nullptr, gain.createIdentifierString(), gain.name, gain.manufacturerName, state);
        return chain.getChainEffect (chain.size() - 1)->stableId;
    };

    // Without the worker program the entry keeps waiting.
    ::setenv ("ZIBRO_PLUGIN_HOST_BIN", homeFile ("NoWorker").getFullPathName().toRawUTF8(), 1);
    p.getPluginHosting().loadChainVST3EffectSandboxed (trackId, waiting(), gain, state);
    EXPECT_EQ (chain.effects[0].hosted, nullptr);

    ::setenv ("ZIBRO_PLUGIN_HOST_BIN", ZIBRO_PLUGIN_HOST, 1);
    p.getPluginHosting().loadChainVST3EffectSandboxed (trackId, waiting(), gain, state);
    // The worker starts on its own thread; the entry is filled on the message thread.
    for (int i = 0; i < 1200 && chain.effects[1].hosted == nullptr; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ::unsetenv ("ZIBRO_PLUGIN_HOST_BIN");
    ASSERT_NE (chain.effects[1].hosted, nullptr);
    EXPECT_NE (dynamic_cast<ProxyPluginInstance*> (chain.effects[1].hosted.get()), nullptr);
    EXPECT_EQ (chain.effects[0].hosted, nullptr);

    // A save asks the worker for the state it was given.
    Sonvale::Track copy (0);
    captureTrackEffectChain (chain, copy);
    ASSERT_EQ (copy.effectChain.size(), 2u);
    local->getParameters()[0]->setValueNotifyingHost (1.0f);
    applyHostedPluginState (*local, copy.effectChain[1].state);
    EXPECT_NEAR (local->getParameters()[0]->getValue(), 0.25f, 1e-6f);
}
