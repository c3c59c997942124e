// Stand-in for the video and media-clip commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
// Fills the table with this family's names. Most go in as one list; the two clip makers at the end
// get handlers of their own from a small factory, so the list does not repeat them.
void registerVideoCommands (CommandTable& table)
{
    // The table is given the names alone, with no function for each. A command that gets a real
    // handler should leave this list and have its own add call, so that its name stays registered
    // once.
    table.addNotAvailableYet ({
        "set_video_clip_render_flags", "video_probe", "video_open", "video_extract_audio",
        "video_detect_beats", "video_request_frame", "video_import_clip", "video_create_adjustment_clip",
        "video_shader_compile", "video_set_shader_source", "video_import_shader", "video_set_script",
        "video_get_script", "video_set_gen_param", "video_set_gen_colors", "video_browser_drop",
        "video_browser_toggle", "video_set_sequence_fps", "video_open_player", "video_player_frame_info",
        "video_detect_clip_beats", "video_set_stretch", "add_audio_clip", "audio_detect_beats",
        "audio_set_stretch", "video_stabilize", "video_generate_proxy", "video_render_cache",
        "video_multicam_arm", "video_multicam_cut", "video_multicam_clear", "video_multicam_state",
        "video_export_conform", "video_roto_bake", "video_roto_clear", "video_frame_graph_render",
        "video_scope_data", "video_export", "video_export_progress", "video_export_cancel",
        "video_viewport_open", "video_viewport_close", "video_viewport_info", "video_viewport_open_shared",
        "video_viewport_close_shared", "video_viewport_open_docked", "video_viewport_docked_info",
        "video_viewport_close_docked", "video_editor_open", "video_editor_info", "video_editor_close",
        "video_transition_dialog", "video_set_param", "video_graph_describe", "video_get_clip_params",
        "video_set_canvas", "video_set_canvas_background", "video_get_canvas", "video_smart_fit",
        "video_trim_op", "video_shuttle", "video_set_effect", "video_set_mask", "video_set_lut",
        "video_set_transition", "video_set_speed_ramp", "video_set_retime_quality", "video_set_fade",
        "video_add_automation", "video_set_mod_routing", "video_get_mod_routings",
        "video_remove_mod_routing", "video_clear_mod_routings", "video_apply_mod_preset",
        "video_get_mod_values", "video_get_shader_packs", "video_learn_mod_range", "video_set_mod_monitor",
        "video_add_text", "video_update_text", "video_remove_text", "video_text_info",
        "video_helper_download_test", "video_media_pool", "video_media_relink" });
    // Generator and shader clips are made by one handler.
    const auto createGeneratorClip = [] (const juce::String& name) -> CommandHandler
    { return [name] (CommandContext&, const juce::var&) { return notAvailableYet (name); }; };
    // The factory returns a lambda that holds its own copy of the name, so the handler can still
    // answer with it after this function has returned. It reads neither the context nor the
    // parameters.
    table.add ("video_create_generator_clip", createGeneratorClip ("video_create_generator_clip"));
    // A second handler from the same factory. The name is passed twice, once as the key in the
    // table and once for the answer, and the two must match or the reply would speak of another
    // command.
    table.add ("video_create_shader_clip", createGeneratorClip ("video_create_shader_clip"));
}
} // namespace zibro::commands
