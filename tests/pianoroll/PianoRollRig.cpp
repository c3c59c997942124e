#include "PianoRollRig.h"

#include <algorithm>

namespace rolltest
{
std::unique_ptr<ProcessorFacets> makeProcessor()
{
    return createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
}

RollRig::RollRig (int tracks) : p (makeProcessor())
{
    p->getTrackSettings().initializeTracks (tracks);
    roll = std::make_unique<PianoRollComponent> (*p);
    roll->clock = &clock;
    roll->debugLog = [this] (const juce::String& line) { log.push_back (line); };
    roll->onPaintLayer = [this] (PianoRollComponent::PaintLayer l) { layers.push_back (l); };
    roll->updateSize();
}

RollRig::~RollRig()
{
    roll.reset();
    p.reset();
    zibrotest::pumpPending();
}

NotesAndLinks& RollRig::notes() { return p->getNotesAndLinks(); }

void RollRig::paint (juce::Rectangle<int> area)
{
    layers.clear();
    juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    juce::Graphics g (image);
    g.setOrigin (-area.getPosition());
    g.reduceClipRegion (area);
    roll->paint (g);
    lastImage = image;
}

int RollRig::count (PianoRollComponent::PaintLayer l) const
{
    return (int) std::count (layers.begin(), layers.end(), l);
}

juce::File shotsFolder()
{
    const auto env = juce::SystemStats::getEnvironmentVariable ("ZIBRO_PIANOROLL_SHOTS", {});
    auto dir = env.isNotEmpty() ? juce::File (env)
                                : juce::File::getCurrentWorkingDirectory().getChildFile ("pianoroll-shots");
    dir.createDirectory();
    return dir;
}

void shoot (RollRig& r, const juce::String& name, juce::Rectangle<int> area)
{
    r.paint (area);
    zibrotest::savePng (r.lastImage, shotsFolder().getChildFile (name + ".png"));
    EXPECT_EQ (r.count (PianoRollComponent::PaintLayer::notes), 1) << name;
}
} // namespace rolltest
