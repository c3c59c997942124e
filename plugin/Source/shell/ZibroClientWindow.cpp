/*
 * Gives a document window a client-drawn title bar and routes its mouse events through
 * titleBarDrag first. Presses and drags reach the base class only when the helper declines them,
 * while a release goes to both.
 */
#include "shell/ZibroClientWindow.h"

#include "shell/TitleBarGeometry.h"

ZibroClientWindow::~ZibroClientWindow() = default;

void ZibroClientWindow::useClientTitleBar()
{
    // Set before the calls below, since they can lay the window out again and the overrides read
    // this flag.
    usesClientTitleBar = true;
    setUsingNativeTitleBar (false);
    setTitleBarHeight (ZibroShell::titlebar::clientTitleBarHeight);
    setTitleBarTextCentred (false);
}

void ZibroClientWindow::mouseDown (const juce::MouseEvent& e)
{
    if (! titleBarDrag.press (*this, e, usesClientTitleBar))
        juce::DocumentWindow::mouseDown (e);
}

void ZibroClientWindow::mouseDrag (const juce::MouseEvent& e)
{
    if (! titleBarDrag.drag (*this, e))
        juce::DocumentWindow::mouseDrag (e);
}

void ZibroClientWindow::mouseUp (const juce::MouseEvent& e)
{
    titleBarDrag.release();
    juce::DocumentWindow::mouseUp (e);
}

void ZibroClientWindow::resized()
{
    juce::DocumentWindow::resized();
    // Raised after the base layout on every resize, so the bands stay above the content.
    if (usesClientTitleBar)
        ZibroShell::raiseResizeBorders (*this);
}

juce::BorderSize<int> ZibroClientWindow::getBorderThickness()
{
    return usesClientTitleBar ? juce::BorderSize<int>() : juce::DocumentWindow::getBorderThickness();
}

juce::BorderSize<int> ZibroClientWindow::getContentComponentBorder()
{
    if (! usesClientTitleBar)
        return juce::DocumentWindow::getContentComponentBorder();
    // In kiosk mode the content gets the whole window, with no room kept for the bar.
    if (isKioskMode())
        return {};
    return { getTitleBarHeight(), 0, 0, 0 };
}
