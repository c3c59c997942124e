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
class ProcessorProjectOperations final : public ProjectOperations
{
public:
    explicit ProcessorProjectOperations (SonvaleProcessor& p) : processor (p) {}

    bool isProjectModified() const override { return processor.isProjectModified(); }
    bool startNewProject() override
    {
        processor.startNewProject();
        return true;
    }
    bool saveCurrentProject() override { return processor.saveCurrentProject(); }
    bool saveCurrentProjectVersion() override { return processor.saveCurrentProjectVersion(); }
    bool importProjectFile (const juce::File& file) override
    {
        switch (importKindFor (file))
        {
            case ImportKind::midiFile:
                return processor.importFromMidiFile (file, {});
            case ImportKind::projectFile:
                return processor.importFromZibroFile (file);
            case ImportKind::jiNoteFile:
                return processor.importFromJiFile (file);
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
