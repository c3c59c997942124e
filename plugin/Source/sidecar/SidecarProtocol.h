#pragma once

// The pure half of the sidecar line protocol: splitting a child's output into
// lines, building request lines and reading what a child sends. No process,
// no threads; any thread.
//
// A child is untrusted: its lines are capped in length, parsed only through the
// guarded JSON reader (nesting and integer-length limits) and converted to ids
// without undefined behaviour for out-of-range numbers.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zibro::sidecar
{
// Lines longer than this are dropped whole (with one report) instead of
// growing the buffer without bound.
inline constexpr std::size_t maxLineBytes = std::size_t (1) << 20;

// Maximum nesting the guarded reader accepts in a child's line.
inline constexpr int maxJsonDepth = 64;

class LineSplitter
{
public:
    explicit LineSplitter (std::size_t maxBytesPerLine = maxLineBytes) : maxBytes (maxBytesPerLine) {}

    // Hands every complete line, trimmed of white space, to onLine when it is
    // not empty; a line longer than the cap goes to onOverlong with its length
    // instead. A trailing part without a line feed stays buffered.
    void feed (std::string_view bytes, const std::function<void (std::string_view)>& onLine,
               const std::function<void (std::size_t)>& onOverlong);

    std::size_t bufferedBytes() const noexcept { return buffer.size(); }
    void reset() noexcept;

private:
    std::size_t maxBytes;
    std::string buffer;
    std::size_t scanFrom = 0;
    bool discarding = false;
    std::size_t discardedBytes = 0;
};

std::string_view trimWhitespace (std::string_view text) noexcept;

// One request line, terminated by a line feed: "jsonrpc", "id", "method" and,
// unless params is void, "params", in that order.
juce::String buildJsonRpcRequest (juce::int64 id, const juce::String& method, const juce::var& params);

struct ChildMessage
{
    enum class Kind
    {
        invalid,      // not JSON (or rejected by the guarded reader)
        notification, // no id, or a null id
        reply
    };

    Kind kind = Kind::invalid;
    bool idUsable = false; // false when the id cannot name any request (out of range, not a number)
    juce::int64 id = 0;
    juce::String idText;   // for the log
    bool isError = false;
    juce::String errorText;
    juce::var result;
};

// Reads one trimmed line. "error" wins over "result"; its "message" is the
// error text, "Unknown error" when it has none (or is empty, or "error" is not
// an object). Ids 7, 7.0 and "7" all read as 7.
ChildMessage parseChildLine (std::string_view line);

// The first maxChars characters of a line for the log; invalid UTF-8 bytes
// are shown as '?'.
juce::String logExcerpt (std::string_view line, int maxChars = 200);
} // namespace zibro::sidecar
