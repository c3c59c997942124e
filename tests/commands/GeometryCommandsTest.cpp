// The resolved geometry query through the server's dispatch on a real
// processor: the id filter and the solved pitch of a note with stored cents.

#include "commands/CommandServer.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "support/UndoDepth.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Sends each request through the server's dispatch to a real processor and parses the reply text
// back into a var. create makes the notes and returns the ids the server gave them, and query
// reads the resolved geometry back for comparison. The order of the members matters: the temporary
// home exists before the processor is built, and the server, which holds a plain pointer to the
// processor, is destroyed before it.
class GeometryCommand : public ::testing::Test
{
protected:
    juce::var query (const juce::String& json)
    {
        return juce::JSON::parse (server.dispatch ("get_resolved_note_geometry", juce::JSON::parse (json)));
    }
    int create (int midiNote, float start)
    {
        const auto reply = server.dispatch ("create_note", juce::JSON::parse ("{\"midiNote\":" + juce::String (midiNote)
                                                                              + ",\"startBeat\":" + juce::String (start) + "}"));
        return (int) juce::JSON::parse (reply)["noteId"];
    }

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor = createProcessor (ProcessorFlavour::standaloneProgram());
    CommandServer server { "ZibroCommandServer", 0, processor.get() };
};

TEST_F (GeometryCommand, FilterKeepsTimelineOrderAndDropsUnknownIds)
{
    const int a = create (60, 0.0f), b = create (62, 1.0f), c = create (64, 2.0f);
    // noteId and noteIds add up to one filter. Asking for c first and a second still answers a, c,
    // in timeline order, and 99999 is dropped without an error. A list holding only unknown ids
    // gives no notes, not all of them, while a noteId of -1 counts as no filter.
    struct Case
    {
        juce::String params;
        std::vector<int> ids;
    } cases[] = {
        { "{}", { a, b, c } },
        { "{\"noteId\":-1}", { a, b, c } },
        { "{\"noteId\":" + juce::String (c) + ",\"noteIds\":[" + juce::String (a) + ",99999]}", { a, c } },
        { "{\"noteIds\":[99999]}", {} },
    };
    const auto undoBefore = zibrotest::undoDepth (*processor);
    for (const auto& k : cases)
    {
        const auto reply = query (k.params);
        EXPECT_TRUE ((bool) reply["ok"]);
        ASSERT_EQ ((int) reply["noteCount"], (int) k.ids.size()) << k.params;
        ASSERT_EQ (reply["notes"].size(), (int) k.ids.size()) << k.params;
        for (int i = 0; i < (int) k.ids.size(); ++i)
        {
            EXPECT_EQ ((int) reply["notes"][i]["noteId"], k.ids[(size_t) i]) << k.params;
            EXPECT_EQ ((int) reply["notes"][i]["fromClipId"], -1);
        }
    }
    EXPECT_EQ (zibrotest::undoDepth (*processor), undoBefore) << "a query takes no step";
}

TEST_F (GeometryCommand, StoredCentsRaiseTheSolvedPitch)
{
    const int id = create (69, 0.0f);
    ASSERT_EQ (server.dispatch ("set_cents_offset", juce::JSON::parse ("{\"noteId\":" + juce::String (id) + ",\"cents\":20}")),
               "\"ok\"");
    const auto entry = query ("{\"noteId\":" + juce::String (id) + "}")["notes"][0];
    EXPECT_NEAR ((double) entry["storedCentsOffset"], 20.0, 1e-4);
    ASSERT_TRUE ((bool) entry["resolved"]);
    // Note 69 is 440 Hz and an octave has 1200 cents, so 20 cents multiply the pitch by
    // 2^(20/1200), about 1.0116.
    EXPECT_NEAR ((double) entry["actualFrequency"], 440.0 * std::pow (2.0, 20.0 / 1200.0), 0.05); // 445.1 Hz
    EXPECT_NEAR ((double) entry["visualCentsOffset"], 20.0, 0.05);
}
} // namespace
