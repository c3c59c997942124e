/*
 * Comments out the lines of an SFZ text that start with one of four plain ampeg opcodes, keeping
 * the first usable value of each, and supplies a header that puts the same stages under
 * controllers. The two functions share no state; joining their texts is left to the caller.
 */
#include "sampler/sfz/SfzRewrite.h"

#include <charconv>
#include <cmath>

namespace sfz
{
namespace
{
bool parseLeadingNumber (const std::string& s, size_t from, float& out) noexcept
{
    while (from < s.size() && (s[from] == ' ' || s[from] == '\t'))
        ++from;
    const char* b = s.data() + from;
    const char* e = s.data() + s.size();
    if (b < e && *b == '+')
        ++b;
    double v = 0.0;
    auto [ptr, ec] = std::from_chars (b, e, v);
    // The bound lies just under the largest float, so the cast below stays finite.
    if (ec != std::errc() || ptr == b || ! std::isfinite (v) || std::fabs (v) > 3.4e38)
        return false;
    out = (float) v;
    return true;
}
} // namespace

RewriteResult rewriteEnvelopeLines (const std::string& text)
{
    static constexpr const char* opcodes[4] = { "ampeg_attack=", "ampeg_decay=", "ampeg_sustain=", "ampeg_release=" };
    RewriteResult result;
    float* targets[4] = { &result.attack, &result.decay, &result.sustain, &result.release };
    bool seen[4] = { false, false, false, false };
    result.text.reserve (text.size() + text.size() / 8 + 16);

    size_t lineStart = 0;
    while (lineStart < text.size())
    {
        size_t lineEnd = text.find ('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        const std::string line = text.substr (lineStart, lineEnd - lineStart);
        size_t content = 0;
        while (content < line.size() && (line[content] == ' ' || line[content] == '\t' || line[content] == '\r'))
            ++content;

        int which = -1;
        // The "=" is part of the match, so "ampeg_attack_oncc110=10" is left as it is.
        for (int k = 0; k < 4; ++k)
            if (line.compare (content, std::char_traits<char>::length (opcodes[k]), opcodes[k]) == 0)
            {
                which = k;
                break;
            }
        if (which >= 0)
        {
            // A line without a usable number is still commented out; it records nothing.
            float value = 0.0f;
            // The first usable number wins: after "ampeg_attack=x", "ampeg_attack=0.2" and
            // "ampeg_attack=0.5", the result holds 0.2.
            if (! seen[which] && parseLeadingNumber (line, content + std::char_traits<char>::length (opcodes[which]), value))
            {
                *targets[which] = value;
                seen[which] = true;
            }
            result.text += "// [zibro] ";
        }
        result.text += line;
        // The last line gains a newline even if the input had none; a carriage return stays within
        // its line.
        result.text += '\n';
        lineStart = lineEnd + 1;
    }
    return result;
}

std::string generatedHeader()
{
    // Bases of 0 leave the stage to its controller: by resolveEnvelope's sum, controller 110 at
    // 0.25 gives 10 * 0.25 = 2.5 s of attack.
    return "<control>\n"
           "ampeg_attack=0\n"
           "ampeg_decay=0\n"
           "ampeg_sustain=0\n"
           "ampeg_release=0\n"
           "ampeg_attack_oncc110=10\n"
           "ampeg_decay_oncc111=10\n"
           "ampeg_sustain_oncc112=100\n"
           "ampeg_release_oncc113=10\n"
           "amplitude_oncc114=100\n"
           "\n";
}
} // namespace sfz
