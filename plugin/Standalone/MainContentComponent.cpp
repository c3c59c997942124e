/*
 * Hosts the processor's editor inside the standalone window and keeps the two sizes in step both
 * ways. A change in the editor resizes this component through the listener, and a change here
 * resizes the editor through resized(). One flag breaks the loop by limiting resized() to moving
 * the editor.
 */
#include "MainContentComponent.h"

#include "shell/StandaloneEditorHooks.h"
#include "shell/ZibroSplash.h"

namespace ZibroShell
{
StandaloneFilterWindow::MainContentComponent::MainContentComponent (StandaloneFilterWindow& window) : owner (window)
{
    auto* holder = owner.getPluginHolder();
    auto* processor = holder->getProcessor();
    // This component takes ownership; the destructor has to tell the processor before deleting the
    // editor.
    editor.reset (processor->createEditorIfNeeded());
    jassert (editor != nullptr);

    editor->addComponentListener (this);
    {
        // setSize calls resized(), which would otherwise push a size back onto the editor while it
        // is being measured.
        const juce::ScopedValueSetter<bool> moveOnly (preventResizingEditor, true);
        sizeToEditor();
    }
    addAndMakeVisible (editor.get());

    if (auto* hooks = dynamic_cast<StandaloneEditorHooks*> (editor.get()))
    {
        // The handler may be called after the window is gone; the safe pointer is then null and
        // the action is dropped.
        juce::Component::SafePointer<StandaloneFilterWindow> safeWindow (&owner);
        hooks->setStandaloneActionHandler (
            [safeWindow] (int actionId)
            {
                if (auto* w = safeWindow.getComponent())
                    w->handleMenuResult (actionId);
            });
        const auto limits = channelLimitsFor (*processor, holder->getNumInputChannels());
        hooks->setStandaloneAudioDeviceSettings (&holder->getDeviceManager(), &holder->getMuteInputValue(),
                                                 limits.inputs != 0 || holder->hasFeedbackLoopRisk(), limits.inputs,
                                                 limits.outputs, processor->producesMidi());
    }
    else if (holder->takeSplashTurn())
    {
        // The main editor puts up its own splash; over any other editor the shell does.
        ZibroSplash::show (*editor, ZibroSplash::badgeForWrapper (processor->wrapperType));
    }

    // Measures again after the setup above, now with resized() free to apply the editor's size
    // limits.
    sizeToEditor();
}

StandaloneFilterWindow::MainContentComponent::~MainContentComponent()
{
    if (editor != nullptr)
    {
        // The listener goes first so that no callback reaches a half-destroyed object. The
        // processor is then told while the editor still exists, and only after that is it deleted.
        editor->removeComponentListener (this);
        if (auto* holder = owner.getPluginHolder(); holder != nullptr && holder->getProcessor() != nullptr)
            holder->getProcessor()->editorBeingDeleted (editor.get());
        editor.reset();
    }
}

StandaloneFilterWindow::MainContentComponent::ChannelLimits
StandaloneFilterWindow::MainContentComponent::channelLimitsFor (juce::AudioProcessor& processor, int holderInputs)
{
    const auto layout = processor.getBusesLayout();
    ChannelLimits limits;
    const int busInputs = layout.inputBuses.isEmpty() ? 0 : layout.getMainInputChannels();
    // The larger count wins: 1 bus channel and 2 holder channels give 2. If both are 0 but the
    // processor has an input bus, the limit becomes 2.
    limits.inputs = juce::jmax (0, juce::jmax (busInputs, holderInputs));
    if (limits.inputs == 0 && processor.getBusCount (true) > 0)
        limits.inputs = 2;
    limits.outputs = juce::jmax (0, layout.outputBuses.isEmpty() ? 0 : layout.getMainOutputChannels());
    return limits;
}

void StandaloneFilterWindow::MainContentComponent::sizeToEditor()
{
    // The editor's transform is included, so an 800 x 600 editor scaled by 1.5 makes this
    // component 1200 x 900.
    const auto bounds = getLocalArea (editor.get(), editor->getLocalBounds());
    setSize (bounds.getWidth(), bounds.getHeight());
}

void StandaloneFilterWindow::MainContentComponent::resized()
{
    if (editor == nullptr)
        return;
    const auto r = getLocalBounds();
    // Bounds are set in the editor's untransformed space, so the position and size here are
    // converted back: at a scale of 1.5, 1200 wide becomes 800.
    const auto inverse = editor->getTransform().inverted();
    const auto topLeft = r.getTopLeft().toFloat().transformedBy (inverse).roundToInt();
    if (preventResizingEditor)
    {
        editor->setTopLeftPosition (topLeft);
        return;
    }
    const auto size = editor->getLocalArea (this, r.toFloat()).toNearestInt();
    // The editor's constrainer may settle on another size, which then returns through the
    // listener.
    editor->setBoundsConstrained ({ topLeft.x, topLeft.y, size.getWidth(), size.getHeight() });
}

void StandaloneFilterWindow::MainContentComponent::componentMovedOrResized (juce::Component&, bool, bool)
{
    // The editor has already chosen its size, so this component follows without resizing it in
    // turn.
    const juce::ScopedValueSetter<bool> moveOnly (preventResizingEditor, true);
    if (editor != nullptr)
        sizeToEditor();
}
} // namespace ZibroShell
