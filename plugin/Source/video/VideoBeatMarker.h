#pragma once

// One beat marker of a clip's audio or video source: a moment of the source
// tied to a beat. Audio and video clips keep their markers in ascending order;
// the stretch and warp code maps source time to beats through them. Saved as
// the attributes "s" and "b", which is why the fields carry those names.

struct VideoBeatMarker
{
    double s = 0.0; // seconds into the source
    double b = 0.0; // beat this moment maps to
};
