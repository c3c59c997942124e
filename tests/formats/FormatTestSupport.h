#pragma once

// Helpers of the project-file tests: a reader bound to local lists, and the
// golden-file comparison. Goldens live in tests/formats/fixtures; to
// regenerate them after an intended format change, run the test binary with
// ZIBRO_UPDATE_GOLDEN=1 and review the diff.

#include "formats/ProjectFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace formats_test
{
// A folder of its own for a test's files, removed afterwards.
struct TempDir
{
    juce::TemporaryFile dir;
    juce::File file (const juce::String& name)
    {
        dir.getFile().createDirectory();
        return dir.getFile().getChildFile (name);
    }
};

struct Project
{
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::HarmonicLink> links;
    std::vector<Sonvale::Track> tracks;
    int32_t nextNoteId = 1;
    int32_t nextLinkId = 1;
    std::vector<TimeSignatureMarker> markers;
    std::vector<Sonvale::AutomationClip> automationClips;
    Automation::AutomationStore lanes;
    bool renderCache = false;
    int32_t width = 0, height = 0;
    float r = 0, g = 0, b = 0, a = 0;
    std::vector<Sonvale::VideoModRouting> routings;
    Sonvale::grid::GraphDoc graph;
    juce::String script, scriptLanguage;
    double fps = 0;
    Sonvale::formats::ProjectReadReport report;

    Sonvale::formats::ProjectReadTargets targets()
    {
        Sonvale::formats::ProjectReadTargets t;
        t.notes = &notes;
        t.links = &links;
        t.tracks = &tracks;
        t.nextNoteId = &nextNoteId;
        t.nextLinkId = &nextLinkId;
        t.timeSignatures = &markers;
        t.automationClips = &automationClips;
        t.automationLanes = &lanes;
        t.videoUseRenderCache = &renderCache;
        t.canvasWidth = &width;
        t.canvasHeight = &height;
        t.backgroundR = &r;
        t.backgroundG = &g;
        t.backgroundB = &b;
        t.backgroundA = &a;
        t.routings = &routings;
        t.graph = &graph;
        t.videoScript = &script;
        t.videoScriptLanguage = &scriptLanguage;
        t.canvasFps = &fps;
        return t;
    }

    bool read (const std::string& text)
    {
        report = {};
        return Sonvale::formats::readProject (text.data(), text.size(), targets(), {}, &report);
    }

    Sonvale::formats::ProjectTextInput input() const
    {
        Sonvale::formats::ProjectTextInput in;
        in.notes = &notes;
        in.links = &links;
        in.tracks = &tracks;
        in.timeSignatures = &markers;
        in.automationClips = &automationClips;
        in.automationLanes = &lanes;
        in.routings = &routings;
        in.graph = &graph;
        return in;
    }

    std::string write() const { return Sonvale::formats::writeProjectText (input()); }
};

inline std::string fixturePath (const std::string& name) { return std::string (ZIBRO_FORMATS_FIXTURES) + "/" + name; }

inline void expectGolden (const std::string& actual, const std::string& name)
{
    const auto path = fixturePath (name);
    if (std::getenv ("ZIBRO_UPDATE_GOLDEN") != nullptr)
    {
        std::ofstream (path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in (path, std::ios::binary);
    ASSERT_TRUE (in.good()) << "missing golden " << path;
    std::stringstream buffer;
    buffer << in.rdbuf();
    EXPECT_EQ (buffer.str(), actual) << "golden " << name << " differs";
}

// The lines of a document between a line equal to `from` and the next empty line.
inline std::string sectionOf (const std::string& text, const std::string& header)
{
    const auto start = text.find ("\n" + header + "\n");
    if (start == std::string::npos)
        return {};
    const auto body = start + header.size() + 2;
    const auto end = text.find ("\n\n", body);
    return text.substr (body, end == std::string::npos ? std::string::npos : end - body + 1);
}

// A minimal header around section text.
inline std::string doc (const std::string& body) { return "# test\nversion: 1\n\n" + body; }
} // namespace formats_test
