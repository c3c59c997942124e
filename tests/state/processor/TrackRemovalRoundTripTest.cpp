// A track removal as the saved state, the native project file and undo see
// it: the tracks after the removed one move up a slot with their host
// parameters, the freed slot holds what a new track there finds, and the
// removed track's note loops go with it.

#include "processor/ProcessorFacets.h"
#include "processor/ProcessorLimits.h"
#include "processor/FileExchange.h"
#include "processor/NotesAndLinks.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"

#include "support/NoteBuilders.h"
#include "support/ProjectFields.h"
#include "support/ScopedTempHome.h"
#include "model/AutomationLane.h"
#include "model/Track.h"
#include "support/HostParameters.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <array>

namespace
{
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

// A slot's ten host parameters, normalised, in the order of perTrackParameterNames.
std::array<float, 10> slotParameters (ProcessorFacets& p, int position)
{
    std::array<float, 10> values {};
    for (std::size_t k = 0; k < values.size(); ++k)
    {
        const auto id = ProcessorFacets::trackParamId (position, ProcessorFacets::perTrackParameterNames[k]);
        values[k] = zibrotest::hasParameter (p, id) ? zibrotest::normalisedParameter (p, id) : -1.0f;
    }
    return values;
}

// The last three tracks (a new processor has sixteen, each with its host
// parameters), each with its own volume, envelope and reverb.
std::vector<int> lastThreeDistinct (ProcessorFacets& p)
{
    auto& settings = p.getTrackSettings();
    while (settings.getNumTracks() < 3)
        settings.addTrack (false);
    std::vector<int> ids;
    const int n = settings.getNumTracks();
    for (int i = n - 3; i < n; ++i)
    {
        const int id = settings.getTracks()[(std::size_t) i].id;
        ids.push_back (id);
        const float step = 0.125f * (float) (i - n + 4);
        settings.setTrackVolume (id, step);
        settings.setTrackADSR (id, step, 2.0f * step, 1.0f - step, 3.0f * step);
        settings.setTrackReverbSize (id, 1.0f - step);
        settings.setTrackReverbMix (id, step);
    }
    return ids;
}
} // namespace

TEST (TrackRemovalRoundTrip, TheFreedSlotHoldsANewTracksParametersAndTheHostStateRestoresAsSaved)
{
    zibrotest::ScopedTempHome home;
    auto ownedA = createProcessor (plugin());
    auto& a = *ownedA;
    const auto ids = lastThreeDistinct (a);
    const int n = a.getTrackSettings().getNumTracks();
    ASSERT_LE (n, (int) ProcessorLimits::numParameterTracks);
    auto ownedUntouched = createProcessor (plugin());
    auto& untouched = *ownedUntouched;
    const auto defaults = slotParameters (untouched, n - 1);
    const auto first = slotParameters (a, n - 3), second = slotParameters (a, n - 2), third = slotParameters (a, n - 1);
    ASSERT_NE (third, defaults);

    a.getUndoSteps().saveUndoState ("Remove Track");
    a.getTrackSettings().removeTrack (ids[1]);
    EXPECT_EQ (slotParameters (a, n - 3), first);
    EXPECT_EQ (slotParameters (a, n - 2), third) << "the last track moved up with its parameters";
    EXPECT_EQ (slotParameters (a, n - 1), defaults) << "the freed slot holds what a new track finds";

    const auto saved = zibrotest::maskedHostState (a);
    auto ownedB = createProcessor (plugin());
    auto& b = *ownedB;
    b.setStateInformation (saved.data(), (int) saved.size());
    if (zibrotest::maskedHostState (b) != saved)
        ADD_FAILURE() << "saved again, the host state differs: "
                      << zibrotest::firstDifference (*zibrotest::hostStateXml (a), *zibrotest::hostStateXml (b));

    // A new track in the freed slot: its record and its parameters agree.
    ASSERT_GE (b.getTrackSettings().addTrack (false), 0);
    EXPECT_EQ (slotParameters (b, n - 1), defaults);

    a.getUndoSteps().undo();
    ASSERT_EQ (a.getTrackSettings().getNumTracks(), n);
    EXPECT_EQ (slotParameters (a, n - 3), first);
    EXPECT_EQ (slotParameters (a, n - 2), second);
    EXPECT_EQ (slotParameters (a, n - 1), third);
    a.getUndoSteps().redo();
    EXPECT_EQ (slotParameters (a, n - 2), third);
    EXPECT_EQ (slotParameters (a, n - 1), defaults) << "redo leaves the freed slot as the removal did";
}

