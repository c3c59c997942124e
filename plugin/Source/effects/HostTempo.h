#pragma once

// The host tempo lives with the utility effects that read it.
#include "effects/zibroutils/HostTempo.h"
