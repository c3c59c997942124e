/*
 * Turns a skin folder's JSON into knob drawing and decides which skin paints. SkinManager lists
 * the folders, builds an AssetBackedSkin for the chosen one and swaps it in only after its
 * description has loaded, so a failed choice leaves the painting as it was. Loading settles the
 * image, frame count and direction once. Painting then only picks a frame and scales it, or hands
 * over to the glass knob when there is no strip to pick from.
 */
#include "theme/SkinEngine.h"

#include "safeio/UntrustedFile.h"
#include "safeio/UntrustedText.h"
#include "theme/ColorPalette.h"
#include "userdata/ZibroPaths.h"

#include <cmath>
#include <limits>

namespace zibroskin
{
namespace
{
// "skin.json" comes with skins from anywhere: read through the guarded
// reader. A void result when the file cannot be read or is not JSON.
juce::var readSkinJson (const juce::File& file)
{
    juce::MemoryBlock bytes;
    juce::String error;
    if (! zibro::safeio::readUntrustedFile (file, 1 << 20, bytes, error))
        return {};
    juce::var parsed;
    zibro::safeio::JsonLimits limits;
    limits.maxDepth = 32;
    // The reader gets a cap of 1 << 20 bytes (1 MiB) and the parser a depth limit of 32. The
    // string_view only points into bytes, so bytes has to outlive the parse.
    if (zibro::safeio::parseUntrustedJson (std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize()),
                                           parsed, limits)
            .failed())
        return {};
    return parsed;
}

int frameCountOf (const juce::var& asset)
{
    const double v = asset.getProperty ("frameCount", 0);
    if (! std::isfinite (v))
        return 0;
    // Limited while still a double, because casting a double outside int's range is undefined. A
    // fraction is cut off (24.7 gives 24), and a negative count passes through for drawKnob to
    // treat as no strip.
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), v);
}
} // namespace

void DefaultSkin::drawKnob (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour, float value)
{
    ColorPalette::paintGlassKnob (g, bounds, colour, value);
}

bool AssetBackedSkin::loadFromFolder (const juce::File& folder)
{
    const auto description = folder.getChildFile ("skin.json");
    if (! description.existsAsFile())
        return false;
    const auto json = readSkinJson (description);
    if (json.getDynamicObject() == nullptr)
        return false;

    // A folder "Brass.zibroskin" without a "name" key shows as "Brass".
    displayName = json.hasProperty ("name") ? json["name"].toString() : folder.getFileNameWithoutExtension();

    const auto assets = json["assets"];
    // "knob" wins over "knob.default" when both are present. The result of the load does not
    // depend on the asset, since drawKnob can do without it.
    if (assets.getDynamicObject() != nullptr)
        loadKnobAsset (folder, assets.hasProperty ("knob") ? assets["knob"] : assets["knob.default"]);
    return true;
}

void AssetBackedSkin::loadKnobAsset (const juce::File& folder, const juce::var& knobAsset)
{
    if (knobAsset.getDynamicObject() == nullptr
        || ! knobAsset.getProperty ("type", {}).toString().equalsIgnoreCase ("filmstrip"))
        return;
    const auto fileName = knobAsset.getProperty ("file", {}).toString();
    if (fileName.isEmpty())
        return;
    // The name stays inside the skin folder: no separators, no parent steps.
    if (fileName.containsAnyOf ("/\\") || fileName == "." || fileName == "..")
        return;
    // "assets" is tried first, so its file wins when both places hold one of that name.
    auto imageFile = folder.getChildFile ("assets").getChildFile (fileName);
    if (! imageFile.existsAsFile())
        imageFile = folder.getChildFile (fileName);
    if (! imageFile.existsAsFile())
        return;
    // A file that does not decode gives an invalid image, which drawKnob checks before each use.
    filmstrip = juce::ImageFileFormat::loadFrom (imageFile);
    frameCount = frameCountOf (knobAsset);
    vertical = ! knobAsset.getProperty ("orientation", {}).toString().equalsIgnoreCase ("horizontal");
}

