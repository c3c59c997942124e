#include "presets/PresetManager.h"
