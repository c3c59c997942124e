/*
 * Finds the first usable value of four envelope opcodes by scanning raw SFZ text line by line,
 * without expanding definitions or following includes. An opcode counts when it is the first thing
 * on its line after blanks, and stages not found keep their defaults.
 */
#include "sampler/sfz/SfzEnvelopeDefaults.h"

#include <charconv>
#include <cmath>

namespace sfz
{
namespace
{
// The number at the start of [b, e), leading blanks skipped, anything after it ignored.
bool parseLeadingNumber (const char* b, const char* e, float& out) noexcept
{
    while (b < e && (*b == ' ' || *b == '\t'))
        ++b;
    // std::from_chars does not accept a leading plus sign, so it is skipped here.
    if (b < e && *b == '+')
        ++b;
    double v = 0.0;
    auto [ptr, ec] = std::from_chars (b, e, v);
    // from_chars also accepts "inf" and "nan", hence the finite test. The magnitude limit keeps
    // the cast to float in range.
    if (ec != std::errc() || ptr == b || ! std::isfinite (v) || std::fabs (v) > 3.4e38)
        return false;
    out = (float) v;
    return true;
}
} // namespace

EnvelopeDefaults scanEnvelopeDefaults (const std::string& text)
{
    static constexpr const char* opcodes[4] = { "ampeg_attack=", "ampeg_decay=", "ampeg_sustain=", "ampeg_release=" };
    EnvelopeDefaults result;
    float* targets[4] = { &result.attack, &result.decay, &result.sustain, &result.release };
    bool seen[4] = { false, false, false, false };

    size_t lineStart = 0;
    while (lineStart < text.size())
    {
        size_t lineEnd = text.find ('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        size_t content = lineStart;
        while (content < lineEnd && (text[content] == ' ' || text[content] == '\t' || text[content] == '\r'))
            ++content;
        for (int k = 0; k < 4; ++k)
        {
            const size_t len = std::char_traits<char>::length (opcodes[k]);
            // The length test stops a match from running past the line end.
            if (lineEnd - content < len || text.compare (content, len, opcodes[k]) != 0)
                continue;
            // A line without a usable number records nothing.
            float value = 0.0f;
            if (! seen[k] && parseLeadingNumber (text.data() + content + len, text.data() + lineEnd, value))
            {
                *targets[k] = value;
                // Set on success alone, so "ampeg_attack=abc" followed by "ampeg_attack=0.2"
                // records 0.2.
                seen[k] = true;
            }
            break;
        }
        lineStart = lineEnd + 1;
    }
    return result;
}
} // namespace sfz
