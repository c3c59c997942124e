#pragma once

// The processor's project operations as the window's project commands use
// them. The processor-backed implementation calls what the processor offers;
// an operation it does not offer reports failure, which the commands treat
// like any failed save or import.
//
// Threads: message thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace ZibroShell
{
class ProjectOperations
{
public:
    virtual ~ProjectOperations() = default;
    virtual bool isProjectModified() const = 0;
    virtual bool startNewProject() = 0;
    virtual bool saveCurrentProject() = 0;
    virtual bool saveCurrentProjectVersion() = 0;
    // By extension, any letter case: ".zibro" the project file, ".ji" the JI
    // note file, anything else a Standard MIDI file. False when nothing was imported.
    virtual bool importProjectFile (const juce::File& file) = 0;
    // After a successful import: a version file of a library project makes
    // that project current (Save then writes the file); any other file leaves
    // no current project.
    virtual void noteProjectOpened (const juce::File& file) = 0;
    // After an import, successful or not: what the user should be told about
    // the file (why it was refused, what of it was passed over); empty when
    // there is nothing to tell. Taking it clears it.
    virtual juce::String takeOpenNotice() = 0;
};

// Empty when the processor is not the program's own.
std::unique_ptr<ProjectOperations> makeProcessorProjectOperations (juce::AudioProcessor* processor);

enum class ImportKind
{
    projectFile,
    jiNoteFile,
    midiFile
};
ImportKind importKindFor (const juce::File& file);
} // namespace ZibroShell
