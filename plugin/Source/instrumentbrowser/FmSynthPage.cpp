/*
 * Lists FM voices by bank, previews them on hover and assigns them on click. Choosing a bank
 * rebuilds the rows; a row's timer starts a preview, while a click ends in selectPreset, which
 * loads the preview engine, lights the row and updates the target track. The static hover record
 * ties these together: the tick saves the track's voice in it, leaving the row or destroying the
 * page restores from it, and a click closes it so that the old voice does not come back. Once
 * built, rows and page reach the processor through liveProcessor, since they can outlast it.
 */
#include "instrumentbrowser/FmSynthPage.h"

#include "instrumentbrowser/BrowserClock.h"

#include "model/Track.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "synth/fm/Dx7PresetManager.h"
#include "synth/fm/Dx7Sysex.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

namespace InstrumentBrowser
{
namespace
{
constexpr const char* allBanks = "All Banks";

// Null for a negative id, which means no target track, and for an id the track list does not know.
const Sonvale::Track* findTrack (ProcessorFacets& p, int trackId)
{
    const auto& tracks = p.getTrackList();
    const int index = trackId >= 0 ? tracks.trackIndexForId (trackId) : -1;
    return index >= 0 ? &tracks.getTracks()[(size_t) index] : nullptr;
}

void releasePreviewNotes (TrackInstruments& instruments)
{
    instruments.withDx7Preview ([] (Dx7VoiceManager& engine) { engine.allNotesOff(); });
}

// Ends an open hover preview of this processor the way leaving its button
// does: the preview's notes released and the saved voice put back.
void restoreHover (ProcessorFacets& p, int trackId)
{
    auto& hover = Dx7PresetButton::hover;
    auto& instruments = p.getTrackInstruments();
    releasePreviewNotes (instruments);
    // The notes are released in any case; a voice is put back only if a preview is open on this
    // very processor and a voice was saved.
    if (! hover.isOpenFor (p) || hover.savedPresetIndex < 0)
        return;
    const int saved = hover.savedPresetIndex;
    // Only the preview load is bounded by the preset list; the track gets its saved index back as
    // it was.
    if (saved < instruments.getDx7PresetManager().totalPresets())
        instruments.loadDx7PreviewPreset (saved);
    if (trackId >= 0)
        instruments.setTrackDx7Patch (trackId, saved);
    hover.active = false;
}
} // namespace

Dx7PresetButton::HoverPreview Dx7PresetButton::hover;

bool Dx7PresetButton::HoverPreview::isOpenFor (const ProcessorFacets& p) const
{
    const auto flag = alive.lock();
    // The address alone is not enough, as a later processor could be created at the same one. The
    // flag must still exist and be true as well.
    return active && processor == &p && flag != nullptr && flag->load();
}

Dx7PresetButton::Dx7PresetButton (const juce::String& text, ProcessorFacets& owner, int index, int track)
    : juce::TextButton (text), presetIndex (index), trackId (track), processor (owner), alive (owner.getAliveFlag())
{
}

// A row can be destroyed with its hover delay still running, for instance when another bank is
// chosen, so the pending tick is withdrawn.
Dx7PresetButton::~Dx7PresetButton() { clock().stopTicks (*this); }

ProcessorFacets* Dx7PresetButton::liveProcessor() const noexcept
{
    return alive != nullptr && alive->load() ? &processor : nullptr;
}

void Dx7PresetButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::TextButton::mouseEnter (e);
    pointerOver = true;
    clock().startTicks (*this, hoverDelayMs);
}

