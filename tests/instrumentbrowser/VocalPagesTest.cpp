// The DiffSinger and UTAU pages over folders made by the test in the
// temporary home: each DiffSinger state (no client, no program, no vocoder,
// no voice, voices), the UTAU scan's order, duplicates, pitch ranges and
// character data (UTF-8 and Shift-JIS), the install hint, the row clicks in
// an open browser, and a picture of every state.

#include "BrowserRig.h"

#include "instrumentbrowser/VocalPages.h"

#include "model/Track.h"
#include "processor/VocalTracks.h"
#include "theme/ColorPalette.h"
#include "userdata/ZibroPaths.h"
#include "vocal/pipelines/DiffSingerSidecar.h"

#include "support/DisplayShots.h"
#include "support/MessagePump.h"

using InstrumentBrowser::DiffSingerBrowserContainer;
using InstrumentBrowser::UtauBrowserContainer;

namespace
{
// Setting the size also lays the page out. The tests that check positions after a picture
// therefore rely on the 420 by 400 given here.
void photograph (juce::Component& page, const juce::String& name)
{
    page.setSize (420, 400);
    zibrotest::savePng (page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f),
                        zibrotest::shotsFolder ("ZIBRO_INSTRUMENTBROWSER_SHOTS", "instrumentbrowser-shots").getChildFile ("instrument-browser-" + name + ".png"));
}

// Worked out on each call, since the data directory has to be the one in the running test's
// temporary home.
juce::File diffSingerRoot() { return ZibroPaths::getDataDirectory().getChildFile ("DiffSinger"); }

// Creates missing parent folders too, so one call can make a whole voice. A failed ASSERT leaves
// only this helper; the test itself goes on.
void touch (const juce::File& f, const juce::String& text = "x")
{
    f.getParentDirectory().createDirectory();
    ASSERT_TRUE (f.replaceWithText (text));
}

// Without pitches the bank has one oto.ini at its top. With pitches there is one in each pitch
// folder and none at the top, so the scan has to look a level deeper.
void makeUtauBank (const juce::File& folder, juce::StringArray pitchFolders = {})
{
    if (pitchFolders.isEmpty())
        touch (folder.getChildFile ("oto.ini"), "a.wav=a,0,0,0,0,0\n");
    for (const auto& pitch : pitchFolders)
        touch (folder.getChildFile (pitch).getChildFile ("oto.ini"), "a.wav=a,0,0,0,0,0\n");
}

juce::StringArray rowTexts (const juce::OwnedArray<juce::TextButton>& rows)
{
    juce::StringArray texts;
    for (auto* b : rows)
        texts.add (b->getButtonText());
    return texts;
}

// Takes juce::String items, so that paths and names put together at run time can stand beside
// literals.
juce::StringArray listOf (std::initializer_list<juce::String> items)
{
    juce::StringArray list;
    for (const auto& item : items)
        list.add (item);
    return list;
}

// These pages mark the chosen row by its background colour, not by a toggle state as the sidebar
// does.
bool lit (const juce::Button& b) { return b.findColour (juce::TextButton::buttonColourId) == ColorPalette::accentBlue.withAlpha (0.25f); }
} // namespace

