// The FM synth page and its preview keyboard on a real processor: banks and
// rows over hexter's ROM cartridges (wrapped as 32-voice bulk dumps), the
// hover preview on the stepped clock, the keyboard's geometry and notes, and
// the preview engine heard through offline blocks while the page plays it,
// with the render thread counted for allocations.

#include "BrowserRig.h"

#include "instrumentbrowser/FmSynthPage.h"
#include "instrumentbrowser/PreviewKeyboard.h"

#include "model/Track.h"
#include "processor/TrackInstruments.h"
#include "synth/fm/Dx7PresetManager.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "theme/ColorPalette.h"
#include "userdata/ZibroPaths.h"

#include "support/AllocationCounter.h"
#include "support/DisplayShots.h"
#include "support/ImageCompare.h"
#include "support/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

using InstrumentBrowser::Dx7PresetButton;
using InstrumentBrowser::PreviewKeyboard;
using InstrumentBrowser::SynthBrowserContainer;

namespace
{
// Raw 32-voice banks back to back, the first one ROM 1A.
const juce::File hexterRoms ("/usr/share/hexter/dx7_roms.dx7");

// A raw 4096-byte bank as a DX7 32-voice bulk dump: header, data, checksum.
juce::MemoryBlock wrapAsBulkDump (const juce::MemoryBlock& raw)
{
    // Builds the dump in memory as six header bytes, the data as it is, one checksum byte and one
    // end byte. For a 4096-byte bank that makes 6 + 4096 + 2 = 4104 bytes, the size writeCartridge
    // writes out.
    juce::MemoryOutputStream out;
    for (const int b : { 0xF0, 0x43, 0x00, 0x09, 0x20, 0x00 })
        out.writeByte ((char) b);
    // The bytes are summed unsigned. 4096 of them add up to at most 4096 * 255 = 1,044,480, far
    // inside an int, so the sum can't overflow.
    int sum = 0;
    for (size_t i = 0; i < raw.getSize(); ++i)
    {
        out.writeByte (((const char*) raw.getData())[i]);
        sum += ((const std::uint8_t*) raw.getData())[i];
    }
    // The checksum is the negated sum kept to seven bits, so that data plus checksum is a multiple
    // of 128. A sum of 300 gives 84, and 300 + 84 = 384 = 3 * 128.
    out.writeByte ((char) ((-sum) & 0x7F));
    out.writeByte ((char) 0xF7);
    return out.getMemoryBlock();
}

// Writes the first ROM bank to the given path and hands the path back, so a call can sit inside
// addCartridgeFile. Tests that want the cartridge found by the scan write it under "DX7" before
// they construct the page.
juce::File writeCartridge (const juce::File& file)
{
    juce::MemoryBlock raw;
    // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and so don't
    // compile in a function that returns a File.
    EXPECT_TRUE (hexterRoms.loadFileAsData (raw)) << "hexter's ROM banks";
    EXPECT_GE (raw.getSize(), 4096u);
    raw.setSize (4096); // the first of its banks
    // The target may lie in a subfolder that does not exist yet, such as "picked" or "DX7", and
    // the write needs its parent folder.
    file.getParentDirectory().createDirectory();
    // The temporary dump lives until the end of the full expression, so the pointer from getData()
    // stays valid during the write.
    EXPECT_TRUE (file.replaceWithData (wrapAsBulkDump (raw).getData(), 4104));
    return file;
}

// Makes a left-button event for calling a component's mouse handlers directly. Nothing is routed
// through the desktop, so the point may lie outside the component; the tests use that for pointers
// that have left. Press position and press time equal the current ones, and only the dragged flag
// tells a drag from a click.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(),
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, p.toFloat(), now, 1, dragged);
}

Dx7VoiceManager& previewEngine (browsertest::Rig& r) { return r.p().getTrackInstruments().getDx7VoiceManager(); }

// The keys of the preview engine's voices still held (sounding, not released).
std::vector<int> heldKeys (Dx7VoiceManager& fm)
{
    // The list runs in voice order, not in the order of the presses, and a key sounding on two
    // voices appears twice. Comparing it with { 60 } therefore also proves that no second voice
    // still holds the same note.
    std::vector<int> keys;
    for (int i = 0; i < Dx7VoiceManager::kNumVoices; ++i)
    {
        const auto& v = fm.getVoice (i);
        if (v.active && v.envelope.stage != Dx7VoiceManager::MasterAdsr::release
            && v.envelope.stage != Dx7VoiceManager::MasterAdsr::finished)
            keys.push_back (v.key);
    }
    return keys;
}

