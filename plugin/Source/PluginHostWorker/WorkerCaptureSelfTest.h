#pragma once

// A diagnostic of the embedded capture on this machine, without the
// application's frame region: when ZIBRO_EMBED_CAPTURE_TEST is set, a
// successful open_editor starts it on the editor window. It waits for the
// editor to appear, tries the GPU import first and XGetImage second, writes
// what it captured to /tmp/zibro_embed_capture.png and reports each step on
// standard error. With ZIBRO_EMBED_INPUT_TEST also set it first drags on the
// editor and logs the plug-in's first parameters before and after.
//
// Threads: runs detached on its own thread with its own X connection and
// EditorCapture; it changes nothing in the worker's state.

#include "PluginHostWorker/WorkerEditorCapture.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zibroembed
{
static constexpr const char* selfTestImagePath = "/tmp/zibro_embed_capture.png";

// Starts runCaptureSelfTest on a detached thread.
void startCaptureSelfTest (XId window, juce::AudioProcessor& plugin);
void runCaptureSelfTest (XId window, juce::AudioProcessor& plugin);

// Writes the image as PNG to a file that must not exist yet: created
// exclusively, never through a symbolic link, so a file or link planted
// under the fixed name is neither replaced nor followed. False with the
// reason in error.
bool writePngExclusively (const juce::Image& image, const char* path, std::string& error);
} // namespace zibroembed
