/*
 * Forwards the editor's reads and writes of project values to the project session, which is looked
 * up through the processor on each call. Nothing is cached here, so a value read after a restore
 * or an edit is the session's current one. The setters are const because the object holds just a
 * reference to the processor and changes no member of its own; a short-lived instance made for one
 * call therefore works as well as a kept one. View switches take one more step, through
 * editorViewSettings.
 */
#include "editor/EditorProjectState.h"
#include "editor/EditorViewSettings.h"

#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "state/SettingsTypes.h"

// The result is a mutable reference into the session's settings, so assigning to a field changes
// the session directly. Nothing here marks the project as modified.
zibro::state::TrackListSettings& editorViewSettings (ProcessorFacets& p)
{
    return p.getProjectSession().getViewSettings();
}

int EditorProjectState::getEditorWidth() const { return processor.getProjectSession().getEditorWidth(); }
int EditorProjectState::getEditorHeight() const { return processor.getProjectSession().getEditorHeight(); }

void EditorProjectState::storeEditorSize (int width, int height) const
{
    processor.getProjectSession().storeEditorSize (width, height);
}

float EditorProjectState::getAuxSplitFraction() const { return processor.getProjectSession().getAuxSplitFraction(); }

void EditorProjectState::storeAuxSplitFraction (float fraction) const
{
    processor.getProjectSession().storeAuxSplitFraction (fraction);
}

bool EditorProjectState::isBrowserPanelOpen() const { return processor.getProjectSession().isBrowserPanelOpen(); }
int EditorProjectState::getBrowserPanelWidth() const { return processor.getProjectSession().getBrowserPanelWidth(); }

void EditorProjectState::storeBrowserPanel (bool open, int width) const
{
    processor.getProjectSession().storeBrowserPanel (open, width);
}

// Handed on by reference: a caller that needs the text beyond a later change of the session must
// copy it.
const juce::String& EditorProjectState::getSampleBrowserDefaultPath() const
{
    return processor.getProjectSession().getSampleBrowserDefaultPath();
}

const juce::String& EditorProjectState::getVideoBrowserFolder() const
{
    return processor.getProjectSession().getVideoBrowserFolder();
}

void EditorProjectState::setVideoBrowserFolder (const juce::String& path) const
{
    processor.getProjectSession().setVideoBrowserFolder (path);
}

int EditorProjectState::getAutoTuneMode() const { return processor.getProjectSession().getAutoTuneMode(); }
bool EditorProjectState::showsCircleMiddleRing() const
{
    return processor.getProjectSession().getContextMenuSettings().circleShowMiddleRing;
}
bool EditorProjectState::showsCircleInnerRing() const
{
    return processor.getProjectSession().getContextMenuSettings().circleShowInnerRing;
}
const juce::String& EditorProjectState::getTuningPresetName() const
{
    return processor.getProjectSession().getTuningPresetName();
}

void EditorProjectState::setTuningPresetName (const juce::String& name) const
{
    processor.getProjectSession().setTuningPresetName (name);
}

// Meant for comparing: the refresh tick keeps the last value and reloads its view options when the
// two differ.
std::uint64_t EditorProjectState::getStateRestoreGeneration() const
{
    return processor.getProjectSession().getStateRestoreGeneration();
}

bool EditorProjectState::hasCurrentProject() const { return processor.getProjectSession().hasCurrentProject(); }

// Returned by value, unlike the other strings, because without a project the result is a temporary
// empty string that no reference could outlive.
juce::String EditorProjectState::getCurrentProjectName() const
{
    const auto& project = processor.getProjectSession().getCurrentProject();
    return project ? project->name : juce::String();
}

bool EditorProjectState::isProjectModified() const { return processor.getProjectSession().isProjectModified(); }
void EditorProjectState::markProjectModified() const { processor.getProjectSession().markProjectModified(); }

bool EditorProjectState::isMultiTrackEditMode() const { return editorViewSettings (processor).multiTrackEditMode; }

bool EditorProjectState::prefersDockedVideoEditor() const
{
    return editorViewSettings (processor).videoEditorPreferDocked;
}
