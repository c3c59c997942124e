#pragma once

// Asks the version server for the newest released version and compares it
// with the running one. A blocking call through curl, made on a worker
// thread; the reply is scanned as text, not parsed. With no version-check
// address set nothing is requested.
//
// Threads: any; no shared state, every call has its own child process.

#include "preferences/ExternalProgram.h"

#include <juce_core/juce_core.h>

#include <array>

class UpdateChecker
{
public:
    UpdateChecker() = delete;

    struct UpdateInfo
    {
        bool updateAvailable = false;
        juce::String latestVersion;
        juce::String downloadUrl;
        juce::String errorMessage;
    };

    static std::array<int, 3> parseVersion (const juce::String& text);
    static bool isNewerVersion (const juce::String& latest);
    static bool isNewerVersion (const juce::String& latest, const juce::String& running);

    // The version server's answer turned into a result (steps after curl).
    static UpdateInfo parseReply (const juce::String& output);

    // `cancel` lets the owner of the calling thread end the request at once.
    static UpdateInfo checkForUpdate (zibro::ProgramCancel* cancel = nullptr);
};
