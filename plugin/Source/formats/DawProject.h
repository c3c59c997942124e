#pragma once

// DAWproject exchange: the open project archive (a zip whose "project.xml"
// holds the document, beside plug-in states and media files).
//
// The export writes the tempo and the tempo map, one time signature, the
// tracks with their mix settings and devices, one note clip per track with its
// free notes and every MIDI clip with its loop, each note with its pitch
// deviation as a pitch-bend expression. The import reads an archive into
// empty containers (tracks, timeline notes, clips with their notes, extracted
// media, the tempo map), reads times in seconds through the document's tempo,
// and describes everything it approximated, clamped, flattened or dropped in
// its report (metadata.xml included); the caller adopts the containers only
// on success. What travels and what does not: ExchangeCarriage.h.
//
// Archives come from anywhere, so the import trusts nothing in them: bytes
// are counted as they are inflated (declared sizes can lie), entries and
// whole imports have byte budgets, the document goes through the guarded XML
// parser (no document type, bounded depth), clip references have a global
// work budget and never re-enter an element they are already inside, loop
// counts are clamped, media names that could leave or hide in the media
// folder are refused and no file this import did not create is overwritten.
//
// Static functions without state; the processor calls them on the message
// thread. Nothing here touches the live model.

#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/TempoMap.h"
#include "model/TimeSignatureMap.h"
#include "model/Track.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

// Resource bounds of one import. The defaults suit real projects; tests
// and the fuzzer may lower them.
struct DawProjectImportLimits
{
    std::int64_t maxEntryBytes = std::int64_t (512) << 20;  // one archive entry, as inflated
    std::int64_t maxImportBytes = std::int64_t (2) << 30;   // all entries of one import together
    std::int64_t maxDocumentBytes = std::int64_t (256) << 20;
    int maxEntries = 16384;
    int maxXmlDepth = 256;
    std::int64_t workBudget = 1'000'000; // elements the arrangement walk visits, references included
    int maxNotes = 2'000'000;             // timeline and clip notes created
    int maxLoopRepeats = 65536;           // loop count of one imported clip
    std::int64_t maxReversedSamples = 1382400000; // frames x channels of a reversed copy
};

class DawProjectExporter
{
public:
    struct ImportResult
    {
        // One device the processor is to resolve against its known plug-ins.
        struct PluginRef
        {
            int32_t trackIndex = -1; // -1: the master channel
            bool isInstrument = false;
            juce::String format;     // the device's element name ("Vst3Plugin", "ClapPlugin", ...)
            juce::String deviceId;
            juce::String deviceName;
            juce::String deviceVendor;
            juce::MemoryBlock state;
            bool bypassed = false;
        };

        juce::String summary; // the report, written once at the end of a successful import
        std::vector<TimeSignatureMarker> timeSignatures;
        // The project's tempo map: the transport tempo, or its tempo
        // automation with every point at its beat.
        std::vector<TempoPoint> tempo;
        std::vector<PluginRef> plugins;
        std::vector<PluginRef> masterPlugins;
    };

    using ImportLimits = DawProjectImportLimits;

    using FrequencyOf = std::function<float (int32_t noteId)>;

    // Writes the archive through the atomic writer. reportLines, when given,
    // gets one line per value that had to be changed to fit the format.
    static bool exportToDawProjectFile (const juce::File& file, const std::vector<Sonvale::Note>& notes,
                                        const std::vector<Sonvale::HarmonicLink>& links,
                                        const std::vector<Sonvale::Track>& tracks, double bpm,
                                        const std::vector<TimeSignatureMarker>& timeSignatures,
                                        const FrequencyOf& frequencyOf, juce::StringArray* reportLines = nullptr,
                                        const std::vector<TempoPoint>& tempoMap = {});

    // The archive's bytes, as the export writes them.
    static juce::MemoryBlock buildDawProjectArchive (const std::vector<Sonvale::Note>& notes,
                                                     const std::vector<Sonvale::Track>& tracks, double bpm,
                                                     const std::vector<TimeSignatureMarker>& timeSignatures,
                                                     const FrequencyOf& frequencyOf,
                                                     juce::StringArray* reportLines = nullptr,
                                                     const std::vector<TempoPoint>& tempoMap = {});

    // The text of "project.xml" alone.
    static juce::String buildProjectDocument (const std::vector<Sonvale::Note>& notes,
                                              const std::vector<Sonvale::Track>& tracks, double bpm,
                                              const std::vector<TimeSignatureMarker>& timeSignatures,
                                              const FrequencyOf& frequencyOf, juce::StringArray* reportLines = nullptr,
                                              const std::vector<TempoPoint>& tempoMap = {});

    // Media go to "<archive name without extension> Media" beside the file.
    static bool importFromDawProjectFile (const juce::File& file, std::vector<Sonvale::Note>& notes,
                                          std::vector<Sonvale::HarmonicLink>& links,
                                          std::vector<Sonvale::Track>& tracks, int32_t& nextNoteId,
                                          int32_t& nextLinkId, double& bpm, ImportResult& result,
                                          const ImportLimits& limits = {});

    // The same from an archive in memory or any seekable stream. archiveName
    // is the file name the report shows; an empty mediaFolder extracts no
    // media (their clips are reported as missing).
    static bool importFromDawProjectStream (juce::InputStream& archive, const juce::String& archiveName,
                                            const juce::File& mediaFolder, std::vector<Sonvale::Note>& notes,
                                            std::vector<Sonvale::HarmonicLink>& links,
                                            std::vector<Sonvale::Track>& tracks, int32_t& nextNoteId,
                                            int32_t& nextLinkId, double& bpm, ImportResult& result,
                                            const ImportLimits& limits = {});

    // value in fixed-point notation with exactly `decimals` digits after ".".
    static juce::String fmtFloat (double value, int decimals);
};
