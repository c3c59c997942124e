#include "ProjectActions.h"

#include "processor/SonvaleProcessor.h"

namespace ZibroShell
{
ImportKind importKindFor (const juce::File& file)
{
    const auto ext = file.getFileExtension().toLowerCase();
    if (ext == ".zibro")
        return ImportKind::projectFile;
    if (ext == ".ji")
        return ImportKind::jiNoteFile;
    return ImportKind::midiFile;
}

namespace
{
// The processor's project library and file imports replace the operations
// that report false here; until then a command that needs them does nothing.
class ProcessorProjectOperations final : public ProjectOperations
{
public:
    explicit ProcessorProjectOperations (SonvaleProcessor& p) : processor (p) {}

    bool isProjectModified() const override { return processor.isProjectModified(); }
    bool startNewProject() override { return false; }
    bool saveCurrentProject() override { return processor.saveCurrentProject(); }
    bool saveCurrentProjectVersion() override { return false; }
    bool importProjectFile (const juce::File& file) override
    {
        switch (importKindFor (file))
        {
            case ImportKind::midiFile:
                return processor.importFromMidiFile (file, {});
            case ImportKind::projectFile:
            case ImportKind::jiNoteFile:
                break;
        }
        return false;
    }
    void noteProjectOpened (const juce::File&) override {}

private:
    SonvaleProcessor& processor;
};
} // namespace

std::unique_ptr<ProjectOperations> makeProcessorProjectOperations (juce::AudioProcessor* processor)
{
    if (auto* p = dynamic_cast<SonvaleProcessor*> (processor))
        return std::make_unique<ProcessorProjectOperations> (*p);
    return nullptr;
}
} // namespace ZibroShell
