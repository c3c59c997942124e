/*
 * Exercises the user preferences store through its file on disk: a test writes a document or calls
 * setters, lets a UserPreferences object load or save, then checks the getters or the raw text of
 * the file. Small helpers wrap an XML body, write it, load it and compare a record with the
 * defaults. Setters save by themselves, so a test often reads the file straight after a call, or
 * deletes it first to see whether the call writes. The home folder is shared state: a
 * ScopedTempHome has to be alive before a path is asked for or a record is loaded. Two tables hold
 * complete expected documents, which golden() joins into the text that a save must reproduce
 * character for character.
 */
#include "preferences/UserPreferences.h"

#include "safeio/AtomicFile.h"

#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <unistd.h>

namespace
{
using Voice = Sonvale::chords::ChordVoice;

// Looked up again at each call and not cached, because the tests replace the home several times
// within one run and a kept path could point into an earlier one.
juce::File prefsFile() { return ZibroPaths::getUserPreferencesFile(); }

// The assertion macro needs a function returning void, and on failure it leaves just this helper:
// the calling test runs on with whatever file was there before, so look for this failure first
// when later checks fail as well.
void writePreferencesFile (const juce::String& text) { ASSERT_TRUE (prefsFile().replaceWithText (text)); }

// The root element has to be named UserPreferences, since a document with another root is ignored
// as a whole. The body goes in unescaped, so the caller supplies well-formed markup.
juce::String document (const juce::String& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<UserPreferences>" + body + "</UserPreferences>\n";
}

// Goes through the real file and load(), so parsing, range limits and the reading path are tested
// together. The text is written as given, without the wrapper, which lets callers pass a foreign
// or otherwise unusual document.
UserPreferences loadedFrom (const juce::String& text)
{
    writePreferencesFile (text);
    UserPreferences p;
    p.load();
    return p;
}

// Used to build absolute paths that must agree with the store's own, so call it while the same
// ScopedTempHome is in force.
juce::String homePath() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName(); }

// Creates a real file, because the recent project list drops paths that do not exist. It uses
// EXPECT and not ASSERT since a fatal assertion cannot sit in a function that returns a value.
juce::File makeProject (const juce::String& name)
{
    auto f = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
    EXPECT_TRUE (f.replaceWithText ("project"));
    return f;
}

// Mostly compares with literal numbers, so a changed default fails here until this list is changed
// too. It covers a selection of the getters; the saved form of the defaults is pinned separately
// by the golden table named defaults.
void expectDefaults (const UserPreferences& p)
{
    const UserPreferences::DefaultInstrument d;
    EXPECT_EQ (p.getDefaultInstrument().isSet, d.isSet);
    EXPECT_EQ (p.getDefaultInstrument().useExternal, d.useExternal);
    EXPECT_EQ (p.getDefaultInstrument().synthType, 0);
    EXPECT_FALSE (p.hasFavorites());
    EXPECT_TRUE (p.getEffectFavorites().empty());
    EXPECT_FALSE (p.hasCustomChords());
    EXPECT_FLOAT_EQ (p.getInterfaceScale(), 1.0f);
    EXPECT_FALSE (p.getThemePreference().isSet);
    EXPECT_EQ (p.getThemePreference().name, juce::String ("Default"));
    EXPECT_FLOAT_EQ (p.getThemePreference().hueBase, 252.0f);
    EXPECT_EQ (p.getLanguageCode(), juce::String ("auto"));
    EXPECT_TRUE (p.getUtauResamplerPath().isEmpty());
    EXPECT_TRUE (p.getNoteGlowEnabled());
    EXPECT_TRUE (p.getTrackMetersEnabled());
    EXPECT_FALSE (p.getHostedPluginWindowsAlwaysOnTop());
    EXPECT_EQ (p.getPluginHostingMode(), UserPreferences::PluginHostingMode::separateProcess);
    EXPECT_FALSE (p.getCrashReportingEnabled());
    EXPECT_EQ (p.getUndoMemoryLimitMB(), 256);
    EXPECT_EQ (p.getPluginWorkerMemoryMB(), 4096);
    EXPECT_EQ (p.getPluginWorkerRequestTimeoutMs(), 5000);
    EXPECT_EQ (p.getPluginWorkerStartTimeoutSeconds(), 15);
    EXPECT_EQ (p.getPluginWorkerMaxStateMB(), 256);
    EXPECT_FALSE (p.instrumentBrowserBounds.isSet());
    EXPECT_EQ (p.instrumentBrowserBounds.x, -1);
    EXPECT_TRUE (p.getRecentProjects().isEmpty());
    EXPECT_FALSE (p.isSampleLibraryMigrated());
    EXPECT_TRUE (p.getCompletedTutorials().empty());
    EXPECT_EQ (p.getDialogMidiLastDir(), juce::File());
}

// ---- Loading

