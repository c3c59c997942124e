/*
 * Turns the subfolders of the scan directories into a sorted list of voicebanks. scan passes each
 * folder to probeVoicebank, which looks for an oto.ini, reads the character text and gathers the
 * pitch folders that buildPitchRange condenses into a label. An empty name is how a probe tells
 * scan to drop a folder, so an accepted folder must leave the probe with a name. Nothing is kept
 * between calls.
 */
#include "vocal/UtauVoicebankScanner.h"

#include "safeio/UntrustedFile.h"
#include "safeio/UntrustedFolder.h"
#include "safeio/UntrustedText.h"
#include "userdata/ZibroPaths.h"

#include <iconv.h>

#include <algorithm>
#include <optional>
#include <set>

namespace UTAU
{
namespace
{
constexpr std::int64_t maxCharacterBytes = 64 * 1024;

bool holdsOto (const juce::File& folder, bool recursive)
{
    using zibro::safeio::WalkStep;
    bool found = false;
    zibro::safeio::walkFolderTree (folder, recursive, [&found] (const juce::File& entry, bool isFolder, int) {
        // Assigned afresh for each entry, so stopping at the match is what keeps a later entry
        // from resetting it. The name must match exactly, case included.
        found = ! isFolder && entry.getFileName() == "oto.ini";
        return found ? WalkStep::stop : WalkStep::next;
    });
    return found;
}

// Shift-JIS (Windows' code page 932, as UTAU writes it) to UTF-8; empty when the bytes are neither.
juce::String fromShiftJis (const juce::MemoryBlock& bytes)
{
    iconv_t cd = iconv_open ("UTF-8", "CP932");
    if (cd == (iconv_t) -1)
        return {};
    std::string in (static_cast<const char*> (bytes.getData()), bytes.getSize());
    // Three output bytes per input byte is enough: a one-byte half-width katakana becomes three
    // bytes in UTF-8, and a two-byte character needs no more than three. 10 bytes in give room for
    // 34.
    std::string out (in.size() * 3 + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t srcLeft = in.size(), dstLeft = out.size();
    const bool ok = iconv (cd, &src, &srcLeft, &dst, &dstLeft) != (size_t) -1;
    // Closed before the result is tested, so a failed conversion releases the descriptor too.
    iconv_close (cd);
    if (! ok)
        return {};
    out.resize (out.size() - dstLeft);
    return zibro::safeio::stringFromUntrustedUtf8 (out);
}

// A missing or unreadable file gives empty text, which leaves the bank listed under its folder's
// name.
juce::String readCharacterText (const juce::File& file)
{
    juce::MemoryBlock bytes;
    juce::String error;
    if (! file.existsAsFile() || ! zibro::safeio::readUntrustedFile (file, maxCharacterBytes, bytes, error))
        return {};
    std::string_view view (static_cast<const char*> (bytes.getData()), bytes.getSize());
    // UTF-8 bytes: the byte-order mark, compared as bytes.
    if (view.substr (0, 3) == "\xEF\xBB\xBF")
        view.remove_prefix (3);
    // UTF-8 is tried first because its validity test is strict: Japanese Shift-JIS text seldom
    // passes it, while UTF-8 bytes can often be misread as Shift-JIS.
    if (zibro::safeio::isValidUtf8 (view))
        return zibro::safeio::stringFromUntrustedUtf8 (view);
    return fromShiftJis (bytes);
}

// Note name to a number (octave * 12 + pitch class): a letter, an optional
// sharp or flat, an octave.
std::optional<int> noteNumber (const juce::String& name)
{
    const auto t = name.trim().toUpperCase();
    if (t.isEmpty() || ! juce::String ("CDEFGAB").containsChar (t[0]))
        return std::nullopt;
    static constexpr int pitch[] = { 9, 11, 0, 2, 4, 5, 7 }; // A..G
    int value = pitch[t[0] - 'A'];
    int i = 1;
    // Upper-casing has turned a flat sign into B. The accidental may cross the octave: Cb4 is 48 -
    // 1 = 47, the same as B3.
    if (t[i] == '#')
        ++value, ++i;
    else if (t[i] == 'B' && t.length() > 2)
        --value, ++i;
    const bool negative = t[i] == '-';
    if (negative)
        ++i;
    if (! juce::CharacterFunctions::isDigit (t[i]))
        return std::nullopt;
    int octave = 0;
    // Reading stops once the octave reaches 100, so it stays at 999 or less and cannot overflow.
    // Text after the digits is ignored: "C4_soft" counts as C4, 48.
    for (; i < t.length() && juce::CharacterFunctions::isDigit (t[i]) && octave < 100; ++i)
        octave = octave * 10 + (t[i] - '0');
    return (negative ? -octave : octave) * 12 + value;
}
} // namespace

juce::StringArray VoicebankScanner::getScanDirectories()
{
    return { ZibroPaths::getUtauVoicesDirectory().getFullPathName(),
             juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".utau").getChildFile ("voice").getFullPathName() };
}

std::vector<VoicebankInfo> VoicebankScanner::scan()
{
    std::vector<VoicebankInfo> banks;
    std::set<juce::String> seen;
    for (const auto& path : getScanDirectories())
    {
        const juce::File root (path);
        if (! root.isDirectory())
            continue;
        auto folders = root.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::yes);
        folders.sort();
        for (const auto& folder : folders)
        {
            if (! seen.insert (folder.getFullPathName()).second)
                continue;
            auto info = probeVoicebank (folder);
            if (info.name.isNotEmpty())
                banks.push_back (std::move (info));
        }
    }
    // Stable, so banks whose names differ only in case keep the scan order: first directory first,
    // then by folder.
    std::stable_sort (banks.begin(), banks.end(),
                      [] (const VoicebankInfo& a, const VoicebankInfo& b) { return a.name.compareIgnoreCase (b.name) < 0; });
    return banks;
}