// Counts released voices that are still fading as well, unlike heldKeys. A note that was merely
// let go can leave this true, so false means the engine was silenced outright.
bool anyVoiceActive (Dx7VoiceManager& fm)
{
    for (int i = 0; i < Dx7VoiceManager::kNumVoices; ++i)
        if (fm.getVoice (i).active)
            return true;
    return false;
}

juce::StringArray comboItems (const juce::ComboBox& box)
{
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (box.getItemText (i));
    return items;
}

// The indices come in the order of the rows, unsorted, so a test can check which voice a bank
// starts with.
std::vector<int> rowIndices (const SynthBrowserContainer& page)
{
    std::vector<int> indices;
    for (auto* b : page.presetButtons)
        indices.push_back (b->presetIndex);
    return indices;
}

// Reads the selection from the colour the row carries, so it checks what is shown and not the
// page's selectedPresetIndex.
bool isLit (const juce::Button& b) { return b.findColour (juce::TextButton::buttonColourId) == ColorPalette::selectedButton; }

// Looks a row up by preset index, since position and index differ once a single bank is listed.
// With one built-in voice, preset 6 is at position 5 of the cartridge's rows. Returns null when
// the voice has no row at the moment.
Dx7PresetButton* rowFor (SynthBrowserContainer& page, int index)
{
    for (auto* b : page.presetButtons)
        if (b->presetIndex == index)
            return b;
    return nullptr;
}

// Peak of both channels over `blocks` blocks of the processor.
float renderPeak (juce::AudioProcessor& audio, int blocks, int blockSize = 256)
{
    // One buffer serves all blocks, so audio and MIDI are cleared before each one and nothing
    // carries over from the last. At 48 kHz a block of 256 samples lasts about 5.3 ms.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int i = 0; i < blocks; ++i)
    {
        buffer.clear();
        midi.clear();
        audio.processBlock (buffer, midi);
        peak = std::max ({ peak, buffer.getMagnitude (0, 0, blockSize), buffer.getMagnitude (1, 0, blockSize) });
    }
    return peak;
}

// The hover state is static, shared by the rows of every page, so it is reset on both sides of
// each test; otherwise a test that ends in mid-hover would leak into the next. gtest runs TearDown
// before it destroys the fixture, so the rig still exists during the second reset.
struct FmPage : testing::Test
{
    void SetUp() override { Dx7PresetButton::hover = {}; }
    void TearDown() override { Dx7PresetButton::hover = {}; }
    browsertest::Rig r;
};
} // namespace