// A loop gathers the notes of every track in its window: after a removal it
// keeps the other tracks' notes and names none of the gone ones, and no
// per-note lane drives a gone note. The native file, which names notes by
// reference, then writes back what it read.
TEST (TrackRemovalRoundTrip, LoopsAndNoteLanesStopNamingTheRemovedNotesAndTheFileSavesTheSameBytes)
{
    zibrotest::ScopedTempHome home;
    auto ownedA = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& a = *ownedA;
    auto& settings = a.getTrackSettings();
    while (settings.getNumTracks() < 2)
        settings.addTrack (false);
    const int kept = settings.getTracks()[0].id, removed = settings.getTracks()[1].id;
    auto& notes = a.getNotesAndLinks();
    std::vector<int> keptNotes;
    int goneNote = -1;
    for (const int track : { kept, removed })
    {
        const int n = zibrotest::addStoredNote (a, 60, 0.0f, 0.5f, track).id;
        zibrotest::addStoredNote (a, 64, 0.5f, 0.5f, track);
        if (track == kept)
            keptNotes.push_back (n);
        else
            goneNote = n;
    }
    // Made on the track that goes.
    const int loop = notes.createNoteLoop (0.0f, 1.0f, 96.0f, 30.0f, removed);
    ASSERT_GE (loop, 0);
    notes.setLoopRepetitions (loop, 2);
    ASSERT_EQ (notes.getNoteLoops().at (0).sourceNoteIds.size(), 4u);
    for (const int driven : { keptNotes[0], goneNote })
    {
        Automation::LaneId id;
        id.type = 14;
        id.noteId = driven;
        id.trackId = driven == goneNote ? removed : kept;
        a.getRecording().getAutomationStore().getLane (id).addPoint ({ 0.0f, 0.25f, 0.0f, 0.0f });
    }
    const auto before = zibrotest::sessionXml (a);

    a.getUndoSteps().saveUndoState ("Remove Track");
    settings.removeTrack (removed);
    const auto loops = notes.getNoteLoops();
    ASSERT_EQ (loops.size(), 1u);
    EXPECT_EQ (loops[0].sourceNoteIds.size(), 2u) << "the kept track's notes stay in the loop";
    for (const int id : loops[0].sourceNoteIds)
        EXPECT_NE (notes.findNoteById (id), nullptr) << "source " << id;
    int noteLanes = 0;
    for (const auto& lane : a.getRecording().getAutomationStore().lanes)
        if (lane.laneId.type >= 14)
        {
            ++noteLanes;
            EXPECT_NE (notes.findNoteById (lane.laneId.noteId), nullptr) << "a lane of note " << lane.laneId.noteId;
        }
    EXPECT_EQ (noteLanes, 1);

    const auto file = juce::File ((home.root() / "project.zibro").string()), again = juce::File ((home.root() / "again.zibro").string());
    ASSERT_TRUE (a.getFileExchange().exportToZibroFile (file));
    auto ownedB = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& b = *ownedB;
    ASSERT_TRUE (b.getFileExchange().importFromZibroFile (file));
    const auto notice = b.getFileExchange().takeProjectFileNotice();
    EXPECT_TRUE (notice.isEmpty()) << notice;
    ASSERT_TRUE (b.getFileExchange().exportToZibroFile (again));
    EXPECT_EQ (file.loadFileAsString(), again.loadFileAsString());

    a.getUndoSteps().undo();
    EXPECT_EQ (notes.getNoteLoops().at (0).sourceNoteIds.size(), 4u);
    EXPECT_EQ (zibrotest::firstDifference (*before, *zibrotest::sessionXml (a)), "") << "undo gives the loop and the lanes back";
}
