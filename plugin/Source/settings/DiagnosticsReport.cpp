/*
 * Builds a plain-text report from the newest crash logs and the end of the debug log, and saves
 * such a text to disk. buildReport reads a bounded start of each crash log and gets the debug
 * log's lines from readLastLines, which walks back from the file's end in chunks and splits the
 * joined bytes. Files are opened and their bytes turned into text by the safeio helpers, and a
 * file that can't be opened is skipped or noted in the report instead of ending it.
 * writeReportFile takes the finished text, so building and saving are separate steps.
 */
#include "settings/DiagnosticsReport.h"

#include "safeio/AtomicFile.h"
#include "safeio/UntrustedFile.h"
#include "safeio/UntrustedText.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zibro::diagnostics
{
namespace
{
// Far past any log line: a file whose last lines are longer is cut there.
constexpr juce::int64 longestTailBytes = juce::int64 (16) << 20;
constexpr juce::int64 tailChunkBytes = 64 * 1024;

// Up to maxBytes from the start of the file, as valid UTF-8.
bool readStart (const juce::File& file, int maxBytes, juce::String& text)
{
    juce::String error;
    auto in = zibro::safeio::openUntrustedFile (file, error);
    if (in == nullptr)
        return false;
    std::string bytes ((size_t) maxBytes, '\0');
    const int got = in->read (bytes.data(), maxBytes);
    // Cuts the buffer to what arrived, so a short file brings no zero padding into the text. A
    // failed read (negative) counts as nothing read and leaves the text empty.
    bytes.resize ((size_t) std::max (0, got));
    text = zibro::safeio::stringFromUntrustedUtf8 (bytes);
    return true;
}

// With startsMidLine, everything up to the first "\n" is dropped as the rest of a cut line:
// "ab\ncd\n" gives just "cd". Blank lines are kept, but the final line end adds no empty line
// after it.
void splitLines (const std::string& bytes, bool startsMidLine, juce::StringArray& lines)
{
    size_t start = 0;
    if (startsMidLine)
    {
        const auto first = bytes.find ('\n');
        start = first == std::string::npos ? bytes.size() : first + 1;
    }
    while (start < bytes.size())
    {
        auto end = bytes.find ('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        auto line = std::string_view (bytes).substr (start, end - start);
        if (! line.empty() && line.back() == '\r')
            line.remove_suffix (1);
        lines.add (zibro::safeio::stringFromUntrustedUtf8 (line));
        start = end + 1;
    }
}
} // namespace

bool readLastLines (const juce::File& file, int count, juce::StringArray& lines)
{
    lines.clear();
    juce::String error;
    auto in = zibro::safeio::openUntrustedFile (file, error);
    if (in == nullptr)
        return false;
    const juce::int64 length = in->getTotalLength();
    // Read back from the end until the chunk holds count + 1 line ends (the
    // one before the first line wanted), the start, or the limit.
    juce::int64 from = length;
    std::string tail;
    int newlines = 0;
    // With count 2 the loop goes on until it has counted three line ends; splitLines then drops
    // the cut first line and the removal below drops the surplus. An empty file skips the loop and
    // succeeds with no lines.
    while (from > 0 && newlines <= count && length - from < longestTailBytes)
    {
        const juce::int64 chunk = std::min (tailChunkBytes, from);
        from -= chunk;
        std::string piece ((size_t) chunk, '\0');
        // A short read, as when the file shrinks meanwhile, fails the call: joining a partial
        // piece would put unrelated bytes side by side. lines is still empty then.
        if (! in->setPosition (from) || in->read (piece.data(), (int) chunk) != (int) chunk)
            return false;
        // The file's last line end closes the last line; it starts none.
        const bool lastChunk = tail.empty();
        newlines += (int) std::count (piece.begin(), piece.end(), '\n');
        if (lastChunk && ! piece.empty() && piece.back() == '\n')
            --newlines;
        // Pieces arrive last first, so each goes in front. Text is decoded only after joining,
        // which keeps a character split between two chunks whole.
        tail.insert (0, piece);
    }
    splitLines (tail, from > 0, lines);
    if (lines.size() > count)
        lines.removeRange (0, lines.size() - count);
    return true;
}

juce::String buildReport (const ReportPlaces& places)
{
    places.logsFolder.createDirectory();
    places.crashesFolder.createDirectory();

    juce::String r;
    r << "=== Zibro Diagnostics ===\n"
      << "Generated: " << places.generated.toISO8601 (true) << "\n"
      << "Version: " << places.version << "\n"
      << "Executable: " << places.executable.getFullPathName() << "\n"
      << "Logs: " << places.logsFolder.getFullPathName() << "\n"
      << "Crashes: " << places.crashesFolder.getFullPathName() << "\n\n"
      << "--- Crash Reports ---\n";

    auto crashes = places.crashesFolder.findChildFiles (juce::File::findFiles, false, "crash_*.log");
    // Each time is read once, before sorting, so a log written to meanwhile can't change the
    // comparisons halfway through.
    std::vector<std::pair<juce::Time, juce::File>> byAge;
    for (const auto& f : crashes)
        byAge.emplace_back (f.getLastModificationTime(), f);
    std::sort (byAge.begin(), byAge.end(), [] (const auto& a, const auto& b) {
        // Newest first; for equal times the higher file name leads, so crash_2.log comes before
        // crash_1.log.
        return a.first != b.first ? a.first > b.first : a.second.getFileName() > b.second.getFileName();
    });
    int shown = 0;
    for (const auto& [time, file] : byAge)
    {
        // Counts logs shown, not logs tried: an unreadable one gives its place to the next older.
        if (shown == crashLogsShown)
            break;
        juce::String text;
        // Four bytes a character at most: enough bytes for the characters wanted.
        if (! readStart (file, crashLogCharacters * 4, text))
            continue;
        // The 48000 bytes read can hold 48000 ASCII characters, so the text still has to be cut to
        // 12000.
        r << "\n[" << file.getFileName() << "]\n" << text.substring (0, crashLogCharacters) << "\n";
        ++shown;
    }
    if (shown == 0)
        r << "(none)\n";

    r << "\n--- Debug Log ---\n";
    juce::StringArray lines;
    if (readLastLines (places.logsFolder.getChildFile ("zibro_debug.log"), debugLogLines, lines))
    {
        for (const auto& line : lines)
            r << line << "\n";
    }
    else
        r << "(no debug log found)\n";
    r << "\n=== End Diagnostics ===\n";
    return r;
}

bool writeReportFile (const juce::File& logsFolder, const juce::String& report)
{
    if (! logsFolder.createDirectory())
        return false;
    // Existing CR LF pairs are first reduced to "\n"; replacing directly would turn them into CR
    // CR LF. "a\r\nb\n" becomes "a\r\nb\r\n".
    const auto crlf = report.replace ("\r\n", "\n").replace ("\n", "\r\n");
    return zibro::safeio::writeTextAtomically (logsFolder.getChildFile ("latest_diagnostics_report.txt"), crlf);
}
} // namespace zibro::diagnostics
