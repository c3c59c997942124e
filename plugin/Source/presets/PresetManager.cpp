/*
 * Moves presets between the session, files on disk and a built-in default. Loading a file reads
 * and parses it under a size limit, then applyPresetXml picks the route by root tag: a state
 * document goes to the session whole, anything else to applySettingsXml. The factory preset joins
 * the same route from text built in memory. Saving asks the session for its document, adds the
 * name and writes it. The current name changes only after the whole operation has succeeded.
 */
#include "presets/PresetManager.h"

#include "safeio/AtomicFile.h"
#include "safeio/UntrustedText.h"
#include "userdata/ZibroPaths.h"

#include <algorithm>

namespace
{
const juce::String stateRoot { "SonvaleState" };

// The factory "Default" as a settings document, in the text format every
// preset file is written in (declaration, two-space indent, long start tags
// broken over lines).
juce::String makeDefaultPresetText()
{
    // With this root tag the default takes the applySettingsXml route instead of the session's
    // whole-document restore.
    juce::XmlElement root ("ZibroPreset");
    root.setAttribute ("stateVersion", "1");
    root.setAttribute ("presetName", PresetManager::factoryPresetName);

    // Parameters with PARAM children holding id and value is the shape in which JUCE's
    // AudioProcessorValueTreeState keeps its state.
    auto* parameters = root.createNewChildElement ("APVTS")->createNewChildElement ("Parameters");
    for (const auto& [id, value] : { std::pair { "maxHarmonics", "27.0" }, std::pair { "ratioSourceMode", "1.0" },
                                     std::pair { "previewBpm", "120.0" }, std::pair { "syncToHost", "1.0" } })
    {
        auto* param = parameters->createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    }

    const auto setAll = [] (juce::XmlElement& e, std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values)
            e.setAttribute (name, value);
    };
    setAll (*root.createNewChildElement ("MidiCC"), { { "bpmCC", "-1" }, { "harmonicsCC", "-1" } });
    setAll (*root.createNewChildElement ("InternalSynth"),
            { { "enabled", "1" }, { "muteMidi", "0" }, { "useMPE", "1" }, { "pitchBendRange", "48" },
              { "showOnlyActiveChannels", "0" }, { "useIntervalSnapping", "1" }, { "ratioSourceMode", "1" },
              { "useAutoSubIntervals", "1" } });
    setAll (*root.createNewChildElement ("ContextMenu"),
            { { "intervals", "1" }, { "chordsFromRoot", "1" }, { "chordsStacked", "1" }, { "harmonicSeries", "1" },
              { "consecutive", "1" } });
    auto* tracks = root.createNewChildElement ("Tracks");
    setAll (*tracks, { { "selectedTrackId", "0" }, { "multiTrackEditMode", "0" } });
    // The id matches selectedTrackId above, so the only track is the selected one. The volume is
    // -6 dB as a linear gain, 10^(-6/20).
    setAll (*tracks->createNewChildElement ("Track"),
            { { "id", "0" }, { "name", "Track 1" }, { "soundfontName", "" }, { "soundfontPreset", "0" },
              { "midiChannel", "1" }, { "useExternalInstrument", "0" }, { "adsrAttack", "-1.0" },
              { "adsrDecay", "-1.0" }, { "adsrSustain", "-1.0" }, { "adsrRelease", "-1.0" },
              { "volume", "0.5011872" }, { "reverbSize", "0.3" }, { "reverbMix", "0.0" } });
    return root.toString();
}

// Outside text: checked and parsed by the guarded reader.
std::unique_ptr<juce::XmlElement> readPresetFile (const juce::File& file)
{
    juce::String text, error;
    if (! zibro::safeio::readUntrustedTextFile (file, PresetManager::maxPresetFileBytes, text, error))
        return nullptr;
    zibro::safeio::XmlLimits limits;
    // The parser gets the same byte limit as the reader, 268,435,456, so both steps agree on the
    // largest file.
    limits.maxBytes = (std::size_t) PresetManager::maxPresetFileBytes;
    return zibro::safeio::parseUntrustedXml (text, limits, error);
}
} // namespace

PresetManager::PresetManager (zibro::presets::PresetSession& s) : session (s) {}

juce::File PresetManager::getPresetDirectory() const { return ZibroPaths::getPresetsDirectory(); }

juce::String PresetManager::presetFileNameFor (const juce::String& name)
{
    // "A/B: soft" becomes "A_B__soft.zibro-preset". Different names can meet in one file: "My Pad"
    // and "My_Pad" both give "My_Pad.zibro-preset", and the later save replaces the earlier.
    juce::String out;
    for (auto c : name)
        out += juce::String (" /\\:*?\"<>|").containsChar (c) ? juce::juce_wchar ('_') : c;
    return out + fileExtension;
}

bool PresetManager::savePreset (const juce::String& name)
{
    const auto file = getPresetDirectory().getChildFile (presetFileNameFor (name));
    const auto document = session.presetDocument();
    if (document == nullptr)
        return false;
    // The name is stored unaltered because the file name may have lost characters; loadPreset
    // reads it back from here.
    document->setAttribute ("presetName", name);
    if (! zibro::safeio::writeTextAtomically (file, document->toString()))
        return false;
    currentPreset = name;
    return true;
}

bool PresetManager::loadPreset (const juce::File& file)
{
    const auto xml = readPresetFile (file);
    if (xml == nullptr || ! applyPresetXml (*xml))
        return false;
    // "My_Pad.zibro-preset" with a presetName of "My Pad" shows as "My Pad"; without the attribute
    // it shows as "My_Pad".
    const auto named = xml->getStringAttribute ("presetName");
    currentPreset = named.isNotEmpty() ? named : file.getFileNameWithoutExtension();
    return true;
}

bool PresetManager::applyPresetXml (const juce::XmlElement& xml)
{
    // A state document the session refuses (a newer version) is not loaded.
    if (xml.hasTagName (stateRoot))
        return session.restorePresetDocument (xml);
    return applySettingsXml (xml);
}

juce::StringArray PresetManager::getFactoryPresetNames() const { return { factoryPresetName }; }

juce::String PresetManager::getFactoryPresetXml (const juce::String& name) const
{
    // Built on the first call and kept. The empty string for other names is what loadFactoryPreset
    // takes as unknown.
    static const juce::String defaultText = makeDefaultPresetText();
    return name == factoryPresetName ? defaultText : juce::String();
}

bool PresetManager::loadFactoryPreset (const juce::String& name)
{
    const auto text = getFactoryPresetXml (name);
    if (text.isEmpty())
        return false;
    // The plain JUCE parser is enough here, since the text comes from makeDefaultPresetText and
    // not from a file.
    const auto xml = juce::parseXML (text);
    if (xml == nullptr || ! applyPresetXml (*xml))
        return false;
    currentPreset = name;
    return true;
}

juce::Array<juce::File> PresetManager::getUserPresets() const
{
    const auto folder = getPresetDirectory();
    if (! folder.isDirectory())
        return {};
    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileExtension);
    // All the files share one folder, so their names decide: "Zed" (Z is 90) comes before "alpha"
    // (a is 97).
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compare (b.getFullPathName()) < 0; // character codes: upper before lower case
    });
    return files;
}

// JUCE's deleteFile also reports success for a file that does not exist, so the check in front is
// what makes a missing file answer false. It also keeps folders from being deleted. The current
// preset name stays, even when its file goes.
bool PresetManager::deletePreset (const juce::File& file) { return file.existsAsFile() && file.deleteFile(); }
