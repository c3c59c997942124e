// The worker's request table in process, against a probe plug-in: replies,
// states in checked pieces, parameters, editors and embed input.
#include "PluginHostWorker/WorkerBlockExchange.h"
#include "PluginHostWorker/WorkerRequests.h"
#include "PluginHostWorker/WorkerSetup.h"
#include "WorkerTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

using namespace pluginhostipc;
using namespace zibrohost;

// ---------------------------------------------------------------------------
// Requests, answered on the message thread (tasks run at once there)

namespace
{
// Members are built in declaration order: the plug-in and the mutex first, then the context made
// from them, then the handler made from the context. Reordering them would hand an unbuilt object
// to the next one.
struct RequestRig
{
    // The default has to be qualified, because the parameter of the same name hides the constant
    // from its own declaration onwards.
    explicit RequestRig (std::size_t maxStateBytes = pluginhostipc::maxStateBytes) : handler (context, maxStateBytes) {}

    workertest::ProbePlugin plugin { 3 };
    std::mutex lock;
    WorkerContext context { plugin, lock };
    RequestHandler handler;

    // Handles the line on the calling thread and parses the answer. A line that gets no reply
    // gives empty text, which parses to a void var, so isVoid() on the result means "no reply" to
    // the tests below.
    juce::var reply (const juce::String& line)
    {
        const auto text = handler.handleLine (line);
        return juce::JSON::parse (text);
    }

    // The line handled on a request thread while this one runs the message loop.
    juce::String replyFromAnotherThread (const juce::String& line)
    {
        // Written by the request thread only before it sets the flag, and returned here only after
        // the join, so the two threads never touch it at once.
        juce::String text;
        std::atomic<bool> answered { false };
        std::thread requests ([&] {
            text = handler.handleLine (line);
            answered.store (true);
        });
        // The loop has to keep running in 5 ms slices while the request is open: a task the
        // handler posts to the message thread runs only here. Joining straight away would leave
        // both threads waiting for each other.
        while (! answered.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        requests.join();
        return text;
    }
};
} // namespace

TEST (WorkerRequestTest, RepliesCarryTheIdAndEitherResultOrErrorMessage)
{
    // The texts are compared whole, which pins the spacing and the key order as well as the
    // values. A missing id comes back as null, and a missing method is reported as an unknown
    // method with an empty name.
    RequestRig rig;
    EXPECT_EQ (rig.handler.handleLine (R"({"id":7,"method":"ping"})"), R"({"id": 7, "result": "pong"})");
    EXPECT_EQ (rig.handler.handleLine (R"({"method":"ping"})"), R"({"id": null, "result": "pong"})");
    EXPECT_EQ (rig.handler.handleLine (R"({"id":"a","params":{}})"),
               R"({"id": "a", "error": {"message": "unknown method: "}})");
    // Method names are case-sensitive, so "Ping" is not "ping". The id is echoed whatever its JSON
    // type, here an array of two.
    EXPECT_EQ (rig.reply (R"({"id":[1,2],"method":"Ping"})")["error"]["message"].toString(), "unknown method: Ping");
    EXPECT_EQ (rig.reply (R"({"id":[1,2],"method":"Ping"})")["id"].size(), 2);
    // Only a JSON object counts as a request. Blank lines, broken text and other JSON values get
    // an empty answer, not an error reply.
    for (const char* noReply : { "", "   ", "not json", "[1,2]", "42", "\"text\"" })
        EXPECT_TRUE (rig.handler.handleLine (noReply).isEmpty()) << noReply;
}

// A plug-in that throws while the worker handles a request: the request is
// answered as failed and the worker goes on serving the lines that follow.
TEST (WorkerRequestTest, AThrowingPluginIsAnsweredAsAnErrorAndTheWorkerServesOn)
{
    using Throws = workertest::ProbePlugin::Throws;
    // An exception derived from std::exception passes its own message on, while anything else
    // thrown is reported as "unknown exception".
    for (const auto kind : { Throws::standard, Throws::other })
    {
        RequestRig rig;
        rig.plugin.throwsFromState = kind;
        // The set_state data is valid Base64 for two bytes, so the request gets past decoding and
        // the throw comes from the plug-in itself. The closing ping shows that run() went on
        // reading after two failures.
        std::istringstream input (std::string (R"({"id":1,"method":"get_state"})") + "\n"
                                  + R"({"id":2,"method":"set_state","params":{"data":")" + juce::MemoryBlock ("ab", 2).toBase64Encoding().toStdString()
                                  + R"("}})" + "\n"
                                  + R"({"id":3,"method":"ping"})" + "\n");
        std::FILE* out = std::tmpfile();
        ASSERT_NE (out, nullptr);
        rig.handler.run (input, out);
        // The same stream was just written by run(), and C requires a repositioning call between
        // writing and reading. Without it the reads would also start at the end of the replies.
        std::rewind (out);
        std::vector<juce::var> replies;
        char buffer[512];
        // fgets returns one line at a time as long as the line fits the buffer, so each entry is
        // one whole reply. A reply longer than 511 bytes would be split and parsed in halves.
        while (std::fgets (buffer, sizeof (buffer), out) != nullptr)
            replies.push_back (juce::JSON::parse (juce::String::fromUTF8 (buffer)));
        std::fclose (out);
        ASSERT_EQ (replies.size(), 3u);
        const juce::String why = kind == Throws::standard ? "plug-in state broken" : "unknown exception";
        // Replies come in request order, so index 0 belongs to id 1 and index 1 to id 2. A failed
        // request carries an error and no result key.
        for (int i : { 0, 1 })
        {
            EXPECT_EQ ((int) replies[(size_t) i]["id"], i + 1);
            EXPECT_EQ (replies[(size_t) i]["error"]["message"].toString(), "request failed: " + why);
            EXPECT_TRUE (replies[(size_t) i]["result"].isVoid());
        }
        EXPECT_EQ (replies[2]["result"].toString(), "pong");
    }

    // From the request thread the state call runs as a task on the message
    // thread, where a throw would escape JUCE's loop: it comes back to the request.
    RequestRig rig;
    rig.plugin.throwsFromState = Throws::standard;
    const auto reply = rig.replyFromAnotherThread (R"({"id":9,"method":"get_state"})");
    EXPECT_EQ (reply, R"({"id": 9, "error": {"message": "request failed: plug-in state broken"}})");
    // The same rig answers once the probe stops throwing, so the failed task left nothing blocked
    // behind it. "0." is JUCE's Base64 text for an empty block: the size, a dot and no digits.
    rig.plugin.throwsFromState = Throws::nothing;
    EXPECT_EQ (rig.reply (R"({"id":10,"method":"get_state"})")["result"].toString(), "0.");
}

