/*
 * Backs the window's project commands with the program's own processor. A cast to ProcessorFacets
 * decides whether there is an implementation at all; calls are then forwarded to the processor's
 * project session or file exchange. The file extension picks the importer, and after a successful
 * import the same classification helps decide whether the session gets a current project or none.
 * Opening runs importProjectFile, then noteProjectOpened on success, then takeOpenNotice.
 */
#include "ProjectActions.h"

#include "presets/ProjectLibrary.h"
#include "processor/ProcessorFacets.h"
#include "processor/FileExchange.h"
#include "processor/ProjectSession.h"

namespace ZibroShell
{
ImportKind importKindFor (const juce::File& file)
{
    const auto ext = file.getFileExtension().toLowerCase();
    // The extension is compared in lower case with its dot, so "Song.ZIBRO" is a project, while a
    // name without an extension falls through to MIDI.
    if (ext == ".zibro")
        return ImportKind::projectFile;
    if (ext == ".ji")
        return ImportKind::jiNoteFile;
    return ImportKind::midiFile;
}

namespace
{
class ProcessorProjectOperations final : public ProjectOperations
{
public:
    explicit ProcessorProjectOperations (ProcessorFacets& p) : processor (p) {}

    bool isProjectModified() const override { return processor.getProjectSession().isProjectModified(); }
    bool startNewProject() override
    {
        processor.getProjectSession().startNewProject();
        return true;
    }
    bool saveCurrentProject() override { return processor.getProjectSession().saveCurrentProject(); }
    bool saveCurrentProjectVersion() override { return processor.getProjectSession().saveCurrentProjectVersion(); }
    bool importProjectFile (const juce::File& file) override
    {
        switch (importKindFor (file))
        {
            case ImportKind::midiFile:
                return processor.getFileExchange().importFromMidiFile (file, {});
            case ImportKind::projectFile:
                return processor.getFileExchange().importFromZibroFile (file);
            case ImportKind::jiNoteFile:
                return processor.getFileExchange().importFromJiFile (file);
        }
        // Each enumerator returns above; this covers a value outside the enum.
        return false;
    }
    // A version file of a library project makes that project current, so
    // Save writes the opened file. Anything else leaves no current project:
    // Save must not put the opened content over the previous project, nor
    // write project text into a JI or MIDI file.
    void noteProjectOpened (const juce::File& file) override
    {
        std::optional<ProjectLibrary::ProjectInfo> project;
        if (importKindFor (file) == ImportKind::projectFile && ProjectLibrary::isInsideLibrary (file))
            project = ProjectLibrary::projectForFile (file);
        if (! project)
        {
            processor.getProjectSession().clearCurrentProject();
            return;
        }
        // The content was just read from this file, so the session starts out unmodified.
        processor.getProjectSession().setCurrentProject (std::move (*project), file);
        processor.getProjectSession().clearProjectModified();
    }
    juce::String takeOpenNotice() override { return processor.getFileExchange().takeProjectFileNotice(); }

private:
    // Not owned: the processor must outlive this object. The window makes a fresh one when a
    // command runs.
    ProcessorFacets& processor;
};
} // namespace

std::unique_ptr<ProjectOperations> makeProcessorProjectOperations (juce::AudioProcessor* processor)
{
    // The cast yields null for a null processor as well as for a foreign one, so callers need only
    // test the result.
    if (auto* p = dynamic_cast<ProcessorFacets*> (processor))
        return std::make_unique<ProcessorProjectOperations> (*p);
    return nullptr;
}
} // namespace ZibroShell