TEST_F (FmPage, BanksRowsAndCartridges)
{
    const int track = r.trackId (0);
    // The check further down that the page turns the track into an FM track would prove nothing if
    // it were one already.
    ASSERT_NE (r.track (track).synthType, Sonvale::SynthType::FM);
    SynthBrowserContainer page (r.p(), track);
    page.setSize (570, 520);
    zibrotest::pumpPending();
    // Taken while no cartridge is loaded. The number is later both the index of the cartridge's
    // first voice and the count of rows above its header.
    const int builtIns = r.p().getTrackInstruments().getDx7PresetManager().totalPresets();
    ASSERT_GE (builtIns, 1);

    // Without cartridges: the two entries, one header and the built-in voices.
    EXPECT_EQ (comboItems (page.bankSelector), juce::StringArray ({ "All Banks", "Built-in" }));
    EXPECT_EQ (page.bankSelector.getText(), "All Banks");
    ASSERT_EQ (page.content->bankHeaders.size(), 1);
    EXPECT_EQ (page.content->bankHeaders[0]->getText(), "Built-in");
    EXPECT_EQ ((int) page.presetButtons.size(), builtIns);
    // A track that was no FM track becomes one, on voice 0, lit.
    EXPECT_EQ (r.track (track).synthType, Sonvale::SynthType::FM);
    EXPECT_EQ (r.track (track).dx7PatchIndex, 0);
    EXPECT_TRUE (isLit (*page.presetButtons[0]));

    // A file that is no bulk dump changes nothing.
    const auto junk = ZibroPaths::getDataDirectory().getChildFile ("junk.syx");
    junk.replaceWithText ("not a cartridge");
    page.addCartridgeFile (junk);
    zibrotest::pumpPending();
    EXPECT_EQ (comboItems (page.bankSelector), juce::StringArray ({ "All Banks", "Built-in" }));
    EXPECT_EQ ((int) page.presetButtons.size(), builtIns);

    // A real cartridge: its bank, selected and listed, after the last voice.
    page.addCartridgeFile (writeCartridge (ZibroPaths::getDataDirectory().getChildFile ("picked/rom1.syx")));
    zibrotest::pumpPending();
    EXPECT_EQ (comboItems (page.bankSelector), juce::StringArray ({ "All Banks", "Built-in", "rom1.syx" }));
    EXPECT_EQ (page.bankSelector.getText(), "rom1.syx");
    EXPECT_EQ (page.currentBank, "rom1.syx");
    ASSERT_EQ (page.presetButtons.size(), 32);
    EXPECT_TRUE (page.content->bankHeaders.isEmpty());
    // Preset indices run on across banks: with one built-in voice the 32 cartridge voices are 1 to
    // 32, though their rows start at position 0.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (page.presetButtons[i]->presetIndex, builtIns + i);
    EXPECT_EQ (page.presetButtons[0]->getButtonText(), "BRASS   1");
    // A single bank has no header, so the height is a margin of 2, 32 rows of 21 and another 2,
    // which is 676.
    EXPECT_EQ (page.content->getHeight(), 2 + 32 * 21 + 2);

    // "All Banks" now heads both banks.
    page.bankSelector.setSelectedId (1, juce::sendNotificationSync);
    ASSERT_EQ (page.content->bankHeaders.size(), 2);
    EXPECT_EQ (page.content->bankHeaders[1]->getText(), "rom1.syx");
    // The second header sits below the top margin of 2, the first header's 14 and the built-in
    // rows. With one built-in voice that is 2 + 14 + 21 = 37.
    EXPECT_EQ (page.content->bankHeaders[1]->getY(), 2 + 14 + builtIns * 21);
}

TEST (FmPageRows, LongNamesAreCut)
{
    // Forty characters are the longest text kept whole. The forty-first cuts the name to 38 plus
    // two dots, so a cut name is again 40 long.
    const juce::String forty = juce::String::repeatedString ("a", 40);
    EXPECT_EQ (SynthBrowserContainer::rowText (forty), forty);
    EXPECT_EQ (SynthBrowserContainer::rowText (forty + "b"), juce::String::repeatedString ("a", 38) + "..");
    EXPECT_EQ (SynthBrowserContainer::rowText ({}), juce::String());
}

TEST_F (FmPage, OpensOnTheTracksCartridgeVoice)
{
    // Found by the cartridge scan when the page first prepares the FM synth.
    writeCartridge (ZibroPaths::getDataDirectory().getChildFile ("DX7/rom1.syx"));
    const int track = r.trackId (0);
    r.track (track).synthType = Sonvale::SynthType::FM;
    // One built-in voice followed by the cartridge's sixth gives preset 6. The row check below,
    // which expects the bank to start at index 1, confirms that single built-in voice.
    r.track (track).dx7PatchIndex = 1 + 5;
    // Deliberately above the engine's limit: the page has to bring 40 down to 16 when it passes
    // the track's settings on.
    r.track (track).dx7UnisonVoices = 40;
    r.track (track).dx7VoiceMode = 1;
    SynthBrowserContainer page (r.p(), track);
    page.setSize (570, 520);
    zibrotest::pumpPending();

    EXPECT_EQ (page.bankSelector.getText(), "rom1.syx");
    EXPECT_EQ (page.selectedPresetIndex, 6);
    EXPECT_EQ (rowIndices (page).front(), 1);
    ASSERT_NE (rowFor (page, 6), nullptr);
    EXPECT_TRUE (isLit (*rowFor (page, 6)));
    EXPECT_FALSE (isLit (*rowFor (page, 5)));
    EXPECT_EQ (previewEngine (r).unisonVoices, 16) << "clamped";
    EXPECT_EQ (previewEngine (r).voiceMode, 1);
    // Compares the voice data itself, so a page that merely marks the row without loading the
    // voice into the engine fails here.
    EXPECT_EQ (previewEngine (r).getPatch(), r.p().getTrackInstruments().getDx7PresetManager().getPatch (6)->data);

    // A voice beyond every preset leaves "All Banks" and selects nothing.
    r.track (track).dx7PatchIndex = 500;
    SynthBrowserContainer beyond (r.p(), track);
    zibrotest::pumpPending();
    EXPECT_EQ (beyond.bankSelector.getText(), "All Banks");
    EXPECT_EQ (beyond.selectedPresetIndex, -1);
}

