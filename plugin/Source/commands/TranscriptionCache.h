#pragma once

// Stand-in for what the transcription commands keep between calls: the last
// audio transcription's network output and its note-extraction settings.
// Holds no transcription and the settings' defaults; the transcription
// commands replace it. Message thread.

#include <vector>

struct TranscriptionCache
{
    bool hasTranscription = false;
    std::vector<float> onsets, frames, contours;

    float onsetThreshold = 0.5f;
    float frameThreshold = 0.3f;
    float minNoteLengthMs = 127.7f;
    float sustainGapMs = 127.7f;
    bool melodiaTrick = true;
    float onsetOffsetMs = 0.0f;
};
