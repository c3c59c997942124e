// A toolbar of 80 icon buttons (28 x 28, the editor's stroked icons, a few
// toggled on and with group bars) painted whole into a software image, at GUI
// scale 1 and 2 (the editor's scale reaches the buttons as a transform).
// Target: under 2 ms per toolbar.

#include "theme/ColorPalette.h"
#include "ui/IconButton.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace
{
// Lays the toolbar out once, then times only the painting: each iteration draws the whole
// component tree into the same image, over the pixels of the one before.
void BM_ToolbarOf80IconButtons (benchmark::State& state)
{
    // Declared first so that it is destroyed last: JUCE must stay initialised while the toolbar
    // and its buttons exist.
    juce::ScopedJuceInitialiser_GUI gui;
    // The argument is a percentage, as benchmark arguments are integers: 200 gives 2.0.
    const float scale = (float) state.range (0) / 100.0f;

    using Factory = juce::Path (*)();
    const std::array<Factory, 12> icons { ToolbarIcons::quantize,      ToolbarIcons::swing,
                                          ToolbarIcons::gear,          ToolbarIcons::memoryCardSave,
                                          ToolbarIcons::memoryCardLoad, ToolbarIcons::newProject,
                                          ToolbarIcons::timeSelection, ToolbarIcons::metronome,
                                          ToolbarIcons::multiTrack,    ToolbarIcons::arranger,
                                          ToolbarIcons::undock,        ToolbarIcons::vpeTime };
    constexpr int count = 80, size = 28, gap = 2, perRow = 40;

    juce::Component toolbar;
    std::vector<std::unique_ptr<IconButton>> buttons;
    for (int i = 0; i < count; ++i)
    {
        auto b = std::make_unique<IconButton>();
        b->setIcon (icons[(size_t) i % icons.size()](), 1.6f);
        b->setToggleState (i % 7 == 0, juce::dontSendNotification);
        if (i % 3 == 0)
            b->setGroupColour (ColorPalette::accentOrange);
        // Forty to a row at a pitch of 30 pixels: button 41 lands in column 1 of row 1, at (30,
        // 30).
        b->setBounds ((i % perRow) * (size + gap), (i / perRow) * (size + gap), size, size);
        // The toolbar takes no ownership here; the vector keeps each button alive until the
        // function ends.
        toolbar.addAndMakeVisible (*b);
        buttons.push_back (std::move (b));
    }
    toolbar.setSize (perRow * (size + gap), 2 * (size + gap));

    // 1200 x 60 pixels at scale 1 and 2400 x 120 at scale 2, so the transformed toolbar just fills
    // the image.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) toolbar.getWidth() * scale),
                       juce::roundToInt ((float) toolbar.getHeight() * scale), true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        toolbar.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (3, 3));
    }
    state.counters["buttons"] = count;
}
} // namespace

BENCHMARK (BM_ToolbarOf80IconButtons)->Arg (100)->Arg (200)->Unit (benchmark::kMicrosecond);
