// Recovery through the processor: the session an autosave wrote comes back
// whole in a fresh processor (the state the host would save, and every
// played note's frequency to the bit), as one undo step; a session document
// this build cannot read leaves the essential session of the file.

#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "editing/ProjectNotes.h"
#include "processor/ProjectSession.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "processor/Transport.h"
#include "processor/UndoSteps.h"

#include "state/StatePacking.h"
#include "support/ExampleProject.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace
{
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/host"); }

// The example project with a fourth track on the virtual-analogue synth,
// pans and a chain on every track.
void buildRecoveryExample (ProcessorFacets& p)
{
    zibrotest::buildExample (p);
    if (::testing::Test::HasFatalFailure())
        return;
    const int va = p.getTrackSettings().addTrack (false);
    ASSERT_GE (va, 0);
    p.getTrackInstruments().setTrackSynthType (va, Sonvale::SynthType::VirtualAnalog);
    p.getTrackInstruments().handleVAParamChange (va, "osc_mix", 0.3f);
    p.getTrackInstruments().handleVAParamChange (va, "osc1_waveform", 2.0f);
    const auto& tracks = p.getTrackSettings().getTracks();
    ASSERT_EQ (tracks.size(), 4u);
    for (int i = 0; i < 4; ++i)
        p.getTrackSettings().setTrackPan (tracks[(size_t) i].id, -0.6f + 0.4f * (float) i);
    ASSERT_TRUE (zibrotest::addBuiltIn (p.getTrackEffectChains().getTrackEffectChain (0), "Saturation", { 0.2f, 0.7f }));
    ASSERT_TRUE (zibrotest::addBuiltIn (p.getTrackEffectChains().getTrackEffectChain (2), "Gain", { 0.4f }));
    ASSERT_TRUE (zibrotest::addBuiltIn (p.getTrackEffectChains().getTrackEffectChain (3), "Saturation", { 0.5f, 0.1f }));
}

// The host state as text, without what names the instance or the moment of
// the save rather than the session.
juce::String hostStateText (ProcessorFacets& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    juce::String error;
    auto root = zibro::state::unpackXml (block.getData(), block.getSize(), error);
    if (root == nullptr)
        return "unreadable: " + error;
    root->removeAttribute ("saveTimestamp");
    root->removeAttribute ("instanceUUID");
    return root->toString();
}

// The session as it is once it has been loaded: a load mirrors the tempo map
// into the tempo lane and pushes the track values into the host parameters.
// A settled session saves and loads to the same state.
void settle (ProcessorFacets& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// The first line where two texts differ, for the failure message.
juce::String firstDifference (const juce::String& a, const juce::String& b)
{
    juce::StringArray la, lb;
    la.addLines (a);
    lb.addLines (b);
    for (int i = 0; i < std::max (la.size(), lb.size()); ++i)
        if (la[i] != lb[i])
            return "line " + juce::String (i + 1) + ":\n  saved:     " + la[i].trim() + "\n  recovered: " + lb[i].trim();
    return {};
}

int clipCount (const ProcessorFacets& p)
{
    int clips = 0;
    for (const auto& t : p.getTrackSettings().getTracks())
        clips += (int) t.clips.size();
    return clips;
}

void expectSamePlayedNotes (const ProcessorFacets& saved, const ProcessorFacets& recovered)
{
    const auto before = zibrotest::playedNotes (saved), after = zibrotest::playedNotes (recovered);
    ASSERT_EQ (after.size(), before.size());
    int differ = 0;
    for (std::size_t k = 0; k < before.size(); ++k)
    {
        const auto [track, start, midi, hz] = before[k];
        const auto [track2, start2, midi2, hz2] = after[k];
        const bool same = track == track2 && start == start2 && midi == midi2
                          && std::bit_cast<std::uint32_t> (hz) == std::bit_cast<std::uint32_t> (hz2);
        differ += same ? 0 : 1;
        EXPECT_TRUE (same) << "played note " << k << ": " << hz << " Hz, recovered " << hz2 << " Hz";
    }
    EXPECT_EQ (differ, 0) << "of " << before.size() << " played notes";
}

juce::File onlyRecoveryFile (ProcessorFacets& p)
{
    const auto listed = p.getProjectSession().getAvailableRecoverySnapshots();
    return listed.size() == 1 ? listed[0].file : juce::File();
}

// The example, autosaved.
class ProcessorRecovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        buildRecoveryExample (p);
        if (HasFatalFailure())
            return;
        settle (p);
        ASSERT_TRUE (p.getProjectSession().writeAutosave (true));
    }

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned = createProcessor (plugin());
    ProcessorFacets& p = *owned;
};
} // namespace

