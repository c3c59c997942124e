/*
 * Runs a note transform with separate parameter values for each chord, through one small panel per
 * chord and a shared apply/cancel bar laid over the roll. The controller's begin() starts a
 * Session, builds the panels from its groups and hooks its callbacks. A panel edit goes to the
 * session, and previewed() brings the session's values and selection back to the panels and the
 * host. Applying or cancelling also goes through the session, whose end callback leads to ended()
 * and finish(). Panel placement is plain geometry in placePanels(), apart from the session.
 */
#include "pianoroll/PerChordTransform.h"

#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace PerChord
{
namespace
{
constexpr float corner = 5.0f;
constexpr int headerHeight = 18;
const juce::Colour accent (0xff6a8eff);

// The glass of a panel and of the bar: gradient, inner glow, top shine, border.
void paintGlass (juce::Graphics& g, juce::Rectangle<float> b)
{
    g.setGradientFill (juce::ColourGradient (ColorPalette::glassPanelTop, b.getX(), b.getY(), ColorPalette::glassPanelBottom,
                                             b.getX(), b.getBottom(), false));
    g.fillRoundedRectangle (b, corner);
    g.setGradientFill (juce::ColourGradient (ColorPalette::glassInnerGlow, b.getX(), b.getY(),
                                             ColorPalette::glassInnerGlow.withAlpha (0.0f), b.getX(), b.getY() + 12.0f, false));
    g.fillRoundedRectangle (b.withHeight (12.0f), corner);
    g.setColour (ColorPalette::glassTopShine);
    g.drawLine (b.getX() + corner, b.getY(), b.getRight() - corner, b.getY(), 1.0f);
    // The half-pixel inset keeps the one-pixel border inside the bounds; the max guards stop a
    // tiny component from giving a negative size.
    g.setColour (ColorPalette::glassBorder);
    g.drawRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, std::max (0.0f, b.getWidth() - 1.0f),
                            std::max (0.0f, b.getHeight() - 1.0f), corner, 1.0f);
}

// Rounds to the nearest integer, so a choice stored as 1.9999 selects 2, where a plain cast would
// give 1.
int whole (double v) { return (int) std::lround (v); }
} // namespace

// Must agree with resized(): 26 is the 18 header plus 4 above and 4 below the rows, a toggle takes
// 18 + 3, and the other kinds take 16 + 18 + 3. Two sliders and a toggle need 26 + 74 + 21 = 121.
int ChordMiniPanel::heightFor (const Descriptor& d) noexcept
{
    int h = 26;
    for (const auto& p : d.params)
        h += p.type == ParamSpec::Toggle ? 21 : 37;
    return h;
}

