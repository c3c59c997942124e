#pragma once

// The editor bench's full frame, built once here for the benchmarks that
// lay it out, tick it and follow the playhead (EditorBenchFullFrame.cpp).

#include <memory>

class ProcessorFacets;
class SonvaleEditor;

// The editor with the aux roll, lanes, device panel, side browser and overlays all in the layout.
std::unique_ptr<SonvaleEditor> makeFullEditor (ProcessorFacets& processor);
// The stand-ins record every call; emptied now and then so the record does not grow.
void forgetCalls (SonvaleEditor& e);
// Takes the overlays makeFullEditor added out of the editor again.
void detachOverlays (SonvaleEditor& e);
