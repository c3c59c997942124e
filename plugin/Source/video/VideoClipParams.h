#pragma once

// Picture parameters of a video clip: transform, crop, opacity, stacking,
// effect slots, mask, colour look-up table, leading-edge transition,
// stabilisation, rotoscope matte, speed ramp, retime quality and fades.
//
// Every Sonvale::Clip holds one by value; it only means something for video,
// generator and adjustment clips (kind 2). A plain value record: copies are
// deep, moves leave the source's strings and key list empty. It has no lock;
// whoever owns the clip guards it.

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

// One slot of a clip's effect chain. A negative type marks the slot empty,
// whatever its other fields hold.
struct VideoEffectSlot
{
    static constexpr int numParams = 9;

    int32_t type = -1;
    bool enabled = true;
    std::array<float, numParams> params {}; // saved as "p0" .. "p8"
};

// Shape mask: 0 none, 1 rectangle, 2 ellipse; positions and sizes are
// fractions of the frame.
struct VideoClipMask
{
    int32_t type = 0;
    float cx = 0.5f;
    float cy = 0.5f;
    float w = 0.8f;
    float h = 0.8f;
    float feather = 0.05f;
    bool invert = false;
};

// Transition on the clip's leading edge: 0 none, 1 fade, 2 dissolve,
// 3..6 wipes left, right, up, down.
struct VideoTransitionIn
{
    int32_t type = 0;
    float beats = 1.0f;
};

// One key of a speed ramp: position as a fraction 0..1 of the clip's length,
// speed factor, and the interpolation towards the next key.
struct VideoSpeedKeyframe
{
    float t = 0.0f;
    float s = 1.0f;
    int32_t i = 0;
};

struct VideoClipParams
{
    static constexpr int numEffectSlots = 8;

    float scale = 1.0f;
    float translateX = 0.0f; // saved as "tx"
    float translateY = 0.0f; // saved as "ty"
    float rotation = 0.0f;   // degrees, saved as "rot"
    float cropLeft = 0.0f;   // saved as "cropL", likewise the other three
    float cropRight = 0.0f;
    float cropTop = 0.0f;
    float cropBottom = 0.0f;
    float opacity = 1.0f;
    bool visible = true;
    int32_t zOrder = 0;
    int32_t blendMode = 0;
    bool isAdjustment = false;

    std::array<VideoEffectSlot, numEffectSlots> effects {};
    VideoClipMask mask;
    juce::String lutPath;
    VideoTransitionIn transitionIn;

    bool stabilize = false;
    float stabStrength = 0.5f;

    juce::String rotoMatteDir;
    double rotoMatteFps = 0.0;
    int32_t rotoMatteFrames = 0;

    std::vector<VideoSpeedKeyframe> speedKeys; // ascending t
    bool speedRampEnabled = false;
    bool speedMaintainPitch = true;

    int32_t retimeQuality = 0; // 0 nearest, 1 frame blend, 2 speed warp

    float fadeInBeats = 0.0f;
    int32_t fadeInCurve = 0;   // curve ids of VideoBeatMath::fadeCurveGain
    float fadeOutBeats = 0.0f;
    int32_t fadeOutCurve = 0;
};