// Request lines are bytes from another process: malformed UTF-8, a cut-off
// sequence at the end above all, reads as U+FFFD, never as raw bytes JUCE's
// string functions step past.
TEST (WorkerRequestTest, RequestLinesAreCheckedUtf8)
{
    RequestRig rig;
    // In the first line the lead byte E2 is followed by the closing quote, which must survive as a
    // quote or the JSON would never end. In the second, a valid two-byte character is followed by
    // half of a four-byte one. The last line has stray bytes after the object and no newline, and
    // is answered all the same.
    std::istringstream input (std::string ("{\"id\":\"a\xE2\",\"method\":\"ping\"}\n")
                              + "{\"id\":\"\xC3\xA9\xF0\x9F\",\"method\":\"ping\"}\n" + "{\"id\":2,\"method\":\"ping\"} \xE2\x82");
    std::FILE* out = std::tmpfile();
    ASSERT_NE (out, nullptr);
    rig.handler.run (input, out);
    std::rewind (out);
    std::vector<std::string> lines;
    char buffer[256];
    while (std::fgets (buffer, sizeof (buffer), out) != nullptr)
        lines.emplace_back (buffer);
    std::fclose (out);
    ASSERT_EQ (lines.size(), 3u);
    // Each byte of a broken sequence is replaced separately: the lone E2 gives one U+FFFD, while
    // F0 9F gives two. The valid C3 A9 in front of them is kept.
    const juce::String expected[] = { juce::String::fromUTF8 ("a\xEF\xBF\xBD"), juce::String::fromUTF8 ("\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD"), "2" };
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto reply = juce::JSON::parse (juce::String::fromUTF8 (lines[i].data(), (int) lines[i].size()));
        EXPECT_EQ (reply["id"].toString(), expected[i]) << lines[i];
        EXPECT_EQ (reply["result"].toString(), "pong") << lines[i];
    }
}

