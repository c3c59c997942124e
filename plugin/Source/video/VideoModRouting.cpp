#include "video/VideoModRouting.h"

namespace Sonvale
{
void VideoModRouting::writeXml (juce::XmlElement& e) const
{
    e.setAttribute ("id", id);
    e.setAttribute ("source", sourceType);
    e.setAttribute ("sourceTrack", sourceTrackId);
    e.setAttribute ("adsrA", (double) adsrAttack);
    e.setAttribute ("adsrD", (double) adsrDecay);
    e.setAttribute ("adsrS", (double) adsrSustain);
    e.setAttribute ("adsrR", (double) adsrRelease);
    e.setAttribute ("lfoShape", lfoShape);
    e.setAttribute ("lfoRate", (double) lfoRateHz);
    e.setAttribute ("dest", destination);
    e.setAttribute ("depth", (double) depth);
    e.setAttribute ("curve", curve);
    e.setAttribute ("smoothing", (double) smoothing);
    e.setAttribute ("mode", mode);
    e.setAttribute ("enabled", enabled ? 1 : 0);
}

void VideoModRouting::readXml (const juce::XmlElement& e)
{
    id = e.getIntAttribute ("id", id);
    sourceType = e.getIntAttribute ("source", sourceType);
    sourceTrackId = e.getIntAttribute ("sourceTrack", sourceTrackId);
    adsrAttack = (float) e.getDoubleAttribute ("adsrA", adsrAttack);
    adsrDecay = (float) e.getDoubleAttribute ("adsrD", adsrDecay);
    adsrSustain = (float) e.getDoubleAttribute ("adsrS", adsrSustain);
    adsrRelease = (float) e.getDoubleAttribute ("adsrR", adsrRelease);
    lfoShape = e.getIntAttribute ("lfoShape", lfoShape);
    lfoRateHz = (float) e.getDoubleAttribute ("lfoRate", lfoRateHz);
    destination = e.getStringAttribute ("dest", destination);
    depth = (float) e.getDoubleAttribute ("depth", depth);
    curve = e.getIntAttribute ("curve", curve);
    smoothing = (float) e.getDoubleAttribute ("smoothing", smoothing);
    mode = e.getIntAttribute ("mode", mode);
    enabled = e.getIntAttribute ("enabled", enabled ? 1 : 0) != 0;
}
} // namespace Sonvale