TEST_F (FmPage, HoverPreviewsAndRestores)
{
    writeCartridge (ZibroPaths::getDataDirectory().getChildFile ("DX7/rom1.syx"));
    const int track = r.trackId (0);
    r.track (track).synthType = Sonvale::SynthType::FM;
    // Voice 3 is the one the hovers have to give back. It differs from both hovered rows, 10 and
    // 11, so each change and each restore shows on the track.
    r.track (track).dx7PatchIndex = 3;
    SynthBrowserContainer page (r.p(), track);
    page.setSize (570, 520);
    zibrotest::pumpPending();
    auto& fm = previewEngine (r);
    auto* a = rowFor (page, 10);
    auto* b = rowFor (page, 11);
    ASSERT_TRUE (a != nullptr && b != nullptr);

    // 100 ms starts nothing; 200 ms plays note 60 with A on the track too.
    a->mouseEnter (mouseAt (*a, { 5, 5 }));
    // The clock moves only when the test steps it, so the two steps of 100 ms reach the 200 ms
    // mark exactly, whatever the machine's speed.
    r.clock.advance (100);
    EXPECT_TRUE (heldKeys (fm).empty());
    EXPECT_EQ (r.track (track).dx7PatchIndex, 3);
    r.clock.advance (100);
    EXPECT_EQ (heldKeys (fm), std::vector<int> ({ 60 }));
    EXPECT_EQ (r.track (track).dx7PatchIndex, 10);
    EXPECT_TRUE (r.p().getTrackInstruments().isDx7PreviewActive());

    // On to B: A's note released, B's voice played and on the track.
    a->mouseExit (mouseAt (*a, { 5, 30 }));
    b->mouseEnter (mouseAt (*b, { 5, 5 }));
    r.clock.advance (200);
    // Had A's note been left hanging, the list would read { 60, 60 }, because both rows preview
    // the same note.
    EXPECT_EQ (heldKeys (fm), std::vector<int> ({ 60 }));
    EXPECT_EQ (r.track (track).dx7PatchIndex, 11);
    EXPECT_EQ (fm.getPatch(), r.p().getTrackInstruments().getDx7PresetManager().getPatch (11)->data);
    // Leaving B gives the track the voice it had before A.
    b->mouseExit (mouseAt (*b, { 5, 30 }));
    EXPECT_TRUE (heldKeys (fm).empty());
    // The track returns to 3 and not to A's 10: the voice from before the first hover has to
    // survive the move from one row to the next.
    EXPECT_EQ (r.track (track).dx7PatchIndex, 3);
    EXPECT_FALSE (Dx7PresetButton::hover.active);

    // A click keeps the hovered voice and silences the preview at once.
    b->mouseEnter (mouseAt (*b, { 5, 5 }));
    r.clock.advance (200);
    ASSERT_TRUE (anyVoiceActive (fm));
    // The handler is called directly, so it has finished on return. The next check uses
    // anyVoiceActive because a plain release would leave the fading voice active.
    b->onClick();
    EXPECT_FALSE (anyVoiceActive (fm));
    EXPECT_EQ (r.track (track).dx7PatchIndex, 11);
    EXPECT_TRUE (isLit (*b));
    // After a click, leaving the row must no longer restore the earlier voice; the track stays on
    // 11 instead of going back to 3.
    b->mouseExit (mouseAt (*b, { 5, 30 }));
    EXPECT_EQ (r.track (track).dx7PatchIndex, 11);

    // Hovered again, the clicked row's note ends when the pointer leaves.
    b->mouseEnter (mouseAt (*b, { 5, 5 }));
    r.clock.advance (200);
    EXPECT_EQ (heldKeys (fm), std::vector<int> ({ 60 }));
    b->mouseExit (mouseAt (*b, { 5, 30 }));
    EXPECT_TRUE (heldKeys (fm).empty());
    EXPECT_EQ (r.track (track).dx7PatchIndex, 11);

    // A pointer gone before 200 ms starts nothing.
    a->mouseEnter (mouseAt (*a, { 5, 5 }));
    // 150 ms before the exit and 100 ms after it pass the 200 ms mark in total. A delayed start
    // that the exit failed to cancel would therefore sound here.
    r.clock.advance (150);
    a->mouseExit (mouseAt (*a, { 5, 30 }));
    r.clock.advance (100);
    EXPECT_TRUE (heldKeys (fm).empty());
    EXPECT_EQ (r.track (track).dx7PatchIndex, 11);
}

