#pragma once

// What a crash report must look like, line by line, shared by the in-process
// writer tests and the crashing-child tests. Header-only.

#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace crashtest
{
inline std::string readFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string executablePath()
{
    char exe[4096] = {};
    const auto n = ::readlink ("/proc/self/exe", exe, sizeof (exe) - 1);
    return n > 0 ? std::string (exe, (size_t) n) : std::string();
}

// Every entry of the crash folder, hidden ones included.
inline std::vector<std::filesystem::path> crashFolderEntries()
{
    std::vector<std::filesystem::path> entries;
    const std::filesystem::path dir = ZibroPaths::getCrashesDirectory().getFullPathName().toStdString();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator (dir, ec))
        entries.push_back (e.path());
    return entries;
}

// A debug log of `count` lines "log line 1".."log line N", each ended by LF;
// no file at all for a negative count.
inline void writeDebugLog (int count)
{
    const auto log = ZibroPaths::getDebugLogFile();
    (void) log.deleteFile();
    if (count < 0)
        return;
    std::ofstream out (log.getFullPathName().toStdString(), std::ios::binary);
    for (int i = 1; i <= count; ++i)
        out << "log line " << i << "\n";
}

// The log section a report shows for writeDebugLog(count): the last 49 lines
// and the empty line after the final line break, or the not-found line.
inline std::vector<std::string> expectedLogSection (int count)
{
    if (count <= 0)
        return { "(no debug log found)" };
    std::vector<std::string> lines;
    const int parts = count + 1;
    for (int i = std::max (1, parts - 50 + 1); i <= count; ++i)
        lines.push_back ("log line " + std::to_string (i));
    lines.emplace_back();
    return lines;
}

struct ExpectedReport
{
    std::string reason;
    std::string kind; // "_terminate" or "_signal"
    std::string format;
    std::string mode;
    std::vector<std::string> logSection;
};

// Checks the file's name, every line and their order; CR LF line ends only.
inline void expectReport (const std::filesystem::path& file, const ExpectedReport& e)
{
    SCOPED_TRACE (file.string());
    const auto text = readFile (file);
    ASSERT_GE (text.size(), 2u);
    ASSERT_EQ (text.substr (text.size() - 2), "\r\n");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size())
    {
        const auto end = text.find ("\r\n", start);
        lines.push_back (text.substr (start, end - start));
        start = end + 2;
    }
    for (const auto& l : lines)
        ASSERT_EQ (l.find_first_of ("\r\n"), std::string::npos) << "a line end other than CR LF in: " << l;

    ASSERT_GE (lines.size(), 17u);
    EXPECT_EQ (lines[0], "=== Zibro Crash Report ===");
    // "Time: YYYY-MM-DD HH:MM:SS", and the file is named after the same moment.
    const std::string shape = "Time: dddd-dd-dd dd:dd:dd";
    ASSERT_EQ (lines[1].size(), shape.size()) << lines[1];
    for (std::size_t c = 0; c < shape.size(); ++c)
        ASSERT_TRUE (shape[c] == 'd' ? std::isdigit ((unsigned char) lines[1][c]) != 0 : lines[1][c] == shape[c]) << lines[1];
    const auto& t = lines[1];
    EXPECT_EQ (file.filename().string(),
               "crash_" + t.substr (6, 10) + "_" + t.substr (17, 2) + t.substr (20, 2) + t.substr (23, 2) + e.kind + ".log");
    EXPECT_EQ (lines[2], "Version: 0.5.2");
    EXPECT_EQ (lines[3], "Format: " + e.format);
    EXPECT_EQ (lines[4], "Mode: " + e.mode);
    EXPECT_EQ (lines[5], "Executable: " + executablePath());
    EXPECT_EQ (lines[6], "OS: Linux");
    EXPECT_EQ (lines[7], "");
    EXPECT_EQ (lines[8], "--- Crash Reason ---");
    EXPECT_EQ (lines[9], e.reason);
    EXPECT_EQ (lines[10], "");
    EXPECT_EQ (lines[11], "--- Stack Trace ---");

    std::size_t i = 12;
    std::size_t frames = 0;
    while (i < lines.size() && lines[i].rfind ("  ", 0) == 0)
    {
        ++frames;
        ++i;
    }
    EXPECT_GE (frames, 2u) << "no stack frames";
    // The frames name the program they ran in.
    const auto exeName = std::filesystem::path (executablePath()).filename().string();
    EXPECT_NE (text.find (exeName + "("), std::string::npos) << exeName;

    ASSERT_LT (i + 1, lines.size());
    EXPECT_EQ (lines[i++], "");
    EXPECT_EQ (lines[i++], "--- Debug Log (last 50 lines) ---");
    ASSERT_EQ (lines.size() - i, e.logSection.size() + 2);
    for (const auto& expected : e.logSection)
        EXPECT_EQ (lines[i++], expected);
    EXPECT_EQ (lines[i++], "");
    EXPECT_EQ (lines[i++], "=== End of Crash Report ===");
}
} // namespace crashtest
