// The strip rig's calls on the render context and the user settings,
// compiled once: the strip tests need not parse those areas' headers.

#include "EditorStripRig.h"

#include "processor/BlockRenderContext.h"
#include "processor/UserSettings.h"

namespace editortest
{
StripRig::StripRig (bool standalone, int width) : rig (standalone), strip (*rig.p, [this] { return nowMs; })
{
    strip.stopTimer(); // the test ticks it
    strip.setSize (width, Strip::stripHeight);
}

void StripRig::setPeaks (float l, float r)
{
    auto& m = rig.p->getRenderContext().getOutputMeters().getMasterMeasurements();
    m.peakL.store (l);
    m.peakR.store (r);
}

void StripRig::setMeters (bool on) { rig.p->getUserSettings().getUserPreferences().setTrackMetersEnabled (on); }

float StripRig::masterVolumeTarget() { return rig.p->getRenderContext().getMasterVolumeTarget(); }
} // namespace editortest
