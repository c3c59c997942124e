#pragma once

// The worker is told which class of a plug-in file to create by its position
// among the file's plug-in types, in the order the plug-in format lists them.
// A file with one class needs no look-up; a bundle with several classes is
// listed again by the scanner program (out of process, like a scan), so the
// application never loads the plug-in itself to learn the position.
//
// Threads: any thread; the look-up of a multi-class bundle starts a program
// and waits for it, so call it off the message thread.

#include <juce_audio_processors/juce_audio_processors.h>

namespace zibro::hosting
{
// Known descriptions with the same format and file as the description.
int countKnownClassesInFile (const juce::PluginDescription& description,
                             const juce::Array<juce::PluginDescription>& known);

// The position of the description among the types of its file as the
// scanner program lists them; 0 when the file holds one known class, when
// the program is missing or fails, or when the class is not among its list
// (logged).
int findDescriptionIndexInFile (const juce::PluginDescription& description, int knownClassesInFile,
                                const juce::File& scannerProgram);

// Index of the description in an ordered list of a file's types (by unique
// id, then by name); -1 when absent.
int indexOfDescription (const juce::PluginDescription& description,
                        const juce::Array<juce::PluginDescription>& typesInFileOrder);
} // namespace zibro::hosting
