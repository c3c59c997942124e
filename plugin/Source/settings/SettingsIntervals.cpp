// The Harmony tab's interval settings: the 12-TET switch, where link ratios
// come from (harmonic series, the custom list or a tuning preset, lowest
// Tenney height, a harmonic window), the chips of the intervals that source
// yields with their statistics, and the sub-interval options. The settings
// are the processor's; this area writes them at once and shows their effect.
// Message thread.

#include "settings/SettingsMenuComponent.h"

#include "harmony/IntervalSettings.h"
#include "processor/DirtyMarks.h"
#include "processor/HarmonyTools.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <optional>
#include <utility>

using Sonvale::IntervalRatio;

namespace
{
// Chips and statistics rows wrap at this width (the full row, at least 200).
int rowLimit (int width) { return width >= 296 ? width - 96 : 200; }

// Lays the chips of the list out in rows; the area's height (0 for none).
int flowChips (const std::vector<IntervalRatio>& list, int width, std::vector<SettingsMenuComponent::IntervalChip>& chips)
{
    // Clearing comes before the empty test, so an empty list also drops the chips of the list
    // before it.
    chips.clear();
    if (list.empty())
        return 0;
    const int limit = rowLimit (width);
    const auto font = ui::font (10.0f);
    int cursor = 0, rowY = 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto label = juce::String (list[i].num) + ":" + juce::String (list[i].den);
        // Measured in the font paintChips draws with, plus 6 px on either side.
        const int w = juce::jmax (28, (int) std::ceil (font.getStringWidthFloat (label)) + 12);
        // cursor > 0 keeps a chip wider than the limit on the row it opens instead of leaving an
        // empty one above it. With a limit of 200 and chips 28 wide, six fit: the sixth ends at
        // 188, a seventh would end at 220.
        if (cursor > 0 && cursor + w > limit)
        {
            rowY += 22;
            cursor = 0;
        }
        // Bounds count from the top of the chip area, with an 8 px left margin; painting and hit
        // testing add the area's top. The index is the entry's place in the list, which
        // removeClickedChip passes on to remove it.
        chips.push_back ({ { cursor + 8, rowY, w, 18 }, label, (int) i });
        cursor += w + 4;
    }
    // An 18 px chip and 4 px of space per row: one row gives 22, two give 44.
    return rowY + 22;
}

// A ratio of typed terms (up to seven digits each) over another: the products
// fit 64 bits, their product does not, so heights add the two logarithms.
struct Fraction
{
    // Both have to be positive: for a zero term the loops of octaveReduced would not end.
    std::int64_t num, den;
};

Fraction reduced (Fraction f)
{
    const auto g = std::gcd (f.num, f.den);
    return { f.num / g, f.den / g };
}

// Brings the ratio into the octave from 1 up to but not including 2: 3:1 becomes 3:2, and 1:3 goes
// through 2:3 to 4:3.
Fraction octaveReduced (Fraction f)
{
    // Lowest terms matter to the height: 6:4 would score 4.6, while 3:2, the same interval, scores
    // 2.6.
    f = reduced (f);
    while (f.num >= 2 * f.den)
        f = reduced ({ f.num, f.den * 2 });
    while (f.num < f.den)
        f = reduced ({ f.num * 2, f.den });
    return f;
}

double tenneyHeight (double num, double den) { return std::log2 (num) + std::log2 (den); }

// The mean height of the intervals from entry j to every other entry, octave-reduced.
juce::String averageHeightText (const std::vector<IntervalRatio>& list, size_t j)
{
    // A lone entry has no others to average over, and the division below would be by zero.
    if (list.size() < 2)
        return "-";
    const std::int64_t n = list[j].num, d = list[j].den;
    double sum = 0.0;
    for (size_t k = 0; k < list.size(); ++k)
        if (k != j)
        {
            // Entry k divided by entry j, cross-multiplied after widening to 64 bits. From 5:4 to
            // 3:2 this is 12:10, reduced to 6:5, with a height of log2 30 = 4.9.
            const auto f = octaveReduced ({ (std::int64_t) list[k].num * d, (std::int64_t) list[k].den * n });
            sum += tenneyHeight ((double) f.num, (double) f.den);
        }
    return juce::String (sum / (double) (list.size() - 1), 1);
}

