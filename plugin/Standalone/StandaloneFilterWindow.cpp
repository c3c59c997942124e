/*
 * Implements the main window: its own title bar or the system's, its placement across runs, and
 * the project commands from the menu. The constructor picks the bar, installs the content with the
 * editor, and restores the saved bounds; a saved maximised state is carried out later, once the
 * window is showing. The destructor writes the placement back before it takes content and holder
 * apart. Menu actions go through a ProjectOperations made on demand, and those that replace the
 * project first ask about unsaved changes. Dialog and timer callbacks that use the window hold
 * weak pointers, since they may run after it is gone.
 */
#include "StandaloneFilterWindow.h"

#include "MainContentComponent.h"
#include "ZibroAboutPopover.h"

#include "shell/StandaloneEditorHooks.h"
#include "theme/ColorPalette.h"
#include "shell/TitleBarGeometry.h"
#include "shell/WindowPlacement.h"
#include "userdata/ZibroPaths.h"

#include "ZibroImages.h"

namespace ZibroShell
{
namespace
{
// Decodes the embedded PNG anew on each call. The image is invalid when decoding fails, which the
// constructor checks before it sets the window icon.
juce::Image productIcon()
{
    return juce::ImageFileFormat::loadFrom (ZibroImages::ZibroIcon_png, (size_t) ZibroImages::ZibroIcon_pngSize);
}

// Time between the window first showing and its switch to full screen in visibilityChanged.
constexpr int maximiseDelayMs = 350;
} // namespace

//==============================================================================
class StandaloneFilterWindow::ZibroTitleBarButton : public juce::Button
{
public:
    // A type that is neither minimise nor maximise is named "close"; createDocumentWindowButton
    // passes only the three known types.
    explicit ZibroTitleBarButton (int type)
        : juce::Button (type == juce::DocumentWindow::minimiseButton   ? "minimise"
                        : type == juce::DocumentWindow::maximiseButton ? "maximise"
                                                                       : "close"),
          buttonType (type)
    {
    }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        const auto b = getLocalBounds();
        // The face is inset by 6 pixels left and right and 5 above and below: a 46 by 32 button
        // gets a 34 by 22 face. The lower limit of 0 keeps a tiny button from producing a negative
        // size.
        const juce::Rectangle<float> face ((float) b.getX() + 6.0f, (float) b.getY() + 5.0f,
                                           (float) juce::jmax (0, b.getWidth() - 12),
                                           (float) juce::jmax (0, b.getHeight() - 10));
        // The face starts with zero alpha, so a button at rest shows only its glyph. Disabled is
        // tested first, which keeps a disabled button from showing the hover or pressed colours.
        juce::Colour faceColour (0x00202024), glyph (0xffc9d1dc);
        if (! isEnabled())
            glyph = glyph.withAlpha (0.32f);
        else if (down)
            faceColour = juce::Colour (0xff313842), glyph = juce::Colours::white;
        else if (highlighted)
            faceColour = juce::Colour (buttonType == juce::DocumentWindow::closeButton ? 0xff4a2328 : 0xff2a323c),
            glyph = juce::Colours::white;
        g.setColour (faceColour);
        g.fillRoundedRectangle (face, 4.0f);

        // The glyph sits in an 11 by 11 square centred on the face; a 34 pixel wide face puts its
        // left edge 11.5 pixels in.
        const float gx = face.getX() + (face.getWidth() - 11.0f) * 0.5f;
        const float gy = face.getY() + (face.getHeight() - 11.0f) * 0.5f;
        g.setColour (glyph);
        if (buttonType == juce::DocumentWindow::closeButton)
        {
            juce::Path cross;
            cross.addLineSegment ({ gx, gy, gx + 11.0f, gy + 11.0f }, 1.6f);
            cross.addLineSegment ({ gx + 11.0f, gy, gx, gy + 11.0f }, 1.6f);
            g.fillPath (cross);
        }
        else if (buttonType == juce::DocumentWindow::minimiseButton)
        {
            juce::Path line;
            line.addLineSegment ({ gx, gy + 5.5f, gx + 11.0f, gy + 5.5f }, 1.8f);
            g.fillPath (line);
        }
        else
        {
            g.drawRoundedRectangle (gx + 1.0f, gy + 1.0f, 9.0f, 9.0f, 1.5f, 1.4f);
        }
    }

private:
    int buttonType;
};

