#pragma once

// The chain state tests' calls on a processor's effect chains and its state
// document: compiled once, so the tests need not parse the state writers.

#include "processor/ProcessorFacets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <memory>

namespace zibrotest
{
// A fixture instance with its buses set as a chain effect's, its first parameter at value.
std::unique_ptr<juce::AudioPluginInstance> hostedEffectAt (ProcessorFacets& p, const juce::PluginDescription& d, float value);
// The first parameter of an instance, -1 without one.
float firstParameter (const juce::AudioPluginInstance* instance);
// The first parameter a state gives the fixture, through an instance of its own.
float parameterOfState (ProcessorFacets& p, const juce::PluginDescription& d, const juce::String& stateText);
// A Track element holding what the chain writers make of the track at a position.
std::unique_ptr<juce::XmlElement> trackChainsOf (ProcessorFacets& p, std::size_t position);
// Reads a Track element's insert chain and note effects into the track at a position.
void restoreTrackChains (ProcessorFacets& p, const juce::XmlElement& track, std::size_t position);
// The session as a Project document, and back.
std::unique_ptr<juce::XmlElement> savedDocument (ProcessorFacets& p);
void restoreDocument (ProcessorFacets& p, const juce::XmlElement& doc);
// The id of the track at a position.
int trackIdAt (ProcessorFacets& p, std::size_t position);
// Whether an instance is a worker program's proxy.
bool runsInWorker (const juce::AudioPluginInstance* instance);
// An element on one line, empty for none.
juce::String oneLine (const juce::XmlElement* e);
} // namespace zibrotest