TEST (WorkerRequestTest, StateRoundTripsAndBadDataIsRefused)
{
    // The probe keeps the bytes it is given and hands them back, so equality after both requests
    // covers decoding on the way in and encoding on the way out.
    RequestRig rig;
    juce::MemoryBlock saved ("preset-bytes", 12);
    auto r = rig.reply (R"({"id":1,"method":"set_state","params":{"data":")" + saved.toBase64Encoding() + "\"}}");
    EXPECT_EQ (r["result"].toString(), "ok");
    r = rig.reply (R"({"id":2,"method":"get_state"})");
    juce::MemoryBlock back;
    ASSERT_TRUE (back.fromBase64Encoding (r["result"].toString()));
    EXPECT_EQ (back, saved);

    // A null params stands for the preset case, whose text can't be a literal because it is
    // encoded at run time.
    struct Case
    {
        const char* params;
        const char* error;
    };
    // No params, no data key, empty data and data without the leading "size." part are all treated
    // alike, as text that does not decode.
    const Case cases[] = {
        { "", "invalid base64" },
        { R"(,"params":{})", "invalid base64" },
        { R"(,"params":{"data":""})", "invalid base64" },
        { R"(,"params":{"data":"abc"})", "invalid base64" },
        // A .vstpreset image offered to a plug-in that is not a VST3 client.
        { nullptr, "vstpreset failed to apply" },
    };
    // The leading "VST3" makes the worker take the bytes for a preset image and not for plain
    // plug-in state, so the failure is about applying it and not about Base64.
    juce::MemoryBlock preset ("VST3xxxxxxxx", 12);
    for (const auto& c : cases)
    {
        const juce::String params = c.params != nullptr ? juce::String (c.params)
                                                       : R"(,"params":{"data":")" + preset.toBase64Encoding() + "\"}";
        r = rig.reply (R"({"id":3,"method":"set_state")" + params + "}");
        EXPECT_EQ (r["error"]["message"].toString(), c.error) << c.params;
    }
    // "0." is an empty block, which decodes.
    EXPECT_EQ (rig.reply (R"({"id":4,"method":"set_state","params":{"data":"0."}})")["result"].toString(), "ok");
    // The earlier "preset-bytes" are gone: an empty state is really applied, not skipped as if
    // nothing had been sent.
    EXPECT_EQ (rig.plugin.state.getSize(), 0u);
}