void Dx7PresetButton::timerCallback()
{
    // Stopping at the first tick makes the repeating timer a single delay: one preview for each
    // time the pointer enters.
    clock().stopTicks (*this);
    auto* p = liveProcessor();
    if (! pointerOver || p == nullptr)
        return;
    auto& instruments = p->getTrackInstruments();
    if (presetIndex < 0 || presetIndex >= instruments.getDx7PresetManager().totalPresets())
        return;
    // The voice is saved only when no preview is open, so a preview that follows another keeps the
    // first saved voice. With the track on voice 5, resting on 7 saves 5 and sets 7; leaving sets
    // 5 again.
    if (! hover.isOpenFor (*p))
    {
        const auto* track = findTrack (*p, trackId);
        hover.savedPresetIndex = track != nullptr ? track->dx7PatchIndex : -1;
        hover.processor = p;
        hover.alive = alive;
        hover.active = true;
    }
    // A click within the hover delay leaves the tick pending. The preview then saves the voice
    // just clicked, so the exit restores that one and releases the note.
    clicked = false;
    // The old note is released before the engine's voice is replaced, and the new note starts only
    // after the load and the preview flag below.
    releasePreviewNotes (instruments);
    instruments.loadDx7PreviewPreset (presetIndex);
    if (trackId >= 0)
        instruments.setTrackDx7Patch (trackId, presetIndex);
    instruments.setDx7PreviewActive (true);
    instruments.withDx7Preview ([] (Dx7VoiceManager& engine) { engine.noteOn (previewNote, previewVelocity); });
}

void Dx7PresetButton::mouseExit (const juce::MouseEvent& e)
{
    juce::TextButton::mouseExit (e);
    pointerOver = false;
    clock().stopTicks (*this);
    // selectPreset has already silenced the engine and closed the preview, so there is nothing to
    // release or restore.
    if (clicked)
        return;
    if (auto* p = liveProcessor())
        restoreHover (*p, trackId);
}

SynthBrowserContainer::SynthBrowserContainer (ProcessorFacets& owner, int targetTrackId)
    : processor (owner), alive (owner.getAliveFlag()), trackId (targetTrackId), keyboard (owner)
{
    auto& instruments = processor.getTrackInstruments();
    // Comes first because the bank selector and the preset lookups below read the preset list.
    instruments.initDx7IfNeeded();

    bankSelector.setColour (juce::ComboBox::backgroundColourId, ColorPalette::surfaceControl);
    bankSelector.setColour (juce::ComboBox::textColourId, ColorPalette::textSecondary);
    bankSelector.setColour (juce::ComboBox::outlineColourId, ColorPalette::surfaceHover);
    addAndMakeVisible (bankSelector);
    buildBankSelector();
    bankSelector.onChange = [this] {
        // Clearing the selector leaves the id at 0, which is no bank, so the list is left alone.
        if (bankSelector.getSelectedId() <= 0)
            return;
        currentBank = bankSelector.getText();
        buildPresetListForBank (currentBank);
    };

    loadButton.setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceControl);
    loadButton.setColour (juce::TextButton::textColourOffId, ColorPalette::textSecondary);
    loadButton.setTooltip (TRANS ("Load .syx cartridge file"));
    loadButton.onClick = [this] { loadSyxFile(); };
    addAndMakeVisible (loadButton);

    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    // The notification is asynchronous, so the list is built after the constructor returns. If the
    // track's bank is selected below in the meantime, the handler reads that final choice and not
    // the first item.
    if (bankSelector.getNumItems() > 0)
        bankSelector.setSelectedId (1, juce::sendNotificationAsync);

    // An FM track shows its own bank and voice. Otherwise selectPreset (0) runs if there are
    // presets, and this turns an existing target track into an FM track on the first voice.
    const auto* track = findTrack (processor, trackId);
    if (track != nullptr && track->synthType == Sonvale::SynthType::FM)
    {
        const int v = track->dx7PatchIndex;
        const auto presets = instruments.getDx7PresetManager().getAllPresets();
        if (v >= 0 && (size_t) v < presets.size())
        {
            const juce::String bank = juce::String::fromUTF8 (presets[(size_t) v].bank.c_str());
            for (int i = 0; i < bankSelector.getNumItems(); ++i)
                if (bankSelector.getItemText (i) == bank)
                {
                    bankSelector.setSelectedId (bankSelector.getItemId (i), juce::sendNotificationAsync);
                    break;
                }
        }
        // There are no rows to light yet: the index is remembered in selectedPresetIndex, and the
        // later list build lights the matching row. An index outside the list is ignored.
        selectPreset (v);
        // Previews sound with the track's own voice settings.
        const auto settings = *track;
        // Stored values are clamped before they reach the engine: 0 unison voices become 1 and 40
        // become 16.
        instruments.withDx7Preview ([&settings] (Dx7VoiceManager& fm) {
            fm.unisonVoices = juce::jlimit (1, 16, settings.dx7UnisonVoices);
            fm.unisonDetune = juce::jlimit (0.0, 1.0, settings.dx7UnisonDetune);
            fm.stereoSpread = juce::jlimit (0.0, 1.0, settings.dx7StereoSpread);
            fm.voiceMode = settings.dx7VoiceMode;
            fm.glideMode = settings.dx7GlideMode;
            fm.glideTime = juce::jlimit (0.0f, 10.0f, settings.dx7GlideTime);
        });
    }
    else if (instruments.getDx7PresetManager().totalPresets() > 0)
        selectPreset (0);

    addAndMakeVisible (keyboard);
}