// Installs the parts one after the other: program, vocoder, voices. Each step needs a new page, as
// the page takes its state when it is built, and each page must name the first part still absent.
TEST (VocalPages, DiffSingerStates)
{
    browsertest::Rig r;
    const int track = r.trackId (0);

    {
        // No client: the factory makes none.
        r.p().getVocalTracks().diffSingerClientFactory = [] { return std::unique_ptr<DiffSingerSidecar>(); };
        DiffSingerBrowserContainer page (r.p(), track);
        EXPECT_EQ (page.statusLabel.getText(), "DiffSinger: unavailable");
        EXPECT_FALSE (page.downloadEngineButton.isVisible());
        EXPECT_FALSE (page.downloadVoicesButton.isVisible());
        photograph (page, "diffsinger-unavailable");
        // Taking the test's factory away lets the next page get a real client.
        r.p().getVocalTracks().diffSingerClientFactory = nullptr;
    }
    {
        DiffSingerBrowserContainer page (r.p(), track);
        ASSERT_NE (r.p().getVocalTracks().getDiffSingerClient(), nullptr) << "made by setting the track's voice again";
        EXPECT_EQ (page.statusLabel.getText(), "DiffSinger engine not installed");
        EXPECT_TRUE (page.downloadEngineButton.isVisible());
        EXPECT_EQ (page.downloadEngineButton.getButtonText(), "Download Engine...");
        EXPECT_TRUE (page.voiceButtons.isEmpty());
        photograph (page, "diffsinger-no-engine");
    }
    // The program only in the engine's bin folder counts.
    touch (diffSingerRoot().getChildFile ("engine/bin/dsinfer-cli"));
    EXPECT_EQ (r.p().getVocalTracks().getDiffSingerClient()->findEngineBinary(), diffSingerRoot().getChildFile ("engine/bin/dsinfer-cli"));
    {
        DiffSingerBrowserContainer page (r.p(), track);
        EXPECT_EQ (page.statusLabel.getText(), "Vocoder not installed");
        // The same button as for the engine, with another caption for the step that is due.
        EXPECT_EQ (page.downloadEngineButton.getButtonText(), "Download Vocoder...");
        EXPECT_TRUE (page.downloadEngineButton.isVisible());
        photograph (page, "diffsinger-no-vocoder");
    }
    touch (diffSingerRoot().getChildFile ("vocoder/nsf_hifigan.onnx"));
    {
        DiffSingerBrowserContainer page (r.p(), track);
        EXPECT_EQ (page.statusLabel.getText(), "No voicebanks installed");
        EXPECT_TRUE (page.downloadVoicesButton.isVisible());
        EXPECT_FALSE (page.downloadEngineButton.isVisible());
        EXPECT_TRUE (page.voiceButtons.isEmpty());
        photograph (page, "diffsinger-no-voices");
        // The margin of 4, the status line of 22 and a gap of 4 put the button at 30; its width is
        // 420 less 4 on either side, 412. The list then starts at 30 + 28 + 4 = 62.
        EXPECT_EQ (page.downloadVoicesButton.getBounds(), juce::Rectangle<int> (4, 4 + 22 + 4, 412, 28));
        EXPECT_EQ (page.viewport.getY(), 4 + 22 + 4 + 28 + 4);
    }
    // Either file makes a folder a voice: Aria has only desc.json, Brio only dsconfig.yaml.
    touch (diffSingerRoot().getChildFile ("voices/Aria/desc.json"), "{}");
    touch (diffSingerRoot().getChildFile ("voices/Brio/dsconfig.yaml"), "a: 1");
    r.p().getVocalTracks().setTrackDiffSingerVoice (track, "Brio");
    {
        DiffSingerBrowserContainer page (r.p(), track);
        EXPECT_EQ (page.statusLabel.getText(), "Select a voice (2 installed)");
        EXPECT_EQ (rowTexts (page.voiceButtons), juce::StringArray ({ "Aria", "Brio" }));
        EXPECT_FALSE (lit (*page.voiceButtons[0]));
        EXPECT_TRUE (lit (*page.voiceButtons[1]));
        // Rows are 36 high with a gap of 2, so the second starts at 38.
        EXPECT_EQ (page.voiceButtons[1]->getBounds(), juce::Rectangle<int> (0, 38, 300, 36));
        EXPECT_FALSE (page.downloadEngineButton.isVisible() || page.downloadVoicesButton.isVisible());
        photograph (page, "diffsinger-voices");
        // Without a target track no row is lit.
        DiffSingerBrowserContainer untargeted (r.p(), -1);
        EXPECT_FALSE (lit (*untargeted.voiceButtons[1]));
    }
}

