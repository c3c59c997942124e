/*
 * Turns raw child output into lines, lines into classified messages, and outgoing calls into
 * request text. Bytes pass through the splitter, which keeps an unfinished line between calls and
 * hands out trimmed views; such a line is in the form that the parser expects. The parser reports
 * its outcome in the returned struct, starting from "invalid" and upgrading it as checks pass.
 * Only the splitter holds state, so its chunks must be fed in the order they were read.
 */
#include "sidecar/SidecarProtocol.h"

#include "safeio/UntrustedText.h"

#include <cmath>

namespace zibro::sidecar
{
namespace
{
// A fixed ASCII set gives the same answer in every locale and accepts negative char values, which
// std::isspace does not.
bool isLineSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Judges by the lead byte's high bits alone: 0xE2 masked with 0xF0 gives 0xE0, so 3. Continuation
// bytes and leads from 0xF8 up give 0; whether the following bytes fit is left to the caller.
std::size_t utf8SequenceLength (unsigned char lead) noexcept
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// Ids are issued from 1 upwards, so anything that is not an integral number
// inside the 64-bit range can never match a request.
bool idFromDouble (double d, juce::int64& out) noexcept
{
    // The bound sits just below 2^63 (about 9.223e18), so the cast below cannot overflow, which
    // would be undefined behaviour.
    if (! std::isfinite (d) || d < -9.2e18 || d > 9.2e18)
        return false;
    out = static_cast<juce::int64> (d);
    return true;
}

bool readId (const juce::var& idVar, juce::int64& out)
{
    if (idVar.isInt() || idVar.isInt64() || idVar.isBool())
    {
        out = static_cast<juce::int64> (idVar);
        return true;
    }
    if (idVar.isDouble())
        return idFromDouble (static_cast<double> (idVar), out);
    if (idVar.isString())
    {
        const auto text = idVar.toString().trim();
        const auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;
        // Eighteen digits always fit in 64 bits, so these ids are read exactly; longer or
        // fractional text goes through a double, which is exact only up to 2^53.
        if (digits.isNotEmpty() && digits.length() <= 18 && digits.containsOnly ("0123456789"))
        {
            out = text.getLargeIntValue();
            return true;
        }
        const auto value = zibro::safeio::parseUntrustedDouble (text);
        return value && idFromDouble (*value, out);
    }
    return false;
}
} // namespace

std::string_view trimWhitespace (std::string_view text) noexcept
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isLineSpace (text[begin]))
        ++begin;
    while (end > begin && isLineSpace (text[end - 1]))
        --end;
    return text.substr (begin, end - begin);
}

void LineSplitter::reset() noexcept
{
    buffer.clear();
    scanFrom = 0;
    discarding = false;
    discardedBytes = 0;
}

void LineSplitter::feed (std::string_view bytes, const std::function<void (std::string_view)>& onLine,
                         const std::function<void (std::size_t)>& onOverlong)
{
    while (! bytes.empty())
    {
        if (discarding)
        {
            // The rest of an overlong line is only counted, never stored. With a cap of 4,
            // "abcdef" starts discarding at 6 bytes; a following "gh\nok\n" reports 8 and leaves
            // "ok\n" for the normal path.
            const auto lf = bytes.find ('\n');
            if (lf == std::string_view::npos)
            {
                discardedBytes += bytes.size();
                return;
            }
            discardedBytes += lf;
            discarding = false;
            if (onOverlong)
                onOverlong (discardedBytes);
            discardedBytes = 0;
            bytes.remove_prefix (lf + 1);
            continue;
        }

        buffer.append (bytes.data(), bytes.size());
        bytes = {};

        std::size_t lineStart = 0;
        for (;;)
        {
            // Starting at scanFrom skips bytes already known to hold no line feed, so a long line
            // arriving in small chunks is not searched again from its start each time.
            const auto lf = buffer.find ('\n', std::max (scanFrom, lineStart));
            if (lf == std::string::npos)
                break;
            const std::string_view raw (buffer.data() + lineStart, lf - lineStart);
            if (raw.size() > maxBytes)
            {
                if (onOverlong)
                    onOverlong (raw.size());
            }
            else if (const auto line = trimWhitespace (raw); ! line.empty() && onLine)
            {
                // The view points into buffer, so it is valid only during the call; the callback
                // must copy what it keeps and must not feed or reset this splitter.
                onLine (line);
            }
            lineStart = lf + 1;
        }
        // Erasing once after the loop moves the remainder a single time, however many lines the
        // chunk held.
        buffer.erase (0, lineStart);
        scanFrom = buffer.size();

        // What remains has no line feed yet, so the report waits until one arrives and the full
        // length is known.
        if (buffer.size() > maxBytes)
        {
            discarding = true;
            discardedBytes = buffer.size();
            buffer.clear();
            buffer.shrink_to_fit();
            scanFrom = 0;
        }
    }
}

