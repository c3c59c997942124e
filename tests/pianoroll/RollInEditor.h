#pragma once

// The main editor on the desktop around a processor, made and dropped in
// RollInEditor.cpp so that a roll test does not parse the editor's header
// and every view behind it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class BeatRulerComponent;
class PianoRollComponent;
class ProcessorFacets;
class SonvaleEditor;

namespace rolltest
{
class RollInEditor
{
public:
    // Opens the editor at 1400 x 900 with its deferred start-up steps
    // (OpenGL attach, crash check) left out, and pumps its first messages.
    explicit RollInEditor (ProcessorFacets& p);
    // Tells the processor and drops the editor.
    ~RollInEditor();

    juce::Component& editor();
    PianoRollComponent& roll();
    PianoRollComponent& auxRoll();
    juce::Viewport& rollViewport();
    BeatRulerComponent& beatRuler();

private:
    ProcessorFacets& p;
    std::unique_ptr<SonvaleEditor> e;
};
} // namespace rolltest