// "5:4", "5/4": two positive whole numbers, else none.
std::optional<IntervalRatio> parseInterval (const juce::String& typed)
{
    const auto text = typed.trim();
    // A colon wins over a slash. With both present, as in "5:4/3", the second part "4/3" fails the
    // digit test and nothing is returned.
    const juce::juce_wchar separator = text.containsChar (':') ? ':' : '/';
    const int at = text.indexOfChar (separator);
    if (at < 0)
        return std::nullopt;
    const auto a = text.substring (0, at), b = text.substring (at + 1);
    const auto positive = [] (const juce::String& s) {
        // Nine digits fit an int, so the conversion cannot overflow. Zero is refused because later
        // steps divide by these terms and take their logarithms.
        return s.isNotEmpty() && s.length() <= 9 && s.containsOnly ("0123456789") && s.getIntValue() > 0;
    };
    if (! positive (a) || ! positive (b))
        return std::nullopt;
    return IntervalRatio { a.getIntValue(), b.getIntValue() };
}

void makeNumberField (DraggableNumberField& f, int maxLength, double lo, double hi, double pixelsPerStep)
{
    SettingsMenuComponent::styleTextEditor (f);
    // Limits characters, not the value: four digits let 9999 through where the top is 4096, so the
    // commit has to clamp.
    f.setInputRestrictions (maxLength, "0123456789");
    f.configure (lo, hi, 1.0, 0, {});
    f.pixelsPerStep = pixelsPerStep;
    f.dragEnabled = true;
}

// A number field commits on Return, on losing the focus and at the end of a drag that changed it.
void whenCommitted (DraggableNumberField& f, std::function<void()> commit)
{
    // Return commits, and losing the focus afterwards commits again, so commit has to stand being
    // repeated with the same text.
    f.onReturnKey = commit;
    f.onFocusLost = commit;
    // The value handed over is ignored; commit reads the field's text, as in the other two cases.
    f.onDragCommit = [commit] (double) { commit(); };
}
} // namespace

// ---------------------------------------------------------------------------
// Pure helpers
// ---------------------------------------------------------------------------

std::vector<IntervalRatio> SettingsMenuComponent::getHarmonicSeriesDisplayIntervals (int count)
{
    const int n = juce::jlimit (1, 128, count);
    std::vector<IntervalRatio> list;
    for (int h = 1; h <= n; ++h)
    {
        int num = h, den = 1;
        // Folds harmonic h into the octave from 1 to below 2: 6:1 becomes 3:1 and then 3:2.
        while (num >= 2 * den)
        {
            den *= 2;
            const int g = std::gcd (num, den);
            num /= g;
            den /= g;
        }
        const IntervalRatio r { num, den };
        // Harmonics an octave apart end in the same lowest terms and are kept once: a count of 8
        // leaves 1:1, 5:4, 3:2 and 7:4 after sorting.
        if (std::find (list.begin(), list.end(), r) == list.end())
            list.push_back (r);
    }
    const auto cents = [] (const IntervalRatio& r) { return 1200.0 * std::log2 ((double) r.num / (double) r.den); };
    std::stable_sort (list.begin(), list.end(), [&] (const IntervalRatio& a, const IntervalRatio& b) {
        const double ca = cents (a), cb = cents (b);
        if (std::abs (ca - cb) > 1e-9)
            return ca < cb;
        return a.num != b.num ? a.num < b.num : a.den < b.den;
    });
    return list;
}

// Names the nearest semitone, with C at 0 cents, and adds the rounded rest: 386.3 cents is 4
// semitones less 13.7, so "E-14", and 702 gives "G+2".
juce::String SettingsMenuComponent::formatPitchClass (double cents)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const auto semis = (long) std::lround (cents / 100.0);
    const auto deviation = (long) std::lround (cents - 100.0 * (double) semis);
    // % keeps the sign of a negative number, so 12 is added before the second %: -1 becomes 11,
    // "B".
    const juce::String name = names[((semis % 12) + 12) % 12];
    if (deviation > 0)
        return name + "+" + juce::String (deviation);
    if (deviation < 0)
        return name + juce::String (deviation);
    return name;
}

// ---------------------------------------------------------------------------
// Construction and synchronisation
// ---------------------------------------------------------------------------

