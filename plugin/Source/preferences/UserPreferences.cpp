/*
 * Keeps the user's preferences in memory and mirrors them to one XML file that is rewritten whole.
 * load() reads the file under size and depth limits, hands text starting with '{' to the JSON
 * reader and everything else to loadDocument(), which overlays what it finds on the members.
 * createDocument() is the counterpart of loadDocument(), so an element or attribute name changed
 * in one must change in the other. Setters change a member and then call save(), which builds the
 * document anew and replaces the file atomically; several clamp their value first to the limits
 * used on loading.
 */
#include "preferences/UserPreferences.h"

#include "log/DebugLog.h"
#include "safeio/AtomicFile.h"
#include "safeio/UntrustedFile.h"
#include "safeio/UntrustedText.h"
#include "userdata/ZibroPaths.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace
{
// The file is the user's to edit by hand, so it is read as untrusted text; no
// preferences document of a few hundred values is this large.
constexpr juce::int64 maxPreferencesBytes = 4 << 20;
// Shared by the JSON and the XML parser. The document written here nests four deep at most
// (UserPreferences, CustomChords, Chord, Voice), so 32 leaves ample room for hand edits while
// still bounding the nesting.
constexpr int maxDocumentDepth = 32;
// "format" of CustomChords: 2 since voices are stored exactly as held.
constexpr int customChordsFormat = 2;

// ---- Strict attribute readers: a value that is not wholly a number of the
// right kind, or lies outside the range given, keeps the fallback, so a
// hand-edited huge or negative number never wraps into some other value.

std::optional<long long> parseInteger (const juce::String& text)
{
    // The trim is needed because std::from_chars skips no white space. It also ignores the locale,
    // so the same file reads alike on every system.
    const auto s = text.trim().toStdString();
    const char* begin = s.data();
    const char* end = begin + s.size();
    // from_chars takes a leading minus but not a plus, so one plus is stepped over: "+5" reads as
    // 5.
    if (begin != end && *begin == '+')
        ++begin;
    long long value = 0;
    const auto [stop, ec] = std::from_chars (begin, end, value);
    // An empty text or a lone "+" leaves begin equal to end; a number too large for long long sets
    // ec; trailing text such as the "px" of "12px" leaves stop short of end. Each of these yields
    // no value.
    if (begin == end || ec != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// Same steps as parseInteger, for numbers with a fraction or an exponent.
std::optional<double> parseReal (const juce::String& text)
{
    const auto s = text.trim().toStdString();
    const char* begin = s.data();
    const char* end = begin + s.size();
    if (begin != end && *begin == '+')
        ++begin;
    double value = 0.0;
    const auto [stop, ec] = std::from_chars (begin, end, value);
    // from_chars also accepts "inf" and "nan", which count as numbers to it, so the finite test is
    // what keeps them out of the preferences and out of jlimit in readFloat.
    if (begin == end || ec != std::errc() || stop != end || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

// An out-of-range number gives the fallback and is not clamped: with lo = 0 and fallback 0, "-3"
// gives 0. The default limits protect the narrowing cast: 3000000000 fits long long but exceeds
// INT_MAX, so it also gives the fallback.
int readInt (const juce::XmlElement& e, const char* name, int fallback, long long lo = INT_MIN, long long hi = INT_MAX)
{
    if (! e.hasAttribute (name))
        return fallback;
    const auto v = parseInteger (e.getStringAttribute (name));
    return (v.has_value() && *v >= lo && *v <= hi) ? static_cast<int> (*v) : fallback;
}

// Unlike readInt, a finite number outside the range is moved to the nearer limit: with lo = 0,
// "-0.5" gives 0. Only a missing attribute or text that is no number gives the fallback. The clamp
// is done in double, before the value is narrowed to float.
float readFloat (const juce::XmlElement& e, const char* name, float fallback, float lo, float hi)
{
    if (! e.hasAttribute (name))
        return fallback;
    const auto v = parseReal (e.getStringAttribute (name));
    return v.has_value() ? static_cast<float> (juce::jlimit ((double) lo, (double) hi, *v)) : fallback;
}

// Only the first character after trimming decides, so "1", "true" and "Yes" are true and "0",
// "False" and "no" are false. A missing or blank attribute, or another word such as "on", gives
// the fallback.
bool readBool (const juce::XmlElement& e, const char* name, bool fallback)
{
    const auto text = e.getStringAttribute (name).trim();
    if (text.isEmpty())
        return fallback;
    const auto c = text[0];
    if (c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y')
        return true;
    if (c == '0' || c == 'f' || c == 'F' || c == 'n' || c == 'N')
        return false;
    return fallback;
}

// Only a full path names a file; anything else (including the empty text)
// is no file.
juce::File readFile (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

// Counts how often the value can be halved before it reaches 1: 5 goes to 2, then 1, so the result
// is 2; 9 goes to 4, 2, 1, so it is 3. Values of 1 and below give 0.
int floorLog2 (int value)
{
    int bits = 0;
    while (value > 1)
    {
        value >>= 1;
        ++bits;
    }
    return bits;
}

// Flags are written as 1 or 0, which readBool decodes from the first character.
void setFlag (juce::XmlElement& e, const char* name, bool on) { e.setAttribute (name, on ? 1 : 0); }

void setReal (juce::XmlElement& e, const char* name, float value) { e.setAttribute (name, static_cast<double> (value)); }
} // namespace

// Orders by soundfont name, then by preset index, so presets of one soundfont remain separate
// keys. It must agree with operator==: two keys of which neither is less than the other are
// exactly the equal ones.
bool UserPreferences::FavoriteKey::operator< (const FavoriteKey& other) const
{
    if (soundfontName != other.soundfontName)
        return soundfontName < other.soundfontName;
    return presetIndex < other.presetIndex;
}

bool UserPreferences::FavoriteKey::operator== (const FavoriteKey& other) const
{
    return soundfontName == other.soundfontName && presetIndex == other.presetIndex;
}

juce::File UserPreferences::getPrefsFile() { return ZibroPaths::getUserPreferencesFile(); }

// ---- Load

void UserPreferences::load()
{
    const auto file = getPrefsFile();
    // Temporaries of a save that was cut off (a crash, a power cut) go first.
    if (file.getParentDirectory().isDirectory())
        zibro::safeio::removeStaleTemporaries (file.getParentDirectory());
    juce::MemoryBlock bytes;
    juce::String error;
    // When the read fails, the members stay as they were, so a freshly made object keeps its
    // defaults.
    if (! zibro::safeio::readUntrustedFile (file, maxPreferencesBytes, bytes, error))
        return;
    // The view points into bytes and carries its own length, as the buffer has no terminating
    // zero. bytes must therefore outlive every use of text.
    const std::string_view text (static_cast<const char*> (bytes.getData()), bytes.getSize());

    // Earlier versions kept the preferences as a JSON object in this file:
    // read it once and rewrite it as the document.
    const auto first = text.find_first_not_of (" \t\r\n");
    // An empty or all-blank file gives npos, which has to be tested before text[first] is read;
    // such a file goes on to the XML parser. An XML document opens with '<', so a brace is enough
    // to tell the two forms apart.
    if (first != std::string_view::npos && text[first] == '{')
    {
        juce::var root;
        zibro::safeio::JsonLimits limits;
        limits.maxBytes = (std::size_t) maxPreferencesBytes;
        limits.maxDepth = maxDocumentDepth;
        // The file is rewritten only after a JSON object was really obtained. If parsing fails,
        // neither the members nor the file change, so the user's text stays there to be repaired.
        if (zibro::safeio::parseUntrustedJson (text, root, limits).wasOk() && root.getDynamicObject() != nullptr)
        {
            loadLegacyJson (*root.getDynamicObject());
            save();
        }
        // Text that opened with a brace ends here whether or not it parsed; it is never tried as
        // XML.
        return;
    }

    zibro::safeio::XmlLimits limits;
    limits.maxBytes = (std::size_t) maxPreferencesBytes;
    limits.maxDepth = maxDocumentDepth;
    const auto root = zibro::safeio::parseUntrustedXml (text, limits, error);
    // Any other root element is refused before a single member is touched.
    if (root == nullptr || ! root->hasTagName ("UserPreferences"))
        return;
    loadDocument (*root);
}

// Each section is read on its own: a missing element leaves its members as they are, while a
// missing attribute inside a present element takes the fallback written at that line. Lists are
// emptied only when their element is present. Since createDocument leaves out some empty sections,
// loading over an object that already holds values merges the two; a fresh object gives exactly
// the file's state. The result is always true.
bool UserPreferences::loadDocument (const juce::XmlElement& root)
{
    if (const auto* e = root.getChildByName ("DefaultInstrument"))
    {
        DefaultInstrument d;
        d.isSet = readBool (*e, "isSet", false);
        d.useExternal = readBool (*e, "useExternal", true);
        d.soundfontName = e->getStringAttribute ("soundfontName");
        // The lower limit 0 turns a negative index into the fallback 0. synthType on the next line
        // has no such limit, so any int survives, negative ones too.
        d.presetIndex = readInt (*e, "presetIndex", 0, 0);
        d.synthType = readInt (*e, "synthType", 0);
        d.dx7PatchIndex = readInt (*e, "dx7PatchIndex", 0, 0);
        defaultInstrument = d;
    }

    if (const auto* e = root.getChildByName ("Favorites"))
    {
        favorites.clear();
        for (const auto* f : e->getChildWithTagNameIterator ("Favorite"))
        {
            FavoriteKey key { f->getStringAttribute ("soundfontName"), readInt (*f, "presetIndex", 0) };
            // An entry without a soundfont name is dropped; its index alone identifies nothing.
            if (key.soundfontName.isNotEmpty())
                favorites.insert (key);
        }
    }

    if (const auto* e = root.getChildByName ("EffectFavorites"))
    {
        effectFavorites.clear();
        for (const auto* f : e->getChildWithTagNameIterator ("Effect"))
            if (const auto name = f->getStringAttribute ("name"); name.isNotEmpty())
                effectFavorites.insert (name);
    }

    if (const auto* e = root.getChildByName ("CustomChords"))
    {
        // Chords without the format mark come from older versions, which kept
        // an odd harmonic from 5 up over a master of 1 without folding it
        // down: it is folded by floor(log2 harmonic) octaves here. Chords this
        // store wrote carry the mark and are taken as they are, so a voice
        // never moves again on the next start.
        const bool olderVoices = readInt (*e, "format", 1) < customChordsFormat;
        customChords.clear();
        for (const auto* c : e->getChildWithTagNameIterator ("Chord"))
        {
            CustomChord chord;
            chord.name = c->getStringAttribute ("name").trim();
            for (const auto* v : c->getChildWithTagNameIterator ("Voice"))
            {
                Sonvale::chords::ChordVoice voice;
                // The file calls the two sides of the ratio "slave" and "master". The names are
                // part of the file format: with others, chords already saved would read as 1/1. A
                // missing side counts as 1.
                voice.numerator = readInt (*v, "slave", 1);
                voice.denominator = readInt (*v, "master", 1);
                voice.octave = readInt (*v, "octave", 0);
                // A ratio needs both sides to be at least 1. A bad voice is left out by itself and
                // the chord keeps its other voices.
                if (voice.numerator < 1 || voice.denominator < 1)
                    continue;
                // Examples: 5 over 1 at octave 0 moves down 2 octaves to octave -2, which is 5/4;
                // 9 over 1 moves down 3, which is 9/8. Harmonic 3, even numerators, other masters
                // and voices already at a negative octave stay put.
                if (olderVoices && voice.denominator == 1 && voice.octave >= 0 && voice.numerator % 2 == 1 && voice.numerator >= 5)
                    voice.octave -= floorLog2 (voice.numerator);
                chord.voices.push_back (voice);
            }
            // A chord whose voices were all dropped goes too, in line with addCustomChord, which
            // accepts neither a blank name nor an empty voice list.
            if (chord.name.isNotEmpty() && ! chord.voices.empty())
                customChords.push_back (std::move (chord));
        }
    }

    if (const auto* e = root.getChildByName ("UI"))
    {
        interfaceScale = readFloat (*e, "scale", 1.0f, minInterfaceScale, maxInterfaceScale);
        if (const auto* t = e->getChildByName ("Theme"))
        {
            // Filled from the fallbacks given here and assigned as a whole, so an attribute
            // missing from the element resets that part of the theme instead of keeping the
            // current one. Hues and levels are clamped to the limits setThemePreference uses.
            ThemePreference p;
            p.isSet = readBool (*t, "isSet", false);
            p.filePath = t->getStringAttribute ("path");
            p.name = t->getStringAttribute ("name", "Default");
            p.hueBase = readFloat (*t, "hueBase", 252.0f, 0.0f, maxThemeHue);
            p.hueAccent = readFloat (*t, "hueAccent", 252.0f, 0.0f, maxThemeHue);
            p.saturation = readFloat (*t, "saturation", 1.0f, 0.0f, maxThemeLevel);
            p.brightness = readFloat (*t, "brightness", 1.0f, 0.0f, maxThemeLevel);
            p.contrast = readFloat (*t, "contrast", 1.0f, 0.0f, maxThemeLevel);
            theme = p;
        }
    }

    if (const auto* e = root.getChildByName ("UTAU"))
    {
        utauResamplers.clear();
        for (const auto* r : e->getChildWithTagNameIterator ("Resampler"))
            if (const auto path = r->getStringAttribute ("path"); path.isNotEmpty())
                utauResamplers.addIfNotAlreadyThere (path);
        // A missing attribute reads as empty text and clears the choice. A chosen path joins the
        // list as well, so it remains allowed after another one is picked, even if the file listed
        // no Resampler for it.
        utauResamplerPath = e->getStringAttribute ("resamplerPath");
        if (utauResamplerPath.isNotEmpty())
            utauResamplers.addIfNotAlreadyThere (utauResamplerPath);
    }

    if (const auto* e = root.getChildByName ("Language"))
        languageCode = e->getStringAttribute ("code", "auto");

    if (const auto* e = root.getChildByName ("GraphicsQuality"))
    {
        // These fallbacks decide what a file without the attribute means: the drawing options come
        // up on, the two hosted-window options off, whatever the members held before.
        noteGlowEnabled = readBool (*e, "noteGlow", true);
        linkGlowEnabled = readBool (*e, "linkGlow", true);
        glassmorphismEnabled = readBool (*e, "glassmorphism", true);
        advancedLinkMode = readBool (*e, "advancedLinkMode", true);
        fullQualityBendsEnabled = readBool (*e, "fullQualityBends", true);
        trackMetersEnabled = readBool (*e, "trackMeters", true);
        hostedPluginWindowsAlwaysOnTop = readBool (*e, "hostedPluginWindowsAlwaysOnTop", false);
        useGenericHostedPluginEditors = readBool (*e, "useGenericHostedPluginEditors", false);
    }

    if (const auto* e = root.getChildByName ("PluginHosting"))
    {
        pluginHostingMode = static_cast<PluginHostingMode> (readInt (*e, "mode", 1));
        // Two stages: text that is no number or does not fit an int gives the default, while a
        // readable int outside the limits is clamped. So "-5" becomes the minimum, but
        // "3000000000" becomes the default. The three limits below work the same way.
        pluginWorkerMemoryMB = juce::jlimit (minPluginWorkerMemoryMB, maxPluginWorkerMemoryMB,
                                             readInt (*e, "workerMemoryMB", defaultPluginWorkerMemoryMB));
        pluginWorkerRequestTimeoutMs = juce::jlimit (minPluginWorkerRequestTimeoutMs, maxPluginWorkerRequestTimeoutMs,
                                                     readInt (*e, "workerRequestTimeoutMs",
                                                              defaultPluginWorkerRequestTimeoutMs));
        pluginWorkerStartTimeoutSeconds = juce::jlimit (minPluginWorkerStartTimeoutSeconds,
                                                        maxPluginWorkerStartTimeoutSeconds,
                                                        readInt (*e, "workerStartTimeoutS",
                                                                 defaultPluginWorkerStartTimeoutSeconds));
        pluginWorkerMaxStateMB = juce::jlimit (minPluginWorkerMaxStateMB, maxPluginWorkerMaxStateMB,
                                               readInt (*e, "workerMaxStateMB", defaultPluginWorkerMaxStateMB));
    }

    if (const auto* e = root.getChildByName ("CrashReporting"))
        crashReportingEnabled = readBool (*e, "enabled", false);

    if (const auto* e = root.getChildByName ("Undo"))
        undoMemoryLimitMB = juce::jlimit (minUndoMemoryLimitMB, maxUndoMemoryLimitMB, readInt (*e, "memoryLimitMB", defaultUndoMemoryLimitMB));

    // Bounds are replaced as a whole when their element exists, with -1 for a missing position and
    // 0 for a missing size; without the element the held bounds stay.
    const auto readBounds = [&root] (const char* name, BrowserBounds& bounds) {
        if (const auto* e = root.getChildByName (name))
            bounds = { readInt (*e, "x", -1), readInt (*e, "y", -1), readInt (*e, "width", 0), readInt (*e, "height", 0) };
    };
    readBounds ("InstrumentBrowserBounds", instrumentBrowserBounds);
    readBounds ("EffectBrowserBounds", effectBrowserBounds);

    if (const auto* e = root.getChildByName ("SampleCatalogMigration"))
        sampleLibraryMigrated = readBool (*e, "migrated", false);

    if (const auto* e = root.getChildByName ("DeclinedSfzMoves"))
    {
        declinedSfzMoves.clear();
        for (const auto* p : e->getChildWithTagNameIterator ("Pack"))
            if (const auto name = p->getStringAttribute ("name"); name.isNotEmpty())
                declinedSfzMoves.insert (name);
    }

    if (const auto* e = root.getChildByName ("RecentProjects"))
    {
        // Entries are kept in file order, which touchRecentProject makes newest first. A project
        // that does not exist at this moment, for instance on a drive that is not mounted, is left
        // out and disappears from the file at the next save.
        recentProjects.clear();
        for (const auto* f : e->getChildWithTagNameIterator ("File"))
            if (const auto project = readFile (f->getStringAttribute ("path"));
                project.existsAsFile() && ! zibro::safeio::isAtomicTemporaryName (project.getFileName()))
                recentProjects.add (project);
        // Cuts from the end, so the oldest entries go. removeRange limits itself to the array, so
        // a list shorter than the maximum is unchanged.
        recentProjects.removeRange (maxRecentProjects, recentProjects.size());
    }

    if (const auto* e = root.getChildByName ("ProjectMigrationScan"))
        projectMigrationScanComplete = readBool (*e, "complete", false);

    if (const auto* e = root.getChildByName ("Tutorials"))
    {
        welcomeTutorialAutoShown = readBool (*e, "welcomeAutoShown", false);
        completedTutorials.clear();
        for (const auto* c : e->getChildWithTagNameIterator ("Completed"))
            if (const auto id = c->getStringAttribute ("id"); id.isNotEmpty())
                completedTutorials.insert (id);
    }

    if (const auto* e = root.getChildByName ("DialogDefaults"))
    {
        auto& d = dialogDefaults;
        // A relative or missing path becomes an empty juce::File, which stands for "nothing saved"
        // here and in getSavedOrDefaultDirectory.
        d.projectsLastDir = readFile (e->getStringAttribute ("projectsLastDir"));
        d.midiLastDir = readFile (e->getStringAttribute ("midiLastDir"));
        d.audioImportLastDir = readFile (e->getStringAttribute ("audioImportLastDir"));
        d.rendersLastDir = readFile (e->getStringAttribute ("rendersLastDir"));
        d.tuningsLastDir = readFile (e->getStringAttribute ("tuningsLastDir"));

        // Dialogs of older versions all opened at <home>/midi; that is no
        // choice of the user's and gives way to the new default folders.
        const auto legacy = getLegacyMidiDefaultDirectory();
        // Pointers let the loop clear the members themselves. Only the exact folder matches: a
        // subfolder of it that the user picked is kept.
        for (auto* dir : { &d.projectsLastDir, &d.midiLastDir })
            if (isSamePath (*dir, legacy))
                *dir = juce::File();
        // For renders the "stems" folder inside the old one counts as an old default too. The
        // audio import and tunings folders are not compared at all.
        if (isSamePath (d.rendersLastDir, legacy) || isSamePath (d.rendersLastDir, legacy.getChildFile ("stems")))
            d.rendersLastDir = juce::File();
    }
    return true;
}

// The JSON object of earlier versions: the fields it had, read with the same
// limits as the document.
bool UserPreferences::loadLegacyJson (const juce::DynamicObject& obj)
{
    // Booleans and numbers written as strings are not numbers here, so "5" in quotes gives the
    // fallback.
    const auto isNumber = [] (const juce::var& v) { return v.isDouble() || v.isInt() || v.isInt64(); };
    // The JSON counterpart of readFloat: a number outside the range is clamped, anything else
    // gives the fallback.
    const auto readNumber = [&] (const juce::DynamicObject& o, const char* key, float fallback, float lo, float hi) {
        const auto v = o.getProperty (key);
        if (! isNumber (v))
            return fallback;
        const auto d = static_cast<double> (v);
        return std::isfinite (d) ? static_cast<float> (juce::jlimit ((double) lo, (double) hi, d)) : fallback;
    };
    // Like readInt, this refuses a value outside the range instead of clamping it.
    const auto readInteger = [&] (const juce::DynamicObject& o, const char* key, int fallback, double lo) {
        const auto v = o.getProperty (key);
        if (! isNumber (v))
            return fallback;
        const auto d = static_cast<double> (v);
        // The test has to come before the cast, because converting a double that does not fit an
        // int is undefined. A NaN fails both comparisons and gives the fallback. A fraction is cut
        // off: 3.7 gives 3.
        return (d >= lo && d <= 2147483647.0) ? static_cast<int> (d) : fallback;
    };
    // An integer is accepted as a flag, with any value but 0 being true; a fraction or a string
    // gives the fallback.
    const auto readFlag = [] (const juce::DynamicObject& o, const char* key, bool fallback) {
        const auto v = o.getProperty (key);
        return (v.isBool() || v.isInt() || v.isInt64()) ? static_cast<bool> (v) : fallback;
    };

    // The current value is the fallback, so a key the object lacks changes nothing.
    interfaceScale = readNumber (obj, "interfaceScale", interfaceScale, minInterfaceScale, maxInterfaceScale);
    // Without the hasProperty test a missing key would turn into empty text and wipe the code
    // already held.
    if (obj.hasProperty ("language"))
        languageCode = obj.getProperty ("language").toString();
    // Files written before the "UTAU" object kept the path at the top level.
    if (obj.hasProperty ("utauResamplerPath"))
        utauResamplerPath = obj.getProperty ("utauResamplerPath").toString();
    // getDynamicObject gives null when the key is missing or holds something other than an object,
    // so the block is then skipped. Paths are added to the list without clearing it, and a
    // resamplerPath in here wins over the top-level one because it is read later.
    if (auto* utau = obj.getProperty ("UTAU").getDynamicObject())
    {
        if (const auto* list = utau->getProperty ("resamplers").getArray())
            for (const auto& entry : *list)
                if (entry.isString() && entry.toString().isNotEmpty())
                    utauResamplers.addIfNotAlreadyThere (entry.toString());
        if (utau->hasProperty ("resamplerPath"))
            utauResamplerPath = utau->getProperty ("resamplerPath").toString();
    }
    // Done last, once the final choice is known, so that the chosen path is in the list as it is
    // after loadDocument.
    if (utauResamplerPath.isNotEmpty())
        utauResamplers.addIfNotAlreadyThere (utauResamplerPath);

    // A missing themeFile empties the path, while a missing themeName keeps the name held.
    theme.filePath = obj.getProperty ("themeFile").toString();
    if (obj.hasProperty ("themeName"))
        theme.name = obj.getProperty ("themeName").toString();
    theme.hueBase = readNumber (obj, "themeHueBase", theme.hueBase, 0.0f, maxThemeHue);
    theme.hueAccent = readNumber (obj, "themeHueAccent", theme.hueAccent, 0.0f, maxThemeHue);
    theme.saturation = readNumber (obj, "themeSaturation", theme.saturation, 0.0f, maxThemeLevel);
    theme.brightness = readNumber (obj, "themeBrightness", theme.brightness, 0.0f, maxThemeLevel);
    theme.contrast = readNumber (obj, "themeContrast", theme.contrast, 0.0f, maxThemeLevel);
    // The fallback is false and not the current value: without a themeSet flag the theme does not
    // count as set, whatever colours were read above.
    theme.isSet = readFlag (obj, "themeSet", false);

    if (auto* migration = obj.getProperty ("SampleCatalogMigration").getDynamicObject())
        sampleLibraryMigrated = readFlag (*migration, "migrated", false);

    if (auto* di = obj.getProperty ("DefaultInstrument").getDynamicObject())
    {
        // Starts from the type's own defaults, which serve as fallbacks, and not from the
        // instrument held at present.
        DefaultInstrument d;
        d.isSet = readFlag (*di, "isSet", d.isSet);
        d.useExternal = readFlag (*di, "useExternal", d.useExternal);
        d.soundfontName = di->getProperty ("soundfontName").toString();
        d.presetIndex = readInteger (*di, "presetIndex", d.presetIndex, 0.0);
        d.synthType = readInteger (*di, "synthType", d.synthType, -2147483648.0);
        d.dx7PatchIndex = readInteger (*di, "dx7PatchIndex", d.dx7PatchIndex, 0.0);
        defaultInstrument = d;
    }

    if (auto* hosting = obj.getProperty ("PluginHosting").getDynamicObject())
    {
        const auto v = hosting->getProperty ("mode");
        // A boolean is accepted as well and converts to 1 or 0. The clamp to the int range comes
        // before the cast, which would be undefined for a larger double.
        if (isNumber (v) || v.isBool())
            pluginHostingMode = static_cast<PluginHostingMode> (
                static_cast<int> (juce::jlimit (-2147483648.0, 2147483647.0, static_cast<double> (v))));
    }
    // In the JSON form these two flags sit at the top level; createDocument puts them under
    // GraphicsQuality, where loadDocument looks for them.
    hostedPluginWindowsAlwaysOnTop = readFlag (obj, "hostedPluginWindowsAlwaysOnTop", hostedPluginWindowsAlwaysOnTop);
    useGenericHostedPluginEditors = readFlag (obj, "useGenericHostedPluginEditors", useGenericHostedPluginEditors);
    return true;
}

// ---- Save

std::unique_ptr<juce::XmlElement> UserPreferences::createDocument() const
{
    // The caller owns the returned tree. The child pointers used below are borrowed from it and
    // live as long as the root does.
    auto root = std::make_unique<juce::XmlElement> ("UserPreferences");

    auto* di = root->createNewChildElement ("DefaultInstrument");
    setFlag (*di, "isSet", defaultInstrument.isSet);
    setFlag (*di, "useExternal", defaultInstrument.useExternal);
    di->setAttribute ("soundfontName", defaultInstrument.soundfontName);
    di->setAttribute ("presetIndex", defaultInstrument.presetIndex);
    di->setAttribute ("synthType", defaultInstrument.synthType);
    di->setAttribute ("dx7PatchIndex", defaultInstrument.dx7PatchIndex);

    auto* favs = root->createNewChildElement ("Favorites");
    for (const auto& key : favorites)
    {
        auto* f = favs->createNewChildElement ("Favorite");
        f->setAttribute ("soundfontName", key.soundfontName);
        f->setAttribute ("presetIndex", key.presetIndex);
    }

    auto* effects = root->createNewChildElement ("EffectFavorites");
    for (const auto& name : effectFavorites)
        effects->createNewChildElement ("Effect")->setAttribute ("name", name);

    // An empty list writes no element, which a fresh object reads back as an empty list.
    if (! customChords.empty())
    {
        auto* chords = root->createNewChildElement ("CustomChords");
        // The mark stops the octave fold in loadDocument from being applied to chords stored here.
        // Without it, a voice held as 5 over 1 at octave 0 would come back at octave -2.
        chords->setAttribute ("format", customChordsFormat);
        for (const auto& chord : customChords)
        {
            auto* c = chords->createNewChildElement ("Chord");
            c->setAttribute ("name", chord.name);
            for (const auto& voice : chord.voices)
            {
                auto* v = c->createNewChildElement ("Voice");
                v->setAttribute ("slave", voice.numerator);
                v->setAttribute ("master", voice.denominator);
                v->setAttribute ("octave", voice.octave);
            }
        }
    }

    auto* ui = root->createNewChildElement ("UI");
    setReal (*ui, "scale", interfaceScale);
    auto* t = ui->createNewChildElement ("Theme");
    setFlag (*t, "isSet", theme.isSet);
    t->setAttribute ("path", theme.filePath);
    t->setAttribute ("name", theme.name);
    setReal (*t, "hueBase", theme.hueBase);
    setReal (*t, "hueAccent", theme.hueAccent);
    setReal (*t, "saturation", theme.saturation);
    setReal (*t, "brightness", theme.brightness);
    setReal (*t, "contrast", theme.contrast);

    // The element is needed if either part holds something: the list can outlast the choice, since
    // clearing the path leaves the list alone.
    if (utauResamplerPath.isNotEmpty() || ! utauResamplers.isEmpty())
    {
        auto* utau = root->createNewChildElement ("UTAU");
        if (utauResamplerPath.isNotEmpty())
            utau->setAttribute ("resamplerPath", utauResamplerPath);
        for (const auto& path : utauResamplers)
            utau->createNewChildElement ("Resampler")->setAttribute ("path", path);
    }

    root->createNewChildElement ("Language")->setAttribute ("code", languageCode);

    auto* gq = root->createNewChildElement ("GraphicsQuality");
    setFlag (*gq, "noteGlow", noteGlowEnabled);
    setFlag (*gq, "linkGlow", linkGlowEnabled);
    setFlag (*gq, "glassmorphism", glassmorphismEnabled);
    setFlag (*gq, "advancedLinkMode", advancedLinkMode);
    setFlag (*gq, "fullQualityBends", fullQualityBendsEnabled);
    setFlag (*gq, "trackMeters", trackMetersEnabled);
    setFlag (*gq, "hostedPluginWindowsAlwaysOnTop", hostedPluginWindowsAlwaysOnTop);
    setFlag (*gq, "useGenericHostedPluginEditors", useGenericHostedPluginEditors);

    auto* hosting = root->createNewChildElement ("PluginHosting");
    // The mode is stored as its number, so the enumerators' values are part of the file format.
    // Renumbering them would change what existing files mean.
    hosting->setAttribute ("mode", static_cast<int> (pluginHostingMode));
    hosting->setAttribute ("workerMemoryMB", pluginWorkerMemoryMB);
    hosting->setAttribute ("workerRequestTimeoutMs", pluginWorkerRequestTimeoutMs);
    hosting->setAttribute ("workerStartTimeoutS", pluginWorkerStartTimeoutSeconds);
    hosting->setAttribute ("workerMaxStateMB", pluginWorkerMaxStateMB);
    setFlag (*root->createNewChildElement ("CrashReporting"), "enabled", crashReportingEnabled);
    root->createNewChildElement ("Undo")->setAttribute ("memoryLimitMB", undoMemoryLimitMB);

    // Bounds that are not set are left out, so the next load finds no element and keeps the
    // object's own defaults.
    const auto writeBounds = [&root] (const char* name, const BrowserBounds& b) {
        if (! b.isSet())
            return;
        auto* e = root->createNewChildElement (name);
        e->setAttribute ("x", b.x);
        e->setAttribute ("y", b.y);
        e->setAttribute ("width", b.width);
        e->setAttribute ("height", b.height);
    };
    writeBounds ("InstrumentBrowserBounds", instrumentBrowserBounds);
    writeBounds ("EffectBrowserBounds", effectBrowserBounds);

    setFlag (*root->createNewChildElement ("SampleCatalogMigration"), "migrated", sampleLibraryMigrated);

    if (! declinedSfzMoves.empty())
    {
        auto* moves = root->createNewChildElement ("DeclinedSfzMoves");
        for (const auto& name : declinedSfzMoves)
            moves->createNewChildElement ("Pack")->setAttribute ("name", name);
    }

    if (! recentProjects.isEmpty())
    {
        auto* recent = root->createNewChildElement ("RecentProjects");
        for (const auto& f : recentProjects)
            recent->createNewChildElement ("File")->setAttribute ("path", f.getFullPathName());
    }

    setFlag (*root->createNewChildElement ("ProjectMigrationScan"), "complete", projectMigrationScanComplete);

    auto* tutorials = root->createNewChildElement ("Tutorials");
    setFlag (*tutorials, "welcomeAutoShown", welcomeTutorialAutoShown);
    for (const auto& id : completedTutorials)
        tutorials->createNewChildElement ("Completed")->setAttribute ("id", id);

    auto* dialogs = root->createNewChildElement ("DialogDefaults");
    // An empty folder writes no attribute, and readFile turns the missing attribute back into an
    // empty folder, so "nothing saved" survives the round trip.
    const auto writeDir = [dialogs] (const char* name, const juce::File& dir) {
        if (dir != juce::File())
            dialogs->setAttribute (name, dir.getFullPathName());
    };
    writeDir ("projectsLastDir", dialogDefaults.projectsLastDir);
    writeDir ("midiLastDir", dialogDefaults.midiLastDir);
    writeDir ("audioImportLastDir", dialogDefaults.audioImportLastDir);
    writeDir ("rendersLastDir", dialogDefaults.rendersLastDir);
    writeDir ("tuningsLastDir", dialogDefaults.tuningsLastDir);
    return root;
}

// Changes no member, whatever the outcome. After a failure the new values still hold in memory,
// and because the whole document is written each time, the next successful save stores them too.
bool UserPreferences::save() const
{
    const auto file = getPrefsFile();
    // The toolkit's text form (the XML declaration first, CR LF line ends),
    // one element a line however long its attributes: easy to edit by hand.
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = std::numeric_limits<int>::max();
    const auto text = createDocument()->toString (format);
    // A full disk or a failed write must leave the previous file whole.
    juce::String error;
    if (zibro::safeio::writeTextAtomically (file, text, &error))
        return true;
    appendDebugLog ("[Preferences] could not save " + file.getFullPathName() + ": " + error);
    return false;
}

// ---- Setters: each writes the whole document.

void UserPreferences::setDefaultInstrument (const DefaultInstrument& instrument)
{
    defaultInstrument = instrument;
    save();
}

void UserPreferences::setDefaultInstrument (const juce::String& soundfontName, int presetIndex, int synthType,
                                            int dx7PatchIndex)
{
    // The values are positional: set, not external, then the four arguments. The last three are
    // all ints, so a swapped pair would still compile.
    defaultInstrument = { true, false, soundfontName, presetIndex, synthType, dx7PatchIndex };
    save();
}

void UserPreferences::setDefaultToExternal()
{
    // Still marked as set, but with the external flag on; the soundfont name and indices are
    // cleared so that nothing of an earlier choice remains in the file.
    defaultInstrument = { true, true, {}, 0, 0, 0 };
    save();
}

bool UserPreferences::isFavorite (const juce::String& soundfontName, int presetIndex) const
{
    return favorites.count ({ soundfontName, presetIndex }) != 0;
}

void UserPreferences::toggleFavorite (const juce::String& soundfontName, int presetIndex)
{
    const FavoriteKey key { soundfontName, presetIndex };
    // erase returns how many keys it removed. Zero means the preset was no favourite, so it is
    // added; otherwise the removal was the toggle.
    if (favorites.erase (key) == 0)
        favorites.insert (key);
    save();
}

bool UserPreferences::isEffectFavorite (const juce::String& name) const { return effectFavorites.count (name) != 0; }

void UserPreferences::toggleEffectFavorite (const juce::String& name)
{
    if (effectFavorites.erase (name) == 0)
        effectFavorites.insert (name);
    save();
}

void UserPreferences::addCustomChord (const juce::String& name, const std::vector<Sonvale::chords::ChordVoice>& voices)
{
    // loadDocument trims names as well, so a name compares the same before and after a restart: "
    // Maj " and "Maj" are one chord.
    const auto trimmed = name.trim();
    // A chord without a name or voices would not come back from the file.
    if (trimmed.isEmpty() || voices.empty())
        return;
    // The name is the key, and case matters. A chord of the same name is overwritten in place and
    // keeps its position in the list; a new one goes to the end.
    const auto same = std::find_if (customChords.begin(), customChords.end(),
                                    [&trimmed] (const CustomChord& c) { return c.name == trimmed; });
    if (same != customChords.end())
        *same = { trimmed, voices };
    else
        customChords.push_back ({ trimmed, voices });
    save();
}

void UserPreferences::setInterfaceScale (float scale)
{
    interfaceScale = scale;
    save();
}

void UserPreferences::setThemePreference (const juce::String& filePath, const juce::String& name, float hueBase,
                                          float hueAccent, float saturation, float brightness, float contrast)
{
    theme.filePath = filePath;
    // An empty name becomes "Default", the same text loadDocument falls back to.
    theme.name = name.isNotEmpty() ? name : juce::String ("Default");
    // The limits match those in loadDocument, so what is saved here is not altered by clamping on
    // the next start.
    theme.hueBase = juce::jlimit (0.0f, maxThemeHue, hueBase);
    theme.hueAccent = juce::jlimit (0.0f, maxThemeHue, hueAccent);
    theme.saturation = juce::jlimit (0.0f, maxThemeLevel, saturation);
    theme.brightness = juce::jlimit (0.0f, maxThemeLevel, brightness);
    theme.contrast = juce::jlimit (0.0f, maxThemeLevel, contrast);
    theme.isSet = true;
    save();
}

void UserPreferences::setLanguage (const juce::String& code)
{
    languageCode = code;
    save();
}

bool UserPreferences::setUtauResamplerPath (const juce::String& path)
{
    // An empty path clears the choice but removes nothing from the list, so resamplers chosen
    // before stay allowed. The result tells whether the choice reached the file; in memory it
    // applies either way.
    utauResamplerPath = path;
    if (path.isNotEmpty())
        utauResamplers.addIfNotAlreadyThere (path);
    return save();
}

bool UserPreferences::isUtauResamplerAllowed (const juce::String& path) const
{
    // Passes the current choice or a path in the list. The comparison is of the exact text, so a
    // path has to be spelt as it was stored. An empty path is refused first, as it would otherwise
    // equal an unset choice.
    return path.isNotEmpty() && (path == utauResamplerPath || utauResamplers.contains (path));
}

// Like the other plain setters, this rewrites the file even if the value did not change, so a
// caller that fires repeatedly costs one full write a call.
void UserPreferences::setLinkGlowEnabled (bool on)
{
    linkGlowEnabled = on;
    save();
}

void UserPreferences::setGlassmorphismEnabled (bool on)
{
    glassmorphismEnabled = on;
    save();
}

void UserPreferences::setAdvancedLinkMode (bool on)
{
    advancedLinkMode = on;
    save();
}

void UserPreferences::setFullQualityBendsEnabled (bool on)
{
    fullQualityBendsEnabled = on;
    save();
}

void UserPreferences::setTrackMetersEnabled (bool on)
{
    trackMetersEnabled = on;
    save();
}

void UserPreferences::setUndoMemoryLimitMB (int megabytes)
{
    // Clamped to the same limits as on loading, so the value in use now is also the one the next
    // start reads. The worker limits below follow the same rule.
    undoMemoryLimitMB = juce::jlimit (minUndoMemoryLimitMB, maxUndoMemoryLimitMB, megabytes);
    save();
}

void UserPreferences::setHostedPluginWindowsAlwaysOnTop (bool on)
{
    hostedPluginWindowsAlwaysOnTop = on;
    save();
}

void UserPreferences::setUseGenericHostedPluginEditors (bool on)
{
    useGenericHostedPluginEditors = on;
    save();
}

void UserPreferences::setPluginHostingMode (PluginHostingMode mode)
{
    pluginHostingMode = mode;
    save();
}

void UserPreferences::setPluginWorkerMemoryMB (int megabytes)
{
    pluginWorkerMemoryMB = juce::jlimit (minPluginWorkerMemoryMB, maxPluginWorkerMemoryMB, megabytes);
    save();
}

void UserPreferences::setPluginWorkerRequestTimeoutMs (int milliseconds)
{
    pluginWorkerRequestTimeoutMs = juce::jlimit (minPluginWorkerRequestTimeoutMs, maxPluginWorkerRequestTimeoutMs,
                                                 milliseconds);
    save();
}

void UserPreferences::setPluginWorkerStartTimeoutSeconds (int seconds)
{
    // This limit is in seconds, whereas the request time-out above is in milliseconds; the
    // attribute names carry the units as S and Ms.
    pluginWorkerStartTimeoutSeconds = juce::jlimit (minPluginWorkerStartTimeoutSeconds,
                                                    maxPluginWorkerStartTimeoutSeconds, seconds);
    save();
}

void UserPreferences::setPluginWorkerMaxStateMB (int megabytes)
{
    pluginWorkerMaxStateMB = juce::jlimit (minPluginWorkerMaxStateMB, maxPluginWorkerMaxStateMB, megabytes);
    save();
}

void UserPreferences::setCrashReportingEnabled (bool on)
{
    crashReportingEnabled = on;
    save();
}

void UserPreferences::setInstrumentBrowserBounds (int x, int y, int width, int height)
{
    // If BrowserBounds::isSet() is false for these values, the save leaves the element out, and
    // the earlier bounds vanish from the file.
    instrumentBrowserBounds = { x, y, width, height };
    save();
}

void UserPreferences::setEffectBrowserBounds (int x, int y, int width, int height)
{
    effectBrowserBounds = { x, y, width, height };
    save();
}

void UserPreferences::touchRecentProject (const juce::File& file)
{
    // A save's temporary is never offered as a project.
    if (! file.existsAsFile() || zibro::safeio::isAtomicTemporaryName (file.getFileName()))
        return;
    const auto path = file.getFullPathName();
    // The old entry goes before the new one is put in front, so a path appears once: with A, B, C
    // in the list, touching C gives C, A, B. A path not yet listed pushes the oldest entry out
    // once the maximum is reached.
    recentProjects.removeIf ([&path] (const juce::File& f) { return f.getFullPathName() == path; });
    recentProjects.insert (0, file);
    recentProjects.removeRange (maxRecentProjects, recentProjects.size());
    save();
}

void UserPreferences::setSampleLibraryMigrated (bool migrated)
{
    sampleLibraryMigrated = migrated;
    save();
}

void UserPreferences::setProjectMigrationScanComplete (bool complete)
{
    projectMigrationScanComplete = complete;
    save();
}

void UserPreferences::addDeclinedSfzMove (const juce::String& name)
{
    declinedSfzMoves.insert (name);
    save();
}

void UserPreferences::setWelcomeTutorialAutoShown (bool shown)
{
    welcomeTutorialAutoShown = shown;
    save();
}

bool UserPreferences::isTutorialCompleted (const juce::String& id) const { return completedTutorials.count (id) != 0; }

void UserPreferences::markTutorialCompleted (const juce::String& id)
{
    // The empty test comes first so that an empty id is never inserted; loadDocument would ignore
    // it anyway. insert reports false for an id already there, which spares a file write when a
    // tutorial is finished again.
    if (id.isEmpty() || ! completedTutorials.insert (id).second)
        return;
    save();
}

void UserPreferences::setDialogProjectsLastDir (const juce::File& folder)
{
    // Passing an empty juce::File forgets the folder: the attribute is then not written, and
    // getSavedOrDefaultDirectory answers with its fallback.
    dialogDefaults.projectsLastDir = folder;
    save();
}

void UserPreferences::setDialogMidiLastDir (const juce::File& folder)
{
    dialogDefaults.midiLastDir = folder;
    save();
}

void UserPreferences::setDialogAudioImportLastDir (const juce::File& folder)
{
    dialogDefaults.audioImportLastDir = folder;
    save();
}

void UserPreferences::setDialogRendersLastDir (const juce::File& folder)
{
    dialogDefaults.rendersLastDir = folder;
    save();
}

// ---- Folders

juce::File UserPreferences::getDefaultProjectsDirectory() { return ZibroPaths::getProjectsDirectory(); }
juce::File UserPreferences::getDefaultMidiDirectory() { return ZibroPaths::getMidiDirectory(); }
juce::File UserPreferences::getDefaultAudioImportDirectory() { return ZibroPaths::getAudioImportDirectory(); }
juce::File UserPreferences::getDefaultRendersDirectory() { return ZibroPaths::getExportsDirectory(); }

juce::File UserPreferences::getSavedOrDefaultDirectory (const juce::File& saved, const juce::File& fallback)
{
    // A saved folder that has been deleted or is not mounted gives way to the fallback for this
    // call only. The stored value is untouched, so it is used again once the folder is back. The
    // fallback is returned without a check that it exists.
    return saved != juce::File() && saved.isDirectory() ? saved : fallback;
}

// Used by loadDocument to recognise the old default; new dialogs start from the getDefault...
// folders above.
juce::File UserPreferences::getLegacyMidiDefaultDirectory() { return ZibroPaths::getHomeChild ("midi"); }

// Compares the path text as it stands: case matters and links are not followed.
bool UserPreferences::isSamePath (const juce::File& a, const juce::File& b)
{
    return a.getFullPathName() == b.getFullPathName();
}

void UserPreferences::resetToFactoryDefaults()
{
    *this = UserPreferences();
    // The assignment above resets everything, including favourites, chords, recent projects, and
    // the migration and tutorial flags. Deleting the file before saving means that, if the write
    // fails, the old preferences do not return on the next start.
    getPrefsFile().deleteFile();
    save();
}
