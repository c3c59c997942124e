/*
 * Gives scanner tests a throwaway folder, a shell wrapper that logs what the scan program is asked
 * to examine, and a way to run a scan to its end. A test links bundles into the folder, points a
 * scanner at it alone, runs the scan and then reads the log, which deletes it for the next round.
 */
#include "ScannerTestRig.h"

#include "hosting/VST3PluginScanner.h"

#include "HostingTestSupport.h"

namespace scannertest
{
ScratchFolder::ScratchFolder() { dir.createDirectory(); }
// Symbolic links are not followed by default, so the linked bundles themselves survive.
ScratchFolder::~ScratchFolder() { dir.deleteRecursively(); }

juce::String ScratchFolder::link (const juce::String& bundle, const juce::File& into)
{
    const auto target = into.getChildFile (juce::File (bundle).getFileName());
    juce::File (bundle).createSymbolicLink (target, true);
    return target.getFullPathName();
}

juce::File ScratchFolder::script (const juce::String& name, const juce::String& body)
{
    const auto file = dir.getChildFile (name);
    // The explicit "\n" matters: JUCE's default line ending is "\r\n", and a carriage return after
    // /bin/sh would become part of the interpreter's name.
    file.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
    file.setExecutePermission (true);
    return file;
}

juce::File recordingScanner (ScratchFolder& folder, juce::File& log)
{
    log = folder.dir.getChildFile ("examined.log");
    // The file is noted before the real scanner starts, so a run that crashes or hangs is logged
    // too. exec replaces the shell, so exit status and signals are the scanner's own.
    return folder.script ("record.sh", "echo \"$2\" >> '" + log.getFullPathName() + "'\nexec '"
                                           + juce::String (ZIBRO_PLUGIN_SCANNER) + "' \"$@\"");
}

juce::StringArray examined (const juce::File& log)
{
    juce::StringArray lines;
    log.readLines (lines);
    lines.removeEmptyStrings();
    lines.sort (false);
    log.deleteFile();
    return lines;
}

juce::StringArray sorted (juce::StringArray a)
{
    a.sort (false);
    return a;
}

juce::StringArray knownNames (const VST3PluginScanner& scanner)
{
    juce::StringArray names;
    for (const auto& type : scanner.getKnownTypes())
        names.add (type.name);
    return sorted (names);
}

void onlyFolder (VST3PluginScanner& scanner, const juce::File& folder)
{
    for (const auto& path : VST3PluginScanner::getDefaultScanPaths())
        scanner.setDefaultPathEnabled (path, false);
    scanner.addCustomScanPath (folder.getFullPathName());
}

bool runScan (VST3PluginScanner& scanner, bool full, ScanRun& run, int timeoutMs)
{
    // Comparing with the earlier count lets one ScanRun serve several scans: a second run starts
    // at 1 and waits for 2. The callbacks hold run by reference, so it must outlive the scan.
    const int before = run.completions;
    scanner.startScan (
        full, [&run] (float p) { run.progress.push_back (p); }, [&run] { ++run.completions; });
    return hostingtest::pumpUntil ([&] { return run.completions > before; }, timeoutMs);
}

juce::PluginDescription describe (const juce::String& name, const juce::String& maker, const juce::String& format,
                                  bool instrument, const juce::String& file, const juce::String& category)
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = maker;
    d.pluginFormatName = format;
    d.isInstrument = instrument;
    d.fileOrIdentifier = file;
    d.category = category;
    d.uniqueId = file.hashCode();
    return d;
}
} // namespace scannertest
