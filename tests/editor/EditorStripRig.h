#pragma once

// The master output strip on a processor with a clock the test moves (its
// bodies that reach the processor's areas are in EditorRigStrip.cpp).

#include "EditorRig.h"

#include "editor/MasterOutputStrip.h"

namespace editortest
{
using Strip = SonvaleEditor::MasterOutputStrip;

struct StripRig
{
    ProcessorRig rig;
    double nowMs = 0.0;
    Strip strip;

    explicit StripRig (bool standalone = true, int width = 220);

    void setPeaks (float l, float r);
    void tickAt (double ms)
    {
        nowMs = ms;
        strip.timerCallback();
    }
    void setMeters (bool on);
    // The render context's master volume target.
    float masterVolumeTarget();
    ProcessorFacets& p() { return *rig.p; }
};
} // namespace editortest
