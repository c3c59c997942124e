#pragma once

// The start-up splash the editor lays over itself when it is first built: the
// product logo recoloured to the current theme, a small format badge in the
// plug-in builds and "Made with JUCE". Opaque for 1.5 s, then it fades over 25
// ticks at 30 per second and removes and destroys itself; a click removes it
// at once.
//
// What the creator does: show it at most once per processor; pick the badge
// from the wrapper type (badgeForWrapper); call show(), which sizes it to the
// parent, puts it on top and starts the timer.
//
// Threads: message thread. Lifecycle: owns itself once shown.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class ZibroSplash : public juce::Component, private juce::Timer, private juce::ComponentListener
{
public:
    enum Badge
    {
        none = 0,
        vst3 = 1,
        clap = 2
    };

    static constexpr int holdMs = 1500;
    static constexpr int fadeHz = 30;
    static constexpr float fadeStep = 0.04f;

    explicit ZibroSplash (int badge);
    ~ZibroSplash() override;

    static int badgeForWrapper (juce::AudioProcessor::WrapperType type);
    // Adds a new splash over parent and hands it its own lifetime; returns it.
    static ZibroSplash* show (juce::Component& parent, int badge);

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void parentSizeChanged() override;

    float getOpacityForTesting() const noexcept { return opacity; }
    bool isFading() const noexcept { return fading; }
    // The recolouring rule for one logo pixel towards the theme colour.
    static juce::Colour tintPixel (juce::Colour c, juce::Colour target);

private:
    void timerCallback() override;
    // An editor closed while the splash still shows takes the splash with it.
    void componentBeingDeleted (juce::Component& parent) override;
    void dismiss();

    int badge = none;
    juce::Image logo;
    juce::Image tintedLogo;
    juce::Image zodaLogo;
    juce::Colour tintColour { 0x00000000 };
    float opacity = 1.0f;
    bool fading = false;
};
