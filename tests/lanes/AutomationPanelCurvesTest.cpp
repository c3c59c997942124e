// The automation panel's curve far from beat zero and a DiffSinger lane's inferred curve behind it.

#include "AutomationPanelRig.h"

#include "processor/VocalTracks.h"
#include "vocal/ExpressionCurves.h"
#include "vocal/VocalCurveStores.h"

using namespace automationpaneltest;

TEST (AutomationPanel, TheCurveIsDrawnFarFromBeatZero)
{
    // 140,000 beats in at 200 px per beat a float sum of 1/200 beat no longer advances.
    PanelRig r;
    r.lane().addPoint ({ 140000.0f, 0.0f, 0.0f, 0.0f });
    r.lane().addPoint ({ 140010.0f, 0.0f, 0.0f, 0.0f });
    r.panel->pixelsPerBeat = 200.0f;
    r.panel->scrollX = 140000 * 200;
    juce::Image image (juce::Image::ARGB, 800, 122, true);
    {
        juce::Graphics g (image);
        r.panel->paint (g);
    }
    const auto background = image.getPixelAt (700, 60);
    EXPECT_NE (image.getPixelAt (700, 120), background); // the line along the bottom, at the right
}

TEST (AutomationPanel, ADiffSingerLaneShowsTheInferredCurveBehindIt)
{
    PanelRig r;
    r.p->getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::DiffSinger;
    r.panel->populateLaneSelector();
    r.select ("DS Breathiness");
    r.lane().defaultValue = 0.0f; // its flat line lies at the bottom
    const auto shot = [&] {
        juce::Image image (juce::Image::ARGB, 800, 122, true);
        juce::Graphics g (image);
        r.panel->paint (g);
        return image;
    };
    const auto plain = shot();

    // One phrase from 1 s: frames of 512 / 44100 s, inferred 0.8, the user's 0.2 on frames 100 and on.
    ExpressionCurves::ExpressionCurveStore::PhraseCurves phrase;
    phrase.offsetSec = 1.0;
    phrase.hopSize = 512;
    phrase.sampleRate = 44100;
    phrase.inferred[1].assign (400, 0.8f);
    phrase.user[1].assign (400, std::numeric_limits<float>::quiet_NaN());
    for (int i = 100; i < 400; ++i)
        phrase.user[1][(std::size_t) i] = 0.2f;
    r.p->getVocalTracks().getExpressionCurveStore().setPhrases ({ phrase });
    const auto inferred = shot();

    // At 120 bpm and 40 px per beat a second is 80 px: the phrase starts at x 80.
    const auto frameX = [] (int frame) { return (int) ((1.0 + frame * 512.0 / 44100.0) * 80.0); };
    const int y08 = PanelRig::yFor (0.8f), y02 = PanelRig::yFor (0.2f);
    EXPECT_NE (inferred.getPixelAt (frameX (50), y08), plain.getPixelAt (frameX (50), y08));
    EXPECT_NE (inferred.getPixelAt (frameX (200), y02), plain.getPixelAt (frameX (200), y02));
    EXPECT_EQ (inferred.getPixelAt (frameX (200), y08 - 3), plain.getPixelAt (frameX (200), y08 - 3));
    EXPECT_EQ (inferred.getPixelAt (40, y08), plain.getPixelAt (40, y08)); // before the phrase

    // Another lane type shows none.
    r.select ("Volume");
    const auto volumeWith = shot();
    r.p->getVocalTracks().getExpressionCurveStore().setPhrases ({});
    EXPECT_EQ (shot().getPixelAt (frameX (50), y08), volumeWith.getPixelAt (frameX (50), y08));
}