TEST_F (ProcessorRecovery, ARecoveredSessionIsTheAutosavedOneAndUndoesAsOneStep)
{
    const auto saved = hostStateText (p);

    auto ownedQ = createProcessor (plugin());
    auto& q = *ownedQ;
    const auto file = onlyRecoveryFile (q);
    ASSERT_TRUE (file.existsAsFile());
    zibrotest::addStoredNote (q, 67, 1.0f);
    const auto freshNotes = zibrotest::playedNotes (q);
    const auto freshTracks = q.getTrackSettings().getTracks().size();
    ASSERT_TRUE (q.getProjectSession().loadRecoverySnapshot (file));

    EXPECT_EQ (clipCount (q), clipCount (p));
    expectSamePlayedNotes (p, q);
    EXPECT_EQ (zibrotest::linkEnds (q), zibrotest::linkEnds (p));
    EXPECT_EQ (zibrotest::noteLoops (q), zibrotest::noteLoops (p));
    ASSERT_EQ (q.getTransport().getTempoMap().getPoints().size(), 1u);
    EXPECT_EQ (q.getTransport().getTempoMap().getPoints()[0].bpm, 90.0);
    ASSERT_EQ (q.getTrackSettings().getTracks().size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        const auto& a = p.getTrackSettings().getTracks()[(size_t) i];
        const auto& b = q.getTrackSettings().getTracks()[(size_t) i];
        EXPECT_EQ (b.synthType, a.synthType) << i;
        EXPECT_EQ (b.dx7PatchIndex, a.dx7PatchIndex) << i;
        EXPECT_EQ (b.pan, a.pan) << i;
        EXPECT_EQ (zibrotest::chainNames (q.getTrackEffectChains().getTrackEffectChain (i)),
                   zibrotest::chainNames (p.getTrackEffectChains().getTrackEffectChain (i)))
            << i;
    }
    EXPECT_EQ (zibrotest::chainNames (q.getTrackEffectChains().getMasterChain()), zibrotest::chainNames (p.getTrackEffectChains().getMasterChain()));

    const auto recovered = hostStateText (q);
    EXPECT_TRUE (recovered == saved) << firstDifference (saved, recovered);

    // The undo history holds the session model (notes, links, loops, tracks
    // with their clips): that is what the undo of a recovery puts back.
    q.getUndoSteps().undo();
    EXPECT_EQ (zibrotest::playedNotes (q), freshNotes);
    EXPECT_TRUE (zibrotest::linkEnds (q).empty());
    EXPECT_EQ (q.getTrackSettings().getTracks().size(), freshTracks);
    EXPECT_EQ (clipCount (q), 0);
    q.getUndoSteps().redo();
    const auto redone = hostStateText (q);
    EXPECT_TRUE (redone == saved) << firstDifference (saved, redone);

    // A note added after the recovery gets an id of its own.
    const auto added = zibrotest::addStoredNote (q, 70, 40.0f);
    EXPECT_EQ (zibrotest::noteAddresses (q).at (added.id), "free " + juce::String ((int) p.getNotesAndLinks().getNotes().size()));
}

TEST_F (ProcessorRecovery, ASessionDocumentOfANewerFormatLeavesTheEssentialSession)
{
    const auto file = p.getProjectSession().getRecoveryFile();
    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    auto* session = xml->getChildElement (xml->getNumChildElements() - 1);
    ASSERT_NE (session, nullptr);
    ASSERT_TRUE (session->hasTagName ("SonvaleState"));
    session->setAttribute ("stateVersion", 2);
    ASSERT_TRUE (xml->writeTo (file));

    auto ownedQ = createProcessor (plugin());
    auto& q = *ownedQ;
    ASSERT_TRUE (q.getProjectSession().loadRecoverySnapshot (file));
    EXPECT_EQ (q.getNotesAndLinks().getNotes().size(), p.getNotesAndLinks().getNotes().size());
    EXPECT_EQ (q.getNotesAndLinks().getLinks().size(), p.getNotesAndLinks().getLinks().size());
    EXPECT_EQ (q.getTrackSettings().getTracks().size(), 4u);
    EXPECT_EQ (clipCount (q), 0); // the essential session has no clips
}
