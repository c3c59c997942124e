/*
 * Builds the two voice lists in the page constructors and wires each row to the target track. A
 * builder clears the old rows, checks what it needs, and either leaves a status message and
 * returns early or adds rows and hands them to the viewport. A row click sets the track's synth
 * type, then its voice, and then closes the browser. Builders and clicks reach the processor
 * through liveProcessor(), because a page holds only a reference to it.
 */
#include "instrumentbrowser/VocalPages.h"

#include "instrumentbrowser/BrowserOverlay.h"

#include "model/Track.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "processor/VocalTracks.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"
#include "userdata/ZibroPaths.h"
#include "vocal/pipelines/DiffSingerSidecar.h"

namespace InstrumentBrowser
{
// The shared flag can be read even after the processor is gone, while the reference can't, so code
// here asks liveProcessor() before using the processor.
VocalPage::VocalPage (ProcessorFacets& owner, int target) : processor (owner), alive (owner.getAliveFlag()), trackId (target)
{
    statusLabel.setFont (ui::font (12.0f));
    statusLabel.setColour (juce::Label::textColourId, ColorPalette::textSecondary);
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (statusLabel);
    // Vertical scrolling only; resized() keeps the content narrower than the viewport to match.
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
}

// Detaches the viewport from the content before member destruction begins.
VocalPage::~VocalPage() { clearRows(); }

// The list holds bare pointers that resized() follows, so a button must be a member of the page
// and be registered once. addChildComponent leaves it hidden until a builder finds that something
// is missing.
void VocalPage::addDownloadButton (juce::TextButton& button, const juce::String& text)
{
    button.setButtonText (text);
    button.setColour (juce::TextButton::buttonColourId, ColorPalette::accentBlue.withAlpha (0.3f));
    button.setColour (juce::TextButton::textColourOffId, ColorPalette::textBrightest);
    button.setColour (juce::ComboBox::outlineColourId, ColorPalette::transparent);
    addChildComponent (button);
    downloads.push_back (&button);
}

ProcessorFacets* VocalPage::liveProcessor() const noexcept
{
    // A missing flag counts as a dead processor. Callers must handle null.
    return alive != nullptr && alive->load() ? &processor : nullptr;
}

void VocalPage::clearRows()
{
    // The viewport lets go first, then the buttons leave their parent, then the parent goes. The
    // false says the viewport doesn't own the content, which the unique_ptr deletes.
    viewport.setViewedComponent (nullptr, false);
    voiceButtons.clear();
    content.reset();
}

// The array owns the button and the content is only its parent. The returned reference is valid
// until the next clearRows().
juce::TextButton& VocalPage::addRow (const juce::String& text, int y, int height, bool selected)
{
    if (content == nullptr)
        content = std::make_unique<juce::Component>();
    auto* button = voiceButtons.add (new juce::TextButton (text));
    button->setBounds (0, y, rowWidth, height);
    button->setColour (juce::TextButton::buttonColourId, selected ? ColorPalette::accentBlue.withAlpha (0.25f) : ColorPalette::surfaceButton);
    button->setColour (juce::TextButton::textColourOffId, selected ? ColorPalette::textBrightest : ColorPalette::textSecondary);
    button->setColour (juce::ComboBox::outlineColourId, ColorPalette::transparent);
    content->addAndMakeVisible (button);
    return *button;
}

// Call once after the last addRow(), with the total height of the rows. The width set here is
// provisional: resized() replaces it with what the viewport leaves.
void VocalPage::showRows (int height)
{
    if (content == nullptr)
        content = std::make_unique<juce::Component>();
    content->setSize (rowWidth, height);
    viewport.setViewedComponent (content.get(), false);
    resized();
}

void VocalPage::closeBrowser()
{
    if (auto* overlay = findParentComponentOfClass<BrowserOverlay>())
        overlay->runClose(); // deletes this page
}

// For a 300 by 400 page the inner area is 292 by 392. The status line and its gap take 26, leaving
// the viewport 366 high, or 334 when one download button is shown. Hidden buttons take no space,
// so a builder that shows one must call this again.
void VocalPage::resized()
{
    auto area = getLocalBounds().reduced (4);
    statusLabel.setBounds (area.removeFromTop (22));
    area.removeFromTop (4);
    for (auto* button : downloads)
        if (button->isVisible())
        {
            button->setBounds (area.removeFromTop (28));
            area.removeFromTop (4);
        }
    viewport.setBounds (area);
    // Leaves room for the vertical scroll bar and never goes below zero. The height stays as the
    // builder set it.
    if (content != nullptr)
        content->setSize (juce::jmax (area.getWidth() - viewport.getScrollBarThickness() - 2, 0), content->getHeight());
}

void VocalPage::paint (juce::Graphics& g) { ColorPalette::paintGlassPanel (g, getLocalBounds().toFloat(), 0.0f); }

DiffSingerBrowserContainer::DiffSingerBrowserContainer (ProcessorFacets& owner, int target) : VocalPage (owner, target)
{
    // Both buttons are registered before the list is built, since the builder may show one and lay
    // it out at once.
    addDownloadButton (downloadEngineButton, TRANS ("Download Engine..."));
    addDownloadButton (downloadVoicesButton, TRANS ("Download Voices..."));
    buildVoiceList();
}

DiffSingerBrowserContainer::~DiffSingerBrowserContainer() = default;

// The checks run from client to engine to vocoder to voices, and the first one that fails ends the
// build, so only one missing piece is reported at a time.
void DiffSingerBrowserContainer::buildVoiceList()
{
    clearRows();
    auto* p = liveProcessor();
    if (p == nullptr)
        return;
    auto& vocal = p->getVocalTracks();
    if (vocal.getDiffSingerClient() == nullptr)
    {
        // Setting a track's voice again makes the client (on a track that exists).
        const auto& tracks = p->getTrackList().getTracks();
        // Without a target track the first track stands in, and -1 means there is none. The voice
        // written back is the one the track already has.
        const int t = targetsTrack() ? trackId : (tracks.empty() ? -1 : tracks.front().id);
        if (t >= 0)
            vocal.setTrackDiffSingerVoice (t, vocal.getTrackDiffSingerVoice (t));
    }
    // Fetched again because the call above may have created it.
    auto* client = vocal.getDiffSingerClient();
    if (client == nullptr)
    {
        statusLabel.setText (TRANS ("DiffSinger: unavailable"), juce::dontSendNotification);
        resized();
        return;
    }
    if (! client->findEngineBinary().existsAsFile())
    {
        statusLabel.setText (TRANS ("DiffSinger engine not installed"), juce::dontSendNotification);
        downloadEngineButton.setVisible (true);
        resized();
        return;
    }
    if (! client->findVocoderModel().existsAsFile())
    {
        statusLabel.setText (TRANS ("Vocoder not installed"), juce::dontSendNotification);
        // The engine button doubles as the vocoder button, so its text is replaced.
        downloadEngineButton.setButtonText (TRANS ("Download Vocoder..."));
        downloadEngineButton.setVisible (true);
        resized();
        return;
    }
    const auto voices = client->getInstalledVoices();
    if (voices.empty())
    {
        statusLabel.setText (TRANS ("No voicebanks installed"), juce::dontSendNotification);
        downloadVoicesButton.setVisible (true);
        resized();
        return;
    }
    statusLabel.setText (TRANS ("Select a voice") + " (" + juce::String ((int) voices.size()) + " " + TRANS ("installed") + ")",
                         juce::dontSendNotification);
    const auto current = targetsTrack() ? vocal.getTrackDiffSingerVoice (trackId) : juce::String();
    int y = 0;
    for (const auto& voice : voices)
    {
        auto& row = addRow (voice.name, y, 36, voice.name == current);
        // The name is captured by value because the voice list is local to this function. The
        // processor is looked up again at click time, as it may have gone since the build. Closing
        // comes last because it deletes the page, and happens even when nothing was assigned.
        row.onClick = [this, name = voice.name] {
            if (auto* live = liveProcessor(); live != nullptr && targetsTrack())
            {
                live->getTrackInstruments().setTrackSynthType (trackId, Sonvale::SynthType::DiffSinger);
                live->getVocalTracks().setTrackDiffSingerVoice (trackId, name);
            }
            closeBrowser();
        };
        // Rows are 36 high with a gap of 2: three voices sit at 0, 38 and 76, and the content is
        // 114 high.
        y += 38;
    }
    showRows (y);
}

UtauBrowserContainer::UtauBrowserContainer (ProcessorFacets& owner, int target) : VocalPage (owner, target)
{
    addDownloadButton (downloadVoicesButton, TRANS ("Download Voice Banks..."));
    buildVoicebankList();
}

UtauBrowserContainer::~UtauBrowserContainer() = default;

void UtauBrowserContainer::buildVoicebankList()
{
    clearRows();
    auto* p = liveProcessor();
    if (p == nullptr)
        return;
    voicebanks = UTAU::VoicebankScanner::scan();
    if (voicebanks.empty())
    {
        statusLabel.setText ("No UTAU voicebanks found", juce::dontSendNotification);
        // The hint label itself becomes the content, in place of a row container. A rebuild must
        // therefore start with clearRows(), or addRow() would put its buttons inside the label.
        auto hint = std::make_unique<juce::Label>();
        hint->setText ("Install voicebanks to:\n" + ZibroPaths::getUtauVoicesDirectory().getFullPathName() + "\n~/.utau/voice/",
                       juce::dontSendNotification);
        hint->setFont (ui::font (11.0f));
        hint->setColour (juce::Label::textColourId, ColorPalette::textSecondary.withAlpha (0.6f));
        hint->setJustificationType (juce::Justification::centredLeft);
        hint->setBounds (0, 0, rowWidth, 60);
        content = std::move (hint);
        viewport.setViewedComponent (content.get(), false);
        downloadVoicesButton.setVisible (true);
        resized();
        return;
    }
    statusLabel.setText (TRANS ("Select a voice bank") + " (" + juce::String ((int) voicebanks.size()) + " " + TRANS ("found") + ")",
                         juce::dontSendNotification);
    juce::String current;
    // The track id is not a position in the list, so it is translated first. A negative index
    // means the track is no longer there, and the current path stays empty.
    if (targetsTrack())
        if (const int index = p->getTrackList().trackIndexForId (trackId); index >= 0)
            current = p->getTrackList().getTracks()[(size_t) index].utauVoicebankPath;
    int y = 0;
    for (const auto& bank : voicebanks)
    {
        const auto text = bank.pitchRange.isEmpty() ? bank.name : bank.name + "  [" + bank.pitchRange + "]";
        // Compared by path, so two banks that share a name are not both highlighted.
        auto& row = addRow (text, y, 48, bank.path == current);
        juce::String tooltip;
        if (bank.author.isNotEmpty())
            tooltip << "Author: " << bank.author;
        // The line break is added only when an author line precedes it.
        if (bank.multiPitch)
            tooltip << (tooltip.isEmpty() ? "" : "\n") << "Multi-pitch: " << bank.pitchRange;
        if (tooltip.isNotEmpty())
            row.setTooltip (tooltip);
        row.onClick = [this, path = bank.path, name = bank.name] {
            if (auto* live = liveProcessor(); live != nullptr && targetsTrack())
            {
                live->getTrackInstruments().setTrackSynthType (trackId, Sonvale::SynthType::Utau);
                live->getVocalTracks().setTrackUtauVoicebank (trackId, path, name);
            }
            closeBrowser();
        };
        y += 50;
    }
    showRows (y);
}
} // namespace InstrumentBrowser