void SettingsMenuComponent::buildIntervalSettings()
{
    auto& intervals = processor.getHarmonyTools().getIntervalSettings();

    // Each switch sets its parameter; those that change what the area holds show it again.
    using Setter = void (Sonvale::harmony::IntervalSettings::*) (bool);
    const auto makeSwitch = [this] (juce::ToggleButton& toggle, const char* caption, bool on, Setter set, bool reshow) {
        toggle.setButtonText (TRANS (caption));
        toggle.setToggleState (on, juce::dontSendNotification);
        styleToggle (toggle);
        toggle.onClick = [this, &toggle, set, reshow] {
            (processor.getHarmonyTools().getIntervalSettings().*set) (toggle.getToggleState());
            if (! reshow)
                return;
            showCurrentTabControls();
            resizeForChips();
        };
    };
    using Settings = Sonvale::harmony::IntervalSettings;
    makeSwitch (twelveTetToggle, "12-TET Only (no links)", intervals.is12TETEffective(), &Settings::set12TETOnly, true);
    makeSwitch (autoSubIntervalsToggle, "Sub-intervals below", intervals.getUseAutoSubIntervals(),
                &Settings::setUseAutoSubIntervals, true);
    makeSwitch (naturalIntervalsToggle, "Natural intervals only", intervals.getNaturalIntervalsOnly(),
                &Settings::setNaturalIntervalsOnly, false);
    makeSwitch (customSubIntervalsToggle, "Custom sub-intervals", intervals.getUseCustomSubIntervals(),
                &Settings::setUseCustomSubIntervals, true);

    styleComboBox (ratioSourceCombo);
    // Ids are the ratio source mode plus 1: 1 to 4 stand for modes 0 to 3, the numbers the
    // switches below test.
    ratioSourceCombo.addItem (TRANS ("Harmonic series count"), 1);
    ratioSourceCombo.addItem (TRANS ("Preset intervals"), 2);
    ratioSourceCombo.addItem (TRANS ("Lowest Tenney count"), 3);
    ratioSourceCombo.addItem (TRANS ("Harmonic window"), 4);
    ratioSourceCombo.setSelectedId (intervals.getRatioSourceMode() + 1, juce::dontSendNotification);
    ratioSourceCombo.onChange = [this] {
        // The mode is stored before relayoutIntervals, which reads it back to decide what to show,
        // and the owner's callback comes last.
        processor.getHarmonyTools().getIntervalSettings().setRatioSourceMode (ratioSourceCombo.getSelectedId() - 1);
        relayoutIntervals();
        if (onIntervalSettingsChanged)
            onIntervalSettingsChanged();
    };

    // The count serves every mode; the editor's handler reads, clamps and stores it.
    makeNumberField (maxHarmonicsField, 3, 1, 128, 10);
    maxHarmonicsField.setText (juce::String (intervals.getMaxHarmonics()), juce::dontSendNotification);
    whenCommitted (maxHarmonicsField, [this] {
        if (onMaxHarmonicsChanged)
            onMaxHarmonicsChanged();
    });

    // The others clamp what was typed (empty reads as 0), show it and store it.
    const auto storeClamped = [this] (DraggableNumberField& field, int lo, int hi, std::function<void (int)> store) {
        whenCommitted (field, [this, &field, lo, hi, store] {
            // 300 in the spacing field becomes 200; an empty window start reads as 0 and becomes
            // 1.
            const int value = juce::jlimit (lo, hi, field.getText().getIntValue());
            field.setText (juce::String (value), juce::dontSendNotification);
            store (value);
            relayoutIntervals();
            if (onIntervalSettingsChanged)
                onIntervalSettingsChanged();
        });
    };
    makeNumberField (tenneySpacingField, 3, 0, 200, 8);
    // The setting is a float but the field shows whole cents: 12.6 appears as 13, and a commit
    // stores the 13.
    tenneySpacingField.setText (juce::String (juce::roundToInt (intervals.getLowestTenneyMinSpacingCents())),
                                juce::dontSendNotification);
    storeClamped (tenneySpacingField, 0, 200, [this] (int cents) {
        processor.getHarmonyTools().getIntervalSettings().setLowestTenneyMinSpacingCents ((float) cents);
    });
    makeNumberField (windowStartField, 4, 1, 4096, 8);
    windowStartField.setText (juce::String (intervals.getHarmonicWindowStart()), juce::dontSendNotification);
    storeClamped (windowStartField, 1, 4096, [this] (int start) {
        processor.getHarmonyTools().getIntervalSettings().setHarmonicWindowStart (start);
    });

    styleComboBox (windowDirectionCombo);
    windowDirectionCombo.addItem (TRANS ("Otonal"), 1);
    windowDirectionCombo.addItem (TRANS ("Utonal"), 2);
    windowDirectionCombo.addItem (TRANS ("Both"), 3);
    windowDirectionCombo.setSelectedId (intervals.getHarmonicWindowDirection() + 1, juce::dontSendNotification);
    windowDirectionCombo.onChange = [this] {
        processor.getHarmonyTools().getIntervalSettings().setHarmonicWindowDirection (
            windowDirectionCombo.getSelectedId() - 1);
        relayoutIntervals();
        if (onIntervalSettingsChanged)
            onIntervalSettingsChanged();
    };

    // Projects may carry an older factory name: keep the current one from here on.
    auto& session = processor.getProjectSession();
    tuningPresetManager.currentName = TuningPresetManager::getCanonicalFactoryName (session.getTuningPresetName());
    session.setTuningPresetName (tuningPresetManager.currentName);
    tuningBrowser.refreshList(); // it was filled before the name was known
    tuningBrowser.getIntervals = [this] { return processor.getHarmonyTools().getCustomIntervals(); };
    tuningBrowser.getSubIntervals = [this] { return processor.getHarmonyTools().getCustomSubIntervals(); };
    tuningBrowser.onPresetLoaded = [this] (const TuningPresetManager::TuningData& preset) { applyTuningPreset (preset); };

    for (auto* field : { &intervalField, &subIntervalField })
    {
        styleTextEditor (*field);
        // Seven characters hold a ratio like 243:128. Both separators are let in because
        // parseInterval takes either.
        field->setInputRestrictions (7, "0123456789:/");
    }
    intervalField.setTextToShowWhenEmpty ("e.g. 5:4", ColorPalette::textDim);
    subIntervalField.setTextToShowWhenEmpty ("e.g. 8:7", ColorPalette::textDim);
    // The flag selects the list: false for the intervals, true for the sub-intervals. Unlike the
    // number fields these commit on Return and not on losing the focus, so a half-typed ratio
    // stays put.
    intervalField.onReturnKey = [this] { commitInterval (intervalField, false); };
    subIntervalField.onReturnKey = [this] { commitInterval (subIntervalField, true); };
    for (auto* clear : { &intervalClearButton, &subIntervalClearButton })
    {
        clear->setButtonText (TRANS ("Clear All"));
        styleActionButton (*clear);
    }
    intervalClearButton.onClick = [this] { clearIntervals (false); };
    subIntervalClearButton.onClick = [this] { clearIntervals (true); };

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &twelveTetToggle, &ratioSourceCombo, &maxHarmonicsField, &tenneySpacingField, &windowStartField,
             &windowDirectionCombo, &tuningBrowser, &intervalField, &intervalClearButton, &autoSubIntervalsToggle,
             &naturalIntervalsToggle, &customSubIntervalsToggle, &subIntervalField, &subIntervalClearButton })
        addChildComponent (c);
}

