#include "effects/EffectRegistry.h"

void EffectRegistry::initialise() { initialised = true; }