//==============================================================================
void ZibroStandaloneLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w,
                                                             int h, int, int, const juce::Image* icon, bool)
{
    if (w <= 0 || h <= 0)
        return;
    ColorPalette::paintTitleBarGround (g, w, h);

    if (icon != nullptr && icon->isValid())
    {
        // The logo is drawn twice: a fainter copy moved one pixel right and down, then the logo
        // itself over it. Both are paler when the window is inactive, for example 0.18 instead of
        // 0.33.
        const bool active = window.isActiveWindow();
        const auto logo = titlebar::logoBounds (w, h).toFloat();
        g.setOpacity (active ? 0.16f : 0.09f);
        g.drawImage (*icon, logo.translated (1.0f, 1.0f), juce::RectanglePlacement::centred);
        g.setOpacity (active ? 0.33f : 0.18f);
        g.drawImage (*icon, logo, juce::RectanglePlacement::centred);
        g.setOpacity (1.0f);
    }
    const auto strip = titlebar::accentStrip (w, h);
    // Both ends share the same red, green and blue and differ only in alpha, from 0 at the left to
    // 0x80, about half, at the right. The strip therefore fades in without changing hue.
    juce::ColourGradient accent (juce::Colour (0x006a8eff), strip.getX(), 0.0f, juce::Colour (0x806a8eff),
                                 strip.getRight(), 0.0f, false);
    g.setGradientFill (accent);
    g.fillRect (strip);
}

// The button is allocated here and the document window that asked for it takes ownership. An
// unknown type gets no button.
juce::Button* ZibroStandaloneLookAndFeel::createDocumentWindowButton (int type)
{
    if (type == juce::DocumentWindow::minimiseButton || type == juce::DocumentWindow::maximiseButton
        || type == juce::DocumentWindow::closeButton)
        return new StandaloneFilterWindow::ZibroTitleBarButton (type);
    return nullptr;
}

void ZibroStandaloneLookAndFeel::positionDocumentWindowButtons (juce::DocumentWindow&, int x, int y, int w, int h,
                                                                juce::Button* minimise, juce::Button* maximise,
                                                                juce::Button* close, bool onLeft)
{
    // Any of the three buttons may be missing, so their presence goes into the slot calculation
    // and each pointer is tested again before use.
    const auto slots = titlebar::buttonSlots (x, y, w, h, minimise != nullptr, maximise != nullptr, close != nullptr,
                                              onLeft);
    if (minimise != nullptr)
        minimise->setBounds (slots.minimise);
    if (maximise != nullptr)
        maximise->setBounds (slots.maximise);
    if (close != nullptr)
        close->setBounds (slots.close);
}

//==============================================================================
ZibroTitleLogoHotspot::ZibroTitleLogoHotspot()
{
    setName ("Zibro title logo");
    // The logo is painted by drawDocumentWindowTitleBar, so the mouse moving over the hotspot asks
    // for no repaint.
    setRepaintsOnMouseActivity (false);
}

// Acts on the press, not on the release; without a handler the press does nothing.
void ZibroTitleLogoHotspot::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

//==============================================================================
juce::ComponentBoundsConstrainer* StandaloneFilterWindow::DecoratorConstrainer::getWrappedConstrainer() const
{
    // Looked up on each call instead of being stored. The window installs this constrainer before
    // it has any content, so null is a normal answer during construction.
    if (content == nullptr || content->getEditor() == nullptr)
        return nullptr;
    return content->getEditor()->getConstrainer();
}

