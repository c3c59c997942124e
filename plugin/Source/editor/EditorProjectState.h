#pragma once

// What the editor reads and writes of the current project: the saved layout,
// the tuning preset's name, the restore generation and the modified mark
// (the view switches: EditorViewSettings.h). Defined in one file so that an
// edit of the project session's header recompiles that file rather than
// every editor source. Message thread.

#include <juce_core/juce_core.h>

#include <cstdint>

class ProcessorFacets;

class EditorProjectState
{
public:
    explicit EditorProjectState (ProcessorFacets& p) noexcept : processor (p) {}

    int getEditorWidth() const;
    int getEditorHeight() const;
    void storeEditorSize (int width, int height) const;
    float getAuxSplitFraction() const;
    void storeAuxSplitFraction (float fraction) const;
    bool isBrowserPanelOpen() const;
    int getBrowserPanelWidth() const;
    void storeBrowserPanel (bool open, int width) const;
    const juce::String& getSampleBrowserDefaultPath() const;
    const juce::String& getVideoBrowserFolder() const;
    void setVideoBrowserFolder (const juce::String& path) const;
    int getAutoTuneMode() const;
    // The circle of fifths' minor (middle) and diminished (inner) rings shown.
    bool showsCircleMiddleRing() const;
    bool showsCircleInnerRing() const;
    const juce::String& getTuningPresetName() const;
    void setTuningPresetName (const juce::String& name) const;
    std::uint64_t getStateRestoreGeneration() const;
    bool hasCurrentProject() const;
    juce::String getCurrentProjectName() const; // empty without a current project
    bool isProjectModified() const;
    // Two of the view switches, read for files that need no other.
    bool isMultiTrackEditMode() const;
    bool prefersDockedVideoEditor() const;
    void markProjectModified() const;

private:
    ProcessorFacets& processor;
};
