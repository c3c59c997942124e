/*
 * Supplies the scene a new raymarch clip starts with: a GLSL text and the generator fields that
 * belong to it. seedRaymarchDefaults turns an existing spec into such a scene and takes its source
 * from raymarchStarterSource, so the text and the camera values it relies on are set together.
 */
#include "video/GeneratorSpec.h"

namespace Sonvale
{
const juce::String& GeneratorSpec::raymarchStarterSource()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The literals join into one text, so each carries its own \n; without it a leading //
    // comment would swallow the code after it.
    static const juce::String source (
        "// Zibro 3D / SDF raymarch -- edit me in the Video Editor.\n"
        "// Block D camera uniforms: uCamPos, uCamTarget, uCamFov; build the\n"
        "// primary ray with zibroCameraRay(fragCoord, ro, rd). Reactive: the\n"
        "// sphere swells on the beat (beatPulse) and brightens with audio (uRMS).\n"
        "float sdSphere(vec3 p, float r) { return length(p) - r; }\n"
        "float sdPlane(vec3 p) { return p.y + 1.2; }\n"
        "float map(vec3 p) { return min(sdSphere(p, 0.9 + 0.18 * beatPulse(0.6)), sdPlane(p)); }\n"
        "vec3 calcNormal(vec3 p) {\n"
        "    const float e = 0.001;\n"
        "    return normalize(vec3(map(p + vec3(e, 0.0, 0.0)) - map(p - vec3(e, 0.0, 0.0)),\n"
        "                          map(p + vec3(0.0, e, 0.0)) - map(p - vec3(0.0, e, 0.0)),\n"
        "                          map(p + vec3(0.0, 0.0, e)) - map(p - vec3(0.0, 0.0, e))));\n"
        "}\n"
        "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
        "    vec3 ro, rd;\n"
        "    zibroCameraRay(fragCoord, ro, rd);\n"
        "    float t = 0.0;\n"
        "    bool hit = false;\n"
        "    for (int i = 0; i < 96; ++i) {\n"
        "        float d = map(ro + rd * t);\n"
        "        if (d < 0.001) { hit = true; break; }\n"
        "        t += d;\n"
        "        if (t > uCamFar) break;\n"
        "    }\n"
        "    vec3 col = vec3(0.02, 0.03, 0.06) + 0.05 * rd.y;\n"
        "    if (hit) {\n"
        "        vec3 p = ro + rd * t;\n"
        "        vec3 n = calcNormal(p);\n"
        "        float dif = clamp(dot(n, normalize(vec3(0.6, 0.8, 0.4))), 0.0, 1.0);\n"
        "        float amb = 0.25 + 0.25 * n.y;\n"
        "        vec3 base = 0.5 + 0.5 * cos(uTime * 0.3 + vec3(0.0, 2.0, 4.0) + p.y);\n"
        "        col = base * (amb + dif) * (0.8 + 0.6 * uRMS);\n"
        "    }\n"
        "    fragColor = vec4(pow(max(col, 0.0), vec3(0.4545)), 1.0);\n"
        "}\n");
    return source;
}

void GeneratorSpec::seedRaymarchDefaults()
{
    // Replaces any shader text the spec held.
    type = typeRaymarch;
    shaderLang = "glsl";
    shaderSource = raymarchStarterSource();
    // The map holds one number per name, so a vector takes three keys. Only these seven entries
    // are written; parameters under other names survive.
    params["uCamPos.x"] = 0.0;
    params["uCamPos.y"] = 0.0;
    params["uCamPos.z"] = 5.0;
    params["uCamTarget.x"] = 0.0;
    params["uCamTarget.y"] = 0.0;
    params["uCamTarget.z"] = 0.0;
    params["uCamFov"] = 45.0;
}
} // namespace Sonvale