TEST_F (FmPage, WithoutATrackOnlyThePreviewChanges)
{
    const int track = r.trackId (0);
    const auto before = r.track (track).synthType;
    int callbacks = 0;
    // A track id of -1 opens the page with no track to change. The preview still plays and a click
    // still lights the row, but no track's synth type changes and the callback is not called.
    SynthBrowserContainer page (r.p(), -1);
    page.onFmPatchSelected = [&callbacks] (int, int) { ++callbacks; };
    zibrotest::pumpPending();
    ASSERT_FALSE (page.presetButtons.isEmpty());
    auto* row = page.presetButtons[0];
    row->mouseEnter (mouseAt (*row, { 5, 5 }));
    r.clock.advance (200);
    EXPECT_EQ (heldKeys (previewEngine (r)), std::vector<int> ({ 60 }));
    row->onClick();
    row->mouseExit (mouseAt (*row, { 5, 30 }));
    EXPECT_EQ (r.track (track).synthType, before);
    EXPECT_EQ (callbacks, 0);
    EXPECT_TRUE (isLit (*row));
}

TEST_F (FmPage, KeyboardGeometry)
{
    PreviewKeyboard kb (r.p());
    kb.setSize (300, 50);
    // Notes 48 to 72 hold 15 white keys, so a width of 300 gives each 20. Key 49 is 12 wide and
    // centred on the border at x = 20, so it spans 14 to 26, and it is 30 of the 50 high. Key 72
    // is the fifteenth white key and starts at 14 * 20 = 280.
    EXPECT_EQ (kb.getKeyRect (48), juce::Rectangle<float> (0.0f, 0.0f, 20.0f, 50.0f));
    EXPECT_EQ (kb.getKeyRect (49), juce::Rectangle<float> (14.0f, 0.0f, 12.0f, 30.0f));
    EXPECT_EQ (kb.getKeyRect (72), juce::Rectangle<float> (280.0f, 0.0f, 20.0f, 50.0f));
    const struct
    {
        // The cases probe the edges. Right and bottom edges are exclusive: at x = 15 row 29 is
        // still the black key while row 30 is the white one below it, and x = 26 already belongs
        // to note 50. Points outside the keyboard give -1.
        int x, y, note;
    } cases[] = { { 15, 10, 49 }, { 15, 29, 49 }, { 15, 30, 48 }, { 15, 49, 48 }, { 26, 10, 50 }, { 299, 0, 72 },
                  { 300, 10, -1 }, { -1, 10, -1 }, { 10, 50, -1 }, { 0, 0, 48 } };
    for (const auto& c : cases)
        EXPECT_EQ (kb.getNoteFromPosition ({ c.x, c.y }), c.note) << c.x << "," << c.y;
    int black = 0;
    for (int n = 48; n <= 72; ++n)
        black += PreviewKeyboard::isBlackKey (n) ? 1 : 0;
    EXPECT_EQ (black, 10);
}