TEST (UserPreferencesLoad, ValuesAreHeldToTheirRangesAndForeignDocumentsIgnored)
{
    // The body to load, followed by the values expected afterwards. The rows show the limits: a
    // scale of 5 comes back as 3 and 0.5 as 0.75, a hue of -10 as 0 and 400 as 360, a contrast of
    // 9 as 2 and -1 as 0.
    struct Case
    {
        const char* body;
        float scale, hueBase, contrast;
    } cases[] = {
        { R"(<UI scale="5"/>)", 3.0f, 252.0f, 1.0f },
        { R"(<UI scale="0.5"><Theme hueBase="-10" contrast="9"/></UI>)", 0.75f, 0.0f, 2.0f },
        { R"(<UI scale="1.25"><Theme hueBase="400" contrast="-1"/></UI>)", 1.25f, 360.0f, 0.0f },
        // not numbers, or numbers no float holds: the defaults
        { R"(<UI scale="1e999"><Theme hueBase="red" contrast="nan"/></UI>)", 1.0f, 252.0f, 1.0f },
        { R"(<UI scale=" 2 "><Theme hueBase="1.5x" contrast=""/></UI>)", 2.0f, 252.0f, 1.0f },
        // the theme is read under UI only
        { R"(<UI scale="2"/><Theme isSet="1" hueBase="10" contrast="0.5"/>)", 2.0f, 252.0f, 1.0f },
    };
    // A fresh home for each row keeps one row's file from being read by the next.
    for (const auto& c : cases)
    {
        zibrotest::ScopedTempHome home;
        // Surrounding blanks are accepted, so " 2 " gives 2, but trailing letters are not: "1.5x"
        // is no number and leaves the hue at 252 instead of yielding 1.5.
        const auto p = loadedFrom (document (c.body));
        EXPECT_FLOAT_EQ (p.getInterfaceScale(), c.scale) << c.body;
        EXPECT_FLOAT_EQ (p.getThemePreference().hueBase, c.hueBase) << c.body;
        EXPECT_FLOAT_EQ (p.getThemePreference().contrast, c.contrast) << c.body;
        // No row sets isSet inside UI. The last one sets it on a Theme outside UI, so a true value
        // here would mean that the misplaced element had been read.
        EXPECT_FALSE (p.getThemePreference().isSet) << c.body;
    }

    // The undo memory limit, in MiB: held to its range, and not a number the default.
    const std::pair<const char*, int> undoLimits[] = { { "8", 16 }, { "512", 512 }, { "100000", 65536 }, { "lots", 256 }, { "1e999", 256 } };
    // Two different outcomes are told apart: a number outside the range moves to the nearest
    // limit, as 8 becomes 16 and 100000 becomes 65536, while text that is no usable number, such
    // as "lots" or "1e999", gives the default of 256.
    for (const auto& [text, megabytes] : undoLimits)
    {
        zibrotest::ScopedTempHome home;
        EXPECT_EQ (loadedFrom (document (juce::String ("<Undo memoryLimitMB=\"") + text + "\"/>")).getUndoMemoryLimitMB(), megabytes) << text;
    }

    // The worker's address space, in MiB, likewise.
    const std::pair<const char*, int> workerLimits[] = { { "100", 256 }, { "2048", 2048 }, { "9999999", 1 << 20 }, { "lots", 4096 } };
    // The upper limit is 1 << 20 MiB, which is 1048576, so 9999999 is cut to that. The input has
    // to fit an int for this row to test the limit and not the fallback to the default.
    for (const auto& [text, megabytes] : workerLimits)
    {
        zibrotest::ScopedTempHome home;
        EXPECT_EQ (loadedFrom (document (juce::String ("<PluginHosting mode=\"1\" workerMemoryMB=\"") + text + "\"/>")).getPluginWorkerMemoryMB(), megabytes) << text;
    }

    // The worker's reply time-out, in milliseconds, likewise.
    const std::pair<const char*, int> workerTimeouts[] = { { "5", 100 }, { "2500", 2500 }, { "99999999", 600000 }, { "soon", 5000 } };
    // 5 is raised to 100 and 99999999 is cut to 600000, which is ten minutes.
    for (const auto& [text, milliseconds] : workerTimeouts)
    {
        zibrotest::ScopedTempHome home;
        EXPECT_EQ (loadedFrom (document (juce::String ("<PluginHosting mode=\"1\" workerRequestTimeoutMs=\"") + text + "\"/>")).getPluginWorkerRequestTimeoutMs(), milliseconds) << text;
    }

    // The worker's start time-out, in seconds, likewise.
    const std::pair<const char*, int> startTimeouts[] = { { "0", 1 }, { "40", 40 }, { "100000", 600 }, { "soon", 15 } };
    // Zero does not switch the time-out off: it is raised to one second, and 100000 is cut to 600.
    for (const auto& [text, seconds] : startTimeouts)
    {
        zibrotest::ScopedTempHome home;
        EXPECT_EQ (loadedFrom (document (juce::String ("<PluginHosting mode=\"1\" workerStartTimeoutS=\"") + text + "\"/>")).getPluginWorkerStartTimeoutSeconds(), seconds) << text;
    }

    // The largest worker state, in MiB, likewise (the top is what an int state size holds).
    const std::pair<const char*, int> stateLimits[] = { { "0", 1 }, { "64", 64 }, { "4096", 2047 }, { "big", 256 } };
    // 2047 MiB is 2146435072 bytes, just below the int maximum of 2147483647, whereas 2048 MiB
    // would be 2147483648 and overflow. That is why 4096 comes back as 2047.
    for (const auto& [text, megabytes] : stateLimits)
    {
        zibrotest::ScopedTempHome home;
        EXPECT_EQ (loadedFrom (document (juce::String ("<PluginHosting mode=\"1\" workerMaxStateMB=\"") + text + "\"/>")).getPluginWorkerMaxStateMB(), megabytes) << text;
    }

    // Declared at the end of the test because the loops above create homes of their own; this one
    // serves the foreign document.
    zibrotest::ScopedTempHome home;
    const auto foreign = loadedFrom (R"(<?xml version="1.0"?><Preferences><UI scale="2"/><Language code="de"/>)"
                                     R"(<PluginHosting mode="0"/></Preferences>)");
    // The foreign document holds a scale, a language and a hosting mode that differ from the
    // defaults, so a value taken over despite the wrong root would show up here.
    expectDefaults (foreign);
}

