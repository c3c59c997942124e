/*
 * Checks both directions of a line-based JSON-RPC link with literal bytes, starting no process.
 * One group feeds chunks to a LineSplitter through feedAll, which gathers delivered lines and
 * overlong lengths in a Collected. The other group calls the free functions that build a request
 * line, classify an incoming line and shorten text for the log. Splitter tests depend on chunk
 * order, because unfinished bytes carry over from one feed to the next.
 */
#include "sidecar/SidecarProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zibro::sidecar;

namespace
{
struct Collected
{
    // Owned copies, since the callback receives only a string_view and the checks run after
    // feeding has ended.
    std::vector<std::string> lines;
    std::vector<std::size_t> overlong;
};

// Treats each chunk as one read from a pipe. The caller owns the splitter, so a tail left by the
// last chunk can still be inspected afterwards.
void feedAll (LineSplitter& splitter, Collected& out, const std::vector<std::string>& chunks)
{
    for (const auto& chunk : chunks)
        splitter.feed (chunk, [&out] (std::string_view l) { out.lines.emplace_back (l); },
                       [&out] (std::size_t n) { out.overlong.push_back (n); });
}
} // namespace

TEST (SidecarLineSplitter, SplitsTrimsAndKeepsAnUnfinishedTail)
{
    LineSplitter splitter;
    Collected got;
    feedAll (splitter, got, { "  one\r\n\n   \t\ntw", "o\nthr", "ee" });
    EXPECT_EQ (got.lines, (std::vector<std::string> { "one", "two" }));
    EXPECT_EQ (splitter.bufferedBytes(), 5u); // "three" has no line feed yet and is never delivered
    EXPECT_TRUE (got.overlong.empty());
}

TEST (SidecarLineSplitter, KeepsAMultiByteCharacterSplitAcrossReads)
{
    LineSplitter splitter;
    Collected got;
    // The cuts fall after the first byte of a two-byte character and after the second byte of a
    // three-byte one, so decoding chunk by chunk would damage both.
    feedAll (splitter, got, { "caf\xc3", "\xa9 \xe2\x9c", "\x93\n" });
    ASSERT_EQ (got.lines.size(), 1u);
    EXPECT_EQ (got.lines[0], "caf\xc3\xa9 \xe2\x9c\x93");
}

TEST (SidecarLineSplitter, DropsOverlongLinesAndRecovers)
{
    // Cap of 16: an overlong line arriving whole, and one spread over reads.
    LineSplitter splitter (16);
    Collected got;
    // The b line spans four chunks: 10 + 10 + 30 + 1 = 51 bytes. It must be reported once with its
    // full length, although it passes the cap of 16 at the second chunk.
    feedAll (splitter, got, { std::string (20, 'a') + "\nok\n", std::string (10, 'b'), std::string (10, 'b'),
                              std::string (30, 'b'), "b\nafter\n" });
    EXPECT_EQ (got.lines, (std::vector<std::string> { "ok", "after" }));
    EXPECT_EQ (got.overlong, (std::vector<std::size_t> { 20, 51 }));
    EXPECT_EQ (splitter.bufferedBytes(), 0u);
}

TEST (SidecarJsonRpc, RequestLineHasMembersInOrderAndOmitsVoidParams)
{
    EXPECT_EQ (buildJsonRpcRequest (7, "ping", juce::var()), "{\"jsonrpc\": \"2.0\", \"id\": 7, \"method\": \"ping\"}\n");

    // An object without members is not void, so params must still appear, as {}.
    juce::var emptyObject (new juce::DynamicObject());
    EXPECT_EQ (buildJsonRpcRequest (8, "load", emptyObject),
               "{\"jsonrpc\": \"2.0\", \"id\": 8, \"method\": \"load\", \"params\": {}}\n");

    // An id of 2^40 does not fit in 32 bits, so any narrowing on the way to the text would show.
    const auto big = buildJsonRpcRequest (juce::int64 (1) << 40, "x", juce::var (0.1234567890123456789));
    EXPECT_TRUE (big.contains ("\"id\": 1099511627776")) << big;
    EXPECT_NEAR (static_cast<double> (juce::JSON::parse (big)["params"]), 0.1234567890123456789, 1e-15) << big;
    // The line feed ends the message, so a second one inside the text would split the request in
    // two.
    EXPECT_EQ (big.indexOfChar ('\n'), big.length() - 1);
}