// Copies the settings into the controls without notifications, which would write them straight
// back. Chips and visibility are left alone, so a changed mode also needs showIntervalSettings.
void SettingsMenuComponent::syncIntervalSettings()
{
    const auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    maxHarmonicsField.setText (juce::String (intervals.getMaxHarmonics()), juce::dontSendNotification);
    tenneySpacingField.setText (juce::String (juce::roundToInt (intervals.getLowestTenneyMinSpacingCents())),
                                juce::dontSendNotification);
    windowStartField.setText (juce::String (intervals.getHarmonicWindowStart()), juce::dontSendNotification);
    windowDirectionCombo.setSelectedId (intervals.getHarmonicWindowDirection() + 1, juce::dontSendNotification);
    ratioSourceCombo.setSelectedId (intervals.getRatioSourceMode() + 1, juce::dontSendNotification);
    // The switch decides what the area shows, so it shows what is in force.
    twelveTetToggle.setToggleState (intervals.is12TETEffective(), juce::dontSendNotification);
    autoSubIntervalsToggle.setToggleState (intervals.getUseAutoSubIntervals(), juce::dontSendNotification);
    naturalIntervalsToggle.setToggleState (intervals.getNaturalIntervalsOnly(), juce::dontSendNotification);
    customSubIntervalsToggle.setToggleState (intervals.getUseCustomSubIntervals(), juce::dontSendNotification);
}

// ---------------------------------------------------------------------------
// Chips and statistics
// ---------------------------------------------------------------------------

void SettingsMenuComponent::rebuildChipList()
{
    const auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    std::vector<IntervalRatio> list;
    switch (intervals.getRatioSourceMode())
    {
        case 0: list = getHarmonicSeriesDisplayIntervals (intervals.getMaxHarmonics()); break;
        // The order has to stay that of the stored list, because a click on a chip removes the
        // entry at the chip's index.
        case 1: list = intervals.getCustomIntervals(); break;
        default: list = intervals.getActiveIntervals(); break;
    }
    // Rows are broken for the width of this moment; a new width takes effect with the next
    // rebuild.
    chipAreaHeight = flowChips (list, getWidth(), intervalChips);
    rebuildIntervalStats (list);
}