TEST (VocalPages, UtauScanAndRows)
{
    browsertest::Rig r;
    const auto data = ZibroPaths::getUtauVoicesDirectory();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".utau/voice");
    // Made out of order and in mixed case, so that the order of the rows can come only from the
    // scan's sorting.
    makeUtauBank (data.getChildFile ("beta"));
    makeUtauBank (data.getChildFile ("gamma"));
    makeUtauBank (data.getChildFile ("Alpha"));
    // The same name in the second voice folder. Both banks keep their rows, with the one from the
    // data directory first.
    makeUtauBank (home.getChildFile ("Alpha"));
    // A folder without oto.ini is no voice bank: it gets no row and is not among the 6 found.
    data.getChildFile ("empty").getChildFile ("readme.txt").create();
    makeUtauBank (data.getChildFile ("multi"), { "C5", "G3", "C3" });
    makeUtauBank (data.getChildFile ("single"), { "A4" });
    // Character data: UTF-8 for one, Shift-JIS (as UTAU writes it) for the other.
    touch (data.getChildFile ("multi/character.txt"), "name=Multi Voice\nauthor=Kai\nimage=icon.bmp\n");
    // Written as raw bytes, because replaceWithText() would store the text as UTF-8. The row text
    // and tooltip below match only if the reader recognises the encoding.
    const unsigned char sjis[] = { 'n', 'a', 'm', 'e', '=', 0x82, 0xa0, 0x82, 0xa2, '\n', 'a', 'u', 't', 'h', 'o', 'r', '=', 0x83, 0x4c, '\n' };
    ASSERT_TRUE (data.getChildFile ("single/character.txt").replaceWithData (sjis, sizeof (sjis)));

    const auto multi = UTAU::VoicebankScanner::probeVoicebank (data.getChildFile ("multi"));
    // The folders are sorted as text but the range goes by pitch: G3 is last in the list, yet the
    // highest note is C5.
    EXPECT_EQ (multi.pitchFolders, juce::StringArray ({ "C3", "C5", "G3" }));
    EXPECT_TRUE (multi.multiPitch);
    EXPECT_EQ (multi.pitchRange, "C3 - C5");
    // The image name in the character file is relative to the bank's folder and comes back as a
    // full path.
    EXPECT_EQ (multi.image, data.getChildFile ("multi/icon.bmp").getFullPathName());
    // G#3, A3 and F3 give F3 - A3, where text order would start at A3. "soft" is passed over when
    // real pitches are present, and C-1 is read as a negative octave. With no pitch at all the
    // first and last names are used as they stand. B3 is just a semitone below C4.
    const struct
    {
        juce::StringArray folders;
        const char* range;
    } ranges[] = { { {}, "" }, { { "A4" }, "A4" }, { { "G#3", "A3", "F3" }, "F3 - A3" }, { { "soft", "C4", "C-1" }, "C-1 - C4" },
                   { { "soft", "hard" }, "soft - hard" }, { { "B3", "C4" }, "B3 - C4" } };
    for (const auto& c : ranges)
        EXPECT_EQ (UTAU::VoicebankScanner::buildPitchRange (c.folders), c.range) << c.folders.joinIntoString (",");

    const int track = r.trackId (0);
    // The track's bank is recognised by its folder path; a name would not do, as the two Alpha
    // banks show.
    r.track (track).utauVoicebankPath = data.getChildFile ("gamma").getFullPathName();
    UtauBrowserContainer page (r.p(), track);
    const juce::String arai = juce::CharPointer_UTF8 ("\xe3\x81\x82\xe3\x81\x84");
    // Comparing without regard to case keeps beta and gamma ahead of Multi Voice; otherwise the
    // capital M would come first. The range in brackets appears only for banks with pitch folders.
    EXPECT_EQ (rowTexts (page.voiceButtons), listOf ({ "Alpha", "Alpha", "beta", "gamma", "Multi Voice  [C3 - C5]",
                                                                  arai + "  [A4]" }));
    EXPECT_EQ (page.voicebanks[0].path, data.getChildFile ("Alpha").getFullPathName());
    EXPECT_EQ (page.voicebanks[1].path, home.getChildFile ("Alpha").getFullPathName());
    EXPECT_EQ (page.statusLabel.getText(), "Select a voice bank (6 found)");
    EXPECT_TRUE (lit (*page.voiceButtons[3]));
    EXPECT_FALSE (lit (*page.voiceButtons[2]));
    EXPECT_EQ (page.voiceButtons[4]->getTooltip(), "Author: Kai\nMulti-pitch: C3 - C5");
    // One pitch is not multi-pitch, so the tooltip has the author alone although the row shows
    // [A4].
    EXPECT_EQ (page.voiceButtons[5]->getTooltip(), "Author: " + juce::String (juce::CharPointer_UTF8 ("\xe3\x82\xad")));
    EXPECT_EQ (page.voiceButtons[0]->getTooltip(), juce::String());
    // Rows are 48 high with a gap of 2, so the sixth starts at 5 * 50 = 250.
    EXPECT_EQ (page.voiceButtons[5]->getBounds(), juce::Rectangle<int> (0, 250, 300, 48));
    EXPECT_FALSE (page.downloadVoicesButton.isVisible());
    photograph (page, "utau-voicebanks");
}