// A state longer than one piece is set and read in pieces; pieces out of
// order, of another transfer or past the end are refused, and an incomplete
// transfer is never applied.
TEST (WorkerRequestTest, LargeStatesMoveInCheckedPieces)
{
    RequestRig rig;
    const auto chunk = pluginhostipc::stateChunkBytes;
    // Two full pieces and five bytes over, so the transfer takes three pieces and the last one is
    // short.
    juce::MemoryBlock big (chunk * 2 + 5);
    for (std::size_t i = 0; i < big.getSize(); ++i)
        big[i] = (char) (i * 7 + 3);
    // Each piece is encoded on its own and therefore carries its own size prefix; it is not a
    // slice of one long Base64 text.
    auto piece = [&big] (std::size_t offset, std::size_t length) {
        return juce::MemoryBlock (static_cast<const char*> (big.getData()) + offset, length).toBase64Encoding();
    };
    auto sendPiece = [&rig, &piece] (juce::int64 token, std::size_t offset, std::size_t length) {
        return rig.reply (R"({"id":2,"method":"set_state_chunk","params":{"token":)" + juce::String (token)
                          + R"(,"offset":)" + juce::String ((juce::int64) offset) + R"(,"data":")" + piece (offset, length)
                          + "\"}}");
    };
    // Starts a transfer and returns its token. A new begin replaces the transfer before it, whose
    // token is then refused.
    auto begin = [&rig, &big] {
        return (juce::int64) rig.reply (R"({"id":1,"method":"set_state_begin","params":{"size":)"
                                        + juce::String ((juce::int64) big.getSize()) + "}}")["result"]["token"];
    };
    auto end = [&rig] (juce::int64 token) {
        return rig.reply (R"({"id":3,"method":"set_state_end","params":{"token":)" + juce::String (token) + "}}");
    };

    // Refused: a piece out of order, one of an older transfer, one past the end, an early end.
    auto token = begin();
    EXPECT_EQ (sendPiece (token, chunk, chunk)["error"]["message"].toString(), "state chunk out of range");
    const auto older = token;
    token = begin();
    EXPECT_EQ (sendPiece (older, 0, chunk)["error"]["message"].toString(), "no such state transfer");
    // One piece of three has arrived when the end is asked for. The plug-in's state stays empty,
    // since the bytes are handed over only by a successful end.
    EXPECT_EQ (sendPiece (token, 0, chunk)["result"].toString(), "ok");
    EXPECT_EQ (end (token)["error"]["message"].toString(), "state transfer incomplete");
    EXPECT_EQ (rig.plugin.state.getSize(), 0u);
    EXPECT_EQ (rig.reply (R"({"id":1,"method":"set_state_begin","params":{"size":)"
                          + juce::String ((juce::int64) pluginhostipc::maxStateBytes + 1) + "}}")["error"]["message"]
                  .toString(),
              "state size out of range");

    // A new begin is enough to start over after the failed attempt. The offsets are 0, chunk and 2
    // * chunk, and std::min cuts the last length down to 5.
    token = begin();
    for (std::size_t offset = 0; offset < big.getSize(); offset += chunk)
        EXPECT_EQ (sendPiece (token, offset, std::min (chunk, big.getSize() - offset))["result"].toString(), "ok");
    EXPECT_EQ (end (token)["result"].toString(), "ok");
    EXPECT_EQ (rig.plugin.state, big);

    // Read back: the reply names the size, the pieces come by offset and length.
    const auto announced = rig.reply (R"({"id":4,"method":"get_state"})")["result"];
    ASSERT_EQ ((juce::int64) announced["size"], (juce::int64) big.getSize());
    const auto readToken = (juce::int64) announced["token"];
    auto readPiece = [&rig, readToken] (juce::int64 offset, juce::int64 length) {
        return rig.reply (R"({"id":5,"method":"get_state_chunk","params":{"token":)" + juce::String (readToken)
                          + R"(,"offset":)" + juce::String (offset) + R"(,"length":)" + juce::String (length) + "}}");
    };
    juce::MemoryBlock back;
    for (std::size_t offset = 0; offset < big.getSize(); offset += chunk)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (bytes.fromBase64Encoding (
            readPiece ((juce::int64) offset, (juce::int64) std::min (chunk, big.getSize() - offset))["result"].toString()));
        back.append (bytes.getData(), bytes.getSize());
    }
    EXPECT_EQ (back, big);
    // Only 5 bytes remain from 2 * chunk, so asking for 6 runs one byte past the end. The next
    // request lies inside the state but is one byte longer than a piece may be. Both are refused
    // for their range, so the token is still valid after the whole state has been read.
    EXPECT_EQ (readPiece ((juce::int64) chunk * 2, 6)["error"]["message"].toString(), "state chunk out of range");
    EXPECT_EQ (readPiece (0, (juce::int64) chunk + 1)["error"]["message"].toString(), "state chunk out of range");
}

