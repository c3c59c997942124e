/*
 * Turns audio files into catalogue entries from their paths alone. No file is opened, so tempo,
 * key, duration and format keep the defaults of Entry. indexPack walks a pack folder and passes
 * each accepted file through makeEntry to the catalogue.
 */
#include "samplelib/SamplePackManifest.h"

bool SamplePackManifest::isAudioFile (const juce::File& file)
{
    // The comparison ignores case, so "KICK.WAV" passes.
    return file.hasFileExtension (".wav;.mp3;.flac;.ogg;.aif;.aiff");
}

SampleCatalog::Entry SamplePackManifest::makeEntry (const juce::File& file, const juce::File& samplesFolder,
                                                    const juce::String& pack)
{
    SampleCatalog::Entry e;
    e.path = file.getFullPathName();
    const auto relative = file.getRelativePathFrom (samplesFolder);
    // Hashing the relative path keeps the id the same when the whole samples folder moves;
    // renaming a file or its pack gives a new one.
    e.id = juce::String::toHexString (relative.hashCode64());
    e.pack = pack;
    // The folder right inside the pack names the category.
    const auto inPack = pack.isEmpty() ? relative : relative.fromFirstOccurrenceOf ("/", false, false);
    // For pack "Drums", "Drums/Loops/a.wav" becomes "Loops/a.wav" and the category is "Loops";
    // "Drums/a.wav" becomes "a.wav" and has none.
    if (inPack.containsChar ('/'))
        e.category = inPack.upToFirstOccurrenceOf ("/", false, false);
    // Folder names count as well as the file name, and the first match wins: "Stems/loop1.wav" is
    // a loop.
    const auto words = relative.toLowerCase();
    e.type = words.contains ("loop") ? SampleCatalog::loop
             : words.contains ("stem") ? SampleCatalog::stem
             : words.contains ("phrase") ? SampleCatalog::phrase
                                         : SampleCatalog::oneShot;
    e.source = SampleCatalog::heuristic;
    return e;
}

int SamplePackManifest::indexPack (const juce::File& packFolder, const juce::File& samplesFolder, SampleCatalog& catalog)
{
    if (! packFolder.isDirectory())
        return 0;
    int added = 0;
    // Links are not followed: a pack dropped from outside may link to anything on the disk.
    for (const auto& entry :
         juce::RangedDirectoryIterator (packFolder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();
        if (! isAudioFile (file) || file.getFileName().startsWithChar ('.'))
            continue;
        catalog.addEntryInternal (makeEntry (file, samplesFolder, packFolder.getFileName()));
        ++added;
    }
    return added;
}