// Builds four parallel lists, kinds, nameLabels, valueLabels and controls, all indexed by
// parameter number. A control's callback ends in changed(), while values set by the program go
// through show(), which sends no notification.
ChordMiniPanel::ChordMiniPanel (const Descriptor& d, std::vector<double> v, int index, std::function<void()> change)
    : descriptor (d), values (std::move (v)), chordIndex (index), onChange (std::move (change))
{
    setInterceptsMouseClicks (true, true);
    // There must be one value per parameter, since show() indexes by parameter: missing ones
    // become 0 and surplus ones are dropped.
    values.resize (d.params.size(), 0.0);
    for (std::size_t i = 0; i < d.params.size(); ++i)
    {
        const auto& spec = d.params[i];
        const int param = (int) i;
        const auto kind = (ParamSpec::Kind) spec.type;
        kinds.push_back (kind);
        std::unique_ptr<juce::Label> name, readout;
        std::unique_ptr<juce::Component> control;
        if (kind == ParamSpec::Toggle)
        {
            auto toggle = std::make_unique<juce::ToggleButton> (spec.label);
            toggle->setColour (juce::ToggleButton::textColourId, ColorPalette::textSecondary);
            toggle->setColour (juce::ToggleButton::tickColourId, ColorPalette::sliderThumb);
            // The owning pointer is moved into controls below, so the callback keeps a raw one. It
            // stays valid because the callback belongs to the very control it points to.
            auto* t = toggle.get();
            toggle->onClick = [this, param, t] { changed (param, t->getToggleState() ? 1.0 : 0.0); };
            control = std::move (toggle);
        }
        else
        {
            name = std::make_unique<juce::Label> (juce::String(), spec.label);
            name->setColour (juce::Label::textColourId, ColorPalette::textSecondary);
            name->setFont (ui::font (11.0f));
            if (kind == ParamSpec::Choice)
            {
                auto box = std::make_unique<juce::ComboBox>();
                // Item ids start at 1 because a ComboBox uses 0 for no selection. The stored value
                // is the zero-based index, so the callback subtracts 1 and show() adds it again.
                box->addItemList (spec.choices, 1);
                box->setColour (juce::ComboBox::backgroundColourId, ColorPalette::surfaceInput);
                box->setColour (juce::ComboBox::textColourId, ColorPalette::textSecondary);
                box->setColour (juce::ComboBox::outlineColourId, ColorPalette::glassBorder);
                auto* b = box.get();
                box->onChange = [this, param, b] { changed (param, (double) (b->getSelectedId() - 1)); };
                control = std::move (box);
            }
            else
            {
                auto slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
                slider->setRange (spec.min, spec.max, spec.step);
                if (spec.suffix.isNotEmpty())
                    slider->setTextValueSuffix (spec.suffix);
                slider->setColour (juce::Slider::backgroundColourId, ColorPalette::surfaceButton);
                slider->setColour (juce::Slider::thumbColourId, ColorPalette::sliderThumb);
                slider->setColour (juce::Slider::trackColourId, ColorPalette::surfaceSlider);
                readout = std::make_unique<juce::Label>();
                readout->setColour (juce::Label::textColourId, juce::Colours::white);
                readout->setFont (ui::font (11.0f));
                readout->setJustificationType (juce::Justification::centredRight);
                auto* s = slider.get();
                slider->onValueChange = [this, param, s] { changed (param, s->getValue()); };
                control = std::move (slider);
            }
        }
        if (name != nullptr)
            addAndMakeVisible (*name);
        if (readout != nullptr)
            addAndMakeVisible (*readout);
        addAndMakeVisible (*control);
        // Null labels are pushed as well: a toggle has neither label and a choice has no readout.
        // Skipping them would shift the indexes of the later parameters.
        nameLabels.push_back (std::move (name));
        valueLabels.push_back (std::move (readout));
        controls.push_back (std::move (control));
        // Only now do all the lists have an entry at this index, which show() reads.
        show (param);
    }
}

ChordMiniPanel::~ChordMiniPanel() = default;

// Brings one control into line with values[param]. Without notifications the control's callback
// stays quiet, so a value set by the program does not return as a user edit.
void ChordMiniPanel::show (int param)
{
    const auto i = (std::size_t) param;
    const double v = values[i];
    switch (kinds[i])
    {
        case ParamSpec::Toggle:
            static_cast<juce::ToggleButton&> (*controls[i]).setToggleState (v > 0.5, juce::dontSendNotification);
            break;
        case ParamSpec::Choice:
            static_cast<juce::ComboBox&> (*controls[i]).setSelectedId (whole (v) + 1, juce::dontSendNotification);
            break;
        case ParamSpec::Slider:
        {
            auto& slider = static_cast<juce::Slider&> (*controls[i]);
            slider.setValue (v, juce::dontSendNotification);
            // The text comes from the slider after it has applied its range and step, so it
            // matches the thumb. With range 0..1 and step 0.1, a value of 0.26 reads as 0.3, while
            // values still holds 0.26.
            valueLabels[i]->setText (slider.getTextFromValue (slider.getValue()), juce::dontSendNotification);
            break;
        }
    }
}

// The way in for values that did not come from this panel's controls: stores and shows the value
// without calling onChange. An index outside the parameters is ignored.
void ChordMiniPanel::setValueSilently (int param, double value)
{
    if (param < 0 || param >= (int) values.size())
        return;
    values[(std::size_t) param] = value;
    show (param);
}

