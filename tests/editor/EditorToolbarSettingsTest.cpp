// The toolbar's setting fields: number fields clamp what is typed and mark
// only return corrections, and the time signature takes one number as
// quarters and restores a rejected entry.

#include "EditorWiringRig.h"

#include "harmony/IntervalSettings.h"
#include "processor/HarmonyTools.h"
#include "processor/Transport.h"
#include "settings/SettingsMenuComponent.h"
#include "theme/ColorPalette.h"

namespace
{
using namespace editortest;

// The outline colour is the only sign of a correction that these tests read, so it stands for the
// red mark throughout.
juce::Colour outlineOf (const juce::TextEditor& f) { return f.findColour (juce::TextEditor::outlineColourId); }

Sonvale::harmony::IntervalSettings& intervalsOf (ProcessorFacets& p) { return p.getHarmonyTools().getIntervalSettings(); }

TEST (EditorToolbarSettings, NumberFieldsClampWhatIsTypedAndMarkOnlyReturnCorrections)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    struct Case
    {
        const char* typed;
        int shown;
        bool red;
    };
    // The limits are 1 and 128: 300 comes back as 128 and 0 as 1, both marked, while 64 passes
    // unmarked.
    for (const auto& c : { Case { "300", 128, true }, Case { "64", 64, false }, Case { "0", 1, true } })
    {
        SCOPED_TRACE (c.typed);
        e.maxHarmonicsField.setText (c.typed);
        // The callbacks are called directly, so no keyboard focus or key event is needed. The
        // result must reach three places: this field, its twin in the settings menu and the
        // interval settings.
        e.maxHarmonicsField.onReturnKey();
        EXPECT_EQ (e.maxHarmonicsField.getText(), juce::String (c.shown));
        EXPECT_EQ (e.settingsMenu.maxHarmonicsField.getText(), juce::String (c.shown));
        EXPECT_EQ (intervalsOf (r.p()).getMaxHarmonics(), c.shown);
        EXPECT_EQ (outlineOf (e.maxHarmonicsField), c.red ? ColorPalette::accentRed : ColorPalette::surfaceButton);
        // Leaving the field takes the red away.
        e.maxHarmonicsField.onFocusLost();
        EXPECT_EQ (outlineOf (e.maxHarmonicsField), ColorPalette::surfaceButton);
    }
    // A drag commit clamps too, without the mark.
    e.maxHarmonicsField.onDragCommit (140.4);
    // 140.4 is cut to 128, and 7.6 below is rounded to 8: a drag can deliver fractions, but the
    // setting ends up a whole number.
    EXPECT_EQ (intervalsOf (r.p()).getMaxHarmonics(), 128);
    EXPECT_EQ (outlineOf (e.maxHarmonicsField), ColorPalette::surfaceButton);
    e.maxHarmonicsField.onDragCommit (7.6);
    EXPECT_EQ (e.settingsMenu.maxHarmonicsField.getText(), "8");

    struct TempoCase
    {
        const char* typed;
        double bpm;
        bool red;
    };
    // Tempo is held between 20 and 999 and keeps its fraction: 133.3 shows as 133.3 here but as
    // 133 in the settings field.
    for (const auto& c : { TempoCase { "1200", 999.0, true }, TempoCase { "90", 90.0, false },
                           TempoCase { "10", 20.0, true }, TempoCase { "133.3", 133.3, false } })
    {
        SCOPED_TRACE (c.typed);
        e.tempoField.setText (c.typed);
        e.tempoField.onReturnKey();
        EXPECT_NEAR (r.p().getTransport().getPreviewBpm(), c.bpm, 1e-3);
        EXPECT_EQ (e.tempoField.getText(), juce::String (c.bpm, 1));
        // The settings field is three digits: the whole number.
        EXPECT_EQ (e.settingsMenu.tempoField.getText(), juce::String (juce::roundToInt (c.bpm)));
        EXPECT_EQ (outlineOf (e.tempoField), c.red ? ColorPalette::accentRed : ColorPalette::surfaceButton);
    }
    e.tempoField.setText ("5");
    // Losing focus commits the value as Return does, so 5 still becomes 20; only the mark is
    // missing.
    e.tempoField.onFocusLost();
    EXPECT_EQ (outlineOf (e.tempoField), ColorPalette::surfaceButton) << "only Return marks a correction";
    EXPECT_NEAR (r.p().getTransport().getPreviewBpm(), 20.0, 1e-3);

    // The spacing field keeps its twin and the processor in step and asks for a full repaint.
    const auto before = e.allViewRefreshRequests;
    // 250 is cut to 200, and further down 1.2 rises to 2.0 and a window start of 5000 falls to
    // 4096, the last one through a loss of focus.
    e.tenneySpacingField.setText ("250");
    e.tenneySpacingField.onReturnKey();
    EXPECT_EQ (e.settingsMenu.tenneySpacingField.getText(), "200");
    EXPECT_FLOAT_EQ (intervalsOf (r.p()).getLowestTenneyMinSpacingCents(), 200.0f);
    EXPECT_GT (e.allViewRefreshRequests, before);
    e.tenneyCeilingField.setText ("1.2");
    e.tenneyCeilingField.onReturnKey();
    EXPECT_EQ (e.tenneyCeilingField.getText(), "2.0");
    e.windowStartField.setText ("5000");
    e.windowStartField.onFocusLost();
    EXPECT_EQ (intervalsOf (r.p()).getHarmonicWindowStart(), 4096);
}

TEST (EditorToolbarSettings, TimeSignatureTakesOneNumberAsQuartersAndRestoresARejectedEntry)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    auto& t = r.p().getTransport();
    struct Case
    {
        const char* typed;
        int numerator, denominator;
        bool rejected;
    };
    // The order matters: a rejected entry must leave the value of the case before it, so 7/6
    // expects the 7/4 set by 7, and both 33/4 and 0/4 expect 3/8. Nothing is clamped here: 6 fails
    // as a denominator, 33 and 0 as numerators.
    const Case cases[] = {
        { "7", 7, 4, false },  { "7/6", 7, 4, true }, { "3/8", 3, 8, false },
        { "33/4", 3, 8, true }, { "0/4", 3, 8, true }, { "12/16", 12, 16, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        e.timeSigField.setText (c.typed);
        e.timeSigField.onReturnKey();
        const auto shown = juce::String (c.numerator) + "/" + juce::String (c.denominator);
        EXPECT_EQ (t.getBeatsPerBar(), c.numerator);
        EXPECT_EQ (t.getBeatDenominator(), c.denominator);
        EXPECT_EQ (e.timeSigField.getText(), shown);
        EXPECT_EQ (outlineOf (e.timeSigField), c.rejected ? ColorPalette::accentRed : ColorPalette::surfaceButton);
        // A rejected entry must leave the transport as it was, so the settings field and the
        // roll's beats per bar are compared only after an accepted one.
        if (! c.rejected)
        {
            EXPECT_EQ (e.settingsMenu.timeSigField.getText(), shown);
            EXPECT_EQ (beatsPerBarOf (e.pianoRoll), c.numerator);
        }
    }
}
} // namespace