VoicebankInfo VoicebankScanner::probeVoicebank (const juce::File& folder)
{
    VoicebankInfo info;
    if (! holdsOto (folder, true))
        return info;
    info.path = folder.getFullPathName();
    juce::StringArray lines;
    lines.addLines (readCharacterText (folder.getChildFile ("character.txt")));
    for (const auto& line : lines)
    {
        // Only the first "=" splits, so "name=A=B" gives "A=B". A line without one is all key with
        // an empty value, and a later "name" or "author" line overrides an earlier one.
        const auto key = line.upToFirstOccurrenceOf ("=", false, false).trim().toLowerCase();
        const auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();
        if (key == "name")
            info.name = value;
        else if (key == "author")
            info.author = value;
        else if (key == "image" && value.isNotEmpty())
            info.image = folder.getChildFile (value).getFullPathName();
    }
    if (info.name.isEmpty())
        info.name = folder.getFileName();
    zibro::safeio::walkFolderTree (folder, false, [&info] (const juce::File& entry, bool isFolder, int) {
        if (isFolder && holdsOto (entry, false))
            info.pitchFolders.add (entry.getFileName());
        return zibro::safeio::WalkStep::next;
    });
    // A single pitch folder still gives a pitch range, its own name, but does not count as
    // multi-pitch.
    info.multiPitch = info.pitchFolders.size() > 1;
    info.pitchRange = buildPitchRange (info.pitchFolders);
    return info;
}

juce::String VoicebankScanner::buildPitchRange (const juce::StringArray& pitchFolders)
{
    if (pitchFolders.isEmpty())
        return {};
    if (pitchFolders.size() == 1)
        return pitchFolders[0];
    // These are positions in the list, not note numbers, so -1 can mean "none yet" although a note
    // such as C-1 has the number -12.
    int low = -1, high = -1;
    for (int i = 0; i < pitchFolders.size(); ++i)
        if (const auto n = noteNumber (pitchFolders[i]))
        {
            // The dereference holds because low and high are only ever set to entries that parsed.
            // With "C5", "Power" and "A3" the numbers are 60, none and 45, which gives "A3 - C5".
            if (low < 0 || *n < *noteNumber (pitchFolders[low]))
                low = i;
            if (high < 0 || *n > *noteNumber (pitchFolders[high]))
                high = i;
        }
    // No entry is a note name, so the first and last in list order stand in for the range.
    if (low < 0)
        return pitchFolders[0] + " - " + pitchFolders[pitchFolders.size() - 1];
    // The positions coincide when just one entry is a note, or all notes are equal, since the
    // strict comparisons keep the first.
    return low == high ? pitchFolders[low] : pitchFolders[low] + " - " + pitchFolders[high];
}
} // namespace UTAU