// Takes a user edit from a control. The value is stored before onChange runs, because the
// controller's callback reads the whole set back through getValues().
void ChordMiniPanel::changed (int param, double value)
{
    const auto i = (std::size_t) param;
    values[i] = value;
    // Only sliders have a separate readout to refresh; toggles and choice boxes draw their own
    // state.
    if (kinds[i] == ParamSpec::Slider)
    {
        auto& slider = static_cast<juce::Slider&> (*controls[i]);
        valueLabels[i]->setText (slider.getTextFromValue (value), juce::dontSendNotification);
    }
    if (onChange)
        onChange();
}

void ChordMiniPanel::resized()
{
    const auto b = getLocalBounds();
    const int header = std::min (headerHeight, b.getHeight());
    const int contentX = b.getX() + 6;
    const int contentWidth = std::max (0, b.getWidth() - 12);
    int y = b.getY() + header + 4;
    // The 8 covers the 4 pixels above the rows and the 4 below them.
    int available = std::max (0, b.getHeight() - header - 8);
    const int valueWidth = std::min (48, contentWidth);
    // Hands out height until the budget is spent, then gives 0, so rows in a panel that is too
    // short collapse and do not run past its bottom. At height 60 the budget is 34: the first
    // slider uses 16 + 18 and the next row gets nothing.
    const auto take = [&available] (int want) {
        const int got = std::min (want, available);
        available -= got;
        return got;
    };
    for (std::size_t i = 0; i < controls.size(); ++i)
    {
        if (kinds[i] == ParamSpec::Toggle)
        {
            const int h = take (18);
            controls[i]->setBounds (contentX, y, contentWidth, h);
            y += h;
        }
        else
        {
            const int line = take (16);
            // A readout takes up to 48 pixels at the right of the name line; without one the name
            // has the whole width.
            if (valueLabels[i] != nullptr)
            {
                valueLabels[i]->setBounds (contentX + contentWidth - valueWidth, y, valueWidth, line);
                nameLabels[i]->setBounds (contentX, y, contentWidth - valueWidth, line);
            }
            else
                nameLabels[i]->setBounds (contentX, y, contentWidth, line);
            y += line;
            const int h = take (18);
            controls[i]->setBounds (contentX, y, contentWidth, h);
            y += h;
        }
        y += take (3);
    }
}

void ChordMiniPanel::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    paintGlass (g, b);
    const float header = std::min ((float) headerHeight, b.getHeight());
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.16f), b.getX(), b.getY(), accent.withAlpha (0.04f), b.getX(),
                                             b.getY() + header, false));
    g.fillRect (b.withHeight (header));
    g.setColour (accent.withAlpha (0.18f));
    g.fillRect (b.getX(), b.getY() + header - 1.0f, b.getWidth(), 1.0f);
    g.setColour (ColorPalette::glassTopShine);
    g.fillRect (b.getX(), b.getY(), b.getWidth(), 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (ui::font (11.5f, true));
    g.drawText ("Chord " + juce::String (chordIndex + 1), juce::Rectangle<float> (b.getX() + 6.0f, b.getY(), b.getWidth() - 12.0f, header),
                juce::Justification::centredLeft, true);
}

ChordActionBar::ChordActionBar()
{
    setInterceptsMouseClicks (true, true);
    applyAllButton.setButtonText (juce::translate ("Apply All"));
    applyAllButton.setColour (juce::TextButton::buttonColourId, ColorPalette::applyButton);
    applyAllButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    applyAllButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    cancelButton.setButtonText (juce::translate ("Cancel"));
    cancelButton.setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceControl);
    cancelButton.setColour (juce::TextButton::textColourOffId, ColorPalette::textSecondary);
    cancelButton.setColour (juce::TextButton::textColourOnId, ColorPalette::textSecondary);
    addAndMakeVisible (applyAllButton);
    addAndMakeVisible (cancelButton);
}

void ChordActionBar::paint (juce::Graphics& g) { paintGlass (g, getLocalBounds().toFloat()); }

void ChordActionBar::resized()
{
    auto inner = getLocalBounds().reduced (4);
    // The right button gets what is left after a 4-pixel gap. A 140-wide bar leaves 132 inside:
    // 64, 4 and 64.
    applyAllButton.setBounds (inner.removeFromLeft (std::min (inner.getWidth(), inner.getWidth() / 2 - 2)));
    inner.removeFromLeft (std::min (4, inner.getWidth()));
    cancelButton.setBounds (inner);
}

