#pragma once

// Helpers of the DAWproject tests: archives built in memory, an import bound
// to local containers with its media folder in a temporary directory, and
// the schema check with xmllint. The schema and the example project live in
// tests/fixtures/dawproject (our own schema of the public format, written
// from its description).

#include "formats/DawProject.h"

#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace dawproject_test
{
inline juce::File fixture (const juce::String& name)
{
    return juce::File (ZIBRO_DAWPROJECT_FIXTURES).getChildFile (name);
}

struct Entry
{
    juce::String name;
    juce::MemoryBlock bytes;
};

inline juce::MemoryBlock textBytes (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

inline juce::MemoryBlock zip (const std::vector<Entry>& entries, int level = 9)
{
    juce::ZipFile::Builder builder;
    for (const auto& e : entries)
        builder.addEntry (new juce::MemoryInputStream (e.bytes, true), level, e.name, juce::Time (2026, 0, 1, 0, 0));
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock zipDocument (const juce::String& xml, std::vector<Entry> more = {})
{
    more.insert (more.begin(), Entry { "project.xml", textBytes (xml) });
    return zip (more);
}

// A document with the given structure and arrangement lanes.
inline juce::String document (const juce::String& structure, const juce::String& lanes,
                              const juce::String& extra = {}, const juce::String& application = "Other DAW")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Project version=\"1.0\"><Application name=\"" + application
           + "\" version=\"1\"/><Transport><Tempo value=\"120\" unit=\"bpm\"/></Transport><Structure>" + structure
           + "</Structure><Arrangement><Lanes timeUnit=\"beats\">" + lanes + "</Lanes></Arrangement>" + extra
           + "</Project>";
}

struct Import
{
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::HarmonicLink> links;
    std::vector<Sonvale::Track> tracks;
    int32_t nextNoteId = 1, nextLinkId = 1;
    double bpm = 120.0;
    DawProjectExporter::ImportResult result;
    bool ok = false;

    bool run (const juce::MemoryBlock& archive, const juce::File& mediaFolder = {},
              const DawProjectExporter::ImportLimits& limits = {}, const juce::String& name = "test.dawproject")
    {
        juce::MemoryInputStream in (archive, false);
        ok = DawProjectExporter::importFromDawProjectStream (in, name, mediaFolder, notes, links, tracks, nextNoteId,
                                                             nextLinkId, bpm, result, limits);
        return ok;
    }

    juce::StringArray lines() const { return juce::StringArray::fromLines (result.summary.trimEnd()); }
    bool hasLine (const juce::String& line) const { return lines().contains (line); }
};

// A short WAV: a ramp on each channel, so order and reversal show.
inline juce::MemoryBlock rampWav (int frames, int channels = 1, double rate = 48000.0)
{
    auto* out = new juce::MemoryOutputStream();
    juce::MemoryBlock result;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out, rate, (unsigned) channels, 24, {}, 0));
        juce::AudioBuffer<float> buffer (channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (c, i, (float) (i + 1) / (float) (frames + 1) * (c == 0 ? 1.0f : -1.0f));
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        writer->flush();
        result = out->getMemoryBlock();
    }
    return result;
}

// xmllint's verdict on text against our schema; empty when xmllint passes.
// Sets skipped when xmllint is not installed.
inline std::string schemaErrors (const juce::String& xml, const juce::File& scratch, bool& skipped)
{
    skipped = std::system ("command -v xmllint >/dev/null 2>&1") != 0;
    if (skipped)
        return {};
    const auto doc = scratch.getChildFile ("candidate.xml");
    doc.replaceWithText (xml);
    const auto log = scratch.getChildFile ("xmllint.log");
    const auto cmd = "xmllint --noout --schema '" + fixture ("Project.xsd").getFullPathName() + "' '"
                     + doc.getFullPathName() + "' >'" + log.getFullPathName() + "' 2>&1";
    if (std::system (cmd.toRawUTF8()) == 0)
        return {};
    return log.loadFileAsString().toStdString();
}
} // namespace dawproject_test
