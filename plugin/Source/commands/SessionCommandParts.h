#pragma once

// Pieces of the session commands that their tests reach directly.

#include "processor/FileExchange.h"

#include <juce_core/juce_core.h>

namespace zibro::commands
{
// A report as a JSON string literal: backslashes doubled, then quotes and
// line feeds escaped, the whole in quotes; nothing else is escaped.
juce::String quotedReportText (const juce::String& report);

// "export_audio"'s format text, any case: flac, ogg or vorbis, opus, mp3;
// anything else is WAV.
FileExchange::ExportFormat exportFormatOf (const juce::String& formatText);
} // namespace zibro::commands
