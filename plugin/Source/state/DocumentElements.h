#pragma once

// The elements of the state document as the frame sees them: an ordered
// table of writers (the child order of the root) and a map from tag to
// reader. Each element's writer and reader live in a file of their own;
// parts of the document this build does not read are kept by KeptElements
// and written back in their slot.
//
// Threads: inside a save or restore, under the session's state lock.

#include "state/StateSaveContext.h"
#include "state/StateSession.h"
#include "state/XmlValues.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace zibro::state
{
// A track's clips, or a clip's "ClipNote" elements, left out of the element
// tree: an empty element ("Clips", or one "ClipNote") stands where they go,
// for a writer that puts their text there itself.
struct ClipStandIn
{
    const juce::XmlElement* element;
    const std::vector<Sonvale::Clip>* clips;
};
// A track whose element was made without its attributes.
struct TrackStandIn
{
    const juce::XmlElement* element;
    const Sonvale::Track* track;
    std::size_t position;
};
struct ClipNoteStandIn
{
    const juce::XmlElement* element;
    const Sonvale::ClipNotes* notes;
};

struct WriteContext
{
    StateSession& session;
    StateSaveContext context;
    bool includeUndoHistory;
    // When set, each track's clips get a stand-in, listed here, in place of their elements.
    std::vector<ClipStandIn>* clipStandIns = nullptr;
    // When set, each clip with notes gets a stand-in, listed here, in place of its notes.
    std::vector<ClipNoteStandIn>* clipNoteStandIns = nullptr;
    // When set, each track's element is made without its attributes and listed here.
    std::vector<TrackStandIn>* trackStandIns = nullptr;
    bool preset() const noexcept { return context == StateSaveContext::Preset; }
};

struct ReadContext
{
    StateSession& session;
    StateSaveContext context; // effective: the root's saveContext may have decided it
    bool apvtsApplied = false;
    bool tempoMapApplied = false;
    bool timeSignatureMapApplied = false;
    bool preset() const noexcept { return context == StateSaveContext::Preset; }
    bool duplicate() const noexcept { return context == StateSaveContext::Duplicate; }
};

struct ElementWriter
{
    const char* name; // for the golden tests and the log
    std::function<void (ChildSink& root, WriteContext&)> write;
};

struct ElementReader
{
    std::function<void (const juce::XmlElement& element, ReadContext&)> read;
};

// The root's children in the order written.
const std::vector<ElementWriter>& documentWriters();
// Tag -> reader; tags not in the map are ignored.
const std::unordered_map<juce::String, ElementReader>& documentReaders();

// Element files.
void writeNoteElements (ChildSink& root, WriteContext&);
void readNoteElement (const juce::XmlElement&, ReadContext&);
void writeLinkElements (ChildSink& root, WriteContext&);
void readLinkElement (const juce::XmlElement&, ReadContext&);
void writeNoteLoopElements (ChildSink& root, WriteContext&);
void readNoteLoopElement (const juce::XmlElement&, ReadContext&);
void writeInternalCounters (ChildSink& root, WriteContext&);
void readInternalCounters (const juce::XmlElement&, ReadContext&);
void writeParameterTree (ChildSink& root, WriteContext&);
void readParameterTree (const juce::XmlElement&, ReadContext&);
void writeTempoMap (ChildSink& root, WriteContext&);
void readTempoMap (const juce::XmlElement&, ReadContext&);
void writeTimeSignatureMap (ChildSink& root, WriteContext&);
void readTimeSignatureMap (const juce::XmlElement&, ReadContext&);
void writeInternalSynth (ChildSink& root, WriteContext&);
void readInternalSynth (const juce::XmlElement&, ReadContext&);
void writeTracks (ChildSink& root, WriteContext&);
void readTracks (const juce::XmlElement&, ReadContext&);
// The chains at the root (every context).
void writeMasterEffectChain (ChildSink& root, WriteContext&);
void readMasterEffectChain (const juce::XmlElement&, ReadContext&);
void writeTrackBusEffectChain (ChildSink& root, WriteContext&);
void readTrackBusEffectChain (const juce::XmlElement&, ReadContext&);
void writeSampleEffectChains (ChildSink& root, WriteContext&);
void readSampleEffectChain (const juce::XmlElement&, ReadContext&);

// The attributes of one "Link" element (the element the caller made).
void writeLinkXml (juce::XmlElement& e, const Sonvale::HarmonicLink& link);

// Raises an id counter to id + 1 when the id reaches it (outside Duplicate).
void raiseCounterPast (std::int32_t id, std::int32_t current, const std::function<void (std::int32_t)>& set);
} // namespace zibro::state
