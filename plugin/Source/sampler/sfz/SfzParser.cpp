/*
 * Turns SFZ text into a flat list of regions, each carrying every opcode it inherits. Builder
 * strips comments from a line, then either obeys a # directive or expands $ names and splits the
 * rest into headers and opcodes. Opcodes collect in one map per scope, and the maps are merged
 * when the next header or the end of the text closes a region. An #include runs through the same
 * Builder, so scopes, definitions and size budgets carry across files. The first error stops the
 * parse and is kept in the result.
 */
#include "sampler/sfz/SfzParser.h"

#include "safeio/UntrustedFile.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace sfz
{
namespace
{
// The cast matters: the ctype functions are undefined for negative char values, which UTF-8 bytes
// can be.
bool isNameChar (char c) noexcept { return std::isalnum ((unsigned char) c) != 0 || c == '_'; }
// The carriage return counts as blank, so files with CRLF line ends parse the same way.
bool isBlank (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim (const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && isBlank (s[b])) ++b;
    while (e > b && isBlank (s[e - 1])) --e;
    return s.substr (b, e - b);
}

std::string lower (std::string s)
{
    for (auto& c : s)
        c = (char) std::tolower ((unsigned char) c);
    return s;
}

bool startsWith (const std::string& s, const char* prefix) { return s.rfind (prefix, 0) == 0; }

// Opcodes that configure the control scope itself; closeRegion does not copy them into regions.
bool isControlOnly (const std::string& key)
{
    return key == "default_path" || key == "note_offset" || key == "octave_offset" || startsWith (key, "set_cc")
           || startsWith (key, "set_hdcc") || startsWith (key, "set_realcc") || startsWith (key, "label_") || startsWith (key, "hint_");
}

// The envelope stage an ampeg opcode belongs to ("attack" for ampeg_attack,
// ampeg_attack_oncc110 and ampeg_vel2attack), or empty.
std::string ampegStage (const std::string& key)
{
    if (! startsWith (key, "ampeg_"))
        return {};
    std::string rest = key.substr (6);
    if (startsWith (rest, "vel2"))
        rest = rest.substr (4);
    auto cut = rest.find ("_oncc");
    if (cut != std::string::npos)
        rest = rest.substr (0, cut);
    // A remainder that is not a plain stage name gives an empty string: "ampeg_attack_curve1"
    // leaves "attack_curve1", which is not listed.
    static const std::set<std::string> stages { "delay", "start", "attack", "hold", "decay", "sustain", "release" };
    return stages.count (rest) ? rest : std::string {};
}

// `none` holds before the first header and `ignored` after an unknown one; opcodes are dropped in
// both.
enum class Scope { none, control, global, master, group, region, ignored };

// Holds the state of one parse. Call run on the top-level text, then finish once, since finish
// moves the result out.
class Builder
{
public:
    Builder (const std::filesystem::path& root, IncludeReader reader) : rootDir (root), readInclude (std::move (reader)) {}

    bool run (const std::string& text, int depth)
    {
        if (depth > maxIncludeDepth)
            return fail ("#include nested too deeply (a loop?)");
        if (! result.error.empty())
            return false;

        std::istringstream lines (text);
        std::string line;
        // Local to this text, so a block comment left open in an included file does not swallow
        // lines of the file that includes it.
        bool inBlockComment = false;
        while (std::getline (lines, line))
        {
            line = stripComments (line, inBlockComment);
            std::string t = trim (line);
            if (t.empty())
                continue;
            // A directive is recognised only as the first thing on a line.
            if (t[0] == '#')
            {
                if (! directive (t, depth))
                    return false;
                continue;
            }
            const auto expanded = substitute (t);
            // Counted after expansion and summed over included files, so repeated use of a long
            // definition is charged each time.
            textBytes += expanded.size();
            if (textBytes > maxExpandedTextBytes)
                return fail ("the instrument expands to more than " + std::to_string (maxExpandedTextBytes >> 20)
                             + " MB of text (#define or #include amplification?)");
            tokenise (expanded);
            // tokenise returns nothing; an error raised while it closes a region shows up only in
            // the result.
            if (! result.error.empty())
                return false;
        }
        return true;
    }

    ParseResult finish()
    {
        // The last region has no following header to close it.
        closeRegion();
        if (skippedRegions > 0)
            result.warnings.push_back (std::to_string (skippedRegions) + " regions without a sample skipped");
        result.ok = result.error.empty();
        return std::move (result);
    }

    bool fail (const std::string& message)
    {
        // Keeps the first message, so the root cause is not replaced as the failure travels back
        // through nested includes. Returning false lets callers write "return fail (...)".
        if (result.error.empty())
            result.error = message;
        return false;
    }

private:
    std::filesystem::path rootDir;
    IncludeReader readInclude;
    ParseResult result;
    std::vector<std::pair<std::string, std::string>> defines; // longest names first
    Scope scope = Scope::none;
    // What each scope has set so far. A region's final opcodes are worked out from these when it
    // closes.
    OpcodeMap control, global, master, group, region;
    bool regionOpen = false;
    std::set<std::string> warnedHeaders;
    int includes = 0;
    size_t skippedRegions = 0;
    size_t textBytes = 0;
    size_t regionBytes = 0;

    // Bounds on what definitions and includes may expand to, so a small file
    // cannot make the parser run out of memory or time.
    static constexpr size_t maxDefineLength = 4096;
    static constexpr size_t maxLineLength = size_t (1) << 20;

    static std::string stripComments (const std::string& in, bool& inBlock)
    {
        std::string out;
        out.reserve (in.size());
        for (size_t i = 0; i < in.size(); ++i)
        {
            if (inBlock)
            {
                if (in[i] == '*' && i + 1 < in.size() && in[i + 1] == '/')
                {
                    inBlock = false;
                    ++i;
                }
                continue;
            }
            if (in[i] == '/' && i + 1 < in.size() && in[i + 1] == '/')
                break;
            if (in[i] == '/' && i + 1 < in.size() && in[i + 1] == '*')
            {
                inBlock = true;
                ++i;
                continue;
            }
            out += in[i];
        }
        return out;
    }

    // Replaces each $name with its value and leaves unknown names as written. Inserted text is not
    // scanned again, so a value cannot expand recursively.
    std::string substitute (const std::string& in) const
    {
        if (defines.empty() || in.find ('$') == std::string::npos)
            return in;
        std::string out;
        for (size_t i = 0; i < in.size();)
        {
            // Checked before each append, so the output can pass the limit by at most one value;
            // the rest of the line is dropped.
            if (out.size() > maxLineLength)
                break;
            if (in[i] == '$')
            {
                bool replaced = false;
                // The first match wins, which is why longer names come first. With K=6 and KEY=60,
                // "$KEY" gives 60 and "$K1" gives 61.
                for (const auto& [name, value] : defines)
                    if (in.compare (i + 1, name.size(), name) == 0)
                    {
                        out += value;
                        i += 1 + name.size();
                        replaced = true;
                        break;
                    }
                if (replaced)
                    continue;
            }
            out += in[i++];
        }
        return out;
    }

    bool directive (const std::string& t, int depth)
    {
        if (startsWith (t, "#define"))
        {
            std::string rest = trim (t.substr (7));
            if (rest.empty() || rest[0] != '$')
                return true;
            size_t e = 1;
            while (e < rest.size() && isNameChar (rest[e]))
                ++e;
            std::string name = rest.substr (1, e - 1);
            if (name.empty())
                return true;
            // Expanded now, with the definitions known so far. Redefining one of them later does
            // not change this value.
            std::string value = trim (substitute (rest.substr (e)));
            if (value.size() > maxDefineLength)
                value.resize (maxDefineLength);
            // A redefinition replaces the old entry; the sort below then restores the
            // longest-first order that substitute relies on.
            defines.erase (std::remove_if (defines.begin(), defines.end(), [&] (auto& d) { return d.first == name; }), defines.end());
            defines.emplace_back (name, value);
            std::stable_sort (defines.begin(), defines.end(), [] (auto& a, auto& b) { return a.first.size() > b.first.size(); });
            return true;
        }
        if (startsWith (t, "#include"))
        {
            std::string rest = substitute (trim (t.substr (8)));
            auto q1 = rest.find ('"');
            auto q2 = q1 == std::string::npos ? q1 : rest.find ('"', q1 + 1);
            if (q2 == std::string::npos)
                return fail ("malformed #include: " + rest);
            // Counts over the whole parse, not per file, so it limits wide include trees where the
            // depth limit handles deep ones.
            if (++includes > maxIncludes)
                return fail ("too many #include directives");
            std::string rel = rest.substr (q1 + 1, q2 - q1 - 1);
            std::replace (rel.begin(), rel.end(), '\\', '/');
            std::filesystem::path target;
            if (! resolveInside (rel, target))
                return fail ("#include outside the instrument folder: " + rel);
            std::string included;
            bool read = readInclude ? readInclude (target, included) : readWholeFile (target, included);
            if (! read)
                return fail ("cannot read #include: " + rel);
            // The included text continues in the current scope, so opcodes at its start belong to
            // the includer's open header, and a header in it stays in force afterwards.
            return run (included, depth + 1);
        }
        return true; // unknown directives are ignored
    }

    // Accepts a relative path whose resolved form lies below the root folder, and writes `out`
    // only then.
    bool resolveInside (const std::string& rel, std::filesystem::path& out) const
    {
        std::error_code ec;
        if (rel.empty() || std::filesystem::path (rel).is_absolute())
            return false;
        auto root = std::filesystem::weakly_canonical (rootDir, ec);
        if (ec)
            root = rootDir.lexically_normal();
        // Resolves ".." and symbolic links in the part of the path that exists, so the comparison
        // sees the real location.
        auto target = std::filesystem::weakly_canonical (root / rel, ec);
        if (ec)
            target = (root / rel).lexically_normal();
        auto r = root.lexically_normal().generic_string();
        auto p = target.lexically_normal().generic_string();
        // The slash keeps sibling folders apart: without it, "/kits/ab/x" would pass as being
        // inside "/kits/a".
        if (! r.empty() && r.back() != '/')
            r += '/';
        if (p.compare (0, r.size(), r) != 0)
            return false;
        out = target;
        return true;
    }

    // Splits one expanded line into header and opcode calls. "<region> sample=My Kick.wav key=36"
    // gives the header "region", then sample "My Kick.wav", then key "36".
    void tokenise (const std::string& line)
    {
        const size_t n = line.size();
        size_t i = 0;
        while (i < n)
        {
            while (i < n && isBlank (line[i]))
                ++i;
            if (i >= n)
                break;
            if (line[i] == '<')
            {
                auto close = line.find ('>', i);
                // A header without its closing bracket discards the rest of the line.
                if (close == std::string::npos)
                    break;
                header (lower (trim (line.substr (i + 1, close - i - 1))));
                i = close + 1;
                continue;
            }
            size_t nameEnd = i;
            while (nameEnd < n && isNameChar (line[nameEnd]))
                ++nameEnd;
            // Skipping moves on by at least one character, so a stray "=" or other symbol cannot
            // stall the loop.
            if (nameEnd == i || nameEnd >= n || line[nameEnd] != '=')
            {
                // Not an opcode: skip the word.
                i = std::max (nameEnd, i + 1);
                while (i < n && ! isBlank (line[i]) && line[i] != '<')
                    ++i;
                continue;
            }
            std::string name = line.substr (i, nameEnd - i);
            size_t valueStart = nameEnd + 1, k = valueStart, valueEnd = n;
            // A value runs to the next opcode, header or the line end, so
            // sample names may hold spaces.
            while (k < n)
            {
                if (line[k] == '<')
                {
                    valueEnd = k;
                    break;
                }
                if (isBlank (line[k]))
                {
                    size_t q = k;
                    while (q < n && isBlank (line[q]))
                        ++q;
                    size_t p = q;
                    while (p < n && isNameChar (line[p]))
                        ++p;
                    // A blank ends the value only when a name and an equals sign follow it. In "My
                    // Kick.wav key=36", "Kick" is followed by a dot and stays in the value, while
                    // "key=" ends it.
                    if (p > q && p < n && line[p] == '=')
                    {
                        valueEnd = k;
                        break;
                    }
                    // Jumps past the word just examined, or past the blanks alone when no name
                    // character follows them.
                    k = p > q ? p : q;
                    continue;
                }
                ++k;
            }
            opcode (name, trim (line.substr (valueStart, valueEnd - valueStart)));
            i = valueEnd;
        }
    }

    void header (const std::string& name)
    {
        // Must come before the clears below, because closing the open region still reads the
        // global, master and group maps.
        closeRegion();
        if (name == "region")
        {
            scope = Scope::region;
            region.clear();
            regionOpen = true;
        }
        else if (name == "group")
        {
            scope = Scope::group;
            group.clear();
        }
        else if (name == "master")
        {
            // A new header clears its own scope and the ones nested under it, so a new master
            // starts without the previous group's opcodes.
            scope = Scope::master;
            master.clear();
            group.clear();
        }
        else if (name == "global")
        {
            scope = Scope::global;
            global.clear();
            master.clear();
            group.clear();
        }
        else if (name == "control")
        {
            // Control opcodes add up over every <control> header.
            scope = Scope::control;
        }
        else
        {
            scope = Scope::ignored;
            // Warns once per name, and for no more than 31 different names, so a malformed file
            // cannot flood the warnings.
            if (warnedHeaders.insert (name).second && warnedHeaders.size() < 32)
                result.warnings.push_back ("ignoring <" + name.substr (0, 40) + "> headers");
        }
    }

    // A repeated opcode in the same scope keeps the last value.
    void opcode (const std::string& name, const std::string& value)
    {
        switch (scope)
        {
            case Scope::control: control[name] = value; break;
            case Scope::global: global[name] = value; break;
            case Scope::master: master[name] = value; break;
            case Scope::group: group[name] = value; break;
            case Scope::region: region[name] = value; break;
            case Scope::none:
            case Scope::ignored: break;
        }
    }

    // Gives 0 when the key is absent, is not a number or overflows an int. Larger values are
    // clamped, so "200" gives 127.
    int controlInt (const char* key) const
    {
        auto it = control.find (key);
        if (it == control.end())
            return 0;
        try
        {
            return std::clamp (std::stoi (it->second), -127, 127);
        }
        catch (...)
        {
            return 0;
        }
    }

    // Merges the scopes into one finished region. It does nothing when no region is open, so each
    // header and finish can call it freely.
    void closeRegion()
    {
        if (! regionOpen)
            return;
        regionOpen = false;
        if (! result.error.empty())
            return;

        ParsedRegion pr;
        pr.opcodes = global;
        // Later maps overwrite earlier ones: with volume=-6 in global and volume=-3 in group, a
        // region that sets none gets -3.
        for (const auto* scopeMap : { &master, &group, &region })
            for (const auto& [k, v] : *scopeMap)
                pr.opcodes[k] = v;

        // Region opcodes set at <control> level hold for every region and win
        // over the region's own; an envelope stage set there also drops the
        // region's modifiers of that stage, so the two never add up.
        std::set<std::string> overriddenStages;
        for (const auto& [k, v] : control)
            if (auto stage = ampegStage (k); ! stage.empty())
                overriddenStages.insert (stage);
        // Opcodes outside the envelope give an empty stage, which is never in the set, so they
        // stay. With ampeg_attack in control, the region loses ampeg_attack and ampeg_vel2attack,
        // and the next loop puts in the control value.
        if (! overriddenStages.empty())
            for (auto it = pr.opcodes.begin(); it != pr.opcodes.end();)
                it = overriddenStages.count (ampegStage (it->first)) ? pr.opcodes.erase (it) : std::next (it);
        for (const auto& [k, v] : control)
            if (! isControlOnly (k))
                pr.opcodes[k] = v;

        // Looked up after the merge, so a sample inherited from an outer scope counts too.
        auto sample = pr.opcodes.find ("sample");
        if (sample == pr.opcodes.end() || sample->second.empty())
        {
            ++skippedRegions;
            return;
        }
        std::string path;
        if (auto dp = control.find ("default_path"); dp != control.end())
            path = dp->second;
        // Plain text joining with no separator added, so default_path can end in a folder slash or
        // in the start of a file name: "Drums/k_" and "36.wav" give "Drums/k_36.wav".
        path += sample->second;
        std::replace (path.begin(), path.end(), '\\', '/');
        pr.samplePath = path;
        // In semitones: note_offset=-1 with octave_offset=2 gives 23.
        pr.noteShift = controlInt ("note_offset") + 12 * controlInt ("octave_offset");
        if (result.regions.size() >= maxRegions)
        {
            fail ("more than " + std::to_string (maxRegions) + " regions");
            return;
        }
        // An estimate of the memory held by all regions so far. It is needed because inherited
        // opcodes are copied into each region, so a short text can grow large.
        for (const auto& [k, v] : pr.opcodes)
            regionBytes += k.size() + v.size() + 64; // 64: the map node
        regionBytes += pr.samplePath.size();
        if (regionBytes > maxRegionBytes)
        {
            fail ("the regions' opcodes take more than " + std::to_string (maxRegionBytes >> 20) + " MB");
            return;
        }
        result.regions.push_back (std::move (pr));
    }
};
} // namespace

bool readWholeFile (const std::filesystem::path& path, std::string& out)
{
    // Only a regular file is read (a device reads without end, a FIFO blocks),
    // up to one byte past the budget whatever the file system says its size is.
    juce::MemoryBlock bytes;
    juce::String error;
    // A relative path is taken from the working directory; an absolute one is used as it is.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.string().c_str()));
    if (! zibro::safeio::readUntrustedFile (file, (std::int64_t) maxExpandedTextBytes, bytes, error))
        return false;
    // Reached only on success, so a failed read leaves `out` unchanged.
    out.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
    return true;
}

ParseResult parseSfz (const std::string& text, const std::filesystem::path& rootDir, IncludeReader reader)
{
    Builder builder (rootDir, std::move (reader));
    // The return value is not needed: a failure is already recorded in the result, where finish
    // turns it into `ok` being false. Regions closed before the error stay in the list.
    builder.run (text, 0);
    return builder.finish();
}
} // namespace sfz