// Every state length a request names (a Base64 text's announced size, a
// transfer's size, a piece's offset and length) is checked against the limit
// before anything is allocated: a negative or huge one must not reach the
// decoder, which would allocate what it claims.
TEST (WorkerRequestTest, StateLengthsAreCheckedAgainstTheLimitBeforeAllocating)
{
    // The limit as the worker takes it: from the application's header, where
    // 0 is the default and nothing goes beyond what an int state size holds.
    pluginhostipc::SharedHeader header {};
    EXPECT_EQ (pluginhostipc::stateLimitFrom (header), pluginhostipc::maxStateBytes);
    header.stateLimitBytes = 0xffffffffu;
    EXPECT_EQ (pluginhostipc::stateLimitFrom (header), pluginhostipc::largestStateBytes);
    // A limit of ten bytes lets the cases sit exactly on it and one above it without large
    // buffers.
    constexpr std::size_t limit = 10;
    header.stateLimitBytes = (std::uint32_t) limit;
    RequestRig rig (pluginhostipc::stateLimitFrom (header));
    // Fills the block with 1, 2, 3 and so on up to n, so blocks of different lengths differ and no
    // byte is zero by chance.
    auto bytes = [] (std::size_t n) {
        juce::MemoryBlock block (n);
        for (std::size_t i = 0; i < n; ++i)
            block[i] = (char) (i + 1);
        return block;
    };
    // Drops the size and the first dot, leaving only the digits, so that a case can put a false
    // size in front of genuine data.
    auto digitsOf = [&bytes] (std::size_t n) {
        const auto text = bytes (n).toBase64Encoding();
        return text.fromFirstOccurrenceOf (".", false, false);
    };
    // Folds a reply into one string, the error message if there is one and the result otherwise,
    // so one column of the table covers both outcomes.
    auto setState = [&rig] (const juce::String& data) {
        const auto r = rig.reply (R"({"id":1,"method":"set_state","params":{"data":")" + data + "\"}}");
        return r["error"].isVoid() ? r["result"].toString() : r["error"]["message"].toString();
    };
    struct Case
    {
        juce::String data;
        const char* answer;
    };
    // Some sizes are chosen to look right after narrowing: 4294967301 is 2^32 + 5 and becomes 5 in
    // 32 bits, which would match its five bytes of digits. 2147483648 is one more than a signed
    // 32-bit int holds. Others disagree with the digits: six bytes take eight digits where a size
    // of 5 calls for seven.
    const Case cases[] = {
        { bytes (limit).toBase64Encoding(), "ok" },
        { bytes (limit + 1).toBase64Encoding(), "invalid base64" },
        { "-5." + digitsOf (5), "invalid base64" },
        { "-1." + digitsOf (limit), "invalid base64" },
        { "0." + digitsOf (5), "invalid base64" },
        { "5." + digitsOf (6), "invalid base64" },
        { "2147483648." + digitsOf (8), "invalid base64" },
        { "4294967301." + digitsOf (5), "invalid base64" },
        { "99999999999." + digitsOf (5), "invalid base64" },
        { "+5." + digitsOf (5), "invalid base64" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (setState (c.data), c.answer) << c.data;
    // Only the first case was applied; the refused ones after it left the plug-in's state alone.
    EXPECT_EQ (rig.plugin.state, bytes (limit));

    // A transfer in pieces: its size and each piece are held to the limit.
    auto begin = [&rig] (const juce::String& size) {
        return rig.reply (R"({"id":2,"method":"set_state_begin","params":{"size":)" + size + "}}");
    };
    // These lines are readable, so they get an error reply. A size must be a number from 1 to the
    // limit: 11 is one over, "5" in quotes is a string, and -0, 4.9e-324 and 0e99999999999 come to
    // no whole byte. The long negative has exactly 18 digits, the most that still parses.
    for (const auto* size : { "-1", "0", "11", "-999999999999999999", "1e9", "\"5\"", "-0", "4.9e-324", "0e99999999999" })
        EXPECT_EQ (begin (size)["error"]["message"].toString(), "state size out of range") << size;
    // A number past 18 digits, one out of range and text no JSON number is
    // make the line unreadable: no reply at all.
    for (const auto* size : { "-9223372036854775808", "18446744073709551616", "-&0123456789012345678", "-&0",
                              "1e99999999999", "1e-99999999999", "+5", "0x10", "- 5" })
        EXPECT_TRUE (begin (size).isVoid()) << size;
    // Kept as text because it is only ever spliced into the request lines below.
    const auto token = juce::String ((juce::int64) begin (juce::String (limit))["result"]["token"]);
    // Returns the error message, or an empty string when the piece was accepted, since a missing
    // error reads as empty text.
    auto piece = [&rig, &token] (const juce::String& data) {
        return rig.reply (R"({"id":3,"method":"set_state_chunk","params":{"token":)" + token + R"(,"offset":0,"data":")"
                          + data + "\"}}")["error"]["message"].toString();
    };
    EXPECT_EQ (piece (bytes (limit + 1).toBase64Encoding()), "state chunk out of range");
    EXPECT_EQ (piece ("-3." + digitsOf (3)), "state chunk out of range");
    EXPECT_EQ (piece ("0."), "state chunk out of range");
    // 4294967306 is 2^32 + 10, so a size cut to 32 bits would pass for the ten bytes that follow
    // it.
    EXPECT_EQ (piece (bytes (limit).toBase64Encoding().replace ("10.", "4294967306.")), "state chunk out of range");
    // The refused pieces did not move the transfer on: offset 0 is still the one expected, and the
    // correct piece completes it.
    EXPECT_EQ (piece (bytes (limit).toBase64Encoding()), "");
    EXPECT_EQ (rig.reply (R"({"id":4,"method":"set_state_end","params":{"token":)" + token + "}}")["result"].toString(), "ok");

    // A plug-in state over the limit is refused; one at the limit is given.
    rig.plugin.state = bytes (limit + 1);
    EXPECT_EQ (rig.reply (R"({"id":5,"method":"get_state"})")["error"]["message"].toString(), "state too large");
    rig.plugin.state = bytes (limit);
    EXPECT_EQ (rig.reply (R"({"id":6,"method":"get_state"})")["result"].toString(), bytes (limit).toBase64Encoding());
}