SynthBrowserContainer::~SynthBrowserContainer()
{
    // Closing the page while a voice is hovered puts the track's own voice
    // back, as leaving the voice does.
    if (auto* p = liveProcessor())
        restoreHover (*p, trackId);
    // The rows are children of content and the viewport points at it, so both let go before
    // content is deleted.
    presetButtons.clear();
    viewport.setViewedComponent (nullptr, false);
    content.reset();
}

ProcessorFacets* SynthBrowserContainer::liveProcessor() const noexcept
{
    return alive != nullptr && alive->load() ? &processor : nullptr;
}

juce::String SynthBrowserContainer::rowText (const juce::String& voiceName)
{
    // 40 characters stay as they are; 41 become 38 plus the two dots, again 40.
    return voiceName.length() > maxNameLength ? voiceName.substring (0, maxNameLength - 2) + ".." : voiceName;
}

void SynthBrowserContainer::buildBankSelector()
{
    bankSelector.clear (juce::sendNotificationAsync);
    auto* p = liveProcessor();
    if (p == nullptr)
        return;
    bankSelector.addItem (allBanks, 1);
    // Combo box ids must not be 0 and 1 is taken by the entry for all banks, so the banks count
    // from 2.
    int id = 2;
    for (const auto& name : p->getTrackInstruments().getDx7PresetManager().getBankNames())
        bankSelector.addItem (juce::String::fromUTF8 (name.c_str()), id++);
}

void SynthBrowserContainer::paintRow (Dx7PresetButton& button, bool selected)
{
    button.setColour (juce::TextButton::buttonColourId, selected ? ColorPalette::selectedButton : ColorPalette::surfaceButton);
    button.setColour (juce::TextButton::textColourOffId, selected ? ColorPalette::textBrightest : ColorPalette::textSecondary);
}

void SynthBrowserContainer::buildPresetListForBank (const juce::String& bank)
{
    currentBank = bank;
    auto* p = liveProcessor();
    // Same order as in the destructor: the old rows go first, then the viewport lets go, then the
    // old content is replaced. Without a live processor the new content stays empty and is not
    // shown.
    presetButtons.clear();
    viewport.setViewedComponent (nullptr, false);
    content = std::make_unique<ListContent>();
    if (p == nullptr)
        return;
    const bool all = bank == allBanks;
    const auto presets = p->getTrackInstruments().getDx7PresetManager().getAllPresets();
    int y = 2;
    juce::String previousBank;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto entryBank = juce::String::fromUTF8 (presets[i].bank.c_str());
        if (! all && entryBank != bank)
            continue;
        // A header is placed wherever the bank name differs from the entry before, so this relies
        // on each bank's voices standing together in the list. The first header sits at y 2, its
        // first row at 16 and the next row at 37.
        if (all && entryBank != previousBank)
        {
            auto* header = content->bankHeaders.add (new juce::Label ({}, entryBank));
            header->setFont (ui::font (8.0f, true));
            header->setColour (juce::Label::textColourId, ColorPalette::textInfoBlueBright);
            header->setColour (juce::Label::backgroundColourId, ColorPalette::accentBlue.withAlpha (0.08f));
            header->setBounds (2, y, rowWidth, headerHeight);
            content->addAndMakeVisible (header);
            y += headerStep;
        }
        previousBank = entryBank;
        // This is the position in the whole preset list, not the row number, so a filtered list
        // still hands out the index that tracks store. In a bank whose voices start at 32, the
        // fourth row carries 35.
        const int flatIndex = (int) i;
        auto* button = presetButtons.add (
            new Dx7PresetButton (rowText (juce::String::fromUTF8 (presets[i].name.c_str())), *p, flatIndex, trackId));
        button->setBounds (2, y, rowWidth, rowHeight);
        paintRow (*button, flatIndex == selectedPresetIndex);
        // The preview is closed before the selection, so neither the exit nor the page's
        // destructor puts the old voice back over the clicked one.
        button->onClick = [this, button, flatIndex] {
            Dx7PresetButton::hover.active = false;
            button->clicked = true;
            selectPreset (flatIndex);
        };
        content->addAndMakeVisible (button);
        y += rowStep;
    }
    content->setSize (contentWidth, y + 2); // 4 for an empty list
    // The false keeps ownership with the content pointer; the viewport must not delete it.
    viewport.setViewedComponent (content.get(), false);
}

