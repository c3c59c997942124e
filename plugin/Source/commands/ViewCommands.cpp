// The view, theme, skin and screenshot commands. The view commands drive the
// processor's open main editor and answer {"error": "no active editor"}
// without one; themes and skins are the process-wide managers. Pictures are
// written as new files (see writePngAsNewFile), since their default paths lie
// in the shared temporary folder.

#include "commands/CommandFamilies.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/MessageThreadCall.h"
#include "commands/ViewCommandParts.h"

#include "processor/EditorLink.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "processor/UserSettings.h"
#include "theme/ColorPalette.h"
#include "theme/SkinEngine.h"
#include "theme/ThemeManager.h"
#include "userdata/ZibroPaths.h"
#include "video/VideoExportDialog.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace zibro::commands
{
namespace
{
// An ARGB picture takes 4 bytes a pixel, so the largest probe, 4096 x 4096, needs 64 MiB. The
// bound keeps one request from asking for far more.
constexpr int maxKnobProbeSize = 4096;

// The last argument asks for the JSON on a single line. The counted pointer keeps the object alive
// while the text is made.
juce::String objectText (juce::DynamicObject::Ptr object) { return juce::JSON::toString (juce::var (object.get()), true); }

// A counted pointer frees the object on an early return too, so handlers need no clean-up.
juce::DynamicObject::Ptr makeObject() { return new juce::DynamicObject(); }

// The open editor's calls, none when no editor is open.
EditorLink::Views* activeEditor (const CommandContext& context)
{
    // A context without a processor is treated like a closed editor, so callers have one case to
    // test.
    if (context.processor == nullptr)
        return nullptr;
    // The pointer is borrowed from the processor's own link and is not owned here; it is fetched
    // afresh for each command.
    auto& views = context.processor->getProgramServices().getEditorLink().views;
    return views.any() ? &views : nullptr;
}

// Also false when there is no message manager at all, which setTheme has to tell apart.
bool onMessageThread()
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    return messages != nullptr && messages->isThisTheMessageThread();
}

const juce::String noEditor ("no active editor");

using EditorHandler = juce::String (*) (EditorLink::Views&, CommandContext&, const juce::var&);

// Adapts an editor handler to the table's handler type. The editor is looked up on each call and
// not at registration, since it can open and close in between. A handler run through here can
// count on an open editor and a processor that is not null.
CommandHandler withEditor (EditorHandler handler)
{
    return [handler] (CommandContext& context, const juce::var& params)
    {
        auto* editor = activeEditor (context);
        if (editor == nullptr)
            return videoErrorJson (noEditor);
        return handler (*editor, context, params);
    };
}

juce::String setScoreView (EditorLink::Views& editor, CommandContext&, const juce::var& params)
{
    // The score view itself is still to come: showing it is refused; hiding answers as before.
    if (getBool (params, "visible", true))
        return notAvailableYet ("set_score_view");
    // The reply carries what the editor reports back, not what was asked for.
    const bool shown = editor.setScoreVisible (false);
    auto reply = makeObject();
    reply->setProperty ("visible", shown);
    return objectText (reply);
}

juce::String setLatticeView (EditorLink::Views& editor, CommandContext&, const juce::var& params)
{
    // An absent "visible" means show. The reply gives the state the editor returns.
    const bool shown = editor.setLatticeVisible (getBool (params, "visible", true));
    auto reply = makeObject();
    reply->setProperty ("visible", shown);
    return objectText (reply);
}

juce::String setJIChordView (EditorLink::Views& editor, CommandContext&, const juce::var& params)
{
    // Both are read once, because they go to the editor and into the reply. An absent "shape" is
    // passed on as -1.
    const bool map = getBool (params, "map", false);
    const int shape = getInt (params, "shape", -1);
    // Only "visible" comes from the editor's answer; "map" and "shape" repeat the request.
    const bool shown = editor.setJIChordVisible (getBool (params, "visible", true), map, shape);
    auto reply = makeObject();
    reply->setProperty ("visible", shown);
    reply->setProperty ("map", map);
    reply->setProperty ("shape", shape);
    return objectText (reply);
}

juce::String setBottomBarGroup (EditorLink::Views& editor, CommandContext&, const juce::var& params)
{
    // The group is passed on and echoed as it came; an absent one becomes "none".
    const auto group = getString (params, "group", "none");
    editor.setBottomBarGroup (group);
    auto reply = makeObject();
    reply->setProperty ("group", group);
    return objectText (reply);
}

// The synthesizers' panel is still to come: the overlay it would fill stays shut.
juce::String openSynthPanel (EditorLink::Views&, CommandContext&, const juce::var&)
{
    return notAvailableYet ("open_synth_panel");
}

juce::String setGuiScale (EditorLink::Views& editor, CommandContext& context, const juce::var& params)
{
    // Must come before the settings are read below, so that the reply reflects this change.
    const bool videoEditorOpen = editor.setGuiScale (getFloat (params, "scale", 1.0f));
    auto reply = makeObject();
    // Reads the factor back from the user settings instead of repeating the request. The processor
    // needs no null check here because withEditor has made it.
    reply->setProperty ("scale", (double) context.processor->getUserSettings().getUIScaleFactor());
    reply->setProperty ("videoEditorOpen", videoEditorOpen);
    return objectText (reply);
}

// Lays the request over a copy of the current theme: with "hueBase" alone, the other five values
// stay as they are. All the values are then handed over in one call, so the palette is recomputed
// once and not per key.
void applyThemeValues (const juce::var& params)
{
    auto& themes = ThemeManager::getInstance();
    auto next = themes.getCurrentParams();
    // Pairs each key with a pointer to its member, so one loop reads all the fields and a new
    // theme value needs one more entry here.
    const std::pair<const char*, float ThemeParams::*> keys[] = {
        { "hueBase", &ThemeParams::hueBase },       { "hueAccent", &ThemeParams::hueAccent },
        { "saturation", &ThemeParams::saturation }, { "saturationAccent", &ThemeParams::saturationAccent },
        { "brightness", &ThemeParams::brightness }, { "contrast", &ThemeParams::contrast },
    };
    for (const auto& [key, field] : keys)
        next.*field = getFloat (params, key, next.*field);
    // The manager recomputes the palette and calls its change callback.
    themes.setCurrentParams (next);
}

// Needs no open editor, since the theme belongs to the process and not to a window.
juce::String setTheme (CommandContext& context, const juce::var& params)
{
    // The theme manager is the message thread's; from elsewhere the change hops there.
    if (onMessageThread() || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        applyThemeValues (params);
    else
    {
        // The gate of the context is used when there is one; otherwise a fresh one serves for this
        // call alone.
        auto gate = context.messageThreadGate != nullptr ? context.messageThreadGate : std::make_shared<MessageThreadGate>();
        // params is captured by reference, so this relies on the lambda not running after the call
        // has returned. The empty string only satisfies the callback's return type.
        callOnMessageThread (gate,
                             [&params]
                             {
                                 applyThemeValues (params);
                                 return juce::String();
                             });
    }
    auto reply = makeObject();
    reply->setProperty ("ok", true);
    return objectText (reply);
}

// Each entry becomes an object with its name, path and whether it has assets; the active skin is
// given by name beside the list.
juce::String listSkins (CommandContext&, const juce::var&)
{
    auto& skins = zibroskin::SkinManager::get();
    juce::Array<juce::var> list;
    for (const auto& entry : skins.availableSkins())
    {
        auto item = makeObject();
        item->setProperty ("name", entry.name);
        item->setProperty ("path", entry.path);
        item->setProperty ("hasAssets", entry.hasAssets);
        // The var takes its own reference, so the object outlives the loop's local pointer.
        list.add (juce::var (item.get()));
    }
    auto reply = makeObject();
    reply->setProperty ("skins", list);
    reply->setProperty ("active", skins.activeName());
    return objectText (reply);
}

// Works with or without an editor: the skin is process-wide, and an open editor is merely
// repainted.
juce::String setSkin (CommandContext& context, const juce::var& params)
{
    const auto name = getString (params, "name", {});
    auto reply = makeObject();
    // Held through a pointer because the lock is taken in one branch yet has to last to the end of
    // the function, over the skin change and the repaint.
    std::unique_ptr<juce::MessageManagerLock> lock;
    if (! onMessageThread())
    {
        lock = std::make_unique<juce::MessageManagerLock>();
        if (! lock->lockWasGained())
        {
            // Keeps the same keys as a normal reply. The name stays empty because the skin manager
            // is not asked without the lock.
            reply->setProperty ("ok", false);
            reply->setProperty ("active", "");
            return objectText (reply);
        }
    }
    auto& skins = zibroskin::SkinManager::get();
    const bool ok = skins.setActiveByName (name);
    reply->setProperty ("ok", ok);
    // Read after the attempt, so the reply names the skin now in force even when ok is false.
    reply->setProperty ("active", skins.activeName());
    if (auto* editor = activeEditor (context))
        editor->repaint();
    return objectText (reply);
}

// A picture asked for without a path goes to the user's own cache folder,
// never to a fixed name in the shared temporary folder, where another user
// could have planted a link or a file of their own.
juce::String defaultPicturePath (const char* name)
{
    // The folder is made on demand, and the result is a full path that can go straight into the
    // reply.
    return ZibroPaths::ensureDirectory (ZibroPaths::getCacheDirectory().getChildFile ("Pictures"))
        .getChildFile (name)
        .getFullPathName();
}

// Reports failure through "ok" rather than an error text, and always includes the path and the
// active skin.
juce::String renderKnobProbeCommand (CommandContext&, const juce::var& params)
{
    const float value = getFloat (params, "value", 0.5f);
    const int size = getInt (params, "size", 96);
    auto path = getString (params, "path", {});
    if (path.isEmpty())
        path = defaultPicturePath ("zibro_knob_probe.png");
    const auto image = renderKnobProbe (value, size);
    // The order counts: writing deletes what is at the path first, so an invalid image, for
    // instance from size 0, must stop before it and leave an old file alone.
    const bool ok = image.isValid() && writePngAsNewFile (image, juce::File (path)) == PngWrite::written;
    auto reply = makeObject();
    reply->setProperty ("ok", ok);
    reply->setProperty ("path", path);
    reply->setProperty ("skin", zibroskin::SkinManager::get().activeName());
    return objectText (reply);
}

// Writes the picture and answers for it. Encoding and writing failures share one message, while a
// path that cannot be created has its own.
juce::String pictureReply (const juce::Image& image, const juce::String& path)
{
    switch (writePngAsNewFile (image, juce::File (path)))
    {
        case PngWrite::written: break;
        case PngWrite::cannotOpen: return videoErrorJson ("cannot open output file");
        case PngWrite::encodeFailed:
        case PngWrite::writeFailed: return videoErrorJson ("png encode failed");
    }
    auto reply = makeObject();
    reply->setProperty ("ok", true);
    reply->setProperty ("path", path);
    reply->setProperty ("width", image.getWidth());
    reply->setProperty ("height", image.getHeight());
    return objectText (reply);
}

// Takes the whole component at scale 1, so a component of 380 x 408 gives a picture of 380 x 408
// pixels whatever the display's scaling.
juce::Image pictureOf (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

// Builds a dialog just for the picture and destroys it afterwards, so the dialog need not be open
// on screen.
juce::String screenshotVideoExport (CommandContext& context, const juce::var& params)
{
    auto path = getString (params, "path", {});
    if (path.isEmpty())
        path = defaultPicturePath ("zibro_video_export_dialog.png");
    // Components belong to the message thread, so the lock is taken before the dialog is made and
    // kept until the reply is built.
    std::unique_ptr<juce::MessageManagerLock> lock;
    if (! onMessageThread())
    {
        lock = std::make_unique<juce::MessageManagerLock>();
        if (! lock->lockWasGained())
            return videoErrorJson ("could not lock message thread");
    }
    juce::Image image;
    // Without a processor, or when no dialog can be made, the image stays invalid and the check
    // below answers with an error.
    if (context.processor != nullptr)
        if (auto dialog = VideoExportDialog::create (*context.processor))
        {
            // Set before the snapshot, which covers the dialog's bounds.
            dialog->setSize (380, 408);
            image = pictureOf (*dialog);
        }
    if (! image.isValid())
        return videoErrorJson ("dialog snapshot failed");
    return pictureReply (image, path);
}

// The "window" parameter chooses the picture; each window has its own default file name and its
// own error when it is not there.
juce::String screenshotEditor (CommandContext& context, const juce::var& params)
{
    const auto window = getString (params, "window", "main");
    // Comes before the editor check because this dialog can be pictured with no editor open.
    if (window == "videoexport")
        return screenshotVideoExport (context, params);
    auto* editor = activeEditor (context);
    if (editor == nullptr)
        return videoErrorJson (noEditor);

    const char* defaultName = "zibro_editor.png";
    // Names other than the two known ones fall back to the main editor, so "window": "foo" gives
    // the main picture.
    juce::Component* target = editor->screenshotTarget (window == "video" || window == "sessiongraph" ? window : "main");
    if (window == "video")
    {
        if (target == nullptr)
            return videoErrorJson ("video editor is not open");
        defaultName = "zibro_video_editor.png";
    }
    else if (window == "sessiongraph")
    {
        if (target == nullptr)
            return videoErrorJson ("session graph window unavailable");
        defaultName = "zibro_session_graph.png";
    }
    // The other windows have answered for a null target above, so this catches the main one.
    if (target == nullptr)
        return videoErrorJson (noEditor);
    auto path = getString (params, "path", {});
    // The default is worked out only when needed, since doing so also creates the folder.
    if (path.isEmpty())
        path = defaultPicturePath (defaultName);
    return pictureReply (pictureOf (*target), path);
}
} // namespace

PngWrite writePngAsNewFile (const juce::Image& image, const juce::File& file)
{
    // The result of the unlink below is ignored: a missing file is the normal case, and anything
    // that could not be removed makes the exclusive open fail.
    const auto path = file.getFullPathName();
    (void) ::unlink (path.toRawUTF8());
    // The exclusive flag also covers the moment between the two calls: a name created in that gap
    // makes the open fail instead of being written through. The close-on-exec flag keeps the
    // descriptor out of programs started meanwhile.
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return PngWrite::cannotOpen;
    // The picture is encoded in memory first, so an encoding failure is known before a byte is
    // written and the empty file can be removed again.
    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;
    if (! format.writeImageToStream (image, png))
    {
        ::close (fd);
        (void) ::unlink (path.toRawUTF8());
        return PngWrite::encodeFailed;
    }
    const auto* bytes = static_cast<const char*> (png.getData());
    std::size_t left = png.getDataSize();
    bool ok = true;
    // One write may take fewer bytes than offered: if 60 of 100 go out, the pointer moves on by 60
    // and the next round offers 40.
    while (left > 0 && ok)
    {
        const auto n = ::write (fd, bytes, left);
        // Interrupted by a signal before writing anything, so the same bytes are offered again.
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
        {
            bytes += n;
            left -= (std::size_t) n;
        }
    }
    // The call stands to the left of ok on purpose. The other way round, a failed write would skip
    // the sync and, on the next line, the close, leaking the descriptor.
    ok = ::fsync (fd) == 0 && ok;
    // Closing can report a late write error, so its result counts too.
    ok = ::close (fd) == 0 && ok;
    return ok ? PngWrite::written : PngWrite::writeFailed;
}

juce::Image renderKnobProbe (float value, int size)
{
    if (size < 1 || size > maxKnobProbeSize)
        return {};
    // Clamping does not help with a value that is not a number, so that and the infinities become
    // the middle, 0.5. Finite values are held: 1.7 becomes 1.0.
    const float held = std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.5f;
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    g.fillAll (ColorPalette::bgBase);
    zibroskin::SkinManager::get().active().drawKnob (g, image.getBounds().toFloat(), ColorPalette::accentBlue, held);
    return image;
}

// Handlers wrapped in withEditor need an open editor; the others look after that themselves.
// screenshot_editor is among the latter because one of its windows can do without the editor.
void registerViewCommands (CommandTable& table)
{
    table.add ("set_score_view", withEditor (&setScoreView));
    table.add ("set_lattice_view", withEditor (&setLatticeView));
    table.add ("set_ji_chord_view", withEditor (&setJIChordView));
    table.add ("set_bottom_bar_group", withEditor (&setBottomBarGroup));
    table.add ("open_synth_panel", withEditor (&openSynthPanel));
    table.add ("set_gui_scale", withEditor (&setGuiScale));
    table.add ("set_theme", &setTheme);
    table.add ("list_skins", &listSkins);
    table.add ("set_skin", &setSkin);
    table.add ("render_knob_probe", &renderKnobProbeCommand);
    table.add ("screenshot_editor", &screenshotEditor);
}
} // namespace zibro::commands
