/*
 * Opens a real editor window around a processor for a test and takes it down again. The accessors
 * hand out references into that editor, so they are valid only while this object lives, and the
 * processor must outlive it.
 */
#include "RollInEditor.h"

#include "editor/PluginEditor.h"
#include "processor/ProcessorFacets.h"

#include "support/MessagePump.h"
#include "support/XServerErrors.h"

namespace rolltest
{
RollInEditor::RollInEditor (ProcessorFacets& processor) : p (processor)
{
    prepareXServerForWindows();
    // Replaced before the editor is made, with a function that drops the work it is given.
    SonvaleEditor::startupScheduler() = [] (int, std::function<void()>) {};
    e = std::make_unique<SonvaleEditor> (p);
    e->addToDesktop (juce::ComponentPeer::windowIsResizable);
    e->setVisible (true);
    e->setSize (1400, 900);
    zibrotest::pumpPending();
}

RollInEditor::~RollInEditor()
{
    // The processor is told while the editor still exists; only then is it deleted.
    p.getAudioProcessor().editorBeingDeleted (e.get());
    e.reset();
}

juce::Component& RollInEditor::editor() { return *e; }
PianoRollComponent& RollInEditor::roll() { return e->pianoRoll; }
PianoRollComponent& RollInEditor::auxRoll() { return e->auxPianoRoll; }
juce::Viewport& RollInEditor::rollViewport() { return e->pianoRollViewport; }
BeatRulerComponent& RollInEditor::beatRuler() { return e->beatRuler; }
} // namespace rolltest