juce::BorderSize<int> StandaloneFilterWindow::DecoratorConstrainer::getAdditionalBorder() const
{
    if (content == nullptr)
        return {};
    // The sum of the native frame and the window's own border around the content is the difference
    // between window size and editor size. A native frame of 1 pixel and a 32 pixel title bar, for
    // instance, give 33 at the top and 1 on the other sides. Without a peer, or when the peer
    // knows no frame size, the native part counts as zero.
    juce::BorderSize<int> frame;
    if (auto* peer = window.getPeer())
        if (const auto native = peer->getFrameSizeIfPresent())
            frame = *native;
    const auto inner = window.getContentComponentBorder();
    return { frame.getTop() + inner.getTop(), frame.getLeft() + inner.getLeft(), frame.getBottom() + inner.getBottom(),
             frame.getRight() + inner.getRight() };
}

//==============================================================================
bool StandaloneFilterWindow::shouldUseZibroClientTitleBar()
{
    return titlebar::shouldUseClientTitleBar();
}

StandaloneFilterWindow::StandaloneFilterWindow (const juce::String& title, juce::Colour backgroundColour,
                                                std::unique_ptr<StandalonePluginHolder> holder)
    : juce::DocumentWindow (title, backgroundColour, juce::DocumentWindow::allButtons, true),
      pluginHolder (std::move (holder))
{
    setConstrainer (&decoratorConstrainer);

    if (shouldUseZibroClientTitleBar())
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (titlebar::clientTitleBarHeight);
        setTitleBarTextCentred (false);
        setLookAndFeel (&titleBarLookAndFeel);
        if (const auto icon = productIcon(); icon.isValid())
            setIcon (icon);
        // The qualified call adds the hotspot to the window itself. ResizableWindow expects
        // ordinary children to go into its content component and guards its own version of this
        // call.
        Component::addAndMakeVisible (logoHotspot);
        logoHotspot.onClick = [this] { showAboutPopover(); };
    }
    else
    {
        // Asked for the system's decorations: the desktop draws bar and frame.
        setUsingNativeTitleBar (true);
    }
    // Comes after the look and feel is set, so with the client title bar the buttons are made by
    // createDocumentWindowButton. The false puts them on the right.
    setTitleBarButtonsRequired (juce::DocumentWindow::allButtons, false);

    auto* content = new MainContentComponent (*this);
    // The constrainer must know the content before setContentOwned, because that call sizes the
    // window to the content. It also hands over ownership, so clearContentComponent deletes the
    // content later.
    decoratorConstrainer.setMainContentComponent (content);
    setContentOwned (content, true);

    // The window has just been fitted to its content, so its present size is the basis for the
    // default placement.
    restorePlacement (getWidth(), getHeight());

    // Resizing is allowed only if the editor allows it; the false asks for resizable borders
    // instead of a corner grip.
    if (auto* editor = pluginHolder->getProcessor()->getActiveEditor())
        setResizable (editor->isResizable(), false);

    if (pendingMaximise)
    {
        const auto* settings = pluginHolder->getSettings();
        const auto saved = settings != nullptr
                               ? placement::rectangleFromText (settings->getValue ("windowMaximisedBounds"))
                               : juce::Rectangle<int>();
        // The window opens at its last maximised bounds only if they are not empty and still touch
        // a display. Otherwise it keeps the bounds that restorePlacement left.
        if (saved.getWidth() > 0 && saved.getHeight() > 0
            && juce::Desktop::getInstance().getDisplays().getDisplayForRect (saved) != nullptr)
            setBoundsConstrained (saved);
    }
    else
    {
        // For a restored window restorePlacement may only have recorded the fitted rectangle, so
        // this is the call that applies it.
        setBoundsConstrained (placement);
    }
}

StandaloneFilterWindow::~StandaloneFilterWindow()
{
    // The order matters. The state is saved while the holder and its settings still exist, and the
    // look and feel is detached because it is a member that dies before the base class does. The
    // player lets go of the processor before the editor is deleted with the content, and the
    // holder goes last because the editor belongs to its processor.
    aboutPopover.reset();
    saveWindowStateToSettings();
    setLookAndFeel (nullptr);
    if (pluginHolder != nullptr)
        pluginHolder->getPlayer().setProcessor (nullptr);
    clearContentComponent();
    pluginHolder.reset();
}

