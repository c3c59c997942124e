#pragma once

// The desktop program's main window: owns the holder, hosts the editor in its
// content, draws its own title bar (unless ZIBRO_NATIVE_TITLEBAR asks for the
// system's), remembers its placement in the settings file and runs the
// editor's project commands.
//
// Threads: message thread. Lifecycle: created by the application when a display
// exists; destroyed at shutdown, after saving its placement.

#include "ProjectActions.h"
#include "StandalonePluginHolder.h"

#include "shell/BorderedBoundsConstrainer.h"
#include "shell/TitleBarDrag.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace ZibroShell
{
class StandaloneFilterWindow;

// Title-bar painting, the three title buttons and an invisible frame.
class ZibroStandaloneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawResizableFrame (juce::Graphics&, int, int, const juce::BorderSize<int>&) override {}
    void drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void positionDocumentWindowButtons (juce::DocumentWindow& window, int titleBarX, int titleBarY, int titleBarW,
                                        int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                        juce::Button* closeButton, bool positionTitleBarButtonsOnLeft) override;
};

// The invisible logo area in the middle of the bar; a press runs onClick.
class ZibroTitleLogoHotspot : public juce::Component
{
public:
    ZibroTitleLogoHotspot();
    std::function<void()> onClick;
    void mouseDown (const juce::MouseEvent&) override;
};

class StandaloneFilterWindow : public juce::DocumentWindow
{
public:
    class ZibroTitleBarButton;
    class MainContentComponent;
    class ZibroAboutPopover;

    // The editor's size limits applied to the window less its title bar.
    class DecoratorConstrainer : public BorderedBoundsConstrainer
    {
    public:
        explicit DecoratorConstrainer (StandaloneFilterWindow& w) : window (w) {}
        void setMainContentComponent (MainContentComponent* c) noexcept { content = c; }
        juce::ComponentBoundsConstrainer* getWrappedConstrainer() const override;
        juce::BorderSize<int> getAdditionalBorder() const override;

    private:
        StandaloneFilterWindow& window;
        MainContentComponent* content = nullptr;
    };

    StandaloneFilterWindow (const juce::String& title, juce::Colour backgroundColour,
                            std::unique_ptr<StandalonePluginHolder> holder);
    ~StandaloneFilterWindow() override;

    static bool shouldUseZibroClientTitleBar();

    StandalonePluginHolder* getPluginHolder() { return pluginHolder.get(); }
    void saveWindowStateToSettings();
    void handleMenuResult (int actionId);
    void openProjectFromDisk();
    void showAboutPopover();
    bool isAboutPopoverOpen() const noexcept { return aboutPopover != nullptr; }
    ZibroTitleLogoHotspot& getLogoHotspot() noexcept { return logoHotspot; }
    bool isMaximisePending() const noexcept { return pendingMaximise; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void activeWindowStatusChanged() override;
    juce::BorderSize<int> getBorderThickness() override;
    juce::BorderSize<int> getContentComponentBorder() override;
    void closeButtonPressed() override;

private:
    void restorePlacement (int contentWidth, int contentHeight);
    void enableTitleButtons();
    void askBeforeReplacingProject (std::function<void()> action);
    // Tells the user, once, that the stored session could not be opened.
    void showStateNotice();
    // After an open from disk: what the file's reader passed over, or why it refused the file.
    void showProjectNotice (const juce::String& notice, bool opened);

    std::unique_ptr<StandalonePluginHolder> pluginHolder;
    ZibroStandaloneLookAndFeel titleBarLookAndFeel;
    ZibroTitleLogoHotspot logoHotspot;
    std::unique_ptr<ZibroAboutPopover> aboutPopover;
    DecoratorConstrainer decoratorConstrainer { *this };
    bool pendingMaximise = false;
    bool logoPressed = false;
    TitleBarDrag titleBarDrag;
    juce::Rectangle<int> placement;
    std::unique_ptr<juce::FileChooser> chooser;
    JUCE_DECLARE_WEAK_REFERENCEABLE (StandaloneFilterWindow)
};
} // namespace ZibroShell
