#pragma once

// Shared by the plug-in scanner tests, compiled once: scratch folders the
// scans see alone, the real scanner behind a recording wrapper, scans run to
// their end on the message thread and made-up plug-in descriptions.

#include <juce_core/juce_core.h>

#include <vector>

class VST3PluginScanner;

namespace juce
{
class PluginDescription;
}

namespace scannertest
{
inline const juce::String gainPath = ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH;
inline const juce::String emitterPath = ZIBRO_FIXTURE_ZIBRO_FIXTURE_EMITTER_PATH;
inline const juce::String crashPath = ZIBRO_FIXTURE_ZIBRO_FIXTURE_CRASH_PATH;
inline const juce::String hangPath = ZIBRO_FIXTURE_ZIBRO_FIXTURE_HANG_PATH;

// A scratch folder; bundles are linked into it, so a scan sees only them.
struct ScratchFolder
{
    ScratchFolder();
    ~ScratchFolder();

    juce::String link (const juce::String& bundle) { return link (bundle, dir); }
    static juce::String link (const juce::String& bundle, const juce::File& into);

    juce::File script (const juce::String& name, const juce::String& body);

    juce::File dir = juce::File::createTempFile ("scan");
};

// The real scanner behind a shell wrapper that notes the file of each run.
juce::File recordingScanner (ScratchFolder& folder, juce::File& log);

// The files the wrapper noted, sorted; the log is emptied.
juce::StringArray examined (const juce::File& log);

juce::StringArray sorted (juce::StringArray a);

juce::StringArray knownNames (const VST3PluginScanner& scanner);

// A scanner that searches only the given folder.
void onlyFolder (VST3PluginScanner& scanner, const juce::File& folder);

struct ScanRun
{
    int completions = 0;
    std::vector<float> progress;
};

bool runScan (VST3PluginScanner& scanner, bool full, ScanRun& run, int timeoutMs = 120000);

juce::PluginDescription describe (const juce::String& name, const juce::String& maker, const juce::String& format,
                                  bool instrument, const juce::String& file, const juce::String& category = {});
} // namespace scannertest