// Sets the placement member, the normal (not maximised) bounds, and decides whether
// pendingMaximise stays set. It tries the saved window state first, corrected for a changed
// display layout and fitted to the user area. If there is no usable state, or the fit gives no
// result, it falls back to a default size at the saved or a computed position.
void StandaloneFilterWindow::restorePlacement (int contentWidth, int contentHeight)
{
    auto* settings = pluginHolder->getSettings();
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* primary = displays.getPrimaryDisplay();
    const auto primaryArea = primary != nullptr ? primary->userArea : juce::Rectangle<int>();
    // A rectangle that lies on no display is measured against the primary display, or against an
    // empty area when there is none.
    const auto userAreaFor = [&displays, primaryArea] (juce::Rectangle<int> r)
    {
        const auto* d = displays.getDisplayForRect (r);
        return d != nullptr ? d->userArea : primaryArea;
    };
    // Compares addresses, so the pointer must come from this same display list; null gives -1.
    const auto indexOf = [&displays] (const juce::Displays::Display* d)
    {
        for (int i = 0; i < displays.displays.size(); ++i)
            if (&displays.displays.getReference (i) == d)
                return i;
        return -1;
    };

    bool restored = false;
    if (settings != nullptr)
    {
        const auto saved = placement::parseWindowState (settings->getValue ("windowState"));
        pendingMaximise = saved.maximised;
        restored = saved.restoreText.isNotEmpty() && restoreWindowStateFromString (saved.restoreText);
        // Without restored normal bounds there is nothing to return to after maximising, so the
        // saved maximised flag is dropped too.
        if (! restored)
            pendingMaximise = false;
    }

    if (restored)
    {
        const int savedIndex = settings->getIntValue ("windowDisplayIndex", -1);
        const int currentIndex = indexOf (displays.getDisplayForRect (getBounds()));
        // An index of -1, or one past the end because a display has been removed, skips the
        // correction: saved index 1 with a single display left is out of range.
        if (savedIndex >= 0 && savedIndex < displays.displays.size())
        {
            const auto savedUserArea = displays.displays.getReference (savedIndex).userArea;
            const auto savedKey = placement::rectangleFromText (settings->getValue ("windowDisplayUserArea"));
            // Compares where the window landed with the display it was saved on, using that
            // display's stored user area as well. An empty result leaves the window where it is.
            if (const auto moved = placement::displayCorrection (getBounds(), savedIndex, currentIndex,
                                                                 displays.displays.size(), savedUserArea, savedKey))
                setBoundsConstrained (*moved);
        }
        // An empty result means the restored bounds could not be fitted, and control drops to the
        // default placement below.
        if (const auto fitted = placement::fitToUserArea (getBounds(), userAreaFor (getBounds())))
        {
            placement = *fitted;
            return;
        }
    }

    const auto size = placement::defaultWindowSize (contentWidth, contentHeight, primaryArea);
    // The saved position is read even when the window state could not be restored; absentPosition
    // marks a missing coordinate.
    const int savedX = settings != nullptr ? settings->getIntValue ("windowX", placement::absentPosition)
                                           : placement::absentPosition;
    const int savedY = settings != nullptr ? settings->getIntValue ("windowY", placement::absentPosition)
                                           : placement::absentPosition;
    placement = placement::defaultPlacement (size, primaryArea, savedX, savedY, userAreaFor);
    setBoundsConstrained (placement);
}

