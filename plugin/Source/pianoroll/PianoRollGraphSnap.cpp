// The link graph snap's ratios as the edit processor's interval settings
// give them (the snap itself is in harmony/LinkGraphSnap.cpp).

#include "pianoroll/PianoRollComponent.h"

#include "harmony/LinkRatios.h"
#include "pianoroll/PianoRollNoteReads.h"

std::vector<JIChord::Ratio> PianoRollComponent::collectGraphSnapRatios (ProcessorFacets& target) const
{
    return Sonvale::harmony::graphSnapRatios (RollNotes (target).getRatioSearchSettings());
}