void SettingsMenuComponent::rebuildSubChipList()
{
    subChipAreaHeight = flowChips (processor.getHarmonyTools().getCustomSubIntervals(), getWidth(), subIntervalChips);
}

void SettingsMenuComponent::rebuildIntervalStats (const std::vector<IntervalRatio>& list)
{
    intervalStatRows.clear();
    if (list.empty())
    {
        statsAreaHeight = 0;
        return;
    }
    const int width = rowLimit (getWidth());
    // Comparing each entry with the others is quadratic: 64 entries take 64 * 63 = 4032
    // reductions. It is done on a rebuild, and painting just draws the finished text.
    for (size_t j = 0; j < list.size(); ++j)
    {
        const auto& r = list[j];
        IntervalStatRow row;
        // Row 0 starts at 18, below the 18 px line of column headers.
        row.bounds = { 8, 18 * ((int) j + 1), width, 18 };
        row.pitchClass = formatPitchClass (1200.0 * std::log2 ((double) r.num / (double) r.den));
        row.ratio = juce::String (r.num) + ":" + juce::String (r.den);
        row.tenneyHeight = juce::String (tenneyHeight ((double) r.num, (double) r.den), 1);
        row.avgTenney = averageHeightText (list, j);
        intervalStatRows.push_back (std::move (row));
    }
    // A header line, the rows and 4 px of space: four entries give 72 + 22 = 94.
    statsAreaHeight = 18 * (int) intervalStatRows.size() + 22;
}

// ---------------------------------------------------------------------------
// Editing the custom lists
// ---------------------------------------------------------------------------

void SettingsMenuComponent::commitInterval (juce::TextEditor& field, bool sub)
{
    if (field.getText().trim().isEmpty())
        return;
    const auto ratio = parseInterval (field.getText());
    if (! ratio)
        return; // left in the field for correction
    auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    // The list's length before and after the add tells whether it took. An add that leaves the
    // length as it was clears the field but sets no dirty mark.
    const auto before = sub ? intervals.getCustomSubIntervals().size() : intervals.getCustomIntervals().size();
    if (sub)
        intervals.addCustomSubInterval (ratio->num, ratio->den);
    else
        intervals.addCustomInterval (ratio->num, ratio->den);
    field.clear();
    const auto after = sub ? intervals.getCustomSubIntervals().size() : intervals.getCustomIntervals().size();
    listEdited (sub, after != before);
}

void SettingsMenuComponent::clearIntervals (bool sub)
{
    auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    if (sub)
        intervals.setCustomSubIntervals ({});
    else
        intervals.setCustomIntervals ({});
    listEdited (sub, true);
}

// Adding, clearing and clicking a chip away end here. The chips are rebuilt before resizeForChips
// so that the new heights are in place by then.
void SettingsMenuComponent::listEdited (bool sub, bool changed)
{
    // The lists are no parameters: the host and the autosave learn of them only through a mark.
    if (changed)
        processor.getDirtyMarks().markStateDirty();
    if (sub)
        rebuildSubChipList();
    else
        rebuildChipList();
    resizeForChips();
}

// Just below the last control above the chips, so the numbers follow layoutIntervalSettings: in
// mode 1 the entry field ends at 254 and the chips start at 260; in mode 2 the fields end at 202
// and the chips start at 208.
int SettingsMenuComponent::chipAreaTop() const
{
    switch (processor.getHarmonyTools().getIntervalSettings().getRatioSourceMode())
    {
        case 1: return 260;
        case 2: return 208;
        default: return 232;
    }
}

// Meant for mode 1 with custom sub-intervals on: the sub-interval field ends at 350 plus both
// heights above it, and 6 px follow.
int SettingsMenuComponent::subChipAreaTop() const { return 356 + chipAreaHeight + statsAreaHeight; }