void StandaloneFilterWindow::saveWindowStateToSettings()
{
    if (pluginHolder == nullptr || pluginHolder->getSettings() == nullptr)
        return;
    auto* settings = pluginHolder->getSettings();
    settings->setValue ("windowState", getWindowStateAsString());
    settings->setValue ("windowX", getX());
    settings->setValue ("windowY", getY());
    // Written only while maximised and not in kiosk mode, so closing from F11 full screen keeps
    // the earlier maximised bounds.
    if (isFullScreen() && ! isKioskMode())
        settings->setValue ("windowMaximisedBounds", placement::rectangleToText (getScreenBounds()));

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = displays.getDisplayForRect (getScreenBounds());
    // If the window is on no display, no address matches and the index stays -1. The next start
    // then skips its display correction, and the stored display areas are left as they were.
    int index = -1;
    for (int i = 0; i < displays.displays.size(); ++i)
        if (&displays.displays.getReference (i) == display)
            index = i;
    settings->setValue ("windowDisplayIndex", index);
    if (index >= 0)
    {
        settings->setValue ("windowDisplayUserArea", placement::rectangleToText (display->userArea));
        settings->setValue ("windowDisplayTotalArea", placement::rectangleToText (display->totalArea));
    }
}

//==============================================================================
void StandaloneFilterWindow::showAboutPopover()
{
    // A second click on the logo closes the popover instead of opening another.
    if (aboutPopover != nullptr)
    {
        aboutPopover.reset();
        return;
    }
    // The dismissal handler goes through a weak reference, so a call that comes after the window
    // is gone does nothing.
    juce::WeakReference<StandaloneFilterWindow> self (this);
    aboutPopover = std::make_unique<ZibroAboutPopover> (productIcon(), logoHotspot.getScreenBounds(),
                                                        [self]
                                                        {
                                                            if (auto* w = self.get())
                                                                w->aboutPopover.reset();
                                                        });
}

void StandaloneFilterWindow::mouseDown (const juce::MouseEvent& e)
{
    titleBarDrag.reset();
    const bool client = shouldUseZibroClientTitleBar();
    if (client)
    {
        const auto local = e.getEventRelativeTo (this).getPosition();
        // The event may come from a child, hence the conversion to window coordinates. A press on
        // the logo is only remembered: neither the drag helper nor the base class sees it, and
        // mouseUp decides what it does.
        if (titlebar::logoHitArea (0, 0, getWidth(), getTitleBarHeight()).contains (local))
        {
            logoPressed = true;
            return;
        }
    }
    logoPressed = false;
    // The base class gets the press only if the drag helper did not take it; mouseDrag follows the
    // same rule.
    if (! titleBarDrag.press (*this, e, client))
        juce::DocumentWindow::mouseDown (e);
}

void StandaloneFilterWindow::mouseDrag (const juce::MouseEvent& e)
{
    if (! titleBarDrag.drag (*this, e))
        juce::DocumentWindow::mouseDrag (e);
}

void StandaloneFilterWindow::mouseUp (const juce::MouseEvent& e)
{
    titleBarDrag.release();
    // Reads and clears the flag in one step, so a logo press counts for a single release.
    const bool wasLogo = std::exchange (logoPressed, false);
    if (wasLogo)
    {
        const auto local = e.getEventRelativeTo (this).getPosition();
        // Letting go outside the logo cancels the click. The return below holds either way, so the
        // base class gets no release for a press it never saw.
        if (titlebar::logoHitArea (0, 0, getWidth(), getTitleBarHeight()).contains (local))
            showAboutPopover();
        return;
    }
    juce::DocumentWindow::mouseUp (e);
}

void StandaloneFilterWindow::enableTitleButtons()
{
    // With the system's title bar these getters return null.
    for (auto* button : { getMinimiseButton(), getMaximiseButton(), getCloseButton() })
        if (button != nullptr)
            button->setEnabled (true);
}

void StandaloneFilterWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();
    // Must follow the base call, which disables the title buttons when the window loses its active
    // state. Here they stay usable in an inactive window.
    enableTitleButtons();
}

