#pragma once

// Six-operator FM core: notes (Dx7Note), the voice LFO (Lfo), performance
// controls (Controllers), the shared tuning and sample rate (TuningState) and
// the 32 algorithms. Written from the public description of the DX7 voice
// format; the scaling conventions are documented in Dx7Note.h.
//
// Lifecycle: create one TuningState per engine and share it with its notes;
// set its sample rate (and the Lfo's) before rendering; then init/keyup notes
// and compute them in 64-sample chunks. No call allocates after construction.

#include "synth/fm/core/Dx7Note.h"
#include "synth/fm/core/FmAlgorithms.h"
#include "synth/fm/core/FmControllers.h"
#include "synth/fm/core/FmEnvelope.h"
#include "synth/fm/core/FmLfo.h"
#include "synth/fm/core/FmTables.h"
#include "synth/fm/core/VoiceLayout.h"
