#pragma once

// The engines TrackInstruments owns, in one object so that TrackInstruments.h
// leaves out their headers. Members are made in this order and go in reverse:
// the sound-font registry before the synth its threads load into, the track
// slots' FM engines before the modulation matrices they point at.

#include "graph/engine/ControlEngine.h"
#include "graph/engine/EvalState.h"
#include "samplelib/SampleCatalog.h"
#include "sampler/SoundfontSynth.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "sampler/samples/SampleAssetPool.h"
#include "sampler/samples/SampleOverlayEngine.h"
#include "synth/fm/Dx7ModMatrix.h"
#include "synth/fm/Dx7PostFilter.h"
#include "synth/fm/Dx7PresetManager.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "synth/va/VAVoiceManager.h"

#include <array>
#include <memory>
#include <vector>

struct TrackInstrumentEngines
{
    explicit TrackInstrumentEngines (std::unique_ptr<SfzEngine> sfzEngine) : soundfontSynth (std::move (sfzEngine)) {}
    TrackInstrumentEngines (const TrackInstrumentEngines&) = delete;
    TrackInstrumentEngines& operator= (const TrackInstrumentEngines&) = delete;

    Sonvale::grid::ControlEngine controlEngine;
    Sonvale::grid::EvalState evalState;
    std::vector<std::unique_ptr<Dx7Mod::Dx7ModMatrix>> trackFmModMatrices;
    SoundfontSynth soundfontSynth;
    SoundfontRegistry soundfontRegistry { soundfontSynth };
    Dx7VoiceManager dx7VoiceManager;
    std::vector<std::unique_ptr<Dx7VoiceManager>> trackFmVoiceManagers;
    std::vector<std::unique_ptr<VAVoiceManager>> trackVaVoiceManagers;
    std::vector<std::array<Dx7PostFilter, 2>> trackFmFilters; // left, right
    Dx7PresetManager dx7PresetManager;
    zibro::samples::SampleAssetPool sampleAssetPool;
    zibro::samples::SampleOverlayEngine sampleOverlayEngine;
    SampleCatalog sampleCatalog;
};