void AssetBackedSkin::drawKnob (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour, float value)
{
    // One frame cannot show a position, so a count of 1 is treated like a missing image.
    if (! filmstrip.isValid() || frameCount <= 1)
    {
        fallback.drawKnob (g, bounds, colour, value);
        return;
    }
    const double v = juce::jlimit (0.0, 1.0, std::isfinite (value) ? (double) value : 0.0);
    // The first frame is value 0 and the last is value 1: with 101 frames, 0.5 gives round (100 *
    // 0.5) = frame 50.
    const int index = juce::jlimit (0, frameCount - 1, (int) std::round ((double) (frameCount - 1) * v));

    const int frameWidth = vertical ? filmstrip.getWidth() : filmstrip.getWidth() / frameCount;
    // Integer division drops leftover pixels: a strip 1000 high with 64 frames has frames of 15,
    // and its last 40 rows are not used.
    const int frameHeight = vertical ? filmstrip.getHeight() / frameCount : filmstrip.getHeight();
    if (frameWidth <= 0 || frameHeight <= 0)
        return; // more frames than pixels: nothing to show
    const int sourceX = vertical ? 0 : index * frameWidth;
    const int sourceY = vertical ? index * frameHeight : 0;

    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const float side = juce::jmin (w, h);
    // The target is the largest centred square: bounds 60 wide and 40 high give side 40, starting
    // 10 from the left edge. A frame that is not square is stretched to fit it.
    const int left = (int) (x + w / 2.0f - side / 2.0f);
    const int top = (int) (y + h / 2.0f - side / 2.0f);
    const int size = (int) side;
    g.drawImage (filmstrip, left, top, size, size, sourceX, sourceY, frameWidth, frameHeight);
}

SkinManager& SkinManager::get()
{
    static SkinManager manager;
    return manager;
}

ISkin& SkinManager::active()
{
    // The reference holds only until the next setActiveSkin or useDefault, which may destroy the
    // skin behind it.
    return activeSkin != nullptr ? *activeSkin : builtIn;
}

juce::String SkinManager::activeName() const
{
    return activeSkin != nullptr ? activeSkin->name() : juce::String ("Default");
}

std::vector<SkinManager::SkinEntry> SkinManager::availableSkins() const
{
    std::vector<SkinEntry> skins;
    skins.push_back ({ "Default", {}, false });
    const auto dir = ZibroPaths::getThemesDirectory();
    for (const auto& entry : juce::RangedDirectoryIterator (dir, false, "*.zibroskin", juce::File::findDirectories))
    {
        const auto folder = entry.getFile();
        const auto description = folder.getChildFile ("skin.json");
        if (! description.existsAsFile())
            continue;
        const auto json = readSkinJson (description);
        // A description that could not be read is a void value here: the folder is still listed,
        // under its own name and without assets.
        const auto name = json.hasProperty ("name") ? json["name"].toString() : folder.getFileNameWithoutExtension();
        skins.push_back ({ name, folder.getFullPathName(), json["assets"].getDynamicObject() != nullptr });
    }
    return skins;
}

bool SkinManager::setActiveByName (const juce::String& name)
{
    if (name.isEmpty() || name.equalsIgnoreCase ("default"))
    {
        useDefault();
        return true;
    }
    for (const auto& entry : availableSkins())
    {
        if (entry.path.isEmpty() || ! entry.name.equalsIgnoreCase (name))
            continue;
        // Loaded into a separate object first, so the active skin is still untouched if this
        // returns false.
        auto skin = std::make_unique<AssetBackedSkin>();
        if (! skin->loadFromFolder (juce::File (entry.path)))
            return false;
        setActiveSkin (std::move (skin));
        return true;
    }
    return false;
}

void SkinManager::setActiveSkin (std::unique_ptr<ISkin> skin)
{
    // The previous skin is destroyed here. A null skin brings back the built-in one and still
    // counts as a change.
    activeSkin = std::move (skin);
    ++changes;
}

void SkinManager::useDefault()
{
    activeSkin.reset();
    ++changes;
}
} // namespace zibroskin