// Removes the chip under the mouse and tells whether there was one. Chips of modes other than 1
// are computed from settings, so there is no stored entry to remove.
bool SettingsMenuComponent::removeClickedChip (const juce::MouseEvent& e)
{
    auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    if (currentTab != harmonyTab || intervals.getRatioSourceMode() != 1)
        return false;
    // Chip bounds leave out the tab column, so it is subtracted from the mouse x; y needs no such
    // shift.
    const int cx = e.x - tabColumnWidth, y = e.y;
    // Left and top edges count, right and bottom do not, so a point belongs to one chip at most
    // and a click in the gap between chips hits none.
    const auto hit = [cx, y] (const IntervalChip& chip, int top) {
        return chip.bounds.getX() <= cx && cx < chip.bounds.getRight() && top + chip.bounds.getY() <= y
               && y < top + chip.bounds.getBottom();
    };
    for (auto chip = intervalChips.rbegin(); chip != intervalChips.rend(); ++chip)
        if (hit (*chip, 260))
        {
            // listEdited rebuilds intervalChips and so invalidates the iterator: the index is used
            // first and the loop is left at once.
            intervals.removeCustomInterval (chip->index);
            listEdited (false, true);
            return true;
        }
    // With either option off the sub-interval chips are not painted, and leftovers in the list
    // must not react to clicks.
    if (! (intervals.getUseAutoSubIntervals() && intervals.getUseCustomSubIntervals()))
        return false;
    for (auto chip = subIntervalChips.rbegin(); chip != subIntervalChips.rend(); ++chip)
        if (hit (*chip, subChipAreaTop()))
        {
            intervals.removeCustomSubInterval (chip->index);
            listEdited (true, true);
            return true;
        }
    return false;
}

void SettingsMenuComponent::mouseDown (const juce::MouseEvent& e) { removeClickedChip (e); }

// Replaces both lists, then brings options and controls in line. Without sub-intervals in the
// preset the custom switch goes off and the automatic one stays as it was; with them both go on,
// because the custom ones are shown just when both are.
void SettingsMenuComponent::applyTuningPreset (const TuningPresetManager::TuningData& preset)
{
    auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    intervals.setCustomIntervals ({});
    for (const auto& r : preset.intervals)
        intervals.addCustomInterval (r.num, r.den);
    processor.getProjectSession().setTuningPresetName (tuningPresetManager.currentName);
    rebuildChipList();
    intervals.setCustomSubIntervals ({});
    if (preset.subIntervals.empty())
    {
        intervals.setUseCustomSubIntervals (false);
        // Set directly and without a notification, which would run the switch's handler in the
        // middle of the load.
        customSubIntervalsToggle.setToggleState (false, juce::dontSendNotification);
    }
    else
    {
        for (const auto& r : preset.subIntervals)
            intervals.addCustomSubInterval (r.num, r.den);
        intervals.setUseAutoSubIntervals (true);
        intervals.setUseCustomSubIntervals (true);
        autoSubIntervalsToggle.setToggleState (true, juce::dontSendNotification);
        customSubIntervalsToggle.setToggleState (true, juce::dontSendNotification);
    }
    // One mark after both lists, the name and the options are in place covers the whole load.
    processor.getDirtyMarks().markStateDirty();
    rebuildSubChipList();
    showCurrentTabControls();
    layoutControls();
    resizeForChips();
    if (onTuningPresetLoaded)
        onTuningPresetLoaded();
}

// The order matters: showing the interval controls rebuilds the chips, and the layout reads their
// heights. Sub-interval chips filled here may be out of use in the current mode; contextMenuTop,
// painting and the click test check the options before using them.
void SettingsMenuComponent::relayoutIntervals()
{
    showCurrentTabControls();
    layoutControls();
    rebuildSubChipList();
    resizeForChips();
}

// ---------------------------------------------------------------------------
// Showing, layout and painting
// ---------------------------------------------------------------------------

void SettingsMenuComponent::showIntervalSettings()
{
    const auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    // The controls of mode 1 are shown further down but not hidden for other modes, so they have
    // to be hidden before this runs.
    twelveTetToggle.setVisible (true);
    if (intervals.is12TETEffective())
    {
        // In 12-TET there are no ratios to show: empty lists and zero heights leave nothing for
        // clicks to hit.
        intervalChips.clear();
        subIntervalChips.clear();
        intervalStatRows.clear();
        chipAreaHeight = statsAreaHeight = subChipAreaHeight = 0;
        return;
    }
    const int mode = intervals.getRatioSourceMode();
    const bool subs = intervals.getUseAutoSubIntervals(), customSubs = subs && intervals.getUseCustomSubIntervals();
    ratioSourceCombo.setSelectedId (mode + 1, juce::dontSendNotification);
    ratioSourceCombo.setVisible (true);
    naturalIntervalsToggle.setVisible (true);
    maxHarmonicsField.setVisible (mode != 1);
    autoSubIntervalsToggle.setVisible (mode != 0);
    tenneySpacingField.setVisible (mode == 2);
    windowStartField.setVisible (mode == 3);
    windowDirectionCombo.setVisible (mode == 3);
    if (mode == 1)
    {
        tuningBrowser.refreshList();
        for (juce::Component* c : std::initializer_list<juce::Component*> { &tuningBrowser, &intervalField, &intervalClearButton })
            c->setVisible (true);
        customSubIntervalsToggle.setVisible (subs);
        subIntervalField.setVisible (customSubs);
        subIntervalClearButton.setVisible (customSubs);
    }
    // Sets chipAreaHeight and statsAreaHeight, which contextMenuTop and layoutIntervalSettings add
    // in.
    rebuildChipList();
    if (mode == 1 && customSubs)
        rebuildSubChipList();
    else
    {
        subIntervalChips.clear();
        subChipAreaHeight = 0;
    }
}

