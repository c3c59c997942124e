/*
 * Lets the user hear a preset by resting the pointer on its entry. mouseEnter starts a delay, and
 * timerCallback turns its end into startPreview, which notes the track's sound and loads the
 * library in the background. The load's completion puts the preset on the track and may sound a
 * note; mouseExit ends the note and puts the old sound back, unless a click has cleared
 * hoverSwapped. The noted sound is static, shared by all entries, so one swap at most is pending.
 * The clock drives both the delay and the loading sweep, told apart by previewLoading.
 */
#include "instrumentbrowser/PreviewButton.h"

#include "instrumentbrowser/BrowserClock.h"

#include "model/Track.h"
#include "playback/output/InternalVoices.h"
#include "preferences/UserPreferences.h"
#include "processor/ProcessorFacets.h"
#include "processor/TimelineState.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "processor/TunedOutput.h"
#include "processor/UserSettings.h"
#include "sampler/SoundfontSynth.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <cmath>

namespace InstrumentBrowser
{
// The static fields below have meaning only while this is true. choosePreset clears it to make a
// swap permanent.
bool PreviewButton::hoverSwapped = false;
int PreviewButton::hoverTrackId = -1;
juce::String PreviewButton::savedSfName;
int PreviewButton::savedPresetIdx = 0, PreviewButton::savedSynthType = 0, PreviewButton::savedDx7Patch = 0;

namespace
{
// The processor of the pending swap, held weakly.
ProcessorFacets* hoverProcessor = nullptr;
// Shared ownership keeps the flag readable after the processor is gone, which the bare pointer
// beside it could not tell.
std::shared_ptr<std::atomic<bool>> hoverProcessorAlive;

ProcessorFacets* liveHoverProcessor()
{
    return hoverProcessor != nullptr && hoverProcessorAlive != nullptr && hoverProcessorAlive->load() ? hoverProcessor : nullptr;
}

bool transportPlaying (const ProcessorFacets& p)
{
    return p.getTimelineState().isPreviewPlaying() || p.getTimelineState().hostIsPlaying.load();
}

// The sample player's voices are the internal voice table's: they are
// started and stopped under it, so a block never sees half a start.
void releasePreviewNote (ProcessorFacets& p)
{
    p.getTunedOutput().withInternalVoices ([&p] (zibro::output::InternalVoiceTable&) {
        p.getTrackInstruments().getSoundfontSynth().noteOff (PreviewButton::previewVoice);
    });
}
} // namespace

// The alive flag is fetched now, while the owner exists. A null owner leaves the flag null, and
// liveProcessor() then returns null throughout.
PreviewButton::PreviewButton (const juce::String& text, ProcessorFacets* owner, int preset, const juce::String& name, int target)
    : juce::TextButton (text),
      processor (owner),
      processorAlive (owner != nullptr ? owner->getAliveFlag() : nullptr),
      presetIndex (preset),
      soundfontName (name.toStdString()),
      trackId (target)
{
}

// The clock was given a reference to this button and must not tick it after its destruction.
PreviewButton::~PreviewButton() { clock().stopTicks (*this); }

ProcessorFacets* PreviewButton::liveProcessor() const noexcept
{
    return processor != nullptr && processorAlive != nullptr && processorAlive->load() ? processor : nullptr;
}

// A 14 px square, 2 px from the right edge and centred in height: on a 170 by 22 button it starts
// at (154, 4). paintButton draws the star around the same centre, (161, 11), so the two must
// change together.
juce::Rectangle<float> PreviewButton::getStarBounds() const
{
    const auto b = getLocalBounds().toFloat();
    return { b.getX() + b.getWidth() - 16.0f, b.getY() + b.getHeight() / 2.0f - 7.0f, 14.0f, 14.0f };
}

juce::PopupMenu::Options PreviewButton::menuOptions (float uiScale)
{
    return juce::PopupMenu::Options().withStandardItemHeight ((int) (24.0f * uiScale)).withMinimumWidth ((int) (180.0f * uiScale));
}

void PreviewButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::Button::mouseEnter (e);
    pointerInside = true;
    clock().startTicks (*this, hoverDelayMs);
}

