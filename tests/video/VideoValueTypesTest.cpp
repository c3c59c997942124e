/*
 * Pins down the plain value types of the video code: their defaults, what copies and moves leave
 * behind, the gain of each fade curve, and how a routing reads bad numbers from XML. The tests
 * share no state; each builds its values on the stack and compares fields directly. A changed
 * default therefore fails here, close to its cause.
 */
#include "video/GeneratorSpec.h"
#include "video/VideoBeatMarker.h"
#include "video/VideoBeatMath.h"
#include "video/VideoClipParams.h"
#include "video/VideoModRouting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace
{
struct FadeCase
{
    // A plain int, so that a row can carry a code no curve has, such as 42 or -1.
    int curve;
    double t;
    double expected;
};

TEST (FadeCurveGain, CurvesAndClamping)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Smoothstep is 3t² - 2t³: at 0.25 that is 0.1875 - 0.03125 = 0.15625. t is clamped to 0..1
    // before the curve is applied, and NaN counts as 0 even for the linear curve, where no root is
    // taken.
    const FadeCase cases[] = {
        { 0, 0.25, 0.25 },   // linear
        { 1, 0.5, 0.25 },    // square
        { 2, 0.25, 0.5 },    // square root
        { 3, 0.5, 0.5 },     // smoothstep midpoint
        { 3, 0.25, 0.15625 },
        { 2, -1.0, 0.0 },    // clamped below
        { 1, 2.0, 1.0 },     // clamped above
        { 3, 7.0, 1.0 },
        { 42, 0.75, 0.75 },  // unknown curve falls back to linear
        { -1, 0.3, 0.3 },
        { 2, nan, 0.0 },     // NaN never reaches sqrt
        { 0, nan, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (VideoBeatMath::fadeCurveGain (c.curve, c.t), c.expected)
            << "curve " << c.curve << " t " << c.t;
}

TEST (VideoClipParams, Defaults)
{
    const VideoClipParams p;
    EXPECT_EQ (p.scale, 1.0f);
    EXPECT_EQ (p.translateX, 0.0f);
    EXPECT_EQ (p.translateY, 0.0f);
    EXPECT_EQ (p.rotation, 0.0f);
    EXPECT_EQ (p.cropLeft + p.cropRight + p.cropTop + p.cropBottom, 0.0f);
    EXPECT_EQ (p.opacity, 1.0f);
    EXPECT_TRUE (p.visible);
    EXPECT_EQ (p.zOrder, 0);
    EXPECT_EQ (p.blendMode, 0);
    EXPECT_FALSE (p.isAdjustment);

    ASSERT_EQ (p.effects.size(), 8u);
    for (const auto& slot : p.effects)
    {
        // -1 marks an empty slot, because 0 is a valid effect type. An empty slot is still
        // enabled, so the type alone tells whether it is in use.
        EXPECT_EQ (slot.type, -1);
        EXPECT_TRUE (slot.enabled);
        for (float v : slot.params)
            EXPECT_EQ (v, 0.0f);
    }

    EXPECT_EQ (p.mask.type, 0);
    EXPECT_EQ (p.mask.cx, 0.5f);
    EXPECT_EQ (p.mask.cy, 0.5f);
    EXPECT_EQ (p.mask.w, 0.8f);
    EXPECT_EQ (p.mask.h, 0.8f);
    EXPECT_EQ (p.mask.feather, 0.05f);
    EXPECT_FALSE (p.mask.invert);
    EXPECT_TRUE (p.lutPath.isEmpty());
    EXPECT_EQ (p.transitionIn.type, 0);
    EXPECT_EQ (p.transitionIn.beats, 1.0f);
    EXPECT_FALSE (p.stabilize);
    EXPECT_EQ (p.stabStrength, 0.5f);
    EXPECT_TRUE (p.rotoMatteDir.isEmpty());
    EXPECT_EQ (p.rotoMatteFps, 0.0);
    EXPECT_EQ (p.rotoMatteFrames, 0);
    EXPECT_TRUE (p.speedKeys.empty());
    EXPECT_FALSE (p.speedRampEnabled);
    EXPECT_TRUE (p.speedMaintainPitch);
    EXPECT_EQ (p.retimeQuality, 0);
    EXPECT_EQ (p.fadeInBeats, 0.0f);
    EXPECT_EQ (p.fadeInCurve, 0);
    EXPECT_EQ (p.fadeOutBeats, 0.0f);
    EXPECT_EQ (p.fadeOutCurve, 0);

    // A default keyframe sits at t 0 with s 1. The braces used for keyframes in the next test fill
    // t, s and i in that order.
    const VideoSpeedKeyframe key;
    EXPECT_EQ (key.t, 0.0f);
    EXPECT_EQ (key.s, 1.0f);
    EXPECT_EQ (key.i, 0);
}

TEST (VideoClipParams, CopyIsDeepAndMoveEmptiesSource)
{
    VideoClipParams a;
    a.lutPath = "/looks/warm.cube";
    a.rotoMatteDir = "/mattes/shot1";
    a.speedKeys = { { 0.0f, 1.0f, 0 }, { 1.0f, 2.0f, 3 } };
    a.effects[3].type = 5;
    a.effects[3].params[8] = 0.25f;

    // The copy is changed and the source is checked, both in the key list and deep inside an
    // effect slot. Storage shared between the two would show up as a changed source.
    VideoClipParams copy = a;
    copy.speedKeys[1].s = 9.0f;
    copy.effects[3].params[8] = 1.0f;
    EXPECT_EQ (a.speedKeys[1].s, 2.0f);
    EXPECT_EQ (a.effects[3].params[8], 0.25f);
    EXPECT_EQ (copy.lutPath, a.lutPath);

    // Only the strings and the key list are checked for being emptied in the source. The effect
    // slots are checked just in the target, where slot 3 must still have type 5.
    VideoClipParams moved = std::move (a);
    EXPECT_EQ (moved.speedKeys.size(), 2u);
    EXPECT_EQ (moved.lutPath, "/looks/warm.cube");
    EXPECT_EQ (moved.effects[3].type, 5);
    EXPECT_TRUE (a.speedKeys.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE (a.lutPath.isEmpty());
    EXPECT_TRUE (a.rotoMatteDir.isEmpty());

    VideoClipParams assigned;
    // Move assignment is a separate operation from move construction, so it gets its own check.
    assigned = std::move (moved);
    EXPECT_EQ (assigned.speedKeys.size(), 2u);
    EXPECT_TRUE (moved.speedKeys.empty()); // NOLINT(bugprone-use-after-move)
}

TEST (GeneratorSpec, DefaultsAndValueSemantics)
{
    Sonvale::GeneratorSpec g;
    EXPECT_EQ (g.type, 0);
    EXPECT_TRUE (g.shaderSource.isEmpty());
    EXPECT_EQ (g.shaderLang, "glsl");
    EXPECT_EQ (g.colourA, 0xff000000u);
    EXPECT_EQ (g.colourB, 0xffffffffu);
    EXPECT_EQ (g.gradientAngle, 0.0f);
    EXPECT_TRUE (g.imagePath.isEmpty());
    EXPECT_TRUE (g.params.empty());

    g.type = Sonvale::GeneratorSpec::typeRaymarch;
    // Inserted as z, Fov, x, so the sorted order checked below cannot come from insertion order.
    g.params["uCamPos.z"] = 5.0;
    g.params["uCamFov"] = 60.0;
    g.params["uCamPos.x"] = 0.0;

    // Ordered by name.
    auto it = g.params.begin();
    EXPECT_EQ (it->first, "uCamFov");
    // Each check also advances the iterator, so these lines depend on their order.
    EXPECT_EQ ((++it)->first, "uCamPos.x");
    EXPECT_EQ ((++it)->first, "uCamPos.z");

    auto copy = g;
    copy.params["uCamPos.z"] = -1.0;
    // at() throws on a missing key, where operator[] would insert a 0 and change the map under
    // test.
    EXPECT_EQ (g.params.at ("uCamPos.z"), 5.0);

    auto moved = std::move (g);
    EXPECT_EQ (moved.params.size(), 3u);
    EXPECT_EQ (moved.type, Sonvale::GeneratorSpec::typeRaymarch);
    EXPECT_TRUE (g.params.empty()); // NOLINT(bugprone-use-after-move)
}

} // namespace

TEST (VideoModRouting, HostileNumbersReadAsZeroOrTheirValueOrKeepTheField)
{
    struct Case
    {
        const char* text;
        // An empty optional is a different outcome from 0: "abc" overwrites the field with 0,
        // while "1e300", a good double that no float can hold, leaves the field alone.
        std::optional<float> value; // none: the field keeps what it held
    } cases[] = {
        { "1e99999999999", 0.0f }, // exponent beyond int: undefined in JUCE's reader
        { "-1e99999999999", 0.0f },
        { "1e300", std::nullopt }, // beyond float
        { "abc", 0.0f },
        { "0.5", 0.5f },
    };
    // Entry i here must match entry i of read and kept below. A new field has to be added to all
    // three arrays and to the loop bound of 7.
    const char* names[] = { "adsrA", "adsrD", "adsrS", "adsrR", "lfoRate", "depth", "smoothing" };
    for (const auto& c : cases)
    {
        juce::XmlElement e ("Routing");
        for (const auto* name : names)
            e.setAttribute (name, c.text);
        Sonvale::VideoModRouting r;
        // An untouched routing supplies the values a skipped field must still hold, so no default
        // is repeated here.
        const Sonvale::VideoModRouting before;
        r.readXml (e);
        const float read[] = { r.adsrAttack, r.adsrDecay, r.adsrSustain, r.adsrRelease, r.lfoRateHz, r.depth, r.smoothing };
        const float kept[] = { before.adsrAttack, before.adsrDecay, before.adsrSustain, before.adsrRelease,
                               before.lfoRateHz, before.depth, before.smoothing };
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (read[i], c.value.value_or (kept[i])) << c.text << " " << names[i];
    }
}
