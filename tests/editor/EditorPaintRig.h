#pragma once

// The main editor off the desktop on a standalone processor, for the paint
// and screenshot tests (its bodies are in EditorRigPaint.cpp).

#include "EditorRig.h"

#include <memory>

namespace editortest
{
struct PaintRig
{
    ProcessorRig rig { true };
    std::unique_ptr<SonvaleEditor> editor;
    PaintRig();
    ~PaintRig();
    // What the editor itself paints, without its children.
    juce::Image paintOnly();
    void openLibraryProject (const juce::String& name);
};

// Writes what the editor shows to a PNG and checks it is not one flat colour.
void shoot (SonvaleEditor& e, const juce::String& name, float scale);
} // namespace editortest
