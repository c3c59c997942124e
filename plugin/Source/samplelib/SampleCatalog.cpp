#include "samplelib/SampleCatalog.h"
