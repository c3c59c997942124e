// The paint rig and the screenshot writer, compiled once for the paint and
// screenshot tests.

#include "EditorPaintRig.h"

#include "presets/ProjectLibrary.h"
#include "processor/ProjectSession.h"

#include "support/XServerErrors.h"

#include <gtest/gtest.h>

namespace editortest
{
PaintRig::PaintRig()
{
    // Runs before the editor is constructed, the same order openEditor keeps. Unlike openEditor,
    // this rig never puts the editor on the desktop; its painting goes into images.
    prepareXServerForWindows();
    editor = std::make_unique<SonvaleEditor> (*rig.p);
}

// Closing happens in the destructor body because the processor in rig must still be alive when it
// is told that its editor is going.
PaintRig::~PaintRig() { closeEditor (*rig.p, editor); }

// Calls the editor's own paint directly, so child components are missing from the image; shoot
// takes a snapshot that includes them.
juce::Image PaintRig::paintOnly()
{
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    juce::Graphics g (image);
    editor->paint (g);
    return image;
}

void PaintRig::openLibraryProject (const juce::String& name)
{
    ProjectLibrary::ProjectInfo info;
    info.name = name;
    rig.p->getProjectSession().setCurrentProject (info, {});
}

void shoot (SonvaleEditor& e, const juce::String& name, float scale)
{
    // The environment variable names the output folder; when it is unset, editor-shots under the
    // working directory is used.
    auto dir = juce::File (juce::SystemStats::getEnvironmentVariable (
        "ZIBRO_EDITOR_SHOTS", juce::File::getCurrentWorkingDirectory().getChildFile ("editor-shots").getFullPathName()));
    dir.createDirectory();
    const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, scale);
    EXPECT_EQ (image.getWidth(), juce::roundToInt ((float) e.getWidth() * scale));
    const auto corner = image.getPixelAt (0, 0);
    bool varied = false;
    // Samples every seventh pixel both ways and stops at the first that differs from the top left
    // corner, so an image of one flat colour fails the check below.
    for (int y = 0; y < image.getHeight() && ! varied; y += 7)
        for (int x = 0; x < image.getWidth() && ! varied; x += 7)
            varied = image.getPixelAt (x, y) != corner;
    EXPECT_TRUE (varied) << name;
    auto file = dir.getChildFile (name + ".png");
    // FileOutputStream appends to an existing file, so an earlier shot has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}
} // namespace editortest
