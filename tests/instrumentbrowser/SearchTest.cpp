// The instrument search: the matching on its own (case, inner spaces, makers,
// order), and through the browser's real search box on a processor: results
// and their clicks with and without a target, an empty query bringing the
// page back, the no-results line, and a library whose presets become known
// only after its load appearing without another key.

#include "BrowserRig.h"

#include "instrumentbrowser/ContentPanel.h"
#include "instrumentbrowser/InstrumentSearch.h"
#include "instrumentbrowser/PreviewButton.h"

#include "model/Track.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "sampler/registry/SoundfontLoadWorker.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "userdata/ZibroPaths.h"

#include "support/MessagePump.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

using Type = Sonvale::SynthType;
using namespace InstrumentBrowser;

namespace
{
TEST (InstrumentSearch, MatchesTheWholeQueryAnywhereCaseBlindInSourceOrder)
{
    // Matches are reported as positions in the order of adding. Hosted instruments share one
    // numbering across formats, here 0 to 2, and libraries have their own, so the order of these
    // calls fixes the numbers expected below.
    SearchIndex index;
    index.addHosted ("Organ", "Tonewheel organ", "Acme", "VST3", "id-organ");
    index.addHosted ("Pad", "", "Zeta", "LV2", "id-pad");
    index.addHosted ("Lead", "", "Acme", "LV2", "id-lead");
    index.addLibrary ("Keys", { "Grand Piano", "piano 2", "Strings" });
    // A library without presets still takes position 1. "More" is therefore expected as library 2,
    // although it is only the second one to match.
    index.addLibrary ("Empty", {});
    index.addLibrary ("More", { "PIANO", "Bass" });

    const auto piano = matchSearch (index, "PIANO");
    EXPECT_TRUE (piano.vst3.empty() && piano.otherHosted.empty());
    ASSERT_EQ (piano.libraries.size(), 2u);
    EXPECT_EQ (piano.libraries[0].library, 0);
    EXPECT_EQ (piano.libraries[0].presets, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (piano.libraries[1].library, 2);
    EXPECT_TRUE (matchSearch (index, "grand  piano").empty()) << "inner spaces are part of the query";
    EXPECT_EQ (matchSearch (index, "grand piano").libraries.size(), 1u);

    // One maker with two formats: Organ goes to the VST3 list as 0, and Lead goes to the other
    // list as 2, its position among all hosted instruments and not within that list.
    const auto maker = matchSearch (index, "acme");
    EXPECT_EQ (maker.vst3, (std::vector<int> { 0 }));
    EXPECT_EQ (maker.otherHosted, (std::vector<int> { 2 }));
    EXPECT_TRUE (maker.libraries.empty());
    EXPECT_EQ (matchSearch (index, "lv2").otherHosted, (std::vector<int> { 1, 2 })) << "the format is searched too";
    EXPECT_EQ (matchSearch (index, "tonewheel").vst3.size(), 1u);
    EXPECT_TRUE (matchSearch (index, "").empty());
}

// Null when the shown page is not a ContentPanel. rows() then returns an empty list, while row()
// needs a results page to be showing.
ContentPanel* results (BrowserContainer& c) { return dynamic_cast<ContentPanel*> (c.contentViewport.getViewedComponent()); }

// The texts of the results page's rows, top to bottom.
juce::StringArray rows (BrowserContainer& c)
{
    juce::StringArray texts;
    auto* page = results (c);
    if (page == nullptr)
        return texts;
    for (auto* child : page->getChildren())
    {
        // Labels get brackets so that a heading, or the no-results line, cannot be taken for a
        // button with the same text.
        if (auto* label = dynamic_cast<juce::Label*> (child))
            texts.add ("[" + label->getText() + "]");
        else if (auto* button = dynamic_cast<juce::Button*> (child))
            texts.add (button->getButtonText());
    }
    return texts;
}

// Returns the first button whose text is equal, so "Sine" does not pick "Sine Decay", and Alpha's
// entry wins over a later bank's preset of the same name.
juce::Button* row (BrowserContainer& c, const juce::String& text)
{
    for (auto* child : results (c)->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

// Types as the user does: the text editor's change message comes asynchronously.
void type (BrowserContainer& c, const juce::String& text)
{
    c.searchBox.setText (text, true);
    zibrotest::pumpPending();
}

void writeTone (const juce::File& file)
{
    // 4800 samples at 48000 Hz are 0.1 s, which holds 44 whole cycles of 440 Hz.
    juce::AudioBuffer<float> tone (1, 4800);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / 48000.0f));
    juce::WavAudioFormat wav;
    // Once created, the writer owns the stream. Its destructor at the end of the function
    // completes and closes the file, so the tone can be read only after the return.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
}

void writeNamedBank (browsertest::Rig& rig, const char* file)
{
    rig.addBanks ({ file });
}

TEST (InstrumentSearch, TheSearchBoxListsResultsAndClearingItBringsThePageBack)
{
    browsertest::Rig rig;
    browsertest::addScanned (rig.p(), browsertest::instrument ("Sine Machine", "Acme"));
    browsertest::addScanned (rig.p(), browsertest::instrument ("Other", "Zeta", "LV2"));
    writeNamedBank (rig, "Alpha.sf2");
    const int id = rig.trackId (0);
    // The track's font decides which page opens. That is the page an emptied query has to bring
    // back.
    rig.track (id).soundfontName = "Alpha";
    rig.open (id);
    auto& c = rig.container();
    ASSERT_TRUE (c.searchBox.isEnabled());
    EXPECT_EQ (browsertest::pageId (c), "soundfontPage");

    // Blanks around the query are dropped and case is ignored, so this searches for "sine".
    type (c, "  SINE ");
    EXPECT_EQ (browsertest::pageId (c), "searchPage");
    // Alpha comes before the system's banks (which have their own sine presets).
    auto found = rows (c);
    found.removeRange (5, found.size());
    EXPECT_EQ (found, (juce::StringArray { "[VST3 Instruments]", "Sine Machine", "[Alpha]", "Sine", "Sine Decay" }));
    EXPECT_EQ (results (c)->getWidth(), 180);
    EXPECT_EQ (row (c, "Sine Machine")->getBounds(), juce::Rectangle<int> (2, 20, 176, 18));
    // From the first row at 20, 19 covers its height of 18 and 1 more, then 6 and 16 follow before
    // the next row: 61 in all.
    EXPECT_EQ (row (c, "Sine")->getBounds(), juce::Rectangle<int> (2, 20 + 19 + 6 + 16, 176, 18));
    EXPECT_NE (dynamic_cast<PreviewButton*> (row (c, "Sine")), nullptr);

    type (c, "zeta");
    // Hosted instruments that are not VST3 share one list, so this LV2 one stands under the VST2
    // heading.
    EXPECT_EQ (rows (c), (juce::StringArray { "[VST2 Instruments]", "Other" })) << "the maker alone matches";
    type (c, "nothing here");
    EXPECT_EQ (rows (c), (juce::StringArray { "[No results for \"nothing here\"]" }));
    EXPECT_EQ (results (c)->getHeight(), 44);

    type (c, "   ");
    EXPECT_EQ (browsertest::pageId (c), "soundfontPage") << "blanks are an empty query";

    // A preset result sets the track and closes the browser.
    type (c, "decay");
    auto* decay = row (c, "Sine Decay");
    ASSERT_NE (decay, nullptr);
    // The preset number is read before the click, because the click closes the browser and the
    // button goes with it.
    const int preset = dynamic_cast<PreviewButton*> (decay)->getPresetIndex();
    // Setting FM first makes the SoundFont kind checked below the work of the click.
    rig.track (id).synthType = Type::FM;
    decay->triggerClick();
    zibrotest::pumpPending();
    EXPECT_EQ (rig.overlay(), nullptr);
    EXPECT_EQ (rig.track (id).synthType, Type::SoundFont);
    EXPECT_EQ (rig.track (id).soundfontPreset, preset);

    // A hosted result renames the track to the plug-in.
    rig.open (id);
    // The reopened browser has a new container, so it is asked for again; c belonged to the one
    // that closed.
    type (rig.container(), "machine");
    row (rig.container(), "Sine Machine")->triggerClick();
    zibrotest::pumpPending();
    EXPECT_EQ (rig.overlay(), nullptr);
    EXPECT_EQ (rig.track (id).synthType, Type::HostedVST3);
    EXPECT_EQ (rig.track (id).name, "Sine Machine");

    // Without a target a result closes the browser and changes no track.
    const auto before = rig.track (id);
    rig.open (-1);
    type (rig.container(), "sine");
    row (rig.container(), "Sine")->triggerClick();
    zibrotest::pumpPending();
    EXPECT_EQ (rig.overlay(), nullptr);
    EXPECT_EQ (rig.track (id).synthType, before.synthType);
    EXPECT_EQ (rig.track (id).name, before.name);
}

TEST (InstrumentSearch, ALibraryTheRegistryKnowsNoPresetsOfAppearsAfterItsLoad)
{
    browsertest::Rig rig;
    writeNamedBank (rig, "Alpha.sf2");
    // A lone SFZ instrument: the registry knows its presets only once it has loaded.
    const auto fonts = ZibroPaths::getDataDirectory().getChildFile ("Soundfonts");
    writeTone (fonts.getChildFile ("tone.wav"));
    // The region names its sample relative to the .sfz file, so tone.wav lies beside it. Both are
    // written before the scan that lists the instrument under its file name.
    fonts.getChildFile ("Solo Sine.sfz").replaceWithText ("<region> sample=tone.wav\n");
    rig.scanSoundfonts();
    auto& registry = rig.p().getTrackInstruments().getSoundfontRegistry();
    ASSERT_TRUE (registry.getAvailableSoundfonts().contains ("Solo Sine"));
    // The test rests on this state: the library is known by name but has no presets yet, so a
    // search cannot find it.
    ASSERT_TRUE (registry.getSoundfontPresetInfos ("Solo Sine").empty());
    // Made before the browser opens, so that no load can end before the first query has been
    // checked.
    browsertest::LoadGate gate (rig.p());
    rig.open (rig.trackId (0));
    auto& c = rig.container();
    type (c, "solo sine");
    EXPECT_EQ (rows (c), (juce::StringArray { "[No results for \"solo sine\"]" })) << "not loaded here";
    gate.waitForStart();
    // The release has to come before waitUntilIdle, since the worker cannot become idle while its
    // load is held. The pump then delivers the end of the load, and the query is not typed again.
    gate.release();
    gate.worker.waitUntilIdle();
    zibrotest::pumpPending();
    EXPECT_FALSE (registry.getSoundfontPresetInfos ("Solo Sine").empty());
    EXPECT_EQ (rows (c)[0], "[Solo Sine]") << "the search ran again when the load ended";
}
} // namespace