TEST (VocalPages, UtauInstallHint)
{
    browsertest::Rig r;
    UtauBrowserContainer page (r.p(), r.trackId (0));
    EXPECT_EQ (page.statusLabel.getText(), "No UTAU voicebanks found");
    EXPECT_TRUE (page.downloadVoicesButton.isVisible());
    // With no bank found, the content that otherwise carries the rows is a single label with the
    // hint.
    auto* hint = dynamic_cast<juce::Label*> (page.content.get());
    ASSERT_NE (hint, nullptr);
    juce::StringArray lines;
    lines.addLines (hint->getText());
    EXPECT_EQ (lines, listOf ({ "Install voicebanks to:", ZibroPaths::getUtauVoicesDirectory().getFullPathName(), "~/.utau/voice/" }));
    EXPECT_EQ (hint->getHeight(), 60);
    photograph (page, "utau-install-hint");
}

// In an open browser a row gives the voice to the track and closes it; with
// no target track the click only closes.
TEST (VocalPages, RowClicksSetTheTrackAndClose)
{
    browsertest::Rig r;
    // Here the program lies directly in the engine folder, the other place where it is found, and
    // the vocoder has a different file name from the one in the states test.
    touch (diffSingerRoot().getChildFile ("engine/dsinfer-cli"));
    touch (diffSingerRoot().getChildFile ("vocoder/v.onnx"));
    touch (diffSingerRoot().getChildFile ("voices/Aria/desc.json"), "{}");
    makeUtauBank (ZibroPaths::getUtauVoicesDirectory().getChildFile ("Alpha"));
    const int track = r.trackId (0);

    ASSERT_NE (r.open (track), nullptr);
    browsertest::clickRow (r.container(), "__diffsinger__");
    ASSERT_NE (r.container().diffSingerBrowser, nullptr);
    // The handler closes the browser and so deletes the page it belongs to. Nothing of it may be
    // used afterwards, which is why the container is fetched anew after each opening.
    r.container().diffSingerBrowser->voiceButtons[0]->onClick();
    EXPECT_EQ (r.overlay(), nullptr);
    EXPECT_EQ (r.track (track).synthType, Sonvale::SynthType::DiffSinger);
    EXPECT_EQ (r.track (track).diffSingerVoice, "Aria");

    ASSERT_NE (r.open (track), nullptr);
    browsertest::clickRow (r.container(), "__utau__");
    ASSERT_NE (r.container().utauBrowser, nullptr);
    r.container().utauBrowser->voiceButtons[0]->onClick();
    EXPECT_EQ (r.overlay(), nullptr);
    EXPECT_EQ (r.track (track).synthType, Sonvale::SynthType::Utau);
    // Name and path are both stored; the path is what the page later uses to light the row.
    EXPECT_EQ (r.track (track).utauVoicebankName, "Alpha");
    EXPECT_EQ (r.track (track).utauVoicebankPath, ZibroPaths::getUtauVoicesDirectory().getChildFile ("Alpha").getFullPathName());

    ASSERT_NE (r.open (-1), nullptr);
    browsertest::clickRow (r.container(), "__utau__");
    // The banks are listed without a target too, so there is a row to click, and the click has no
    // track to change.
    r.container().utauBrowser->voiceButtons[0]->onClick();
    EXPECT_EQ (r.overlay(), nullptr);
}