void PreviewButton::mouseExit (const juce::MouseEvent& e)
{
    juce::Button::mouseExit (e);
    pointerInside = false;
    // Ends whichever use of the clock is running, the hover delay or the sweep.
    clock().stopTicks (*this);
    if (previewLoading)
    {
        previewLoading = false;
        repaint();
    }
    if (auto* p = liveProcessor())
        releasePreviewNote (*p);
    // Called by every entry the pointer leaves; it does nothing when no swap is pending.
    restoreOriginalIfNeeded();
}

// While loading, a tick moves the sweep. Otherwise the tick is the end of the hover delay, which
// fires once because the ticks are stopped here.
void PreviewButton::timerCallback()
{
    if (previewLoading)
    {
        sweepPhase += sweepStep;
        if (sweepPhase > 1.0f)
            sweepPhase -= 1.0f;
        repaint();
        return;
    }
    clock().stopTicks (*this);
    if (pointerInside)
        startPreview();
}

void PreviewButton::startPreview()
{
    auto* p = liveProcessor();
    if (p == nullptr)
        return;
    // Set before the ticks restart, so that timerCallback takes them as sweep steps and does not
    // start another preview.
    previewLoading = true;
    sweepPhase = 0.0f;
    clock().startTicks (*this, sweepTickMs);
    repaint();

    auto& instruments = p->getTrackInstruments();
    const juce::String name (juce::CharPointer_UTF8 (soundfontName.c_str()));
    // The registry may resolve a preset to a library name of its own. That name is then loaded and
    // sounded with preset 0; an unchanged name keeps the entry's index. The track is still given
    // the entry's own name and index.
    const auto resolved = instruments.getSoundfontRegistry().resolveSfzPreset (name, presetIndex, -1);
    const int previewPreset = resolved == name ? presetIndex : 0;

    const auto& tracks = p->getTrackList();
    // Saved only when no swap is pending, as a second save would record a previewed sound as the
    // original. It happens before the load, while the track still has its own sound.
    if (const int index = tracks.trackIndexForId (trackId); trackId >= 0 && ! hoverSwapped && index >= 0)
    {
        const auto& track = tracks.getTracks()[(size_t) index];
        savedSfName = track.soundfontName;
        savedPresetIdx = track.soundfontPreset;
        savedSynthType = (int) track.synthType;
        savedDx7Patch = track.dx7PatchIndex;
        hoverTrackId = trackId;
        hoverProcessor = p;
        hoverProcessorAlive = processorAlive;
        hoverSwapped = true;
    }

    juce::Component::SafePointer<PreviewButton> safe (this);
    // The completion may arrive after the button is gone or the pointer has left. It then changes
    // nothing: mouseExit has already restored the track, and a swap made now would have nothing to
    // undo it.
    instruments.loadSoundfontInBackground (resolved, [safe, resolved, previewPreset] (bool) {
        auto* button = safe.getComponent();
        if (button == nullptr || ! button->pointerInside)
            return;
        auto* owner = button->liveProcessor();
        if (owner == nullptr)
            return;
        auto& engines = owner->getTrackInstruments();
        const int target = button->trackId;
        const juce::String bankName (juce::CharPointer_UTF8 (button->soundfontName.c_str()));
        if (target >= 0)
        {
            engines.setTrackSynthType (target, Sonvale::SynthType::SoundFont);
            engines.setTrackInstrument (target, bankName, button->presetIndex);
        }
        // While playback runs only the track's sound is swapped, and no test note is added.
        if (! transportPlaying (*owner))
        {
            const bool onTrack = owner->getTrackList().trackIndexForId (target) >= 0;
            owner->getTunedOutput().withInternalVoices ([&] (zibro::output::InternalVoiceTable&) {
                auto& synth = engines.getSoundfontSynth();
                if (synth.noteOn (previewVoice, resolved.toStdString(), previewPreset, previewNote, previewVelocity, 0.0f, 0, 0))
                    // The render plays the sample player by track: the note
                    // sounds through the track that now plays the preset.
                    synth.setVoiceTrackId (previewVoice, onTrack ? target : -1);
            });
        }
        // Cleared together with the ticks; otherwise a further tick would go on sweeping.
        button->previewLoading = false;
        clock().stopTicks (*button);
        button->repaint();
    });
}