// Finds a place above or below each chord, in the order of the requests. A placed panel becomes an
// obstacle for the later ones, so reordering the requests can change the layout. The result has
// one rectangle per request, at the same index.
std::vector<juce::Rectangle<int>> placePanels (std::vector<juce::Rectangle<int>> obstacles,
                                               const std::vector<PanelRequest>& requests)
{
    std::vector<juce::Rectangle<int>> placed;
    placed.reserve (requests.size());
    obstacles.reserve (obstacles.size() + requests.size());
    std::vector<juce::Rectangle<int>> column;
    for (const auto& request : requests)
    {
        // Only the left edge is held at 0; nothing here limits a panel on the right or at the
        // bottom.
        const int x = std::max (0, request.x), h = request.height, w = ChordMiniPanel::width;
        // Only what reaches the panel's column, grown, can touch it; the order stays.
        column.clear();
        for (const auto& o : obstacles)
            if (const auto grown = o.expanded (2); grown.getWidth() > 0 && grown.getHeight() > 0 && grown.getX() < x + w
                                                    && grown.getRight() > x)
                column.push_back (o);
        // Slides the panel in one direction past each obstacle it meets, then checks them all
        // again, since a move can run into one already passed. Obstacles count as 2 pixels larger
        // and the panel stops 4 away: going up with h = 63 and an obstacle top at 100, y becomes
        // 33 and the bottom edge 96.
        const auto search = [&] (int start, bool up) {
            int y = start;
            for (int pass = 0; pass < 256; ++pass)
            {
                bool collided = false;
                for (const auto& o : column)
                    if (juce::Rectangle<int> (x, y, w, h).intersects (o.expanded (2)))
                    {
                        y = up ? o.getY() - h - 4 : o.getBottom() + 4;
                        collided = true;
                    }
                if (! collided)
                    break;
            }
            // Holding y at 0 can push the panel back over an obstacle, and the pass limit can end
            // the search early. cost() therefore measures the overlap that remains.
            return std::max (0, y);
        };
        const auto cost = [&] (int y, int start) {
            std::int64_t covered = 0;
            const juce::Rectangle<int> panel (x, y, w, h);
            for (const auto& o : column)
                if (const auto overlap = panel.getIntersection (o); ! overlap.isEmpty())
                    covered += (std::int64_t) overlap.getWidth() * overlap.getHeight();
            // Covered area comes first and distance breaks near ties: one covered pixel weighs as
            // much as 100000 pixels of travel. An overlap of 30000 pixels already gives
            // 3,000,000,000, beyond a 32-bit int, hence the 64-bit sum.
            return covered * 100000 + std::abs (y - start);
        };
        // The lower start may still lie on the note itself; the search then moves on. With a note
        // from 200 to 212 among the obstacles, it begins at 206 and ends at 216 if nothing else is
        // in the way.
        const int aboveStart = request.highestTop - h - 6, belowStart = request.lowestTop + 6;
        const int above = search (aboveStart, true), below = search (belowStart, false);
        // The strict comparison puts the panel above the chord when both places cost the same.
        const int y = cost (below, belowStart) < cost (above, aboveStart) ? below : above;
        placed.emplace_back (x, y, w, h);
        obstacles.push_back (placed.back());
    }
    return placed;
}

PerChordTransformController::PerChordTransformController (ProcessorFacets& p, Host h, Descriptor d)
    : processor (p), host (std::move (h)), descriptor (std::move (d))
{
}

// Unhooks the callbacks first, so that ending the session cannot call into a controller being
// destroyed. Since ended() will not run then, the selection from the opening is put back by hand
// and the overlays are removed here.
PerChordTransformController::~PerChordTransformController()
{
    if (session != nullptr)
    {
        session->onPreviewed = nullptr;
        session->onEnded = nullptr;
        if (session->isActive())
        {
            session->abandon();
            if (host.selectedNoteIds)
                host.selectedNoteIds() = session->getSelectionAtOpen();
        }
    }
    removeComponents();
}

// Call before begin(), which hands these values to Session::start().
void PerChordTransformController::setSeedValues (std::vector<double> values) { seedValues = std::move (values); }