// The y at which the rest of the tab continues. The constants track layoutIntervalSettings: in
// mode 2 the last toggle ends at 230 + 22 = 252 plus the chip and statistics heights, and 256
// leaves 4 px.
int SettingsMenuComponent::contextMenuTop() const
{
    const auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    const int cs = chipAreaHeight + statsAreaHeight;
    switch (intervals.getRatioSourceMode())
    {
        case 0: return 232 + cs;
        case 2: return 256 + cs;
        case 3: return 280 + cs;
        default: break;
    }
    // Mode 1 from here on: 48 covers two toggles, 72 three, and 96 three and the sub-interval
    // field, whose chips then add their own height.
    if (! intervals.getUseAutoSubIntervals())
        return 260 + cs + 48;
    if (! intervals.getUseCustomSubIntervals())
        return 260 + cs + 72;
    return 260 + cs + subChipAreaHeight + 96;
}

void SettingsMenuComponent::layoutIntervalSettings()
{
    const auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    const int w = getWidth(), row = w - 96;
    twelveTetToggle.setBounds (contentX, 114, row, 22);
    if (intervals.is12TETEffective())
        return;
    ratioSourceCombo.setBounds (contentX, 138, row, 20);
    const int cs = chipAreaHeight + statsAreaHeight;
    switch (intervals.getRatioSourceMode())
    {
        case 0:
            maxHarmonicsField.setBounds (120, 182, 44, 20);
            naturalIntervalsToggle.setBounds (contentX, 206, row, 22);
            break;
        case 1:
        {
            tuningBrowser.setBounds (contentX, 182, row, 50);
            intervalField.setBounds (contentX, 234, w - 160, 20);
            intervalClearButton.setBounds (w - 68, 234, 56, 20);
            // Start of the block below the chips. With no chips this is 4 px under the entry
            // field, which ends at 254.
            const int b = 258 + cs;
            autoSubIntervalsToggle.setBounds (contentX, b, row, 22);
            naturalIntervalsToggle.setBounds (contentX, b + 24, row, 22);
            customSubIntervalsToggle.setBounds (contentX, b + 48, row, 22);
            subIntervalField.setBounds (contentX, b + 72, w - 160, 20);
            subIntervalClearButton.setBounds (w - 68, b + 72, 56, 20);
            break;
        }
        case 2:
            maxHarmonicsField.setBounds (132, 182, 44, 20);
            tenneySpacingField.setBounds (220, 182, 44, 20);
            autoSubIntervalsToggle.setBounds (contentX, 206 + cs, row, 22);
            naturalIntervalsToggle.setBounds (contentX, 230 + cs, row, 22);
            break;
        default:
            maxHarmonicsField.setBounds (132, 182, 44, 20);
            windowStartField.setBounds (132, 206, 44, 20);
            windowDirectionCombo.setBounds (220, 206, w - 228, 20);
            autoSubIntervalsToggle.setBounds (contentX, 230 + cs, row, 22);
            naturalIntervalsToggle.setBounds (contentX, 254 + cs, row, 22);
            break;
    }
}

