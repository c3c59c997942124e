// The processor's native, JI and Scala exchange with its effect chains:
// round trips of notes, links, chains and built-in effects, graph tracks and
// reverbs on import, and chain capture and restore.

#include "processor/ProcessorFacets.h"
#include "processor/BlockRenderContext.h"
#include "processor/DirtyMarks.h"
#include "processor/FileExchange.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProjectSession.h"
#include "processor/SessionGraphs.h"
#include "processor/GraphInstrument.h"
#include "processor/TrackEffectCapture.h"
#include "processor/TrackEffectChains.h"
#include "effects/AirwindowsReverb.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/UndoSteps.h"

#include "editing/NoteStore.h"
#include "effects/EffectChain.h"
#include "effects/library/AirwinRegistry.h"
#include "graph/engine/ZibroGraphEngine.h"
#include "model/Track.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"
#include "support/ProjectBuilders.h"
#include "support/RichProject.h"
#include "support/ScopedTempHome.h"

#include "ExchangeTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using exchangetest::plugin;
using exchangetest::homeFile;
using exchangetest::noteIds;
using exchangetest::undoDepth;

// Sends sessions out through the processor's file formats and its host state, brings them back,
// and compares notes, links, effect chains, patches and reverbs with what went in. A test either
// changes the session between export and import or loads into a fresh processor, so that what it
// finds must have come from the file. Several also watch the undo depth: a successful import adds
// one step, and a failed one adds none. The last test leaves files aside and works on the chain
// records directly.
const auto addBuiltIn = &zibrotest::addBuiltInEffect;
} // namespace