// The flag goes down first, so a swap is undone at most once, and is dropped even when its
// processor no longer exists. It uses the processor noted with the swap, as the button being left
// need not be the one that made it.
void PreviewButton::restoreOriginalIfNeeded()
{
    if (! hoverSwapped)
        return;
    hoverSwapped = false;
    auto* p = liveHoverProcessor();
    if (p == nullptr || hoverTrackId < 0)
        return;
    auto& instruments = p->getTrackInstruments();
    instruments.setTrackSynthType (hoverTrackId, (Sonvale::SynthType) savedSynthType);
    if (savedSynthType == (int) Sonvale::SynthType::SoundFont)
        instruments.setTrackInstrument (hoverTrackId, savedSfName, savedPresetIdx);
    else if (savedSynthType == (int) Sonvale::SynthType::FM)
        instruments.setTrackDx7Patch (hoverTrackId, savedDx7Patch);
}

// The star is tested before the base class sees the press, so a press on it toggles the favourite
// without starting a click on the preset. This holds for either mouse button.
void PreviewButton::mouseDown (const juce::MouseEvent& e)
{
    const auto star = getStarBounds();
    const auto at = e.position;
    if (at.x >= star.getX() && at.x < star.getX() + 14.0f && at.y >= star.getY() && at.y < star.getY() + 14.0f)
    {
        // The toggle may rebuild the page, this button with it: run a copy, touch nothing after.
        if (auto toggle = onToggleFavorite)
            toggle();
        return;
    }
    if (e.mods.isRightButtonDown())
    {
        auto* p = liveProcessor();
        if (p == nullptr)
            return;
        const juce::String name (juce::CharPointer_UTF8 (soundfontName.c_str()));
        const bool listed = p->getUserSettings().getUserPreferences().isFavorite (name, presetIndex);
        juce::PopupMenu menu;
        menu.addItem (1, "Set as Default for New Instances");
        menu.addItem (2, listed ? "Remove from Favorites" : "Add to Favorites");
        // The menu answers later, when a page rebuild may have removed the button.
        juce::Component::SafePointer<PreviewButton> safe (this);
        menu.showMenuAsync (menuOptions (p->getUserSettings().getUIScaleFactor()), [safe] (int result) {
            if (auto* button = safe.getComponent())
                button->handleMenuResult (result);
        });
        return;
    }
    juce::Button::mouseDown (e);
}

// A result of 0 means the menu was dismissed. The processor is looked up again, since it may have
// gone while the menu was open.
void PreviewButton::handleMenuResult (int result)
{
    auto* p = liveProcessor();
    if (p == nullptr || result == 0)
        return;
    auto& preferences = p->getUserSettings().getUserPreferences();
    const juce::String name (juce::CharPointer_UTF8 (soundfontName.c_str()));
    if (result == 1)
        preferences.setDefaultInstrument (name, presetIndex, (int) Sonvale::SynthType::SoundFont, 0);
    else if (result == 2)
    {
        preferences.toggleFavorite (name, presetIndex);
        // Read back from the preferences rather than flipped, so the star shows what is stored.
        isFavorite = preferences.isFavorite (name, presetIndex);
        repaint();
    }
}

void PreviewButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto b = getLocalBounds().toFloat();
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    // The entry has no flag for being current: the colour set by makePresetEntry carries it, so
    // that colour must stay distinct from the ordinary one.
    const bool current = findColour (juce::TextButton::buttonColourId) == ColorPalette::selectedButton;

    juce::Colour top, bottom;
    if (down)
        top = ColorPalette::surfaceBtnBottom.darker (0.1f), bottom = ColorPalette::surfaceBtnTop;
    else if (current)
        top = ColorPalette::accentBlue.withAlpha (0.28f).overlaidWith (ColorPalette::surfaceBtnTop),
        bottom = ColorPalette::accentBlue.withAlpha (0.12f).overlaidWith (ColorPalette::surfaceBtnBottom);
    else if (highlighted)
        top = ColorPalette::surfaceHover, bottom = ColorPalette::surfaceBtnBottom;
    else
        top = ColorPalette::surfaceBtnTop, bottom = ColorPalette::surfaceBtnBottom;
    g.setGradientFill (juce::ColourGradient (top, 0.0f, y, bottom, 0.0f, y + h, false));
    g.fillRoundedRectangle (b, 3.0f);

    if (current && ! down)
    {
        g.setColour (ColorPalette::accentBlue.withAlpha (0.35f));
        g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 3.0f, 1.0f);
        g.setColour (ColorPalette::accentBlue.withAlpha (0.14f));
        g.drawRoundedRectangle (x - 1.0f, y - 1.0f, w + 2.0f, h + 2.0f, 3.5f, 1.5f);
    }
    else
    {
        g.setColour (ColorPalette::glassBorder);
        g.drawRoundedRectangle (b, 3.0f, 0.5f);
    }
    if (! down)
    {
        g.setColour (juce::Colours::white.withAlpha (current ? 0.16f : highlighted ? 0.14f : 0.08f));
        g.drawLine (x + 3.0f, y + 0.5f, x + w - 3.0f, y + 0.5f, 1.0f);
    }
    if (previewLoading)
    {
        // The band is 30% of the width and travels from left of the button to its right edge. At
        // 200 px it is 60 wide: phase 0.5 puts it at 260 * 0.5 - 60 = 70, and phase 0.9 at 174,
        // where only 26 px remain to be filled.
        const float s = 0.3f * w, e = (w + s) * sweepPhase - s;
        const float left = juce::jmax (e, x), width = juce::jmin (x + w - e, s);
        if (width > 0.0f)
        {
            g.setColour (juce::Colours::white.withAlpha (0.12f));
            g.fillRoundedRectangle (left, y, width, h, 3.0f);
        }
    }
    // The 24 px are 4 before the text and 20 kept free for the star.
    if (const float textWidth = juce::jmax (0.0f, w - 24.0f); textWidth > 0.0f)
    {
        g.setColour (findColour (juce::TextButton::textColourOffId));
        g.setFont (ui::font (11.0f));
        g.drawText (getButtonText(), juce::Rectangle<float> (x + 4.0f, y, textWidth, h), juce::Justification::centredLeft, true);
    }
    if (isFavorite || isMouseOver (false))
    {
        const float cx = x + w - 9.0f, cy = y + h / 2.0f;
        juce::Path star;
        for (int i = 0; i < 5; ++i)
        {
            // Starts at -90 degrees, so the first tip points up at (cx, cy - 7). Each inner point
            // lies 36 degrees after its tip, halfway to the next, which gives ten points in
            // drawing order.
            const float outer = (float) i * juce::MathConstants<float>::twoPi / 5.0f - juce::MathConstants<float>::halfPi;
            const float inner = outer + juce::MathConstants<float>::pi / 5.0f;
            const juce::Point<float> o (cx + 7.0f * std::cos (outer), cy + 7.0f * std::sin (outer));
            const juce::Point<float> n (cx + 2.66f * std::cos (inner), cy + 2.66f * std::sin (inner));
            if (i == 0)
                star.startNewSubPath (o);
            else
                star.lineTo (o);
            star.lineTo (n);
        }
        star.closeSubPath();
        if (isFavorite)
        {
            g.setColour (juce::Colour (0xFFFFD700));
            g.fillPath (star);
        }
        else
        {
            g.setColour (juce::Colours::white.withAlpha (0.25f));
            g.strokePath (star, juce::PathStrokeType (1.0f));
        }
    }
}
} // namespace InstrumentBrowser