int PerChordTransformController::getNumGroups() const noexcept
{
    return session != nullptr ? session->getNumGroups() : 0;
}

bool PerChordTransformController::isActive() const noexcept { return session != nullptr && session->isActive(); }

// Returns false when the overlay is already up, the host gives no selection, or no session starts;
// no panels are shown then. The session callbacks are hooked before the first application, so that
// its preview reaches previewed().
bool PerChordTransformController::begin()
{
    if (shown || ! host.selectedNoteIds)
        return false;
    session = Session::start (processor, descriptor, host.selectedNoteIds(), seedValues);
    if (session == nullptr)
        return false;
    // Panels of an earlier run are kept after closing and are dropped only here.
    panels.clear();
    chordRows.clear();
    auto& notes = processor.getNotesAndLinks();
    for (int g = 0; g < session->getNumGroups(); ++g)
    {
        // The callback finds its panel by group number when it runs, so panels must keep the order
        // of the session's groups. Edits made once the session has ended are ignored.
        auto panel = std::make_unique<ChordMiniPanel> (descriptor, session->groupValues (g), g, [this, g] {
            if (isActive())
                session->setValues (g, panels[(std::size_t) g]->getValues());
        });
        panels.push_back (std::move (panel));
        // The chord's highest and lowest notes as the overlay found them.
        int highest = std::numeric_limits<int>::min(), lowest = std::numeric_limits<int>::max();
        for (const int id : session->groupNoteIds (g))
            if (const auto copy = notes.copyStoredNote (id))
            {
                highest = std::max (highest, copy->midiNote);
                lowest = std::min (lowest, copy->midiNote);
            }
        chordRows.push_back ({ highest, lowest });
    }
    session->onPreviewed = [this] { previewed(); };
    session->onEnded = [this] (bool committed, const std::set<int>& selection) { ended (committed, selection); };
    shown = true;
    actionBar = std::make_unique<ChordActionBar>();
    actionBar->applyAllButton.onClick = [this] { commit(); };
    actionBar->cancelButton.onClick = [this] { cancel(); };
    // The button is disabled here and commit() makes the same check, so a direct call does nothing
    // either.
    if (! appliesChanges())
    {
        actionBar->applyAllButton.setEnabled (false);
        actionBar->applyAllButton.setTooltip (TRANS ("not available yet"));
    }
    if (host.addOverlay)
    {
        for (auto& panel : panels)
            host.addOverlay (*panel);
        host.addOverlay (*actionBar);
    }
    // The panels are placed before the first application, so this layout is measured before
    // applyFromBase() runs.
    relayout();
    applyAllFromBase();
    return true;
}

// Recomputes all positions through the host's coordinate functions, and does nothing unless the
// overlay is up. The rows in chordRows were recorded by begin(), so the panels stay with the
// chords' opening pitches even when a preview moves notes.
void PerChordTransformController::relayout()
{
    if (! shown || session == nullptr)
        return;
    if (panels.empty())
    {
        if (actionBar != nullptr)
            actionBar->setBounds (0, 0, 140, 30);
        return;
    }
    const int height = ChordMiniPanel::heightFor (descriptor);
    std::vector<PanelRequest> requests;
    for (std::size_t g = 0; g < panels.size(); ++g)
    {
        const auto [highest, lowest] = chordRows[g];
        // beatToX and noteToY are called without a check, unlike the optional callbacks, so a host
        // must supply both whenever there are panels.
        requests.push_back ({ host.beatToX (session->groupStartBeat ((int) g)), host.noteToY (highest),
                              host.noteToY (lowest), height });
    }
    const auto placed = placePanels (host.noteRects ? host.noteRects() : std::vector<juce::Rectangle<int>> {}, requests);
    int left = std::numeric_limits<int>::max(), top = std::numeric_limits<int>::max();
    for (std::size_t g = 0; g < panels.size(); ++g)
    {
        panels[g]->setBounds (placed[g]);
        left = std::min (left, placed[g].getX());
        top = std::min (top, placed[g].getY());
    }
    // The bar lines up with the leftmost panel and sits above the topmost: 34 is its height of 30
    // plus a gap of 4. A top of 20 would give -14 and becomes 0.
    if (actionBar != nullptr)
        actionBar->setBounds (left, std::max (0, top - 34), 140, 30);
}