TEST (UserPreferencesLoad, ElementsAndAttributes)
{
    zibrotest::ScopedTempHome home;
    // One document mixes good, missing, empty, repeated and unusable values, to show that a bad
    // attribute costs just itself: its neighbours are still read and the unknown element at the
    // end does no harm.
    const auto p = loadedFrom (document (R"(
        <DefaultInstrument isSet="1" useExternal="0" soundfontName="Keys" presetIndex="-4" synthType="9" dx7PatchIndex="99999999999"/>
        <Favorites><Favorite soundfontName="B" presetIndex="2"/><Favorite soundfontName="" presetIndex="1"/>
                   <Favorite soundfontName="A"/><Favorite soundfontName="B" presetIndex="2"/></Favorites>
        <EffectFavorites><Effect name="Delay"/><Effect name=""/><Effect/></EffectFavorites>
        <UI><Theme isSet="1" name="" path="/t.json"/></UI>
        <Language/>
        <GraphicsQuality linkGlow="0" hostedPluginWindowsAlwaysOnTop="1" trackMeters="maybe"/>
        <PluginHosting mode="7"/>
        <InstrumentBrowserBounds x="5" width="300" height="200"/>
        <Tutorials welcomeAutoShown="1"><Completed id="a"/><Completed id=""/><Completed id="a"/></Tutorials>
        <Unknown value="1"/>)"));

    const auto& d = p.getDefaultInstrument();
    EXPECT_TRUE (d.isSet);
    EXPECT_FALSE (d.useExternal);
    EXPECT_EQ (d.soundfontName, juce::String ("Keys"));
    EXPECT_EQ (d.presetIndex, 0) << "a negative index is no index";
    EXPECT_EQ (d.synthType, 9) << "an instrument kind is handed back as stored";
    EXPECT_EQ (d.dx7PatchIndex, 0) << "beyond int: the default";

    // Four entries become two: the one with an empty name is dropped, the repeated B with preset 2
    // collapses into one, and A without an index counts as preset 0.
    EXPECT_EQ (p.getFavorites().size(), 2u);
    EXPECT_TRUE (p.isFavorite ("A", 0));
    EXPECT_TRUE (p.isFavorite ("B", 2));
    // An effect with an empty name and one without a name attribute are both dropped.
    EXPECT_EQ (p.getEffectFavorites(), std::set<juce::String> { "Delay" });

    EXPECT_TRUE (p.getThemePreference().isSet);
    // A present but empty name differs from a missing one, which would give "Default". The theme
    // setter behaves differently and turns an empty name into "Default".
    EXPECT_EQ (p.getThemePreference().name, juce::String()) << "present but empty stays empty";
    EXPECT_EQ (p.getThemePreference().filePath, juce::String ("/t.json"));
    // The Language element is there but has no code attribute, so the default stands.
    EXPECT_EQ (p.getLanguageCode(), juce::String ("auto"));

    EXPECT_FALSE (p.getLinkGlowEnabled());
    EXPECT_TRUE (p.getGlassmorphismEnabled());
    // trackMeters="maybe" is not a usable flag and falls back to the default of true, as does the
    // missing glassmorphism attribute.
    EXPECT_TRUE (p.getTrackMetersEnabled());
    EXPECT_TRUE (p.getHostedPluginWindowsAlwaysOnTop());
    // An enum value outside the named modes can therefore reach callers, so a switch over the mode
    // must cope with values it does not list.
    EXPECT_EQ (static_cast<int> (p.getPluginHostingMode()), 7) << "the mode is taken without a range check";

    EXPECT_EQ (p.instrumentBrowserBounds.x, 5);
    EXPECT_EQ (p.instrumentBrowserBounds.y, -1);
    // A width is what makes the bounds count as set. The missing y stays at -1 and does not
    // prevent it.
    EXPECT_TRUE (p.instrumentBrowserBounds.isSet());
    EXPECT_FALSE (p.effectBrowserBounds.isSet());

    EXPECT_TRUE (p.getWelcomeTutorialAutoShown());
    EXPECT_EQ (p.getCompletedTutorials(), std::set<juce::String> { "a" });
}

TEST (UserPreferencesLoad, CustomChordsKeepNamedChordsWithValidVoices)
{
    zibrotest::ScopedTempHome home;
    // In the file a voice's ratio is slave over master, which become numerator and denominator.
    // This CustomChords element carries no format attribute, so its voices are subject to the
    // octave shift checked below.
    const auto p = loadedFrom (document (R"(<CustomChords>
        <Chord name=" Mine "><Voice slave="5" master="1" octave="0"/><Voice slave="0" master="1" octave="0"/></Chord>
        <Chord name="   "><Voice slave="3" master="2" octave="0"/></Chord>
        <Chord name="Voiceless"><Voice slave="3" master="0"/><Voice slave="-1"/></Chord>
        <Chord name="Empty"/>
        <Chord name="Kept"><Voice slave="3" master="1" octave="0"/><Voice slave="6" master="1" octave="1"/>
                           <Voice slave="9" master="1" octave="3"/><Voice slave="7" master="1" octave="-1"/>
                           <Voice slave="5" master="4" octave="0"/><Voice/></Chord>
        <Chord name="Mine"><Voice slave="2" master="1" octave="0"/></Chord>
    </CustomChords>)"));

    const auto& chords = p.getCustomChords();
    // Three of the six chords survive. The blank name goes, Voiceless goes because a master of 0
    // and a slave of -1 leave it without a usable voice, and Empty has no voices to begin with.
    ASSERT_EQ (chords.size(), 3u);
    // Names are trimmed on load, so " Mine " becomes "Mine". Its second voice, with a slave of 0,
    // is dropped while the chord stays.
    EXPECT_EQ (chords[0].name, juce::String ("Mine"));
    ASSERT_EQ (chords[0].voices.size(), 1u);
    EXPECT_EQ (chords[0].voices[0].numerator, 5);
    EXPECT_EQ (chords[0].voices[0].denominator, 1);
    // The harmonic 5 over 1 lies two whole octaves up, between 4 and 8, so the stored octave 0
    // becomes 0 - 2 = -2.
    EXPECT_EQ (chords[0].voices[0].octave, -2);

    // Only odd harmonics from 5 over a master of 1 at a non-negative octave move.
    EXPECT_EQ (chords[1].name, juce::String ("Kept"));
    // Numerator, denominator and octave after loading, in file order. The third voice moves: 9
    // lies three octaves up, between 8 and 16, so its octave 3 becomes 0. The last is an empty
    // Voice element, which reads as 1 over 1 at octave 0.
    const std::vector<std::array<int, 3>> expected { { 3, 1, 0 }, { 6, 1, 1 }, { 9, 1, 0 }, { 7, 1, -1 }, { 5, 4, 0 }, { 1, 1, 0 } };
    ASSERT_EQ (chords[1].voices.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (chords[1].voices[i].numerator, expected[i][0]) << i;
        EXPECT_EQ (chords[1].voices[i].denominator, expected[i][1]) << i;
        EXPECT_EQ (chords[1].voices[i].octave, expected[i][2]) << i;
    }
    EXPECT_EQ (chords[2].name, juce::String ("Mine")) << "equal names are all kept";

    // Chords this store wrote carry the format mark: their voices stay put.
    const auto marked = loadedFrom (document (
        R"(<CustomChords format="2"><Chord name="Mine"><Voice slave="5" master="1" octave="0"/></Chord></CustomChords>)"));
    ASSERT_EQ (marked.getCustomChords().size(), 1u);
    // The same voice as in the first chord above, 5 over 1 at octave 0, now keeps its octave.
    // Without the format mark, chords would sink further with each load and save.
    EXPECT_EQ (marked.getCustomChords()[0].voices[0].octave, 0);
}

TEST (UserPreferencesLoad, RecentProjectsAndDialogFolders)
{
    zibrotest::ScopedTempHome home;
    juce::String files;
    // Twelve projects that exist, two more than the list keeps, so the limit is tested as well as
    // the filtering.
    for (int i = 0; i < 12; ++i)
        files << "<File path=\"" << makeProject ("p" + juce::String (i) + ".zibro").getFullPathName() << "\"/>";
    // Has to exist for now so that its path can be built the same way as the others; it is deleted
    // before the load.
    const auto gone = makeProject ("gone.zibro");
    // A save's temporary that a list from an older run may hold is no project.
    const auto temporary = makeProject (".p0.zibro.zibro-tmp-999999999-0123456789abcdef");
    // The unusable entries go in front: a deleted project, an empty path, a relative path and a
    // save's temporary. If the limit were applied before filtering, they would use up places and
    // p6 to p9 would be missing from the result.
    files = "<File path=\"" + gone.getFullPathName() + "\"/><File path=\"\"/><File path=\"relative.zibro\"/><File path=\""
            + temporary.getFullPathName() + "\"/>" + files;
    // Must happen before the load below, since the entry is to be dropped for naming a file that
    // is no longer there.
    ASSERT_TRUE (gone.deleteFile());

    const auto h = homePath();
    // Four dialog folders point at or below the midi folder in the home, which
    // getLegacyMidiDefaultDirectory names. The tunings folder lies elsewhere and serves as the
    // control.
    const auto p = loadedFrom (document ("<RecentProjects>" + files + "</RecentProjects>"
                                         + "<DialogDefaults projectsLastDir=\"" + h + "/midi\" midiLastDir=\"" + h
                                         + "/midi\" audioImportLastDir=\"" + h + "/midi\" rendersLastDir=\"" + h
                                         + "/midi/stems\" tuningsLastDir=\"/scales\"/>"));
    const auto& recent = p.getRecentProjects();
    // Twelve usable entries are cut to ten. The first ones in the file are kept in their order, so
    // p10 and p11 are lost.
    ASSERT_EQ (recent.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (recent[i].getFileName(), "p" + juce::String (i) + ".zibro");

    EXPECT_EQ (p.getDialogProjectsLastDir(), juce::File());
    EXPECT_EQ (p.getDialogMidiLastDir(), juce::File());
    // The stored folder was midi/stems, so for renders a folder below the old default is forgotten
    // too, not just the old default itself.
    EXPECT_EQ (p.getDialogRendersLastDir(), juce::File());
    EXPECT_EQ (p.getDialogAudioImportLastDir().getFullPathName(), h + "/midi") << "only the other folders defaulted there";

    // The forgotten folders and the deleted project reach the file with the next save.
    ASSERT_TRUE (p.save());
    const auto text = prefsFile().loadFileAsString();
    EXPECT_FALSE (text.contains ("gone.zibro"));
    EXPECT_FALSE (text.contains ("midiLastDir"));
    EXPECT_FALSE (text.contains ("p10.zibro"));
    // The folder is kept although the test does not create it: a dialog path does not have to
    // exist to survive a load and a save.
    EXPECT_TRUE (text.contains ("tuningsLastDir=\"/scales\""));
}

// Hand-edited or damaged files: each is refused whole and at once.
TEST (UserPreferencesLoad, HostileDocumentsKeepTheDefaults)
{
    // The scale and the language differ from the defaults, so if one of the variants built from
    // this text were accepted, expectDefaults would fail.
    const auto valid = document (R"(<UI scale="2"/><Language code="de"/>)");
    juce::MemoryBlock invalidUtf8;
    invalidUtf8.append (valid.toRawUTF8(), (size_t) valid.getNumBytesAsUTF8());
    // indexOf counts characters, but the text is plain ASCII, so the number is also the byte
    // offset. Adding one steps over the quote onto the d of "de".
    invalidUtf8[(size_t) valid.indexOf ("\"de\"") + 1] = (char) 0xC3; // a lead byte followed by ASCII, in a value
    juce::MemoryBlock huge;
    huge.append (valid.toRawUTF8(), (size_t) valid.getNumBytesAsUTF8());
    // Five MiB of blanks after the closing tag are legal XML, so the content gives no reason to
    // refuse this case: its size does.
    huge.append (juce::String::repeatedString (" ", 5 << 20).toRawUTF8(), (size_t) 5 << 20);

    // The sizes are byte counts, for example 100000 times the three bytes of "<a>" make 300000.
    // The bracket and brace cases are here because the same file may also hold the earlier JSON
    // form, whose reader has to withstand deep nesting too.
    const juce::MemoryBlock cases[] = {
        juce::MemoryBlock (juce::String::repeatedString ("<a>", 100000).toRawUTF8(), 300000),
        juce::MemoryBlock (juce::String::repeatedString ("[", 100000).toRawUTF8(), 100000),
        juce::MemoryBlock (juce::String::repeatedString ("{\"a\":", 100000).toRawUTF8(), 500000),
        [] {
            // Well-formed apart from nothing but a processing instruction before the root. The
            // scale of 2 would show if the document were read.
            const juce::String t = R"(<?xml version="1.0"?><?page break?><UserPreferences><UI scale="2"/></UserPreferences>)";
            return juce::MemoryBlock (t.toRawUTF8(), (size_t) t.getNumBytesAsUTF8());
        }(),
        [] {
            // The entity would expand to 2 and give a valid scale, so a default scale afterwards
            // shows that the document type declaration was not honoured.
            const juce::String t = R"(<!DOCTYPE x [<!ENTITY e "2">]><UserPreferences><UI scale="&e;"/></UserPreferences>)";
            return juce::MemoryBlock (t.toRawUTF8(), (size_t) t.getNumBytesAsUTF8());
        }(),
        invalidUtf8,
        huge,
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        zibrotest::ScopedTempHome home;
        // Written as raw bytes, because passing the cases through a juce::String could alter the
        // invalid UTF-8 sequence.
        ASSERT_TRUE (prefsFile().replaceWithData (cases[i].getData(), cases[i].getSize()));
        UserPreferences p;
        p.load(); // refused before the toolkit's parser sees it: a hang or a stack overflow fails the run
        // Adds the index of the case to failures reported inside expectDefaults, which would
        // otherwise look the same for each document.
        SCOPED_TRACE (i);
        expectDefaults (p);
    }
}

// Earlier versions kept a JSON object in this file; it is read once, values
// kept, and replaced by the document.
TEST (UserPreferencesLoad, TheEarlierJsonFileIsRewrittenAsTheDocument)
{
    zibrotest::ScopedTempHome home;
    // Includes odd values on purpose: a hue accent of 400, a number and an empty string among the
    // resamplers, text where the patch index belongs, and the number 1 where a flag is expected.
    writePreferencesFile (R"({"interfaceScale": 1.5, "language": "fr",
        "UTAU": {"resamplerPath": "/opt/res", "resamplers": ["/opt/old", 3, ""]},
        "themeFile": "/t/Forest.json", "themeName": "Forest", "themeHueBase": 180, "themeHueAccent": 400,
        "themeSaturation": 1.5, "themeBrightness": 1, "themeContrast": 1, "themeSet": true,
        "DefaultInstrument": {"isSet": true, "useExternal": false, "soundfontName": "Keys", "presetIndex": 4,
                              "synthType": 9, "dx7PatchIndex": "x"},
        "PluginHosting": {"mode": 0}, "hostedPluginWindowsAlwaysOnTop": true, "useGenericHostedPluginEditors": 1,
        "SampleCatalogMigration": {"migrated": true}})");

    // Run twice, on the record read from the JSON and on one read from the rewritten document, so
    // a value lost or changed by the conversion fails the second run.
    const auto check = [] (const UserPreferences& p) {
        EXPECT_FLOAT_EQ (p.getInterfaceScale(), 1.5f);
        EXPECT_EQ (p.getLanguageCode(), juce::String ("fr"));
        EXPECT_EQ (p.getUtauResamplerPath(), juce::String ("/opt/res"));
        // The 3 and the empty string are dropped, and the active resampler is added to the list
        // although the JSON named it only as resamplerPath.
        EXPECT_EQ (p.getUtauResamplers(), juce::StringArray ({ "/opt/old", "/opt/res" }));
        EXPECT_TRUE (p.isUtauResamplerAllowed ("/opt/old"));
        const auto& t = p.getThemePreference();
        EXPECT_TRUE (t.isSet);
        EXPECT_EQ (t.filePath, juce::String ("/t/Forest.json"));
        EXPECT_EQ (t.name, juce::String ("Forest"));
        EXPECT_FLOAT_EQ (t.hueBase, 180.0f);
        // Earlier values are held to the same ranges as those of the document, so 400 becomes 360.
        EXPECT_FLOAT_EQ (t.hueAccent, 360.0f);
        EXPECT_FLOAT_EQ (t.saturation, 1.5f);
        const auto& d = p.getDefaultInstrument();
        EXPECT_TRUE (d.isSet);
        EXPECT_FALSE (d.useExternal);
        EXPECT_EQ (d.soundfontName, juce::String ("Keys"));
        EXPECT_EQ (d.presetIndex, 4);
        EXPECT_EQ (d.synthType, 9);
        EXPECT_EQ (d.dx7PatchIndex, 0);
        EXPECT_EQ (p.getPluginHostingMode(), UserPreferences::PluginHostingMode::inProcess);
        EXPECT_TRUE (p.getHostedPluginWindowsAlwaysOnTop());
        EXPECT_TRUE (p.getUseGenericHostedPluginEditors());
        EXPECT_TRUE (p.isSampleLibraryMigrated());
    };

    UserPreferences migrated;
    migrated.load();
    check (migrated);
    // No save was called: load() itself replaced the JSON. The file is read here before the second
    // record loads, so the new text comes from the first load.
    const auto text = prefsFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml")) << text;
    EXPECT_TRUE (text.contains ("<Resampler path=\"/opt/old\"/>"));

    UserPreferences again;
    again.load();
    check (again);

    // An earlier file that does not pass the guarded reader stays as it is.
    for (const char* json : { R"({"interfaceScale": 2, "DefaultInstrument": {"presetIndex": 12345678901234567890}})",
                              R"({"interfaceScale": 2,)" })
    {
        // The first text is complete JSON, but 12345678901234567890 exceeds the 64-bit signed
        // maximum of 9223372036854775807, and that one number makes the whole file refused, valid
        // scale included. The second text is cut off.
        writePreferencesFile (json);
        UserPreferences p;
        p.load();
        EXPECT_FLOAT_EQ (p.getInterfaceScale(), 1.0f) << json;
        // Replacing an unreadable file with the defaults would destroy the user's settings, so the
        // text must come back unchanged.
        EXPECT_EQ (prefsFile().loadFileAsString(), juce::String (json));
    }
}

// Answers false whatever the sizes passed in, which makes the write fail.
bool diskFull (std::size_t, std::size_t) { return false; }

// Installs the failing write for the length of a scope. The destructor clears the hook even when a
// fatal assertion leaves the test early, so later tests can write again. Do not nest these: the
// inner one would clear the hook for the outer one as well.
struct ScopedDiskFull
{
    ScopedDiskFull() { zibro::safeio::detail::setWriteFaultForTesting (&diskFull); }
    ~ScopedDiskFull() { zibro::safeio::detail::setWriteFaultForTesting (nullptr); }
};

// A full disk once left a 0-byte or cut-off file while the save said it worked.
TEST (UserPreferencesSave, AFailedWriteKeepsThePreviousFileAndSaysSo)
{
    zibrotest::ScopedTempHome home;
    UserPreferences p;
    p.setInterfaceScale (1.5f);
    // The setter has saved by now, so this is a complete good file, and the text that has to
    // survive the failures below.
    const auto before = prefsFile().loadFileAsString();
    ASSERT_TRUE (before.contains ("scale=\"1.5\""));

    {
        ScopedDiskFull full;
        // This setter gives no result, so the failed save is seen through the file afterwards. The
        // next two calls do report it.
        p.setInterfaceScale (2.5f);
        EXPECT_FALSE (p.setUtauResamplerPath ("/opt/res"));
        EXPECT_FALSE (p.save());
    }
    // Compared with the whole earlier text, so a file that was emptied, cut off or partly replaced
    // fails here.
    EXPECT_EQ (prefsFile().loadFileAsString(), before);
    EXPECT_FLOAT_EQ (p.getInterfaceScale(), 2.5f) << "the record keeps its values";

    // Counts temporaries beside the preferences file. A failed save has to remove its own, or a
    // full disk would gather more with each attempt.
    int leftovers = 0;
    for (const auto& e : juce::RangedDirectoryIterator (prefsFile().getParentDirectory(), false, "*", juce::File::findFiles))
        leftovers += zibro::safeio::isAtomicTemporaryName (e.getFile().getFileName()) ? 1 : 0;
    EXPECT_EQ (leftovers, 0);

    // The record in memory and the file now disagree, 2.5 against 1.5. A new record sees the last
    // value that was written successfully.
    UserPreferences read;
    read.load();
    EXPECT_FLOAT_EQ (read.getInterfaceScale(), 1.5f);

    // A temporary left by a writer that died is cleared on the next load.
    const auto stale = prefsFile().getParentDirectory().getChildFile ("." + prefsFile().getFileName() + ".zibro-tmp-999999999-0");
    ASSERT_TRUE (stale.replaceWithText ("cut off"));
    read.load();
    EXPECT_FALSE (stale.exists());
}

// ---- The document

// One element a line, in the document's order; "@HOME@" stands for the home folder.
const char* const everyMemberSet[] = {
    R"(<?xml version="1.0" encoding="UTF-8"?>)",
    "",
    R"(<UserPreferences>)",
    R"(  <DefaultInstrument isSet="1" useExternal="0" soundfontName="Grand Piano" presetIndex="12" synthType="2" dx7PatchIndex="37"/>)",
    R"(  <Favorites>)",
    R"(    <Favorite soundfontName="Piano" presetIndex="2"/>)",
    R"(    <Favorite soundfontName="Piano" presetIndex="7"/>)",
    R"(    <Favorite soundfontName="Strings" presetIndex="3"/>)",
    R"(    <Favorite soundfontName="piano" presetIndex="1"/>)",
    R"(  </Favorites>)",
    R"(  <EffectFavorites>)",
    R"(    <Effect name="Chorus"/>)",
    R"(    <Effect name="Tape &amp; Echo"/>)",
    R"(  </EffectFavorites>)",
    R"(  <CustomChords format="2">)",
    R"(    <Chord name="Mine">)",
    R"(      <Voice slave="5" master="4" octave="0"/>)",
    R"(      <Voice slave="5" master="1" octave="0"/>)",
    R"(      <Voice slave="3" master="2" octave="1"/>)",
    R"(    </Chord>)",
    R"(    <Chord name="Yours">)",
    R"(      <Voice slave="7" master="4" octave="-1"/>)",
    R"(    </Chord>)",
    R"(  </CustomChords>)",
    R"(  <UI scale="1.5">)",
    R"(    <Theme isSet="1" path="/themes/Forest.json" name="Forest" hueBase="180.0" hueAccent="200.5" saturation="1.25" brightness="0.75" contrast="2.0"/>)",
    R"(  </UI>)",
    R"(  <UTAU resamplerPath="/opt/resampler">)",
    R"(    <Resampler path="/opt/old-resampler"/>)",
    R"(    <Resampler path="/opt/resampler"/>)",
    R"(  </UTAU>)",
    R"(  <Language code="de"/>)",
    R"(  <GraphicsQuality noteGlow="1" linkGlow="0" glassmorphism="0" advancedLinkMode="0" fullQualityBends="0" trackMeters="0" hostedPluginWindowsAlwaysOnTop="1" useGenericHostedPluginEditors="1"/>)",
    R"(  <PluginHosting mode="0" workerMemoryMB="1024" workerRequestTimeoutMs="2500" workerStartTimeoutS="40" workerMaxStateMB="64"/>)",
    R"(  <CrashReporting enabled="1"/>)",
    R"(  <Undo memoryLimitMB="1024"/>)",
    R"(  <InstrumentBrowserBounds x="100" y="120" width="640" height="480"/>)",
    R"(  <EffectBrowserBounds x="-1" y="-1" width="300" height="200"/>)",
    R"(  <SampleCatalogMigration migrated="1"/>)",
    R"(  <DeclinedSfzMoves>)",
    R"(    <Pack name="Alpha"/>)",
    R"(    <Pack name="Zeta"/>)",
    R"(  </DeclinedSfzMoves>)",
    R"(  <RecentProjects>)",
    R"(    <File path="@HOME@/c.zibro"/>)",
    R"(    <File path="@HOME@/b.zibro"/>)",
    R"(    <File path="@HOME@/a.zibro"/>)",
    R"(  </RecentProjects>)",
    R"(  <ProjectMigrationScan complete="1"/>)",
    R"(  <Tutorials welcomeAutoShown="1">)",
    R"(    <Completed id="chords"/>)",
    R"(    <Completed id="intro"/>)",
    R"(  </Tutorials>)",
    R"(  <DialogDefaults projectsLastDir="/music/projects" midiLastDir="/music/midi" audioImportLastDir="/music/audio" rendersLastDir="/music/renders"/>)",
    R"(</UserPreferences>)",
};

// The defaults: no chords, no resampler, no bounds (width 0), no declined
// moves, no recent projects, no dialog folders.
const char* const defaults[] = {
    R"(<?xml version="1.0" encoding="UTF-8"?>)",
    "",
    R"(<UserPreferences>)",
    R"(  <DefaultInstrument isSet="0" useExternal="1" soundfontName="" presetIndex="0" synthType="0" dx7PatchIndex="0"/>)",
    R"(  <Favorites/>)",
    R"(  <EffectFavorites/>)",
    R"(  <UI scale="1.0">)",
    R"(    <Theme isSet="0" path="" name="Default" hueBase="252.0" hueAccent="252.0" saturation="1.0" brightness="1.0" contrast="1.0"/>)",
    R"(  </UI>)",
    R"(  <Language code="auto"/>)",
    R"(  <GraphicsQuality noteGlow="1" linkGlow="1" glassmorphism="1" advancedLinkMode="1" fullQualityBends="1" trackMeters="1" hostedPluginWindowsAlwaysOnTop="0" useGenericHostedPluginEditors="0"/>)",
    R"(  <PluginHosting mode="1" workerMemoryMB="4096" workerRequestTimeoutMs="5000" workerStartTimeoutS="15" workerMaxStateMB="256"/>)",
    R"(  <CrashReporting enabled="0"/>)",
    R"(  <Undo memoryLimitMB="256"/>)",
    R"(  <SampleCatalogMigration migrated="0"/>)",
    R"(  <ProjectMigrationScan complete="0"/>)",
    R"(  <Tutorials welcomeAutoShown="0"/>)",
    R"(  <DialogDefaults/>)",
    R"(</UserPreferences>)",
};

// The array is taken by reference so that its length is deduced, and the tables can gain or lose
// lines without a count to maintain.
template <size_t n>
juce::String golden (const char* const (&lines)[n])
{
    juce::String text;
    // Each line ends in CR LF, the last one too, because the result is compared with the saved
    // file character for character.
    for (const auto* line : lines)
        text << line << "\r\n";
    // The home is filled in at the time of the call, so the same ScopedTempHome must be alive as
    // when the projects were created.
    return text.replace ("@HOME@", homePath());
}

// Fills a record with the values listed in everyMemberSet, so a change here needs the matching
// change there. Needs a ScopedTempHome, because the setters write the file and three projects are
// created in the home.
void setEveryMember (UserPreferences& p)
{
    p.setDefaultInstrument ("Grand Piano", 12, 2, 37);
    // Added out of order on purpose. The document lists them by name and then by preset, with
    // capitals before small letters: Piano 2, Piano 7, Strings 3, piano 1.
    const std::pair<const char*, int> favourites[] = { { "Strings", 3 }, { "piano", 1 }, { "Piano", 7 }, { "Piano", 2 } };
    for (const auto& [name, preset] : favourites)
        p.toggleFavorite (name, preset);
    // The ampersand checks escaping: it appears as &amp; in the file and has to come back as a
    // plain character on load.
    p.toggleEffectFavorite ("Tape & Echo");
    p.toggleEffectFavorite ("Chorus");
    // Voices are given as numerator, denominator and octave. The 5 over 1 at octave 0 is the kind
    // of voice that loading would shift if the document lacked its format mark.
    p.addCustomChord ("Mine", { { 5, 4, 0 }, { 5, 1, 0 }, { 3, 2, 1 } });
    p.addCustomChord ("Yours", { { 7, 4, -1 } });
    p.setInterfaceScale (1.5f);
    p.setThemePreference ("/themes/Forest.json", "Forest", 180.0f, 200.5f, 1.25f, 0.75f, 2.0f);
    // Set twice so that the first path stays in the resampler list while the second becomes the
    // active one; the golden document shows both.
    p.setUtauResamplerPath ("/opt/old-resampler");
    p.setUtauResamplerPath ("/opt/resampler");
    p.setLanguage ("de");
    p.setLinkGlowEnabled (false);
    p.setGlassmorphismEnabled (false);
    p.setAdvancedLinkMode (false);
    p.setFullQualityBendsEnabled (false);
    p.setTrackMetersEnabled (false);
    p.setHostedPluginWindowsAlwaysOnTop (true);
    p.setUseGenericHostedPluginEditors (true);
    p.setPluginHostingMode (UserPreferences::PluginHostingMode::inProcess);
    p.setPluginWorkerMemoryMB (1024);
    p.setPluginWorkerRequestTimeoutMs (2500);
    p.setPluginWorkerStartTimeoutSeconds (40);
    p.setPluginWorkerMaxStateMB (64);
    p.setCrashReportingEnabled (true);
    p.setUndoMemoryLimitMB (1024);
    p.setInstrumentBrowserBounds (100, 120, 640, 480);
    // A position of -1 does not stop the bounds from being saved, since they have a width.
    p.setEffectBrowserBounds (-1, -1, 300, 200);
    p.setSampleLibraryMigrated (true);
    // Zeta goes in before Alpha, yet the document has Alpha first: the names are written in sorted
    // order.
    p.addDeclinedSfzMove ("Zeta");
    p.addDeclinedSfzMove ("Alpha");
    // Touched in the order a, b, c, so the document lists c, b, a with the latest in front.
    for (const char* name : { "a.zibro", "b.zibro", "c.zibro" })
        p.touchRecentProject (makeProject (name));
    p.setProjectMigrationScanComplete (true);
    p.setWelcomeTutorialAutoShown (true);
    p.markTutorialCompleted ("intro");
    p.markTutorialCompleted ("chords");
    // The test does not create these folders; the setters store them all the same.
    p.setDialogProjectsLastDir (juce::File ("/music/projects"));
    p.setDialogMidiLastDir (juce::File ("/music/midi"));
    p.setDialogAudioImportLastDir (juce::File ("/music/audio"));
    p.setDialogRendersLastDir (juce::File ("/music/renders"));
}

TEST (UserPreferencesDocument, EveryMemberSetGivesTheGoldenDocument)
{
    zibrotest::ScopedTempHome home;
    UserPreferences p;
    setEveryMember (p);
    const auto expected = golden (everyMemberSet);
    // Each setter saves the complete record and not just its own value, so after the last call the
    // file must equal the whole table.
    EXPECT_EQ (prefsFile().loadFileAsString(), expected) << "the last setter wrote the whole document";

    // Load gives the same record: it saves the same document.
    UserPreferences read;
    read.load();
    ASSERT_TRUE (read.save());
    // An identical text after a load and a save shows that neither direction drops, reorders or
    // reformats a value.
    EXPECT_EQ (prefsFile().loadFileAsString(), expected);
    EXPECT_EQ (read.getCustomChords().size(), 2u);
    EXPECT_EQ (read.getCustomChords()[0].voices[1].octave, 0) << "a voice this store wrote does not move";
    EXPECT_EQ (read.getRecentProjects().getFirst().getFileName(), juce::String ("c.zibro"));
    EXPECT_TRUE (read.isEffectFavorite ("Tape & Echo"));
    EXPECT_EQ (read.effectBrowserBounds.width, 300);

    // The two members without a setter come through the file.
    const auto edited = expected.replace (R"(noteGlow="1")", R"(noteGlow="0")")
                            .replace (R"(rendersLastDir="/music/renders")",
                                      R"(rendersLastDir="/music/renders" tuningsLastDir="/music/scales")");
    // The edited text turns the note glow off and adds a tunings folder. Loading and saving it
    // must return the same text, which also fixes the place of tuningsLastDir after
    // rendersLastDir.
    writePreferencesFile (edited);
    UserPreferences withAll;
    withAll.load();
    EXPECT_FALSE (withAll.getNoteGlowEnabled());
    ASSERT_TRUE (withAll.save());
    EXPECT_EQ (prefsFile().loadFileAsString(), edited);
}

TEST (UserPreferencesDocument, DefaultsOmitEmptyElementsAndFactoryResetWritesThem)
{
    zibrotest::ScopedTempHome home;
    UserPreferences fresh;
    ASSERT_TRUE (fresh.save());
    // A member with nothing to store either leaves an empty element, as Favorites does, or no
    // element at all, as the browser bounds do. The table fixes which is which.
    EXPECT_EQ (prefsFile().loadFileAsString(), golden (defaults));

    // Bounds without a width and an empty resampler path stay out of the file.
    fresh.setInstrumentBrowserBounds (10, 20, 0, 300);
    fresh.setUtauResamplerPath ({});
    // Both setters ran, yet the document equals the defaults: a width of 0 counts as no bounds
    // even with a height of 300, and an empty resampler path adds no UTAU element.
    EXPECT_EQ (prefsFile().loadFileAsString(), golden (defaults));

    UserPreferences p;
    setEveryMember (p);
    // The file holds the full set of values just before this call and the default document right
    // after it, without a separate save.
    p.resetToFactoryDefaults();
    EXPECT_EQ (prefsFile().loadFileAsString(), golden (defaults));
    expectDefaults (p);
    // expectDefaults looks at the active resampler path but not at this list, so it is checked
    // here: a reset also forgets resamplers used earlier.
    EXPECT_TRUE (p.getUtauResamplers().isEmpty());
}

// ---- Setters

TEST (UserPreferencesSetters, RecentProjectsMoveToTheFront)
{
    zibrotest::ScopedTempHome home;
    UserPreferences p;
    juce::Array<juce::File> projects;
    // Eleven projects, one more than the list holds, so that the oldest has to drop out.
    for (int i = 0; i < 11; ++i)
        projects.add (makeProject ("r" + juce::String (i) + ".zibro"));
    for (int i = 0; i < 5; ++i)
        p.touchRecentProject (projects[i]);
    // r4 r3 r2 r1 r0: the third moves to the front without a second entry.
    p.touchRecentProject (projects[2]);
    // The list is now r2 r4 r3 r1 r0: the size stays at five, and r1 keeps index 3 because just
    // the entries ahead of r2 moved back by one.
    ASSERT_EQ (p.getRecentProjects().size(), 5);
    EXPECT_EQ (p.getRecentProjects()[0], projects[2]);
    EXPECT_EQ (p.getRecentProjects()[1], projects[4]);
    EXPECT_EQ (p.getRecentProjects()[3], projects[1]);

    // Six more would make eleven entries, so r0, last in the list, is pushed out and r10 ends up
    // in front.
    for (int i = 5; i < 11; ++i)
        p.touchRecentProject (projects[i]);
    ASSERT_EQ (p.getRecentProjects().size(), 10);
    EXPECT_EQ (p.getRecentProjects()[0], projects[10]);
    EXPECT_FALSE (p.getRecentProjects().contains (projects[0])) << "the oldest fell off";

    // A project that does not exist changes nothing and writes nothing.
    ASSERT_TRUE (prefsFile().deleteFile());
    p.touchRecentProject (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("none.zibro"));
    p.touchRecentProject (ZibroPaths::getDataDirectory()); // a folder
    // The file exists, so it is turned away for its name alone, not for being absent.
    p.touchRecentProject (makeProject (".r1.zibro.zibro-tmp-" + juce::String (::getpid()) + "-0123456789abcdef")); // a save in progress
    EXPECT_FALSE (prefsFile().exists());
    EXPECT_EQ (p.getRecentProjects().size(), 10);
}

TEST (UserPreferencesSetters, TutorialsChordsThemeAndFavourites)
{
    zibrotest::ScopedTempHome home;
    UserPreferences p;

    p.markTutorialCompleted ("intro");
    EXPECT_TRUE (p.isTutorialCompleted ("intro"));
    // Deleting the file turns it into a detector: if it is still missing after the calls below,
    // they did not save.
    ASSERT_TRUE (prefsFile().deleteFile());
    p.markTutorialCompleted ("intro");
    p.markTutorialCompleted ("");
    EXPECT_FALSE (prefsFile().exists()) << "a tour already done is not written again";

    // Names are trimmed before they are stored or compared, which is why the later "Open" finds
    // this entry. Comparison respects case, so "open" is a different chord.
    p.addCustomChord ("  Open  ", { { 3, 2, 0 } });
    p.addCustomChord ("Wide", { { 5, 4, 1 } });
    p.addCustomChord ("Open", { { 7, 4, 0 }, { 9, 8, 1 } }); // replaces, keeping its place
    p.addCustomChord ("open", { { 2, 1, 0 } });              // another name: appended
    ASSERT_EQ (p.getCustomChords().size(), 3u);
    EXPECT_EQ (p.getCustomChords()[0].name, juce::String ("Open"));
    EXPECT_EQ (p.getCustomChords()[0].voices.size(), 2u);
    EXPECT_EQ (p.getCustomChords()[0].voices[0].numerator, 7);
    EXPECT_EQ (p.getCustomChords()[2].name, juce::String ("open"));
    ASSERT_TRUE (prefsFile().deleteFile());
    // Neither call may change the record or write the file: one has a blank name, the other no
    // voices.
    p.addCustomChord ("   ", { { 3, 2, 0 } });
    p.addCustomChord ("NoVoices", {});
    EXPECT_FALSE (prefsFile().exists()) << "a blank name does nothing";
    EXPECT_EQ (p.getCustomChords().size(), 3u);

    // Values outside the ranges move to the nearest limit as they do on load: 400 becomes 360, -5
    // becomes 0, 3 becomes 2 and -1 becomes 0. An empty name becomes "Default".
    p.setThemePreference ("", "", 400.0f, -5.0f, 3.0f, -1.0f, 0.5f);
    const auto& t = p.getThemePreference();
    EXPECT_TRUE (t.isSet);
    EXPECT_EQ (t.name, juce::String ("Default"));
    EXPECT_FLOAT_EQ (t.hueBase, 360.0f);
    EXPECT_FLOAT_EQ (t.hueAccent, 0.0f);
    EXPECT_FLOAT_EQ (t.saturation, 2.0f);
    EXPECT_FLOAT_EQ (t.brightness, 0.0f);
    EXPECT_FLOAT_EQ (t.contrast, 0.5f);
    EXPECT_TRUE (prefsFile().existsAsFile());

    // The first toggle adds and the second removes. A soundfont favourite is the pair of name and
    // preset, so preset 2 of the same soundfont is not one.
    p.toggleFavorite ("Keys", 1);
    p.toggleEffectFavorite ("Delay");
    EXPECT_TRUE (p.isFavorite ("Keys", 1));
    EXPECT_FALSE (p.isFavorite ("Keys", 2));
    EXPECT_TRUE (p.isEffectFavorite ("Delay"));
    p.toggleFavorite ("Keys", 1);
    p.toggleEffectFavorite ("Delay");
    EXPECT_FALSE (p.hasFavorites());
    EXPECT_FALSE (p.isEffectFavorite ("Delay"));

    p.setUndoMemoryLimitMB (1);
    EXPECT_EQ (p.getUndoMemoryLimitMB(), UserPreferences::minUndoMemoryLimitMB);

    p.setDefaultInstrument ("Keys", 4, 1, 9);
    // Choosing the external instrument also clears the soundfont name and the preset set just
    // before, so no half of the old choice remains.
    p.setDefaultToExternal();
    const auto& d = p.getDefaultInstrument();
    EXPECT_TRUE (d.isSet);
    EXPECT_TRUE (d.useExternal);
    EXPECT_TRUE (d.soundfontName.isEmpty());
    EXPECT_EQ (d.presetIndex, 0);

    // Every setter wrote: a second record reads what this one holds.
    UserPreferences read;
    read.load();
    EXPECT_EQ (read.getCustomChords().size(), 3u);
    EXPECT_EQ (read.getThemePreference().name, juce::String ("Default"));
    EXPECT_TRUE (read.getDefaultInstrument().useExternal);
    // The tutorial was marked before the file was deleted, twice in fact, and is still found:
    // later setters wrote the complete record from memory, not just the value they changed.
    EXPECT_TRUE (read.isTutorialCompleted ("intro"));
    EXPECT_EQ (read.getUndoMemoryLimitMB(), UserPreferences::minUndoMemoryLimitMB);
}

TEST (UserPreferencesSetters, DialogFolderHelpers)
{
    zibrotest::ScopedTempHome home;
    const auto data = ZibroPaths::getDataDirectory();
    EXPECT_EQ (UserPreferences::getDefaultProjectsDirectory(), data.getChildFile ("Projects"));
    EXPECT_EQ (UserPreferences::getDefaultMidiDirectory(), data.getChildFile ("MIDI"));
    EXPECT_EQ (UserPreferences::getDefaultAudioImportDirectory(), data.getChildFile ("Audio"));
    EXPECT_EQ (UserPreferences::getDefaultRendersDirectory(), data.getChildFile ("Exports"));
    // Asking for the renders folder also creates it, so a dialog can open there straight away.
    EXPECT_TRUE (data.getChildFile ("Exports").isDirectory());
    EXPECT_EQ (UserPreferences::getLegacyMidiDefaultDirectory().getFullPathName(), homePath() + "/midi");

    const auto fallback = UserPreferences::getDefaultMidiDirectory();
    EXPECT_EQ (UserPreferences::getSavedOrDefaultDirectory (data, fallback), data);
    // A saved folder that no longer exists is passed over for the fallback, and an empty File is
    // treated the same way.
    EXPECT_EQ (UserPreferences::getSavedOrDefaultDirectory (data.getChildFile ("none"), fallback), fallback);
    EXPECT_EQ (UserPreferences::getSavedOrDefaultDirectory ({}, fallback), fallback);
    // A trailing separator makes no difference to the comparison, while a difference in case does.
    EXPECT_TRUE (UserPreferences::isSamePath (juce::File ("/a/b"), juce::File ("/a/b/")));
    EXPECT_FALSE (UserPreferences::isSamePath (juce::File ("/a/b"), juce::File ("/a/B")));
}
} // namespace