TEST (SidecarJsonRpc, ReadsRepliesNotificationsAndGarbage)
{
    using Kind = ChildMessage::Kind;
    struct Case
    {
        const char* line;
        Kind kind;
        juce::int64 id;
        bool isError;
        // isError decides which of the two it is; rows that are not replies leave it empty and it
        // is not compared.
        const char* text; // error text, or the result as JSON
    };
    const Case cases[] = {
        { R"({"jsonrpc":"2.0","id":7,"result":{"a":1}})", Kind::reply, 7, false, R"({"a": 1})" },
        { R"({"id":7.0,"result":1})", Kind::reply, 7, false, "1" },
        { R"({"id":"7","result":1})", Kind::reply, 7, false, "1" },
        { R"({"id":7,"error":{"code":1,"message":"bad"}})", Kind::reply, 7, true, "bad" },
        { R"({"id":7,"error":"bad"})", Kind::reply, 7, true, "Unknown error" },
        { R"({"id":7,"error":{"message":""}})", Kind::reply, 7, true, "Unknown error" },
        { R"({"id":7,"result":2,"error":{"message":"wins"}})", Kind::reply, 7, true, "wins" },
        { R"({"id":7})", Kind::reply, 7, false, "null" },
        { R"({"id":null,"result":1})", Kind::notification, 0, false, "" },
        { R"({"method":"progress","params":[1]})", Kind::notification, 0, false, "" },
        { "not json", Kind::invalid, 0, false, "" },
        { R"({"id":)", Kind::invalid, 0, false, "" },
        { "\xff\xfe", Kind::invalid, 0, false, "" },
        { R"({"id":123456789012345678901234,"result":1})", Kind::invalid, 0, false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        const auto m = parseChildLine (c.line);
        EXPECT_EQ (m.kind, c.kind);
        // For other kinds only the classification is checked; the id 0 in those rows is a filler.
        if (c.kind != Kind::reply)
            continue;
        EXPECT_TRUE (m.idUsable);
        EXPECT_EQ (m.id, c.id);
        EXPECT_EQ (m.isError, c.isError);
        if (c.isError)
            EXPECT_EQ (m.errorText, juce::String (c.text));
        else
            EXPECT_EQ (juce::JSON::toString (m.result, true), juce::String (c.text));
    }
}

TEST (SidecarJsonRpc, IdsThatCannotNameARequestAreNotUsable)
{
    // The line still counts as a reply, unlike the 24-digit integer id in the table above, which
    // makes the whole line invalid.
    for (const char* line : { R"({"id":1e300,"result":1})", R"({"id":[7],"result":1})", R"({"id":"x1","result":1})",
                              R"({"id":"1e99999999999","result":1})", R"({"id":"-&0123456789012345678","result":1})",
                              R"({"id":"0x10","result":1})" })
    {
        SCOPED_TRACE (line);
        const auto m = parseChildLine (line);
        ASSERT_EQ (m.kind, ChildMessage::Kind::reply);
        EXPECT_TRUE (! m.idUsable || m.id == 0); // ids start at 1
    }
}

TEST (SidecarJsonRpc, RejectsDeepNestingBeforeParsing)
{
    const std::string deep = "{\"id\":1,\"result\":" + std::string (100000, '[') + std::string (100000, ']') + "}";
    EXPECT_EQ (parseChildLine (deep).kind, ChildMessage::Kind::invalid);
    // 32 arrays inside the object must still pass, so the depth limit may not be tightened below
    // that.
    const std::string shallow = "{\"id\":1,\"result\":" + std::string (32, '[') + std::string (32, ']') + "}";
    EXPECT_EQ (parseChildLine (shallow).kind, ChildMessage::Kind::reply);
}

TEST (SidecarJsonRpc, LogExcerptCutsAt200CharactersAndMasksInvalidBytes)
{
    EXPECT_EQ (logExcerpt (std::string (500, 'z')).length(), 200);
    // 150 + 100 bytes, with one mark for each invalid byte, still exceed the limit, so masking
    // must not lengthen the result past 200.
    EXPECT_EQ (logExcerpt (std::string (150, 'z') + std::string (100, '\xff')).length(), 200);
    // The literal is split because b is a hex digit and would otherwise join the \xff escape.
    EXPECT_EQ (logExcerpt ("a\xff" "b\xc3\xa9"), juce::String::fromUTF8 ("a?b\xc3\xa9"));
    // The check mark is character 200 but takes bytes 200 to 202, so a cut counted in bytes would
    // break it.
    EXPECT_EQ (logExcerpt (std::string (199, 'z') + "\xe2\x9c\x93zz").getLastCharacter(), (juce::juce_wchar) 0x2713);
}
