// The note lists' replies are written from a copy the message thread takes,
// off that thread and in pieces: over the socket they are the lines dispatch
// gives, and an edit after the copy does not reach a reply being written.

#include "ServedSession.h"
#include "TcpClient.h"

#include "commands/JsonText.h"
#include "processor/NotesAndLinks.h"

#include <gtest/gtest.h>

namespace
{
using StreamedNoteReplies = commandstest::ServedSession;

TEST_F (StreamedNoteReplies, OverTheSocketTheyAreTheLinesDispatchGives)
{
    // Enough notes for several pieces, some with names and text to escape.
    juce::String notes = "[";
    for (int i = 0; i < 3000; ++i)
        notes << (i > 0 ? "," : "") << "{\"midiNote\":" << (36 + i % 60) << ",\"startBeat\":" << (0.25 * i)
              << ",\"lengthBeats\":0.5,\"velocity\":" << (1 + i % 127) << "}";
    notes << "]";
    ASSERT_TRUE (call ("create_notes", "{\"notes\":" + notes + "}").isObject());
    for (const char* method : { "get_notes", "get_timeline_notes" })
    {
        SCOPED_TRACE (method);
        const auto whole = zibro::commands::replyLineFor (7, server.dispatch (method, {}));
        const auto line = "{\"method\":\"" + juce::String (method) + "\",\"id\":7}\n";
        const auto streamed = commandstest::roundTrip (server.getPort(), line.toStdString());
        EXPECT_GT (streamed.size(), (std::size_t) 3000 * 300);
        EXPECT_EQ (streamed, whole.toStdString());
    }
    // Without a session the error comes as a line, as before.
    CommandServer bare ("ZibroCommandServer", 0);
    ASSERT_TRUE (bare.start (0));
    EXPECT_EQ (commandstest::roundTrip (bare.getPort(), "{\"method\":\"get_notes\",\"id\":2}\n"),
               "{\"id\": 2, \"result\": \"\\\"error: no session\\\"\"}\n");
}

TEST_F (StreamedNoteReplies, TheReplyIsWrittenFromTheCopyTakenOnTheMessageThread)
{
    ASSERT_TRUE (call ("create_note", "{\"midiNote\":60}").isObject());
    const auto* handler = server.getCommandTable().findStreamed ("get_notes");
    ASSERT_NE (handler, nullptr);
    LuaScriptEngine* lua = &server.getLuaEngine();
    zibro::commands::CommandContext context { processor.get(), *lua, server.getTranscriptionCache() };
    const auto reply = (*handler) (context, {});
    ASSERT_TRUE ((bool) reply.write);
    ASSERT_TRUE (call ("create_note", "{\"midiNote\":72}").isObject()); // after the copy
    std::string text;
    int pieces = 0;
    reply.write ([&text, &pieces] (const char* data, std::size_t size) {
        text.append (data, size);
        ++pieces;
        return true;
    });
    const auto written = juce::JSON::parse (juce::String (text));
    ASSERT_TRUE (written.isArray()) << text;
    ASSERT_EQ (written.size(), 1);
    EXPECT_EQ ((int) written[0]["midiNote"], 60);
    EXPECT_EQ (processor->getNotesAndLinks().getNotes().size(), 2u);
}
} // namespace
