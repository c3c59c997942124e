/*
 * Sends commands as JSON text through the server's own dispatch, without a socket, and checks
 * their effect directly in the processor's note store. Requests go from text to a parsed value to
 * dispatch, and the reply comes back as text or parsed again. Setup and inspection bypass the
 * commands, so tests can build states a command might not produce.
 */
#pragma once

// The fixture of the batch transform tests: a real processor behind a
// command server, notes added straight to the store (no overlap clean-up),
// and readers for notes, links and undo steps. Message thread (the test thread).

#include "TcpClient.h"

#include "commands/CommandServer.h"
#include "harmony/LinkStore.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "state/UndoHistory.h"
#include "support/HostStateText.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace batchtest
{
class BatchTransforms : public ::testing::Test
{
protected:
    juce::String run (const char* method, const juce::String& json = "{}")
    {
        return server.dispatch (method, juce::JSON::parse (json));
    }
    juce::String batch (const juce::String& json) { return run ("batch_transform", json); }
    // For a refusal this is a string value, not an object, and its members then read as empty, or
    // 0 as an int.
    juce::var batchObject (const juce::String& json) { return juce::JSON::parse (batch (json)); }

    // A negative trackId stands for the first track, so set up the tracks before adding notes.
    int add (int midiNote, float start, float length = 1.0f, int velocity = 100, int trackId = -1)
    {
        if (trackId < 0)
            trackId = processor->getTrackSettings().getTracks().front().id;
        return notes().addNoteWithParams (midiNote, start, length, velocity, trackId);
    }

    // Hands out a copy made under the lock, so it stays valid after later changes to the store.
    std::optional<Sonvale::Note> note (int id)
    {
        const auto lock = notes().lockNotes();
        if (const auto* n = notes().findNoteById (id))
            return *n;
        return std::nullopt;
    }
    // A missing note fails the test but does not stop it: the caller goes on with a default note.
    Sonvale::Note at (int id)
    {
        auto n = note (id);
        EXPECT_TRUE (n.has_value()) << "note " << id;
        return n.value_or (Sonvale::Note {});
    }

    // Changes the stored note under the lock; an unknown id is passed over silently.
    void edit (int id, const std::function<void (Sonvale::Note&)>& change)
    {
        const auto lock = notes().lockNotes();
        if (auto* n = notes().findNoteForEdit (id))
            change (*n);
    }

    // Keeps order and duplicates: { 3, 3 } becomes "[3,3]".
    static juce::String ids (std::initializer_list<int> list)
    {
        juce::StringArray texts;
        for (const int id : list)
            texts.add (juce::String (id));
        return "[" + texts.joinIntoString (",") + "]";
    }

    std::vector<int> idsOf (const juce::var& array)
    {
        std::vector<int> out;
        if (const auto* items = array.getArray())
            for (const auto& item : *items)
                out.push_back ((int) item);
        return out;
    }

    std::vector<Sonvale::HarmonicLink> links() { return notes().getLinks(); }
    std::size_t noteCount() { return notes().getNotes().size(); }

    NotesAndLinks& notes() { return processor->getNotesAndLinks(); }
    std::size_t undoSteps() const; // in its own file, so the rig's users need not see the undo area
    // Sets up two tracks anew, so call it before adding notes.
    int secondTrack()
    {
        processor->getTrackSettings().initializeTracks (2);
        return processor->getTrackSettings().getTracks()[1].id;
    }

    // The order matters: the server holds a plain pointer to the processor, so it is built after
    // it and destroyed before it, and the temporary home outlives both.
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    CommandServer server { "ZibroCommandServer", 0, processor.get() };
};
} // namespace batchtest
