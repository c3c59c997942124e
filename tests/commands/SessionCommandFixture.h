#pragma once

// A processor with a command server on it, for the tests of the clip,
// integrity, bend and controller commands: requests through dispatch or a
// real client, the undo depth, clip lookups and hand-built clips.

#include "TcpClient.h"

#include "commands/CommandServer.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "model/Clip.h"
#include "model/Note.h"
#include "model/Track.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace commandstest
{
class SessionCommandFixture : public ::testing::Test
{
protected:
    juce::String run (const char* method, const juce::String& json = "{}")
    {
        return server.dispatch (method, juce::JSON::parse (json));
    }
    juce::var object (const char* method, const juce::String& json = "{}") { return juce::JSON::parse (run (method, json)); }
    juce::String error (const char* method, const juce::String& json = "{}") { return object (method, json)["error"].toString(); }

    // The reply's "result" to one request of a real client.
    juce::var overTcp (const char* method, const juce::String& json = "{}")
    {
        if (! listening)
            listening = server.start (0);
        const auto line = "{\"method\":\"" + juce::String (method) + "\",\"id\":1,\"params\":" + json + "}\n";
        return juce::JSON::parse (juce::String (roundTrip (server.getPort(), line.toStdString())))["result"];
    }

    NotesAndLinks& notes() { return processor->getNotesAndLinks(); }
    std::vector<Sonvale::Track>& tracks() { return processor->getTrackSettings().getTracksForEdit(); }
    int firstTrack() { return tracks().front().id; }
    std::size_t undoSteps() const; // in its own file, so the fixture's users need not see the undo area

    int freeNote (int midi, float start, float length, int trackId)
    {
        return (int) object ("create_note", "{\"midiNote\":" + juce::String (midi) + ",\"startBeat\":" + juce::String (start)
                                                + ",\"lengthBeats\":" + juce::String (length) + ",\"trackId\":"
                                                + juce::String (trackId) + "}")["noteId"];
    }

    // A MIDI clip on the first track with one note per key at beats 0, 1, ...
    // (half a beat long); loopLength 0 leaves the loop window at the clip's end.
    std::vector<int> clip (int clipId, float start, float length, int loopCount = 1, float loopLength = 0.0f,
                           std::vector<int> keys = { 60, 64 });
    // The same on another track; the clip notes' ids go to ids when given.
    void clipOn (Sonvale::Track& track, int clipId, float start, float length, int loopCount, float loopLength,
                 std::vector<int> keys, std::vector<int>* ids);

    std::optional<Sonvale::Clip> clipById (int id)
    {
        for (const auto& t : tracks())
            for (const auto& c : t.clips)
                if (c.id == id)
                    return c;
        return std::nullopt;
    }

    std::optional<Sonvale::Note> storedNote (int id)
    {
        const auto lock = notes().lockNotes();
        if (const auto* n = notes().findNoteById (id))
            return *n;
        return std::nullopt;
    }

    static juce::String ids (const std::vector<int>& list)
    {
        juce::StringArray parts;
        for (const int id : list)
            parts.add (juce::String (id));
        return "[" + parts.joinIntoString (",") + "]";
    }

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    CommandServer server { "ZibroCommandServer", 0, processor.get() };
    bool listening = false;
};
} // namespace commandstest
