// Every command name reaches a handler, and the parameter readers convert
// the way every handler relies on.

#include "AllCommandNames.h"

#include "commands/CommandFamilies.h"
#include "commands/CommandParams.h"
#include "commands/CommandServer.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using namespace zibro::commands;

// Checks the list and the table against each other in both directions. Each listed name must be
// unique and present in the table, so equal sizes at the end leave no room for a table entry
// missing from the list.
TEST (CommandTable, EveryNameReachesOneHandler)
{
    zibrotest::ScopedTempHome home;
    // There is no processor behind this server, so each handler has to answer without a session.
    CommandServer server ("ZibroCommandServer", 0);
    const auto& table = server.getCommandTable();
    std::set<std::string> names;
    for (const char* name : commandstest::allCommandNames)
    {
        EXPECT_TRUE (names.insert (name).second) << "listed twice: " << name;
        EXPECT_TRUE (table.contains (name)) << name;
        // The parameters are a void value, not an empty object, so handlers must also cope with
        // parameters that have no keys at all.
        const auto reply = server.dispatch (name, {});
        EXPECT_FALSE (reply.startsWith ("\"unknown method")) << name;
        // Each reply is a quoted text or an object text.
        EXPECT_TRUE (reply.startsWithChar ('"') || juce::JSON::parse (reply).isObject()) << name << ": " << reply;
    }
    // A new command has to change the shared list, the table and this count together.
    EXPECT_EQ (names.size(), 316u);
    EXPECT_EQ (table.size(), names.size()) << "the table holds names nobody listed";

    EXPECT_EQ (server.dispatch ("ping", juce::JSON::parse ("{\"x\":1}")), "\"pong\"");
    EXPECT_EQ (server.dispatch ("quit_app", {}), "\"quitting\""); // no application object: nothing quits
    EXPECT_EQ (server.dispatch ("", {}), "\"unknown method: \"");
    // Lookup is case sensitive: "ping" is answered above, "Ping" is unknown.
    EXPECT_EQ (server.dispatch ("Ping", {}), "\"unknown method: Ping\"");
    EXPECT_EQ (server.dispatch ("a\"b", {}), "\"unknown method: a\"b\"") << "the name is not escaped";
    EXPECT_EQ (server.dispatch ("video_probe", {}), videoErrorJson ("video_probe is not available yet"));
    EXPECT_EQ (server.dispatch ("video_create_shader_clip", {}),
               videoErrorJson ("video_create_shader_clip is not available yet"));
}

// Four strength commands differ in the note field they write, and vocalEditFieldOf() maps the
// method name to that field.
TEST (CommandTable, VocalEditStrengthsNameTheirNoteField)
{
    const std::pair<const char*, const char*> cases[] = {
        { "set_vpe_correction_strength", "correctionStrength" },
        { "set_vpe_pitch_center", "pitchCenterStrength" },
        { "set_vpe_pitch_drift", "pitchDriftStrength" },
        { "set_vpe_pitch_modulation", "pitchModulationDepth" },
    };
    for (const auto& [method, field] : cases)
    {
        // Ends the test at the first unmapped name, before the null pointer is used as a text.
        ASSERT_NE (vocalEditFieldOf (method), nullptr) << method;
        EXPECT_STREQ (vocalEditFieldOf (method), field) << method;
    }
    // Other vocal edit commands get null, not some default field.
    EXPECT_EQ (vocalEditFieldOf ("set_vpe_formant"), nullptr);
}

juce::var params (const char* json) { return juce::JSON::parse (json); }

// Runs each reader over a table of JSON texts. The rule throughout is that a key which is present
// gets converted, even when its value is null or unreadable, and the default serves only when the
// key is absent.
TEST (CommandParams, ReadersConvertPresentKeysAndDefaultOnlyWhenAbsent)
{
    // The default 77 is no row's converted value, so a 77 proves the default was taken: null and
    // "abc" give 0, while an empty object and an array have no key "v" and give 77. Fractions are
    // cut toward zero, -2.9 to -2, and 1e30 is held at the largest int.
    struct IntCase
    {
        const char* params;
        int expected;
    } ints[] = {
        { "{\"v\":\"12\"}", 12 }, { "{\"v\":12.9}", 12 },    { "{\"v\":-2.9}", -2 }, { "{\"v\":null}", 0 },
        { "{}", 77 },             { "[1,2]", 77 },           { "{\"v\":\"5.7\"}", 5 }, { "{\"v\":\"abc\"}", 0 },
        { "{\"v\":true}", 1 },    { "{\"v\":1e30}", 2147483647 },
    };
    for (const auto& c : ints)
        EXPECT_EQ (getInt (params (c.params), "v", 77), c.expected) << c.params;
    // Void parameters, as dispatch() may pass them, count as having no keys.
    EXPECT_EQ (getInt (juce::var(), "v", 77), 77);

    // The default is true here, so each false row must come from converting its value. Texts are
    // trimmed and compared without case, a text holding a nonzero number is true, and an object or
    // array is true even when empty.
    struct BoolCase
    {
        const char* params;
        bool expected;
    } bools[] = {
        { "{\"v\":\"Yes\"}", true }, { "{\"v\":\" true \"}", true }, { "{\"v\":\"0\"}", false },
        { "{\"v\":\"no\"}", false }, { "{\"v\":\"\"}", false },      { "{\"v\":2}", true },
        { "{\"v\":0.0}", false },    { "{\"v\":null}", false },      { "{\"v\":{}}", true },
        { "{\"v\":[]}", true },      { "{\"v\":\"7\"}", true },       { "{}", true },
    };
    for (const auto& c : bools)
        EXPECT_EQ (getBool (params (c.params), "v", true), c.expected) << c.params;

    // A true value reads as "1", not "true", and a null that is present reads as an empty text
    // instead of the default.
    struct StringCase
    {
        const char* params;
        const char* expected;
    } strings[] = {
        { "{\"v\":5}", "5" }, { "{\"v\":true}", "1" }, { "{\"v\":\"x\"}", "x" }, { "{\"v\":null}", "" }, { "{}", "dflt" },
    };
    for (const auto& c : strings)
        EXPECT_EQ (getString (params (c.params), "v", "dflt"), juce::String (c.expected)) << c.params;

    // The leading number of a text is used and the rest dropped, so "1.5x" gives 1.5.
    EXPECT_FLOAT_EQ (getFloat (params ("{\"v\":\"1.5x\"}"), "v", 9.0f), 1.5f);
    EXPECT_FLOAT_EQ (getFloat (params ("{\"v\":true}"), "v", 9.0f), 1.0f);
    EXPECT_FLOAT_EQ (getFloat (params ("{\"v\":null}"), "v", 9.0f), 0.0f);
    EXPECT_FLOAT_EQ (getFloat (params ("{}"), "v", 9.0f), 9.0f);
}

TEST (CommandParams, ErrorObjectIsMultiLineWithOneKey)
{
    const auto text = videoErrorJson ("no clip");
    EXPECT_TRUE (text.containsChar ('\n'));
    EXPECT_FALSE (text.endsWithChar ('\n'));
    const auto parsed = juce::JSON::parse (text);
    // Must be fatal, because getDynamicObject() gives null for anything but an object and is
    // dereferenced next.
    ASSERT_TRUE (parsed.isObject());
    EXPECT_EQ (parsed.getDynamicObject()->getProperties().size(), 1);
    EXPECT_EQ (parsed["error"].toString(), "no clip");
}
} // namespace
