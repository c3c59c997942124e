/*
 * Looks for a newer version once, three seconds after construction, and shows a bar that offers
 * the download or can be dismissed. The timer starts a worker thread, which posts its result to
 * the message thread; there the bar is filled in and the worker is joined and deleted. Dismissing
 * stores the version in a file, so that version stays hidden while a different one shows again.
 */
#include "UpdateBanner.h"

#include "preferences/ExternalProgram.h"
#include "preferences/ServerAddresses.h"
#include "safeio/UntrustedText.h"
#include "theme/ColorPalette.h"
#include "userdata/ZibroPaths.h"

UpdateBanner::UpdateBanner()
{
    setVisible (false);
    downloadButton.setButtonText ("Download");
    downloadButton.setColour (juce::TextButton::buttonColourId, ColorPalette::accentBlue.withAlpha (0.3f));
    downloadButton.setColour (juce::TextButton::textColourOffId, ColorPalette::textBrightest);
    closeButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0x00d7));
    closeButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    closeButton.setColour (juce::TextButton::textColourOffId, ColorPalette::textQuaternary);
    downloadButton.onClick = [this] { openDownloadPage(); };
    closeButton.onClick = [this] { dismiss(); };
    addAndMakeVisible (downloadButton);
    addAndMakeVisible (closeButton);
    startTimer (3000);
}

UpdateBanner::~UpdateBanner()
{
    stopTimer();
    if (checkThread != nullptr)
    {
        // Cancelling comes first because stopThread (-1) waits without a time limit.
        checkThread->cancel.cancel();
        checkThread->stopThread (-1);
    }
}

void UpdateBanner::timerCallback()
{
    // JUCE timers repeat, so stopping here makes this a single check.
    stopTimer();
    // No version server set: the check is off.
    if (checkThread != nullptr || ! zibro::isSafeWebAddress (zibro::ServerAddresses::get().versionCheck))
        return;
    checkThread = std::make_unique<UpdateCheckThread> (*this);
    checkThread->startThread();
}

UpdateBanner::UpdateCheckThread::UpdateCheckThread (UpdateBanner& owner)
    : juce::Thread ("UpdateCheck"), banner (&owner)
{
}

void UpdateBanner::UpdateCheckThread::run()
{
    const auto info = UpdateChecker::checkForUpdate (&cancel);
    if (cancel.isCancelled())
        return;
    // The callback holds its own copy of the component pointer and never touches the thread
    // object, which finishCheck deletes. The pointer reads as null if the banner has gone by then.
    auto target = banner;
    juce::MessageManager::callAsync ([target, info]
    {
        if (auto* b = target.getComponent())
        {
            b->onUpdateCheckComplete (info);
            b->finishCheck();
        }
    });
}

// Must run on a thread other than the worker, which would otherwise wait for itself. Joining
// before the reset keeps the thread object alive until run() has returned.
void UpdateBanner::finishCheck()
{
    if (checkThread != nullptr)
    {
        checkThread->stopThread (-1); // it ends right after posting
        checkThread.reset();
    }
}

void UpdateBanner::onUpdateCheckComplete (const UpdateChecker::UpdateInfo& info)
{
    if (! info.updateAvailable || info.latestVersion.isEmpty() || isDismissed (info.latestVersion))
        return;
    latestVersion = info.latestVersion;
    downloadUrl = info.downloadUrl;
    message = "New version " + latestVersion + " available";
    setVisible (true);
    repaint();
    // The parent's layout has to run again because the bar's visibility has changed.
    layoutParent();
}

juce::File UpdateBanner::getDismissFile()
{
    return ZibroPaths::getConfigDirectory().getChildFile ("dismissed_update.txt");
}

bool UpdateBanner::isDismissed (const juce::String& version)
{
    juce::String text, error;
    // A missing, unreadable or oversized file counts as not dismissed, so the banner appears.
    // Trimming lets a trailing newline in the file still match.
    return zibro::safeio::readUntrustedTextFile (getDismissFile(), 256, text, error) && text.trim() == version;
}

void UpdateBanner::saveDismissed (const juce::String& version)
{
    const auto dir = ZibroPaths::getConfigDirectory();
    // The folder may not exist yet, and the write needs it.
    dir.createDirectory();
    dir.getChildFile ("dismissed_update.txt").replaceWithText (version, false, false, nullptr);
}

juce::String UpdateBanner::pageToOpen (const juce::String& url)
{
    // The address comes from an unauthenticated reply: only a plain web
    // address goes to the browser, and never through a shell.
    if (zibro::isSafeWebAddress (url))
        return url;
    // The configured page passes the same test as the offered address; if both fail, the empty
    // result makes openDownloadPage do nothing.
    const auto fallback = zibro::ServerAddresses::get().downloadPage;
    return zibro::isSafeWebAddress (fallback) ? fallback : juce::String();
}

void UpdateBanner::openDownloadPage()
{
    const auto page = pageToOpen (downloadUrl);
    if (page.isNotEmpty())
        zibro::spawnDetached ({ "xdg-open", page });
}

void UpdateBanner::dismiss()
{
    saveDismissed (latestVersion);
    setVisible (false);
    layoutParent();
}

void UpdateBanner::layoutParent()
{
    if (auto* parent = getParentComponent())
        parent->resized();
}

void UpdateBanner::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds();
    ColorPalette::paintGlassPanel (g, area.toFloat(), 0.0f);
    ColorPalette::paintGlassPanelHeader (g, area, ColorPalette::accentBlue);
    g.setColour (ColorPalette::glassBorderBlue);
    g.drawHorizontalLine (getHeight() - 1, 0.0f, (float) getWidth());
    g.setColour (ColorPalette::textBrightest);
    g.setFont (juce::Font (13.0f));
    // In a bar 600 wide the text runs from 12 to 432, well short of the download button at 484.
    g.drawText (message, juce::Rectangle<int> (12, 0, juce::jmax (0, getWidth() - 180), getHeight()),
                juce::Justification::centredLeft, true);
}

void UpdateBanner::resized()
{
    // Space is taken from the right: close gets 28 pixels, then a gap of 4, then 80 for the
    // download button.
    auto area = getLocalBounds().reduced (4, 2);
    closeButton.setBounds (area.removeFromRight (28));
    area.removeFromRight (4);
    downloadButton.setBounds (area.removeFromRight (80));
}