void StandaloneFilterWindow::visibilityChanged()
{
    juce::DocumentWindow::visibilityChanged();
    enableTitleButtons();
    if (isShowing())
        showStateNotice();
    if (pendingMaximise && isShowing())
    {
        // Cleared before the timer is set, so hiding and showing the window again does not
        // maximise it a second time.
        pendingMaximise = false;
        juce::Component::SafePointer<StandaloneFilterWindow> self (this);
        juce::Timer::callAfterDelay (maximiseDelayMs,
                                     [self]
                                     {
                                         if (auto* w = self.getComponent())
                                         {
                                             // The window opened at its maximised bounds; going back to the
                                             // restored size first makes that the size un-maximising returns to.
                                             w->setBounds (w->placement);
                                             w->setFullScreen (true);
                                         }
                                     });
    }
}

bool StandaloneFilterWindow::keyPressed (const juce::KeyPress& key)
{
    // Only plain F11 switches kiosk mode on or off. Any other key, or F11 with a modifier, is
    // reported as unhandled so that it can be offered elsewhere.
    if (key.getKeyCode() == juce::KeyPress::F11Key && ! key.getModifiers().isAnyModifierKeyDown())
    {
        auto& desktop = juce::Desktop::getInstance();
        desktop.setKioskModeComponent (isKioskMode() ? nullptr : this, true);
        return true;
    }
    return false;
}

void StandaloneFilterWindow::resized()
{
    juce::DocumentWindow::resized();
    if (! shouldUseZibroClientTitleBar())
    {
        // An empty rectangle keeps the hotspot from catching clicks when the system draws the
        // title bar.
        logoHotspot.setBounds ({});
        return;
    }
    logoHotspot.setBounds (titlebar::logoHitArea (0, 0, getWidth(), getTitleBarHeight()));
    // Done last, after the base class and the hotspot have their new bounds.
    raiseResizeBorders (*this);
}

juce::BorderSize<int> StandaloneFilterWindow::getBorderThickness()
{
    // With the client title bar there is no border, so the content reaches the window's edges.
    return shouldUseZibroClientTitleBar() ? juce::BorderSize<int>() : juce::DocumentWindow::getBorderThickness();
}

juce::BorderSize<int> StandaloneFilterWindow::getContentComponentBorder()
{
    if (! shouldUseZibroClientTitleBar())
        return juce::DocumentWindow::getContentComponentBorder();
    // Kiosk mode shows no title bar, so no room is kept for one; otherwise only the top is
    // reserved.
    if (isKioskMode())
        return {};
    return { getTitleBarHeight(), 0, 0, 0 };
}

void StandaloneFilterWindow::closeButtonPressed()
{
    // The quit call below does not pass through systemRequestedQuit, so the state has to be stored
    // here.
    pluginHolder->savePluginState();
    juce::JUCEApplicationBase::quit();
}

//==============================================================================
void StandaloneFilterWindow::askBeforeReplacingProject (std::function<void()> action)
{
    auto operations = makeProcessorProjectOperations (pluginHolder->getProcessor());
    // With no project operations, or nothing unsaved, the action runs at once, before this method
    // returns. Otherwise the method returns first and the action waits for the user's answer.
    if (operations == nullptr || ! operations->isProjectModified())
    {
        action();
        return;
    }
    juce::WeakReference<StandaloneFilterWindow> self (this);
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (TRANS ("Unsaved changes"))
                                      .withMessage (TRANS ("The current project has changes that are not saved. "
                                                           "Discard them?"))
                                      .withButton (TRANS ("Discard changes"))
                                      .withButton (TRANS ("Cancel"))
                                      .withAssociatedComponent (this),
                                  [self, action] (int result)
                                  {
                                      // Only result 1, the discard button, runs the action, and
                                      // only while the window still exists. Cancelling leaves the
                                      // project alone.
                                      if (result == 1 && self.get() != nullptr)
                                          action();
                                  });
}

void StandaloneFilterWindow::showStateNotice()
{
    // A missing holder counts as having no notice, and an empty notice opens no dialog.
    const auto notice = pluginHolder != nullptr ? pluginHolder->takeStateNotice() : juce::String();
    if (notice.isEmpty())
        return;
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (TRANS ("Session not opened"))
                                      .withMessage (notice)
                                      .withButton (TRANS ("OK"))
                                      .withAssociatedComponent (this),
                                  [] (int) {});
}

