#pragma once

// Moves insert chains between their live form and the plain records a track
// carries, for the file exchange: an export copies the tracks and fills each
// copy's list from the live chain at the same position; an import installs
// the tracks read and rebuilds each live chain from its list.
//
// Threads: message thread. Both take the chain's spin lock only to read its
// size, move the old entries out and append new ones; effects are made and
// prepared before, and old ones destroyed after, the lock.

#include "effects/EffectChain.h"
#include "model/Track.h"

#include <vector>

class ProcessorFacets;

// Replaces the track's saved-effect list with the chain's entries. Built-in
// entries carry their registry name and current parameter values; hosted
// plug-ins their name, identifier, manufacturer and state; node-graph
// entries become hosted records with empty texts (their graph is not kept).
void captureTrackEffectChain (const AirwindowsEffectChain& chain, Sonvale::Track& track);

// Replaces the entries of one live chain (-1 the master chain, else the
// insert chain of the track with that id; an unknown id changes nothing)
// with entries built from the records. Built-in records with an empty or
// unknown name are dropped; parameters are clamped to 0..1. A track's
// reverb settings follow the first "Reverb" entry of its rebuilt chain.
void restoreTrackEffectChain (ProcessorFacets& processor, int trackId,
                              const std::vector<Sonvale::Track::SerializedEffect>& records);