// top is added while painting, so chips need no new layout when their area moves, as the
// sub-interval area does when the first list grows.
void SettingsMenuComponent::paintChips (juce::Graphics& g, const std::vector<IntervalChip>& chips, int top, bool sub) const
{
    // The font flowChips measured with; another size would no longer fit the chip widths.
    g.setFont (ui::font (10.0f));
    for (const auto& chip : chips)
    {
        const auto r = chip.bounds.translated (0, top).toFloat();
        if (sub)
        {
            g.setColour (ColorPalette::greenTintBg);
            g.fillRoundedRectangle (r, 4.0f);
            g.setColour (juce::Colours::white.withAlpha (0.08f));
        }
        else
        {
            g.setGradientFill (juce::ColourGradient::vertical (ColorPalette::surfaceChipTop, r.getY(),
                                                               ColorPalette::surfaceChipBottom, r.getBottom()));
            g.fillRoundedRectangle (r, 4.0f);
            g.setColour (ColorPalette::glassTopShine);
        }
        // Uses the colour that either branch set last and stays 4 px, the corner radius, inside
        // both ends.
        g.drawHorizontalLine ((int) r.getY(), r.getX() + 4.0f, r.getRight() - 4.0f);
        g.setColour (sub ? ColorPalette::greenTintHover : ColorPalette::glassBorder);
        g.drawRoundedRectangle (r, 4.0f, 0.8f);
        g.setColour (sub ? ColorPalette::greenTintText : ColorPalette::textSecondary);
        g.drawText (chip.label, r, juce::Justification::centred, false);
    }
}

void SettingsMenuComponent::paintIntervalStats (juce::Graphics& g, int y) const
{
    if (intervalStatRows.empty())
        return;
    g.setColour (ColorPalette::textDim);
    g.setFont (ui::font (9.5f));
    // The columns repeat the row cells: 14, 60, 110 and 150 are the row's x of 8 plus 6, 52, 102
    // and 142, so both have to move together.
    const std::pair<const char*, juce::Rectangle<int>> headers[] = {
        { "PC", { 14, y, 46, 18 } }, { "Ratio", { 60, y, 50, 18 } }, { "H", { 110, y, 40, 18 } }, { "Avg", { 150, y, 46, 18 } },
    };
    for (const auto& [text, area] : headers)
        g.drawText (TRANS (text), area, juce::Justification::centredLeft, false);
    g.setFont (ui::font (10.0f));
    for (const auto& row : intervalStatRows)
    {
        const auto r = row.bounds.translated (0, y);
        g.setColour (ColorPalette::surfaceButton.withAlpha (0.35f));
        g.fillRoundedRectangle (r.toFloat(), 3.0f);
        g.setColour (ColorPalette::glassBorder.withAlpha (0.6f));
        g.drawRoundedRectangle (r.toFloat(), 3.0f, 0.6f);
        g.setColour (ColorPalette::textSecondary);
        const int x = r.getX();
        g.drawText (row.pitchClass, x + 6, r.getY(), 46, 18, juce::Justification::centredLeft, false);
        g.drawText (row.ratio, x + 52, r.getY(), 50, 18, juce::Justification::centredLeft, false);
        g.drawText (row.tenneyHeight, x + 102, r.getY(), 40, 18, juce::Justification::centredLeft, false);
        g.drawText (row.avgTenney, x + 142, r.getY(), 46, 18, juce::Justification::centredLeft, false);
    }
}

void SettingsMenuComponent::paintIntervalSettings (juce::Graphics& g) const
{
    const auto& intervals = processor.getHarmonyTools().getIntervalSettings();
    if (intervals.is12TETEffective())
        return;
    const int mode = intervals.getRatioSourceMode();
    static const char* const headers[] = { "Harmonics", "Intervals", "Lowest Tenney", "Harmonic Window" };
    // Limited to 0 to 3, since a mode outside would read past the four headers.
    paintSectionHeader (g, TRANS (headers[juce::jlimit (0, 3, mode)]), 164);

    g.setColour (ColorPalette::textTertiary);
    g.setFont (ui::font (11.0f));
    const auto label = [&g] (const char* text, int x, int y, int w) {
        g.drawText (TRANS (text), x, y, w, 20, juce::Justification::centredLeft, false);
    };
    if (mode == 0)
        label ("Max:", 8, 186, 30);
    else if (mode == 2)
    {
        // Painted x leaves out the tab column: 8 here is the 88 of a control, so the 42 px label
        // ends at 130, before its field at 132.
        label ("Count:", 8, 186, 42);
        label ("Min:", 104, 186, 36);
    }
    else if (mode == 3)
    {
        label ("Count:", 8, 186, 42);
        label ("Start:", 8, 210, 42);
        label ("Type:", 104, 210, 36);
    }

    const int top = chipAreaTop();
    paintChips (g, intervalChips, top, false);
    // Chips, statistics and sub-interval chips stack in this order; subChipAreaTop adds up the
    // heights of the first two.
    paintIntervalStats (g, top + chipAreaHeight);
    if (mode == 1 && intervals.getUseAutoSubIntervals() && intervals.getUseCustomSubIntervals())
        paintChips (g, subIntervalChips, subChipAreaTop(), true);
}
