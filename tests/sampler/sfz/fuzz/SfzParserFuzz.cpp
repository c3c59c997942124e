// Feeds arbitrary text to the SFZ parser, the opcode reader and the envelope
// defaults scan. Includes are served from memory: "a.sfz" includes itself, so loops
// and nesting are exercised without touching the disk.

#include "sampler/sfz/SfzParser.h"
#include "sampler/sfz/SfzEnvelopeDefaults.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    auto reader = [&text] (const std::filesystem::path& p, std::string& out) {
        if (p.filename() != "a.sfz")
            return false;
        out = text;
        return true;
    };
    auto parsed = sfz::parseSfz (text, "/nonexistent/instrument", reader);
    for (const auto& pr : parsed.regions)
    {
        sfz::Region region;
        sfz::applyOpcodes (region, pr.opcodes);
        float cc[128] = {};
        (void) sfz::resolveEnvelope (region.ampeg, 64.0f, cc);
    }
    (void) sfz::scanEnvelopeDefaults (text);
    return 0;
}