void SynthBrowserContainer::selectPreset (int flatIndex)
{
    auto* p = liveProcessor();
    if (p == nullptr || flatIndex < 0)
        return;
    auto& instruments = p->getTrackInstruments();
    if (flatIndex >= instruments.getDx7PresetManager().totalPresets())
        return;
    selectedPresetIndex = flatIndex;
    // Sounding notes are cut before the voice under them changes.
    instruments.withDx7Preview ([] (Dx7VoiceManager& engine) { engine.panic(); });
    instruments.loadDx7PreviewPreset (flatIndex);
    // The row that carries the index is lit: a voice the list does not show lights none.
    for (auto* button : presetButtons)
        paintRow (*button, button->presetIndex == flatIndex);
    // Without a target track the selection ends here: only the preview engine and the lit row have
    // changed.
    if (trackId < 0)
        return;
    instruments.setTrackSynthType (trackId, Sonvale::SynthType::FM);
    instruments.setTrackDx7Patch (trackId, flatIndex);
    // Calling a copy keeps the function object alive even if the callee replaces onFmPatchSelected
    // or destroys the page. Nothing after the call touches the page.
    if (auto callback = onFmPatchSelected)
        callback (trackId, flatIndex);
}

void SynthBrowserContainer::loadSyxFile()
{
    // Held as a member because the chooser must outlive this method while its dialog is open. The
    // page may be closed first, which the safe pointer catches.
    fileChooser = std::make_unique<juce::FileChooser> (TRANS ("Load DX7 Cartridge (.syx)"), juce::File(), "*.syx", true);
    juce::Component::SafePointer<SynthBrowserContainer> safe (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe] (const juce::FileChooser& chooser) {
                                  if (auto* page = safe.getComponent())
                                      page->addCartridgeFile (chooser.getResult());
                              });
}

void SynthBrowserContainer::addCartridgeFile (const juce::File& file)
{
    auto* p = liveProcessor();
    // A cancelled dialog yields an empty file and ends here.
    if (p == nullptr || file == juce::File())
        return;
    auto cartridge = Dx7Sysex::loadSyxFile (file.getFullPathName().toStdString());
    if (cartridge.patches.empty() || p->getTrackInstruments().getDx7PresetManager().addCartridge (std::move (cartridge)) < 0)
        return;
    // The selector is rebuilt to include the new bank, and its last item is then selected, which
    // relies on the newest bank being listed last. The selector's handler rebuilds the rows
    // afterwards.
    buildBankSelector();
    bankSelector.setSelectedId (bankSelector.getItemId (bankSelector.getNumItems() - 1), juce::sendNotificationAsync);
}

void SynthBrowserContainer::resized()
{
    // The strips are cut from the edges first and the viewport takes what is left: at a height of
    // 500 that is 500 - 24 - 2 - 48 - 2 = 424.
    auto area = getLocalBounds();
    auto top = area.removeFromTop (topStrip);
    loadButton.setBounds (top.removeFromRight (loadButtonStrip).reduced (2, 0));
    bankSelector.setBounds (top.reduced (2, 0));
    area.removeFromTop (2);
    keyboard.setBounds (area.removeFromBottom (keyboardHeight).reduced (2, 0));
    area.removeFromBottom (2);
    viewport.setBounds (area.reduced (2, 0));
}

void SynthBrowserContainer::paint (juce::Graphics& g) { ColorPalette::paintGlassPanel (g, getLocalBounds().toFloat(), 0.0f); }
} // namespace InstrumentBrowser