TEST (WorkerRequestTest, StatePieceRequestsWithNegativeOrZeroLengthsAreRefused)
{
    RequestRig rig;
    const auto chunk = (juce::int64) pluginhostipc::stateChunkBytes;
    // Five bytes more than one piece, so get_state opens a transfer and returns a token instead of
    // the bytes. The content is zeroed and does not matter here, only the ranges do.
    rig.plugin.state.setSize ((std::size_t) chunk + 5, true);
    const auto token = juce::String ((juce::int64) rig.reply (R"({"id":1,"method":"get_state"})")["result"]["token"]);
    // Reduces a reply to one of three outcomes: no reply for an unreadable line, "ok" for a piece
    // that was delivered, or the error message.
    auto read = [&rig, &token] (const juce::String& offset, const juce::String& length) {
        const auto r = rig.reply (R"({"id":2,"method":"get_state_chunk","params":{"token":)" + token + R"(,"offset":)"
                                  + offset + R"(,"length":)" + length + "}}");
        if (r.isVoid())
            return juce::String ("no reply");
        return r["error"].isVoid() ? juce::String ("ok") : r["error"]["message"].toString();
    };
    struct Case
    {
        juce::String offset, length;
        const char* answer;
    };
    // Negative numbers and bad ranges get different answers: a negative offset or length is
    // refused as an unknown transfer, a zero or too large one as out of range. An offset of chunk
    // + 1 with length 5 ends at chunk + 6, one byte past the state. The 18-digit offset still
    // parses and is refused by range; 19 digits make the line unreadable.
    const Case cases[] = {
        { "0", juce::String (chunk), "ok" },
        { juce::String (chunk), "5", "ok" },
        { "0", juce::String (chunk + 1), "state chunk out of range" },
        { "0", "0", "state chunk out of range" },
        { "0", "-1", "no such state transfer" },
        { "-1", "5", "no such state transfer" },
        { "0", "-999999999999999999", "no such state transfer" },
        { "0", "-9223372036854775808", "no reply" }, // past 18 digits: unreadable
        { juce::String (chunk + 1), "5", "state chunk out of range" },
        { "999999999999999999", "1", "state chunk out of range" },
        { "9223372036854775807", "1", "no reply" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (read (c.offset, c.length), c.answer) << c.offset << " " << c.length;
}

// A request line over the cap is skipped without being kept; one at the cap
// and the lines after it are answered.
TEST (WorkerRequestTest, RequestLinesOverTheCapAreSkipped)
{
    RequestRig rig;
    // Pads the line with x up to exactly the given length; the 2 leaves room for the closing quote
    // and brace. The length must be at least that of the fixed parts, or the unsigned subtraction
    // wraps round.
    auto pingOfLength = [] (int id, std::size_t length) {
        std::string line = "{\"id\":" + std::to_string (id) + ",\"method\":\"ping\",\"pad\":\"";
        line.append (length - line.size() - 2, 'x');
        return line + "\"}";
    };
    const auto cap = pluginhostipc::maxLineBytes;
    // The newline does not count towards the cap: the first line is one byte over without it, the
    // second exactly at it. The third ends with the input instead of a newline.
    std::istringstream input (pingOfLength (1, cap + 1) + "\n" + pingOfLength (2, cap) + "\n"
                              + R"({"id":3,"method":"ping"})");
    std::FILE* out = std::tmpfile();
    ASSERT_NE (out, nullptr);
    rig.handler.run (input, out);
    std::rewind (out);
    std::vector<int> answered;
    char buffer[256];
    while (std::fgets (buffer, sizeof (buffer), out) != nullptr)
        answered.push_back ((int) juce::JSON::parse (juce::String (buffer))["id"]);
    std::fclose (out);
    // The overlong line gets no reply at all, not even an error, so a sender can't expect an
    // answer to its id.
    EXPECT_EQ (answered, (std::vector<int> { 2, 3 }));
}

TEST (WorkerRequestTest, ParametersAreListedAndSetThroughTheNotifyingSetter)
{
    RequestRig rig;
    // Declared before the capture that is built on it, so it is still there when the capture is
    // destroyed.
    CapturedParams captured;
    ParamCapture capture (captured);
    capture.attachTo (rig.plugin);

    const auto list = rig.reply (R"({"id":1,"method":"get_params"})")["result"];
    ASSERT_EQ (list.size(), 3);
    // The properties of a JUCE object keep the order in which they were added, so the loop below
    // checks the order of the keys as well as their names.
    auto* first = list[0].getDynamicObject();
    ASSERT_NE (first, nullptr);
    const char* keys[] = { "index", "name", "value", "defaultValue", "label", "numSteps",
                           "isDiscrete", "isBoolean", "isAutomatable", "text" };
    ASSERT_EQ (first->getProperties().size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (first->getProperties().getName (i).toString(), keys[i]);
    EXPECT_EQ (list[1]["name"].toString(), "B1");
    EXPECT_EQ ((double) list[2]["value"], 0.5);

    // 0.25 is exact in binary, so it survives the way through JSON text and float and can be
    // compared with ==.
    EXPECT_EQ (rig.reply (R"({"id":2,"method":"set_param","params":{"index":1,"value":0.25}})")["result"].toString(), "ok");
    EXPECT_EQ (rig.plugin.getParameters()[1]->getValue(), 0.25f);
    // Setting the value without notifying would pass the check above but leave no event here.
    ASSERT_EQ (captured.events.size(), 1u);
    EXPECT_EQ (captured.events[0].index, 1);

    // An index that is too large, negative or missing is answered "ok" and otherwise ignored, so
    // the reply alone does not tell whether a parameter was set.
    for (const char* bad : { R"({"index":9999,"value":1})", R"({"index":-1})", "{}" })
    {
        const auto r = rig.reply (juce::String (R"({"id":3,"method":"set_param","params":)") + bad + "}");
        EXPECT_EQ (r["result"].toString(), "ok");
    }
    EXPECT_EQ (rig.reply (R"({"id":4,"method":"set_param"})")["result"].toString(), "ok");
    // Still the one event from the valid request. Parameter 0 keeps its 0.5, which shows that a
    // missing index is not taken as 0.
    EXPECT_EQ (captured.events.size(), 1u);
    EXPECT_EQ (rig.plugin.getParameters()[0]->getValue(), 0.5f);
}

TEST (WorkerRequestTest, EditorRequestsForAPlugInWithoutAnEditor)
{
    // A missing editor is not an error for open_editor, which says so in its result, and the two
    // close requests succeed with nothing open.
    RequestRig rig;
    EXPECT_EQ (rig.reply (R"({"id":1,"method":"has_editor"})")["result"], juce::var (false));
    EXPECT_EQ (rig.reply (R"({"id":2,"method":"open_editor"})")["result"].toString(), "no editor");
    EXPECT_EQ (rig.reply (R"({"id":3,"method":"close_editor"})")["result"].toString(), "ok");
    // The name is checked before the window: an empty one is refused for itself, while a usable
    // one gets as far as the missing editor window.
    EXPECT_EQ (rig.reply (R"({"id":4,"method":"open_embed","params":{"shm":""}})")["error"]["message"].toString(),
               "shm name required");
    EXPECT_EQ (rig.reply (R"({"id":5,"method":"open_embed","params":{"shm":"zib_frames"}})")["error"]["message"].toString(),
               "no editor window");
    EXPECT_EQ (rig.reply (R"({"id":6,"method":"close_embed"})")["result"].toString(), "ok");
}

TEST (WorkerRequestTest, EmbedInputIsQueuedWithItsTypeCode)
{
    RequestRig rig;
    // "scroll" is not a known type, yet the event is accepted and queued as a move with its x
    // value.
    EXPECT_EQ (rig.reply (R"({"id":1,"method":"embed_input","params":{"type":"scroll","x":5}})")["result"].toString(), "ok");
    // 4294967296 is 2^32 and would turn into 0 in a 32-bit field, so this checks that the keysym
    // stays 64 bits wide from the JSON to the queue.
    rig.reply (R"({"id":2,"method":"embed_input","params":{"type":"keyup","keysym":4294967296,"modifiers":3}})");
    // Without params the event is still queued, filled with defaults; the button defaults to 1,
    // not 0.
    rig.reply (R"({"id":3,"method":"embed_input"})");
    ASSERT_EQ (rig.context.embedInputQueue.size(), 3u);
    EXPECT_EQ (rig.context.embedInputQueue[0].type, zibroembed::InputEvent::move);
    EXPECT_EQ (rig.context.embedInputQueue[0].x, 5);
    EXPECT_EQ (rig.context.embedInputQueue[1].type, zibroembed::InputEvent::keyUp);
    EXPECT_EQ (rig.context.embedInputQueue[1].keysym, 4294967296LL);
    EXPECT_EQ (rig.context.embedInputQueue[1].modifiers, 3);
    EXPECT_EQ (rig.context.embedInputQueue[2].button, 1);
    // Closing the embed discards the waiting events, so input meant for one session does not reach
    // the next.
    rig.reply (R"({"id":4,"method":"close_embed"})");
    EXPECT_TRUE (rig.context.embedInputQueue.empty());
}

// Input sent while no capture drains the queue is held only up to its
// capacity: later events are refused and counted, the earlier ones kept.
TEST (WorkerRequestTest, EmbedInputWaitsOnlyUpToTheQueuesCapacity)
{
    RequestRig rig;
    const auto capacity = WorkerContext::embedInputCapacity;
    // x serves as a serial number for each event, which lets the checks below tell which ones were
    // kept.
    auto send = [&rig] (std::size_t x) {
        return rig.reply (R"({"id":1,"method":"embed_input","params":{"type":"move","x":)" + juce::String ((int) x) + "}}")
            ["result"].toString();
    };
    for (std::size_t i = 0; i < capacity; ++i)
        ASSERT_EQ (send (i), "ok") << i;
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ (send (capacity + i), "dropped");
    ASSERT_EQ (rig.context.embedInputQueue.size(), capacity);
    // The kept events run from 0 to capacity - 1. Had the queue pushed out old entries to make
    // room, the front would be 5 and the back capacity + 4.
    EXPECT_EQ (rig.context.embedInputQueue.front().x, 0);
    EXPECT_EQ (rig.context.embedInputQueue.back().x, (int) capacity - 1);
    EXPECT_EQ (rig.context.embedInputDropped, 5u);

    // Closing empties the queue, so there is room again and the next event is accepted as the only
    // one in it.
    rig.reply (R"({"id":2,"method":"close_embed"})");
    EXPECT_EQ (send (7), "ok");
    ASSERT_EQ (rig.context.embedInputQueue.size(), 1u);
}

TEST (WorkerRequestTest, TasksFromAnotherThreadRunOnTheMessageThread)
{
    RequestRig rig;
    // get_state needs the message thread, so it can finish only because the helper keeps the loop
    // running here. The probe's state was never set, hence the empty block in the reply.
    const auto reply = rig.replyFromAnotherThread (R"({"id":9,"method":"get_state"})");
    EXPECT_EQ (reply, R"({"id": 9, "result": "0."})");
}
