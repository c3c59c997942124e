#pragma once

// The main editor off the desktop, so any size can be given to it, for the
// layout tests (its bodies are in EditorRigLayout.cpp).

#include "EditorRig.h"

#include <memory>

namespace editortest
{
struct LayoutRig
{
    ProcessorRig rig;
    std::unique_ptr<SonvaleEditor> editor;
    // The region tables leave the lane panels (80 px of velocity lane by default)
    // and the device panel (80 px by default) out.
    explicit LayoutRig (bool standalone);
    ~LayoutRig();
    ProcessorFacets& p() { return *rig.p; }
    void size (int w, int h);
    // Adds one track and sends it to the aux roll.
    int addAuxTrack();
};
} // namespace editortest
