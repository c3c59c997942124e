/*
 * Holds a constant table of effect definitions, with a range test and a lookup on top of it. A
 * row's position is its effect type, so a lookup is a plain array index and needs no search. The
 * lookup runs the range test itself and falls back to row 0, so it returns a reference into the
 * table for any int. Everything is inline constexpr: the program shares one table, nothing changes
 * at run time, and the references stay valid throughout.
 */
#pragma once

// The per-clip video effect types the application and the video helper share:
// label and parameters (label, range, default) by effect type 0..28. Only the
// part the lane panel reads; the rest of the vocabulary (wire ids, categories,
// steps, units) comes with the video data model.

#include <array>

namespace videofx
{
// Rows of the table fill this by position, as label, default, minimum, maximum. The default comes
// before the range: { "Gamma", 1.0f, 0.1f, 3.0f } starts at 1 and runs from 0.1 to 3. Reordering
// the fields would still compile but change the meaning of each row.
struct ParamDef
{
    const char* label = "";
    float defaultValue = 0.0f, minValue = 0.0f, maxValue = 1.0f;
};

struct EffectDef
{
    int type = -1;
    const char* label = "";
    int paramCount = 0;
    // Nine is also VideoEffectSlot::numParams, and Color Wheels fills all nine. Entries from
    // paramCount on keep an empty label and the range 0..1, so loops must stop at paramCount.
    std::array<ParamDef, 9> params {};
};

// Sizes the table and bounds isValidEffectType. Raised without a new row, it would leave a last
// entry with type -1 and no label that still passes the test; a row too many does not compile.
inline constexpr int numEffectTypes = 29;

// Row n must carry type n, because effectDefFor indexes by position and does not look at the type
// field. New effects therefore go at the end, and paramCount must match the parameters listed, as
// with the 6 of Chroma Key.
inline constexpr std::array<EffectDef, numEffectTypes> kEffectDefs { {
    { 0, "Brightness", 1, { { { "Brightness", 0.0f, -1.0f, 1.0f } } } },
    { 1, "Contrast", 1, { { { "Contrast", 1.0f, 0.0f, 3.0f } } } },
    { 2, "Saturation", 1, { { { "Saturation", 1.0f, 0.0f, 3.0f } } } },
    { 3, "Hue Shift", 1, { { { "Hue Shift", 0.0f, -180.0f, 180.0f } } } },
    { 4, "Exposure", 1, { { { "Exposure", 0.0f, -4.0f, 4.0f } } } },
    { 5, "Gamma", 1, { { { "Gamma", 1.0f, 0.1f, 3.0f } } } },
    { 6, "Blur", 1, { { { "Blur Radius", 0.0f, 0.0f, 20.0f } } } },
    { 7, "Sharpen", 1, { { { "Sharpen", 0.0f, 0.0f, 5.0f } } } },
    { 8, "Vignette", 2, { { { "Amount", 0.0f, 0.0f, 1.0f }, { "Softness", 0.5f, 0.0f, 1.0f } } } },
    { 9, "Warm", 1, { { { "Intensity", 0.5f, 0.0f, 1.0f } } } },
    { 10, "Cool", 1, { { { "Intensity", 0.5f, 0.0f, 1.0f } } } },
    { 11, "Vintage", 1, { { { "Intensity", 0.5f, 0.0f, 1.0f } } } },
    { 12, "Sepia", 1, { { { "Intensity", 0.5f, 0.0f, 1.0f } } } },
    { 13, "Black & White", 1, { { { "Intensity", 1.0f, 0.0f, 1.0f } } } },
    { 14, "Invert", 1, { { { "Amount", 1.0f, 0.0f, 1.0f } } } },
    { 15, "Posterize", 1, { { { "Color Levels", 8.0f, 2.0f, 32.0f } } } },
    { 16, "Film Grain", 1, { { { "Amount", 0.1f, 0.0f, 1.0f } } } },
    { 17, "Chroma Key", 6, { { { "Key Red", 0.0f, 0.0f, 1.0f }, { "Key Green", 1.0f, 0.0f, 1.0f },
                               { "Key Blue", 0.0f, 0.0f, 1.0f }, { "Tolerance", 0.18f, 0.0f, 1.0f },
                               { "Softness", 0.1f, 0.0f, 1.0f }, { "Spill Suppress", 0.5f, 0.0f, 1.0f } } } },
    { 18, "Luma Key", 4, { { { "Low", 0.0f, 0.0f, 1.0f }, { "High", 1.0f, 0.0f, 1.0f },
                             { "Softness", 0.1f, 0.0f, 1.0f }, { "Invert", 0.0f, 0.0f, 1.0f } } } },
    { 19, "Color Wheels", 9, { { { "Lift R", 0.0f, -1.0f, 1.0f }, { "Lift G", 0.0f, -1.0f, 1.0f },
                                 { "Lift B", 0.0f, -1.0f, 1.0f }, { "Gamma R", 1.0f, 0.2f, 4.0f },
                                 { "Gamma G", 1.0f, 0.2f, 4.0f }, { "Gamma B", 1.0f, 0.2f, 4.0f },
                                 { "Gain R", 1.0f, 0.0f, 4.0f }, { "Gain G", 1.0f, 0.0f, 4.0f },
                                 { "Gain B", 1.0f, 0.0f, 4.0f } } } },
    { 20, "Kaleidoscope", 4, { { { "Segments", 6.0f, 2.0f, 24.0f }, { "Angle", 0.0f, 0.0f, 1.0f },
                                 { "Spin", 0.0f, -1.0f, 1.0f }, { "Zoom", 1.0f, 0.2f, 4.0f } } } },
    { 21, "Mirror", 1, { { { "Mode", 0.0f, 0.0f, 3.0f } } } },
    { 22, "Tile", 2, { { { "Tiles", 2.0f, 1.0f, 8.0f }, { "Mirror Edges", 1.0f, 0.0f, 1.0f } } } },
    { 23, "Warp", 3, { { { "Amount", 0.03f, 0.0f, 0.25f }, { "Frequency", 8.0f, 1.0f, 40.0f },
                         { "Speed", 1.0f, 0.0f, 8.0f } } } },
    { 24, "Displace", 1, { { { "Amount", 0.02f, 0.0f, 0.2f } } } },
    { 25, "Feedback Trail", 3, { { { "Decay", 0.92f, 0.0f, 0.999f }, { "Zoom", 0.99f, 0.9f, 1.05f },
                                   { "Swirl", 0.0f, -0.1f, 0.1f } } } },
    { 26, "Polar Swirl", 2, { { { "Amount", 0.5f, -2.0f, 2.0f }, { "Radius", 0.7f, 0.05f, 1.5f } } } },
    { 27, "RGB Shift", 2, { { { "Amount", 0.01f, 0.0f, 0.1f }, { "Angle", 0.0f, 0.0f, 1.0f } } } },
    { 28, "Pixelate", 1, { { { "Size", 8.0f, 1.0f, 128.0f } } } },
} };

// 0 and 28 pass, 29 fails, and so does the -1 that marks an empty effect slot.
inline constexpr bool isValidEffectType (int type) noexcept { return type >= 0 && type < numEffectTypes; }

// The definition of a type 0..28 (callers check the type first).
inline constexpr const EffectDef& effectDefFor (int type) noexcept
{
    // A type out of range, say -1 or 29, yields the Brightness row instead of reading outside the
    // array.
    return kEffectDefs[(std::size_t) (isValidEffectType (type) ? type : 0)];
}
} // namespace videofx