// Detaches the overlays but keeps the objects, because this can run inside the click callback of
// the bar's own button. The parent checks allow a second call, as when the destructor follows
// finish().
void PerChordTransformController::removeComponents()
{
    if (host.removeOverlay)
    {
        for (auto& panel : panels)
            if (panel->getParentComponent() != nullptr)
                host.removeOverlay (*panel);
        if (actionBar != nullptr && actionBar->getParentComponent() != nullptr)
            host.removeOverlay (*actionBar);
    }
    shown = false;
}

float PerChordTransformController::groupStartBeat (int group) const
{
    return session != nullptr ? session->groupStartBeat (group) : 0.0f;
}

std::vector<double> PerChordTransformController::groupValues (int group) const
{
    return session != nullptr ? session->groupValues (group) : std::vector<double> {};
}

// Gives null for a group out of range. Panels still answer here after closing, until the next
// begin() clears them.
ChordMiniPanel* PerChordTransformController::getPanel (int group) const
{
    return group >= 0 && group < (int) panels.size() ? panels[(std::size_t) group].get() : nullptr;
}

// Goes straight to the session; the panel's control catches up in previewed().
void PerChordTransformController::setParam (int group, int param, double value)
{
    if (session != nullptr)
        session->setParam (group, param, value);
}

void PerChordTransformController::preview()
{
    if (session != nullptr)
        session->preview();
}

void PerChordTransformController::restoreBase()
{
    if (session != nullptr)
    {
        session->restoreBase();
        // previewed() had replaced the host's selection with the applied one, so the opening
        // selection has to come back with the notes.
        if (host.selectedNoteIds)
            host.selectedNoteIds() = session->getSelectionAtOpen();
    }
}

void PerChordTransformController::applyAllFromBase()
{
    if (session != nullptr)
        session->applyFromBase();
}

// Runs when the session reports a preview. Values that differ are written to the panels silently,
// as a notifying write would send them back to the session as new edits. The selection is updated
// before afterApply, so that callback already sees the applied notes.
void PerChordTransformController::previewed()
{
    for (std::size_t g = 0; g < panels.size(); ++g)
    {
        const auto values = session->groupValues ((int) g);
        for (std::size_t i = 0; i < values.size(); ++i)
            if (panels[g]->getValues()[i] != values[i])
                panels[g]->setValueSilently ((int) i, values[i]);
    }
    if (host.selectedNoteIds)
        host.selectedNoteIds() = session->getAppliedSelection();
    if (host.afterApply)
        host.afterApply();
    if (host.markDirty)
        host.markDirty();
    if (host.repaint)
        host.repaint();
}

// The single end point for a session that commits or cancels. The selection it reports is set
// first, afterApply runs only for a commit, and both outcomes close through finish().
void PerChordTransformController::ended (bool committed, const std::set<int>& selection)
{
    if (host.selectedNoteIds)
        host.selectedNoteIds() = selection;
    if (committed)
    {
        if (host.afterApply)
            host.afterApply();
        if (log)
            log ("[PERCHORD] commit: groups=" + juce::String (session->getNumGroups())
                 + " notes=" + juce::String ((int) processor.getNotesAndLinks().getNotes().size()));
    }
    finish();
}

// Takes the overlay down and asks for a redraw; onClosed comes last, when the panels and the bar
// are already detached.
void PerChordTransformController::finish()
{
    removeComponents();
    if (host.markDirty)
        host.markDirty();
    if (host.repaint)
        host.repaint();
    if (host.onClosed)
        host.onClosed();
}

void PerChordTransformController::commit()
{
    if (! appliesChanges())
        return;
    // An active session closes the overlay itself by way of ended(). With none active that
    // callback would not come, so finish() is called directly.
    if (isActive())
        session->commit();
    else
        finish();
}

// Has no appliesChanges() check, so the overlay can be closed even when applying is disabled.
void PerChordTransformController::cancel()
{
    if (isActive())
        session->cancel();
    else
        finish();
}
} // namespace PerChord