TEST (ProjectStateExchange, NativeRoundTripRestoresNotesLinksAndChains)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (plugin());
    auto& p = *owned;
    const auto a = zibrotest::addStoredNote (p, 60, 0.0f);
    const auto b = zibrotest::addStoredNote (p, 67, 1.0f);
    // The second note is the dependent one and the first its reference, at 3/2; the check after
    // the import looks for that 3 as the link's slaveHarmonic.
    zibrotest::addLink (p, b.id, a.id, 3, 2);
    ASSERT_GE (addBuiltIn (p, 0, "Reverb", { 0.4f, 0.2f }), 0); // ids start at 0
    const auto file = homeFile ("song.zibro");
    ASSERT_TRUE (p.getFileExchange().exportToZibroFile (file));

    p.getUndoSteps().saveUndoState();
    zibrotest::addStoredNote (p, 72, 4.0f);
    // With the chain emptied, the single effect found after the import can only have come from the
    // file.
    p.getTrackEffectChains().getTrackEffectChain (0).clear();
    // Read after the session has been changed, so the difference checked below belongs to the
    // import alone.
    const auto depth = undoDepth (p);
    ASSERT_TRUE (p.getFileExchange().importFromZibroFile (file));
    EXPECT_EQ (noteIds (p), (std::vector<int> { a.id, b.id }));
    ASSERT_EQ (p.getNotesAndLinks().getLinks().size(), 1u);
    EXPECT_EQ (p.getNotesAndLinks().getLinks()[0].slaveHarmonic, 3);
    EXPECT_EQ (undoDepth (p), depth + 1);
    ASSERT_EQ (p.getTrackEffectChains().getTrackEffectChain (0).effects.size(), 1u);
    // The reverb was added as an effect with 0.4 and 0.2, yet the values are read from the track:
    // after an import the track's record has to agree with its "Reverb".
    EXPECT_NEAR (p.getTrackSettings().getTrackReverbSize (p.getTrackSettings().getTracks()[0].id), 0.4f, 1e-4f);
    EXPECT_NEAR (p.getTrackSettings().getTracks()[0].reverbMix, 0.2f, 1e-4f);

    // A file that cannot be read: false, nothing changed, no undo step.
    const auto junk = homeFile ("junk.zibro");
    junk.replaceWithText (juce::String ("ZIBR") + "garbage that is long enough");
    // Read again because the successful import above has already added its own step.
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
    // An ASSERT that fails inside this lambda leaves the lambda only, so the test still goes on to
    // the other route; the text in how tells which of the two failed. The lambda has to return
    // void for ASSERT to compile.
    const auto expectChain = [] (ProcessorFacets& q, const char* how) {
        auto& chain = q.getTrackEffectChains().getTrackEffectChain (0);
        ASSERT_EQ (chain.effects.size(), 2u) << how;
        const char* names[] = { "StereoWidth", "ParametricEQ" };
        const std::vector<float> values[] = { { 0.8f, 0.3f }, { 0.1f, 0.9f, 0.2f, 0.7f, 0.6f, 0.4f, 0.05f } };
        for (std::size_t i = 0; i < 2; ++i)
        {
            // Tested before the name and parameters are read through the pointer.
            ASSERT_NE (chain.effects[i].airwindows, nullptr) << how << " " << names[i];
            EXPECT_EQ (chain.effects[i].airwindows->name, names[i]) << how;
            for (int k = 0; k < (int) values[i].size(); ++k)
                EXPECT_NEAR (chain.effects[i].airwindows->getParameter (k), values[i][(std::size_t) k], 1e-5f)
                    << how << " " << names[i] << " p" << k;
        }
    };

    juce::MemoryBlock state;
    p.getStateInformation (state);
    // A new processor starts without the two effects, so finding them in order shows that the
    // state carried them. The file route below uses another new one for the same reason.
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
    // Twenty-one tracks give indices 0 to 20, which makes track 20 the last.
    p.getTrackSettings().initializeTracks (21);
    for (const int i : { 1, 2 })
        p.getTrackSettings().getTracksForEdit()[(size_t) i].synthType = Sonvale::SynthType::NodeGraph;
    // Track 20 (past the parameter tracks) holds a "Reverb" whose settings
    // match its record; track 17 has no "Reverb", only its record's mix.
    const int withReverb = p.getTrackSettings().getTracks()[20].id, withoutReverb = p.getTrackSettings().getTracks()[17].id;
    // Starts at 0.5 and 0.5, away from the values set next, so reading 0.7 and 0.2 after the
    // import shows that the setters' values were the ones saved.
    ASSERT_GE (addBuiltIn (p, 20, "Reverb", { 0.5f, 0.5f }), 0);
    p.getTrackSettings().setTrackReverbSize (withReverb, 0.7f);
    p.getTrackSettings().setTrackReverbMix (withReverb, 0.2f);
    p.getTrackSettings().setTrackReverbSize (withoutReverb, 0.6f);
    p.getTrackSettings().setTrackReverbMix (withoutReverb, 0.5f);
    const auto file = homeFile ("graph.zibro");
    ASSERT_TRUE (p.getFileExchange().exportToZibroFile (file));

    auto ownedQ = createProcessor (plugin());
    auto& q = *ownedQ;
    // The same track count as in the first processor, because the track ids taken from p are used
    // on q below and must name the same tracks.
    q.getTrackSettings().initializeTracks (21);
    const int kept = q.getTrackSettings().getTracks()[2].id;
    auto own = SessionGraphs::makeDefaultGraphInstrumentDoc();
    // Track 2 has its patch before the import while track 1 has none, which sets up both cases
    // that are checked afterwards.
    q.getSessionGraphs().setTrackGraphInstrumentDoc (kept, own, "Mine");
    // Values unlike those in the file, so a reverb the import failed to update would still read
    // 0.9 and 0.6.
    q.getTrackSettings().setTrackReverbSize (withReverb, 0.9f);
    q.getTrackSettings().setTrackReverbMix (withReverb, 0.6f);
    ASSERT_TRUE (q.getFileExchange().importFromZibroFile (file));

    // A graph track without a patch gets the default one; one with a patch keeps it.
    const auto* fresh = q.getSessionGraphs().findTrackGraphInstrument (q.getTrackSettings().getTracks()[1].id);
    ASSERT_NE (fresh, nullptr);
    ASSERT_NE (fresh->doc, nullptr);
    EXPECT_EQ (fresh->name, "Patch");
    EXPECT_EQ (fresh->doc->nodes.size(), 5u);
    // The default patch must be ready to play as well as stored: the engine needs a plan built
    // from the document.
    EXPECT_TRUE (fresh->engine->hasRunnablePlan());
    const auto* mine = q.getSessionGraphs().findTrackGraphInstrument (kept);
    ASSERT_NE (mine, nullptr);
    EXPECT_EQ (mine->name, "Mine");
    // Compares the shared pointers, so an equal copy of the patch would not pass; the import has
    // to leave this very document in place.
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
        // Looked up by the track's index, unlike the reverb setters above, which take a track id.
        // The checks on the record and on the engine are separate, since either could be left
        // behind by itself.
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
    // An extra note that is not in the file; the count of two after the import shows that the
    // notes were replaced and not added to.
    zibrotest::addStoredNote (p, 70, 2.0f);
    ASSERT_TRUE (p.getFileExchange().importFromJiFile (ji));
    EXPECT_EQ (p.getNotesAndLinks().getNotes().size(), 2u);
    EXPECT_EQ (p.getNotesAndLinks().getLinks().size(), 1u);

    const auto trackCount = p.getTrackSettings().getTracks().size();
    const auto scl = homeFile ("s.scl");
    // A Scala file lists its pitches without the starting 1/1, so this scale of 5/4 and 2/1 gives
    // three notes.
    scl.replaceWithText ("just\n2\n5/4\n2/1\n");
    const auto depth = undoDepth (p);
    // The mapping named here does not exist, and the import still succeeds.
    ASSERT_TRUE (p.getFileExchange().importFromScalaFile (scl, homeFile ("none.kbm")));
    EXPECT_EQ (noteIds (p), (std::vector<int> { 1, 2, 3 }));
    EXPECT_TRUE (p.getNotesAndLinks().getLinks().empty());
    EXPECT_EQ (p.getTrackSettings().getTracks().size(), trackCount);
    // Numbering starts over with the imported notes: ids 1 to 3 are taken and the next one handed
    // out is 4.
    EXPECT_EQ (p.getNotesAndLinks().getNoteStore().peekNextNoteId(), 4);
    EXPECT_EQ (undoDepth (p), depth + 1);

    // A mapping next to the scale applies when no other is named: its
    // second key is silent, so four notes instead of five.
    const auto four = homeFile ("four.scl");
    four.replaceWithText ("four\n4\n9/8\n5/4\n3/2\n2/1\n");
    // Keys 60 to 63 take degrees 0, none, 2 and 3, and key 64 the octave. That sounds 1/1, 5/4,
    // 3/2 and 2/1 and leaves out 9/8.
    homeFile ("four.kbm").replaceWithText ("4\n0\n127\n60\n60\n261.6255653\n4\n0\nx\n2\n3\n");
    ASSERT_TRUE (p.getFileExchange().importFromScalaFile (four, juce::File()));
    EXPECT_EQ (noteIds (p), (std::vector<int> { 1, 2, 3, 4 }));
    ASSERT_EQ (p.getNotesAndLinks().getNotes().size(), 4u);
    // The stored pitch follows the sound and not the key: 5/4 is about 386 cents above 60, nearest
    // to 64, although the mapping puts it on key 62.
    EXPECT_EQ (p.getNotesAndLinks().getNotes()[1].midiNote, 64); // 5/4 on the third key
    // Takes back the second scale, which leaves the three notes of the first and an undo depth of
    // depth + 1 for the checks on the bad file.
    p.getUndoSteps().undo();

    const auto bad = homeFile ("bad.scl");
    // A description line alone, with neither a note count nor pitches.
    bad.replaceWithText ("desc\n");
    EXPECT_FALSE (p.getFileExchange().importFromScalaFile (bad, juce::File()));
    EXPECT_EQ (undoDepth (p), depth + 1);
    EXPECT_EQ (p.getNotesAndLinks().getNotes().size(), 3u);
    // Takes back the first scale and brings back the two notes of the JI import.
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
    // A graph entry is captured as a record of the VST3 type with an empty name, so the chain
    // keeps its length in the copy although the record cannot bring the graph back.
    p.getTrackEffectChains().getTrackEffectChain (0).addEffect (std::move (graph));
    captureTrackEffectChain (p.getTrackEffectChains().getTrackEffectChain (0), copy);
    ASSERT_EQ (copy.effectChain.size(), 1u);
    EXPECT_EQ (copy.effectChain[0].type, Sonvale::Track::SerializedEffect::typeVST3);
    EXPECT_TRUE (copy.effectChain[0].name.isEmpty());

    using Record = Sonvale::Track::SerializedEffect;
    Record reverb;
    reverb.name = "Reverb";
    // The count says 0 while the list holds two values; the restore goes by the list, as the mix
    // of 0.25 below shows.
    reverb.nParams = 0;
    reverb.params = { 1.3f, 0.25f };
    reverb.bypassed = true;
    Record unknown;
    unknown.name = "No Such Effect";
    const int trackId = p.getTrackSettings().getTracks()[0].id;
    // Restoring replaces the chain: the graph entry added above is gone afterwards, and of the
    // three records only the reverb becomes an effect. Its first value of 1.3 comes back as 1.0,
    // and its second also becomes the track's reverb mix.
    restoreTrackEffectChain (p, trackId, { copy.effectChain[0], unknown, reverb });
    auto& chain = p.getTrackEffectChains().getTrackEffectChain (0);
    ASSERT_EQ (chain.effects.size(), 1u); // the graph record and the unknown name add nothing
    EXPECT_TRUE (chain.effects[0].bypassed);
    EXPECT_EQ (chain.effects[0].builtInEffect()->getParameter (0), 1.0f); // clamped
    EXPECT_FLOAT_EQ (p.getTrackSettings().getTracks()[0].reverbMix, 0.25f);

    const float masterBefore = p.getTrackSettings().getTracks()[0].reverbSize;
    // The id -1 stands for the master chain.
    restoreTrackEffectChain (p, -1, { reverb });
    EXPECT_EQ (p.getTrackEffectChains().getMasterChain().effects.size(), 1u);
    EXPECT_EQ (p.getTrackSettings().getTracks()[0].reverbSize, masterBefore); // the master never touches a track

    restoreTrackEffectChain (p, 12345, {}); // no such track: nothing
    EXPECT_EQ (chain.effects.size(), 1u);
    // The same empty list does clear a real track's chain, so the call before it was ignored
    // because of its id and not because the list was empty.
    restoreTrackEffectChain (p, trackId, {});
    EXPECT_TRUE (chain.effects.empty());
}