// The flag chooses the title: a notice after a successful import means part of the file was passed
// over, one after a failure says why it was refused.
void StandaloneFilterWindow::showProjectNotice (const juce::String& notice, bool opened)
{
    if (notice.isEmpty())
        return;
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (opened ? TRANS ("Project opened in part") : TRANS ("Project not opened"))
                                      .withMessage (notice)
                                      .withButton (TRANS ("OK"))
                                      .withAssociatedComponent (this),
                                  [] (int) {});
}

void StandaloneFilterWindow::handleMenuResult (int actionId)
{
    auto* processor = pluginHolder != nullptr ? pluginHolder->getProcessor() : nullptr;
    // A null processor also yields no operations, so past the check below the processor can be
    // used without another test.
    auto operations = makeProcessorProjectOperations (processor);
    if (operations == nullptr)
        return;
    // Null when no editor is open or the editor does not implement the hooks.
    auto* hooks = dynamic_cast<StandaloneEditorHooks*> (processor->getActiveEditor());
    juce::WeakReference<StandaloneFilterWindow> self (this);
    switch (actionId)
    {
        case 4:
            // The answer may come long after this method has returned and its operations object is
            // gone, so the action makes a new one from the window's processor.
            askBeforeReplacingProject (
                [self]
                {
                    if (auto* w = self.get())
                        if (auto ops = makeProcessorProjectOperations (w->pluginHolder->getProcessor()))
                            ops->startNewProject();
                });
            break;
        case 5:
            askBeforeReplacingProject (
                [self]
                {
                    if (auto* w = self.get())
                        w->openProjectFromDisk();
                });
            break;
        case 7:
            // With the hooks present, the save is tried first and the project browser opens only
            // when it returns false.
            if (hooks != nullptr && ! operations->saveCurrentProject())
                hooks->showProjectBrowser (nullptr);
            break;
        case 8:
            if (hooks != nullptr && ! operations->saveCurrentProjectVersion())
                hooks->showProjectBrowser (nullptr);
            break;
        case 9:
            if (hooks != nullptr)
                hooks->showSaveAsNewProject (nullptr);
            break;
        // Action numbers not listed above are ignored.
        default:
            break;
    }
}

void StandaloneFilterWindow::openProjectFromDisk()
{
    if (makeProcessorProjectOperations (pluginHolder->getProcessor()) == nullptr)
        return;
    auto start = ZibroPaths::getProjectsDirectory();
    // If the projects folder does not exist yet, the dialog starts in Zibro/Projects under the
    // home folder, passed through ensureDirectory.
    if (! start.isDirectory())
        start = ZibroPaths::ensureDirectory (ZibroPaths::getHomeChild ("Zibro").getChildFile ("Projects"));

    // Kept in a member because the dialog is asynchronous: a local chooser would be destroyed on
    // return and take the dialog with it.
    chooser = std::make_unique<juce::FileChooser> (TRANS ("Open Project"), start, "*.zibro;*.ji;*.mid;*.midi", true);
    juce::WeakReference<StandaloneFilterWindow> self (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [self] (const juce::FileChooser& fc)
                          {
                              auto* w = self.get();
                              if (w == nullptr)
                                  return;
                              const auto file = fc.getResult();
                              // Cancelling the dialog yields an empty File, and nothing is
                              // imported.
                              if (file != juce::File())
                                  if (auto ops = makeProcessorProjectOperations (w->pluginHolder->getProcessor()))
                                  {
                                      const bool opened = ops->importProjectFile (file);
                                      // Only a successful import may change the current project;
                                      // after a failed one the session keeps the project it had.
                                      if (opened)
                                          ops->noteProjectOpened (file);
                                      // The notice is fetched in both cases, as a refused file and
                                      // a partly read one can each have something to tell.
                                      w->showProjectNotice (ops->takeOpenNotice(), opened);
                                  }
                          });
}
} // namespace ZibroShell
