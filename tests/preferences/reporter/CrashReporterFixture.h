#pragma once

// The crash-report tests' fixture, compiled once: a fresh crash folder, a
// local upload server (optionally stalling after its body), an editor to
// prompt over, and fake clipboard programs with a temporary folder of their own.

#include "preferences/CrashReporter.h"
#include "support/FakePrograms.h"
#include "support/FakeServer.h"

#include <gtest/gtest.h>

#include <string>

using Prompt = CrashReporter::CrashReportPrompt;

class CrashReporterTest : public ::testing::Test
{
protected:
    CrashReporterTest();
    ~CrashReporterTest() override;

    void SetUp() override;
    void TearDown() override;

    void setUploadAddress();

    // A crash log whose age orders it: a higher `age` is older.
    juce::File writeLog (const juce::String& stamp, const juce::String& text, int age);

    static juce::String logText (const juce::String& version);

    Prompt* findPrompt();

    // An ISO 8601 time with milliseconds and a zone, as uploads stamp them.
    static bool isSubmissionTime (const std::string& text);

    zibrotest::FakeServer server;
    bool stall = false;
    juce::Component editor;
    zibrotest::FakePrograms fakes;
    // Payload and clipboard copies go to the temporary folder: one of this
    // test's own, so tests running beside it neither see nor leave them.
    zibrotest::ScopedEnvironment temporaryFolder;
};