TEST_F (FmPage, KeyboardPlaysOneNoteAtATime)
{
    auto& fm = previewEngine (r);
    // No page is built in this test, so the synth is prepared by hand. The preview flag is cleared
    // so that the check after mouseDown proves the key press switched it on.
    r.p().getTrackInstruments().initDx7IfNeeded();
    r.p().getTrackInstruments().setDx7PreviewActive (false);
    PreviewKeyboard kb (r.p());
    kb.setSize (300, 50);
    // At y = 45 the point is below the black keys, which end at 30, so the x position alone picks
    // the white key.
    const auto centreOf = [&kb] (int note) { return kb.getKeyRect (note).getCentre().toInt().withY (45); };

    kb.mouseDown (mouseAt (kb, centreOf (60)));
    EXPECT_TRUE (r.p().getTrackInstruments().isDx7PreviewActive());
    EXPECT_EQ (heldKeys (fm), std::vector<int> ({ 60 }));
    kb.mouseDrag (mouseAt (kb, centreOf (64), true));
    EXPECT_EQ (heldKeys (fm), std::vector<int> ({ 64 }));
    EXPECT_EQ (kb.getCurrentNote(), 64);
    // x = 150 is the middle of key 60, but y = 80 is below the keyboard. The point gives no note,
    // so the 64 keeps sounding instead of stopping or jumping back to 60.
    kb.mouseDrag (mouseAt (kb, { 150, 80 }, true));
    EXPECT_EQ (heldKeys (fm), std::vector<int> ({ 64 })) << "off the keys the last note sounds on";
    kb.mouseUp (mouseAt (kb, { 150, 80 }, true));
    EXPECT_TRUE (heldKeys (fm).empty());
    EXPECT_EQ (kb.getCurrentNote(), -1);
}

// Offline blocks: the audition sounds while the page plays it and decays
// after the release; a page that goes mid-note silences the next block.
TEST_F (FmPage, AuditionHeardInBlocks)
{
    auto& audio = r.p().getAudioProcessor();
    // prepareToPlay does not store the rate and block size that the processor's own getters
    // return, so they are set separately first.
    audio.setRateAndBufferSizeDetails (48000.0, 256);
    audio.prepareToPlay (48000.0, 256);
    const int track = r.trackId (0);
    {
        // The inner scope lets the page be destroyed while a key is held. The engine belongs to
        // the processor and outlives it, so the checks after the scope can look at what the page
        // left behind.
        SynthBrowserContainer page (r.p(), track);
        page.setSize (570, 520);
        zibrotest::pumpPending();
        EXPECT_LT (renderPeak (audio, 8), 1.0e-6f) << "nothing plays before a hover";
        auto* row = page.presetButtons[0];
        row->mouseEnter (mouseAt (*row, { 5, 5 }));
        r.clock.advance (200);
        const float held = renderPeak (audio, 40);
        EXPECT_GT (held, 0.01f);
        row->mouseExit (mouseAt (*row, { 5, 30 }));
        // 375 blocks of 256 samples are 96,000 samples, two seconds at 48 kHz. The peak after that
        // must be below a hundredth of the held level, 40 dB down.
        renderPeak (audio, 2 * 48000 / 256);
        EXPECT_LT (renderPeak (audio, 8), held * 0.01f) << "decayed after the release";

        // No mouseUp follows: the key is still down when the scope ends, which is the case the
        // last checks need.
        page.keyboard.mouseDown (mouseAt (page.keyboard, page.keyboard.getKeyRect (60).getCentre().toInt().withY (40)));
        EXPECT_GT (renderPeak (audio, 40), 0.01f);
    }
    EXPECT_FALSE (anyVoiceActive (previewEngine (r)));
    EXPECT_LT (renderPeak (audio, 1), 1.0e-6f) << "the page's going silenced the key at once";
    audio.releaseResources();
}

