// The processor's project state with hosted plug-ins: a new project after
// hosted effects starts fresh, the host hears of the emptied chains, and the
// new project is an undo step.

#include "processor/NotesAndLinks.h"
#include "processor/PluginHosting.h"
#include "processor/ProjectSession.h"
#include "processor/TrackEffectChains.h"
#include "processor/TimelineState.h"

#include "effects/EffectChain.h"
#include "presets/ProjectLibrary.h"
#include "support/KnownFixture.h"
#include "support/ProjectBuilders.h"
#include "support/RichProject.h"
#include "support/ScopedTempHome.h"

#include "ExchangeTestHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
using exchangetest::plugin;
using exchangetest::homeFile;
using exchangetest::noteIds;

using zibrotest::knowFixture;

// A plain function pointer gives the helper a short name here; default arguments do not carry over
// to a pointer, so each call passes them all.
const auto addBuiltIn = &zibrotest::addBuiltInEffect;
} // namespace

// Each pass fills a project with four tracks, two linked notes, a built-in effect on track 0 and a
// hosted one on track 1, then checks what startNewProject clears and what a single undo brings
// back.
TEST (ProjectStateCurrentProject, NewProjectStartsFreshAndCanBeUndone)
{
    zibrotest::ScopedTempHome home;
    for (const bool standalone : { true, false })
    {
        auto owned = createProcessor (standalone ? ProcessorFlavour::standaloneProgram() : plugin());
        auto& p = *owned;
        ProjectLibrary::ProjectInfo info;
        info.folder = homeFile ("P");
        // The project gets a folder but an empty file, which is enough for hasCurrentProject to
        // have something to lose further down.
        p.getProjectSession().setCurrentProject (info, juce::File());
        exchangetest::initializeTracks (p, 4);
        const auto a = zibrotest::addStoredNote (p, 60, 0.0f);
        const auto b = zibrotest::addStoredNote (p, 64, 1.0f);
        zibrotest::addLink (p, b.id, a.id, 5, 4);
        addBuiltIn (p, 0, "Reverb", { 0.5f, 0.5f });
        juce::String error;
        auto late = p.getPluginHosting().getPluginFormatManager().createPluginInstance (
            knowFixture (p, ZIBRO_FIXTURE_ZIBRO_FIXTURE_LATENCY_GAIN_PATH), 44100.0, 512, error);
        ASSERT_NE (late, nullptr) << error;
        late->prepareToPlay (44100.0, 512); // the host learns the latency here
        // Ownership moves into the chain, so the instance must be prepared before this line and
        // late must not be used after it.
        p.getTrackEffectChains().getTrackEffectChain (1).addVST3Effect (std::move (late), "late", "late", {}, {});
        p.getPluginHosting().recomputeEffectChainLatency();
        // A latency of 64 beforehand gives the zero after the new project its meaning; without it
        // that check would pass even if nothing had been cleared.
        ASSERT_EQ (exchangetest::maxTrackChainLatency (p), 64);
        const auto uuid = p.getProjectSession().ensureProjectUUID();
        int called = 0;
        p.getProjectSession().onNewProject = [&] { ++called; };

        p.getProjectSession().startNewProject();
        EXPECT_TRUE (p.getNotesAndLinks().getNotes().empty());
        EXPECT_TRUE (p.getNotesAndLinks().getLinks().empty());
        // The flavour decides the fresh track count: the standalone program gets one track, the
        // plug-in 16, so the last name is "Track 1" or "Track 16".
        const std::size_t expected = standalone ? 1u : 16u;
        ASSERT_EQ (exchangetest::trackNames (p).size(), expected);
        EXPECT_EQ (exchangetest::trackNames (p)[0], "Track 1");
        EXPECT_EQ (exchangetest::trackNames (p).back(), "Track " + juce::String ((int) expected));
        EXPECT_TRUE (p.getTrackEffectChains().getTrackEffectChain (0).effects.empty());
        EXPECT_TRUE (p.getTrackEffectChains().getTrackEffectChain (1).effects.empty());
        EXPECT_EQ (exchangetest::maxTrackChainLatency (p), 0); // the host hears of the emptied chains
        EXPECT_EQ (p.getLatencySamples(), 0);
        const auto tempo = p.getTimelineState().getTempoMap().getPoints();
        ASSERT_EQ (tempo.size(), 1u);
        EXPECT_EQ (tempo[0].beat, 0.0);
        // The fresh tempo follows the preview tempo, held to 20 to 999 bpm: a preview of 10 would
        // be expected as 20.
        EXPECT_NEAR (tempo[0].bpm, juce::jlimit (20.0, 999.0, (double) p.getTimelineState().getPreviewBpm()), 1e-6);
        EXPECT_NE (p.getProjectSession().ensureProjectUUID(), uuid);
        EXPECT_FALSE (p.getProjectSession().hasCurrentProject());
        EXPECT_EQ (called, 1);
        EXPECT_GT (zibrotest::addStoredNote (p, 62, 0.0f).id, b.id); // ids keep counting

        exchangetest::undoOnce (p); // the new project (the note added after it was no undo step)
        // The comparison is exact, so the note of pitch 62 added after the reset must be gone as
        // well.
        EXPECT_EQ (noteIds (p), (std::vector<int> { a.id, b.id }));
        EXPECT_EQ (exchangetest::trackNames (p).size(), 4u);
    }
}