juce::String buildJsonRpcRequest (juce::int64 id, const juce::String& method, const juce::var& params)
{
    auto* object = new juce::DynamicObject();
    // The var takes shared ownership of the object at once, so it is freed on every path out.
    juce::var request (object);
    object->setProperty ("jsonrpc", "2.0");
    object->setProperty ("id", id);
    object->setProperty ("method", method);
    if (! params.isVoid())
        object->setProperty ("params", params);
    // Single-line output matters: line feeds inside strings are escaped, so the one appended here
    // is the only one and ends the request.
    return juce::JSON::toString (request, true, 15) + "\n";
}

ChildMessage parseChildLine (std::string_view line)
{
    ChildMessage message;
    safeio::JsonLimits limits;
    limits.maxBytes = maxLineBytes;
    limits.maxDepth = maxJsonDepth;

    juce::var parsed;
    if (safeio::parseUntrustedJson (line, parsed, limits).failed() || parsed.isVoid())
        return message;

    // Valid JSON that is not an object yields the void default too, and so counts as a
    // notification.
    const auto idVar = parsed.getProperty ("id", juce::var());
    if (idVar.isVoid())
    {
        message.kind = ChildMessage::Kind::notification;
        return message;
    }

    message.kind = ChildMessage::Kind::reply;
    message.idText = idVar.isString() ? idVar.toString() : juce::JSON::toString (idVar, true);
    // An unusable id still leaves the message a reply, so callers must check idUsable before
    // looking up id.
    message.idUsable = readId (idVar, message.id);

    if (auto* object = parsed.getDynamicObject(); object != nullptr && object->hasProperty ("error"))
    {
        message.isError = true;
        const auto error = object->getProperty ("error");
        if (auto* errorObject = error.getDynamicObject(); errorObject != nullptr && errorObject->hasProperty ("message"))
            message.errorText = errorObject->getProperty ("message").toString();
        // A failure must never look like a success to the caller.
        if (message.errorText.isEmpty())
            message.errorText = "Unknown error";
        return message;
    }

    message.result = parsed.getProperty ("result", juce::var());
    return message;
}

// Cuts by bytes first and by characters last, so a huge line costs little: 200 characters examine
// about 804 bytes at most.
juce::String logExcerpt (std::string_view line, int maxChars)
{
    // Four bytes per character at most; look no further than that.
    const auto limit = std::min<std::size_t> (line.size(), static_cast<std::size_t> (std::max (0, maxChars)) * 4 + 4);
    std::string clean;
    clean.reserve (limit);
    std::size_t i = 0;
    while (i < limit)
    {
        const auto length = utf8SequenceLength (static_cast<unsigned char> (line[i]));
        // Checked against the whole line rather than limit, so a character straddling the limit is
        // kept intact.
        if (length != 0 && i + length <= line.size() && safeio::isValidUtf8 (line.substr (i, length)))
        {
            clean.append (line.data() + i, length);
            i += length;
        }
        else
        {
            clean.push_back ('?');
            // Advancing by one byte lets decoding resume at the next valid lead.
            ++i;
        }
    }
    return juce::String::fromUTF8 (clean.data(), static_cast<int> (clean.size())).substring (0, maxChars);
}
} // namespace zibro::sidecar
