// The layout rig, compiled once: the layout tests need not parse the lane
// panel's or the track settings' header for it.

#include "EditorLayoutRig.h"

#include "devicechain/DevicePanel.h"
#include "lanes/MidiCCLanePanel.h"

#include "support/XServerErrors.h"

namespace editortest
{
LayoutRig::LayoutRig (bool standalone) : rig (standalone)
{
    prepareXServerForWindows();
    editor = std::make_unique<SonvaleEditor> (*rig.p);
    editor->ccLanePanel.desiredHeight = editor->auxCcLanePanel.desiredHeight = 0;
    editor->devicePanel.panelHeight = 0; // its own cases give it a height
}

LayoutRig::~LayoutRig() { closeEditor (*rig.p, editor); }

void LayoutRig::size (int w, int h)
{
    editor->setSize (w, h);
    editor->resized();
}

int LayoutRig::addAuxTrack()
{
    const int id = addTrack (*rig.p);
    moveTrackToAux (*rig.p, id);
    return id;
}

int& desiredHeightOf (MidiCCLanePanel& panel) { return panel.desiredHeight; }
} // namespace editortest
