#pragma once

// The example Lua scripts the command server offers in the user's "Scripts"
// folder: three transforms, a generator, an analysis and a parameterised
// transform, all through the scripting table `zibro`.
//
// Threads: the thread that starts the command server (the first
// prepareToPlay). File failures are ignored.

#include <juce_core/juce_core.h>

namespace zibro::scripts
{
struct ExampleScript
{
    const char* folder;
    const char* file;
    const char* text;
};

// The six examples, in the order they are written.
const ExampleScript* getExampleScripts (int& count) noexcept;

// When scriptsFolder (created when missing) holds no files of its own
// (subfolders do not count), creates "Transforms", "Generators" and
// "Analysis" and writes the examples that are missing; a file of the same
// name is never replaced, so a user's edits survive. Returns how many files
// were written.
int writeExampleScriptsIfFolderEmpty (const juce::File& scriptsFolder);
} // namespace zibro::scripts
