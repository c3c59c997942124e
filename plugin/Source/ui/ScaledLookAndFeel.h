#pragma once

// The editor's look-and-feel. The editor owns one, installs it on itself and
// as the desktop default, so popup menus, tooltips and secondary document
// windows are drawn by it: menus and tooltips follow the GUI scale, menus
// opened from inside the editor stay inside it, and client-drawn title bars
// get their own minimise, maximise and close buttons (ZibroTitleBarButton).
// ScaledContentHost shows a fixed-size content component at the GUI scale
// inside a secondary window or dialog.
//
// Threads: message thread only. Every override reads `scale` when it runs, so
// a new GUI scale shows on the next menu, tooltip or repaint.
// Lifecycle: the owner clears `menuHost` and uninstalls the look-and-feel
// (desktop default and its own) before destroying it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ScaledLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ScaledLookAndFeel();
    ~ScaledLookAndFeel() override;

    float scale = 1.0f;                          // GUI scale; the editor keeps it in 0.75..3
    juce::WeakReference<juce::Component> menuHost; // popup menus opened inside it become its children

    juce::Font getPopupMenuFont() override;
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options& options) override;
    int getPopupMenuBorderSize() override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;
    // As the base draws it, but the icon stays inside the box and left of
    // the text column (the base draws it up to 130 px over the title).
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override;
    void drawResizableFrame (juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int width, int height,
                                     int titleSpaceX, int titleSpaceWidth, const juce::Image* icon,
                                     bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void positionDocumentWindowButtons (juce::DocumentWindow& window, int titleBarX, int titleBarY, int titleBarW,
                                        int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                        juce::Button* closeButton, bool positionTitleBarButtonsOnLeft) override;
};

// A title-bar button drawn as a flat glyph on a rounded face that lights up
// under the pointer (the close button in red).
class ZibroTitleBarButton : public juce::Button
{
public:
    // buttonType: DocumentWindow's codes, 1 minimise, 2 maximise, 4 close.
    explicit ZibroTitleBarButton (int buttonType);

    const int buttonType;

    void paintButton (juce::Graphics& g, bool isHighlighted, bool isDown) override;
};

// Shows `content` (owned) at `scale`: the content keeps its unscaled size and
// gets a scale transform; the host is the scaled size.
class ScaledContentHost : public juce::Component
{
public:
    ScaledContentHost (juce::Component* content, float scale);
    ~ScaledContentHost() override;

    // Scales below 0.25 (0 and negative ones too) are taken as 0.25.
    void setScale (float newScale);
    void resized() override;

    juce::Component* getContent() const noexcept { return content.get(); }
    float getScale() const noexcept { return scale; }

private:
    std::unique_ptr<juce::Component> content;
    float scale = 1.0f;
};