// The audio thread renders while the page hovers, clicks and plays keys:
// nothing it does in those blocks allocates.
TEST_F (FmPage, RenderWhilePreviewingAllocatesNothing)
{
    auto& audio = r.p().getAudioProcessor();
    audio.setRateAndBufferSizeDetails (48000.0, 256);
    audio.prepareToPlay (48000.0, 256);
    SynthBrowserContainer page (r.p(), r.trackId (0));
    page.setSize (570, 520);
    zibrotest::pumpPending();
    // These blocks run before the counter exists, so whatever the first blocks allocate is not
    // counted.
    renderPeak (audio, 4);

    std::atomic<bool> running { true }, armed { false };
    std::atomic<std::uint64_t> allocations { 0 };
    std::atomic<int> blocks { 0 };
    // Nothing between here and the join may leave the test early: destroying a std::thread that is
    // still joinable ends the program. That is why this stretch has no ASSERT.
    std::thread renderer ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // Comes after the buffers, so their own allocations stay out of the count, and is made on
        // the render thread itself.
        zibrotest::ScopedAllocationCounter counter;
        while (running.load())
        {
            buffer.clear();
            audio.processBlock (buffer, midi);
            blocks.fetch_add (1);
        }
        allocations = counter.allocations();
        // Set last, so the test can tell a real count of zero from a thread that never got as far
        // as storing one.
        armed = true;
    });
    // Waits until n more blocks are finished. The first may have begun before the call, so at
    // least n - 1 run wholly after it: from a count of 10, waiting for 3 returns at 13, and blocks
    // 12 and 13 are certain to have seen the change.
    const auto waitBlocks = [&blocks] (int n) {
        const int target = blocks.load() + n;
        while (blocks.load() < target)
            std::this_thread::yield();
    };
    auto& kb = page.keyboard;
    // The last round presses key 67 and drags to 68, both still inside the range of 48 to 72.
    for (int round = 0; round < 20; ++round)
    {
        auto* row = page.presetButtons[0];
        row->mouseEnter (mouseAt (*row, { 5, 5 }));
        r.clock.advance (200);
        waitBlocks (3);
        // Even rounds click and odd rounds just leave, so keeping the voice and restoring it each
        // happen ten times under the running renderer.
        if (round % 2 == 0)
            row->onClick();
        row->mouseExit (mouseAt (*row, { 5, 30 }));
        kb.mouseDown (mouseAt (kb, kb.getKeyRect (48 + round).getCentre().toInt().withY (40)));
        waitBlocks (3);
        kb.mouseDrag (mouseAt (kb, kb.getKeyRect (49 + round).getCentre().toInt().withY (40), true));
        waitBlocks (2);
        kb.mouseUp (mouseAt (kb, { 0, 0 }));
    }
    running = false;
    // The join comes before the count is read and before releaseResources, since the thread uses
    // the processor until its loop ends.
    renderer.join();
    EXPECT_TRUE (armed.load());
    EXPECT_EQ (allocations.load(), 0u);
    audio.releaseResources();
}

// The page with its keyboard, one key held, photographed.
TEST_F (FmPage, Photographed)
{
    writeCartridge (ZibroPaths::getDataDirectory().getChildFile ("DX7/rom1.syx"));
    SynthBrowserContainer page (r.p(), r.trackId (0));
    page.setSize (420, 520);
    zibrotest::pumpPending();
    // The centre is used as it is, without moving it down: key 61 is black, and a lower point
    // could fall on a white key.
    page.keyboard.mouseDown (mouseAt (page.keyboard, page.keyboard.getKeyRect (61).getCentre().toInt()));
    const auto shot = page.createComponentSnapshot (page.getLocalBounds(), true, 1.0f);
    zibrotest::savePng (shot, zibrotest::shotsFolder ("ZIBRO_INSTRUMENTBROWSER_SHOTS", "instrumentbrowser-shots")
                                  .getChildFile ("instrument-browser-fm-page.png"));
    // The held black key is lit, a white key stays white.
    const auto kb = page.keyboard.getBounds();
    // Key rectangles are relative to the keyboard, so its position in the page is added. The
    // snapshot covers the whole page at scale 1, which makes page coordinates pixel coordinates.
    const auto lit = page.keyboard.getKeyRect (61).getCentre().toInt() + kb.getPosition();
    EXPECT_EQ (shot.getPixelAt (lit.x, lit.y), ColorPalette::accentBlue.withAlpha (1.0f));
    // Six pixels above the lower edge, well below the black keys, so the pixel shows the white key
    // alone.
    const auto white = page.keyboard.getKeyRect (48).getCentre().toInt().withY (kb.getHeight() - 6) + kb.getPosition();
    EXPECT_EQ (shot.getPixelAt (white.x, white.y), juce::Colours::white);
    page.keyboard.mouseUp (mouseAt (page.keyboard, {}));
}
