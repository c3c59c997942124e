#pragma once

// The device strip along the bottom of the editing area: the devices of the
// channel the processor reports as selected (a track id, -1 the master, -3
// the track bus): a track's instrument device, then one device per slot of
// the channel's insert effect chain, with a narrow "+" column after each that
// opens the effect browser and inserts the pick there. A six-pixel strip at
// the top resizes the panel; the badge column at the left names the channel
// and opens the instrument browser.
//
// The panel follows the model by polling (8 Hz): it rebuilds its device list
// when the selected channel, the instrument kind or the number of slots
// changes, never patches it. Devices keep no pointers into a chain: each
// handler finds its entry again by the device's chain index and the entry's
// effect id, and does nothing when that entry is gone, so a device left over
// from an edit elsewhere never writes another effect. A rebuild asked for from
// inside a device's own callback is posted, so no device is deleted while its
// handler runs.
//
// Threads: message thread only. Chain slot counts are read under the chain's
// own lock, which the audio thread also takes.
// Lifecycle: owned by the main editor for its life; a hosted plug-in still
// loading when the panel goes is deleted on arrival.

#include "devicechain/DeviceBlock.h"
#include "ui/DraggableFields.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class ProcessorFacets;
class AirwindowsEffectChain;
struct ChainEffect;
namespace Automation
{
struct LaneId;
}

class DevicePanel : public juce::Component, public juce::Timer, private juce::AsyncUpdater
{
public:
    explicit DevicePanel (ProcessorFacets& p);
    ~DevicePanel() override;

    // Installed by the editor.
    std::function<void()> onLayoutChanged; // lay the owner out again
    std::function<void (int trackId)> onInstrumentClicked; // the badge: the instrument browser
    std::function<void (int trackId)> onOpenSynthEditor;
    std::function<std::set<int>()> getSelectedNoteIds;
    // The knob menu's "Add Automation Lane" item, when set.
    std::function<void (const Automation::LaneId&)> onAddAutomationLane;

    ProcessorFacets& processor;
    int trackId = 0;         // the channel shown: a track id, masterId or busId
    int panelHeight = 80;    // what the panel wants; the editor gives it min(this, what is left)
    int lastSeenSelectedTrackId = -1;

    static constexpr int masterId = -1, busId = -3;
    static constexpr int minHeight = 60, maxHeight = 300;
    static constexpr int resizeStrip = 6, badgeWidth = 26;
    static constexpr int deviceTop = 8, deviceGap = 24, columnWidth = 20;
    static constexpr int maxHostedKnobs = 8;
    static constexpr int hostedParamMruLength = 7;

    bool isMasterMode() const noexcept { return trackId == masterId; }
    bool isBusMode() const noexcept { return trackId == busId; }
    bool isChannelTrack() const noexcept { return ! isMasterMode() && ! isBusMode(); }
    bool isShowingSampleEffects() const noexcept { return sampleMode && sampleEffectKey.isNotEmpty(); }

    // The chain whose slots the panel shows: the per-sample chain while sample
    // notes are shown, the bus, the master or the track's own; null when the
    // shown track is gone, so nothing is shown or edited.
    AirwindowsEffectChain* getActiveEffectChain();
    // The same for a channel and sample key fixed earlier (an empty key: the channel's own).
    static AirwindowsEffectChain* findChain (ProcessorFacets& processor, int channel, const juce::String& sampleKey);

    // Clamped to minHeight..maxHeight; a change asks the owner for a layout.
    void setPanelHeight (int height);
    void selectDevice (DeviceBlock* device);
    DeviceBlock* getSelectedDevice() const noexcept { return selectedDevice; }

    // The hit rectangles of the insert columns, by insert position.
    std::vector<juce::Rectangle<int>> getInsertColumnRects() const;
    std::vector<juce::Rectangle<int>> getNoteEffectInsertRects() const;

    const juce::OwnedArray<DeviceBlock>& getEffectDevices() const noexcept { return effectDevices; }
    const juce::OwnedArray<DeviceBlock>& getNoteEffectDevices() const noexcept { return noteEffectDevices; }
    DeviceBlock* getInstrumentDevice() const noexcept { return instrumentDevice.get(); }

    // --- effect devices ---
    // The device of the built-in (or hosted) effect at that chain position,
    // added to the panel; null when the entry is of another kind. The caller owns it.
    DeviceBlock* createAirwindowsDeviceBlock (int index);
    DeviceBlock* createVST3DeviceBlock (int index);
    // One device per slot of the active chain.
    void rebuildEffectDevicesFromChain();
    // Opens the effect browser for insert position `index`.
    void showInsertMenu (int index);
    // Every knob and bypass flag from the model, without notification.
    void syncKnobValues();
    void toggleEffectBypass (DeviceBlock* block);
    void removeEffect (DeviceBlock* block);
    // Loads the plug-in and inserts it at `index` of the chain shown now
    // (negative: the front; past the end: appended), into that chain and for
    // that track even when the panel has moved on meanwhile.
    void insertVST3EffectAt (const juce::PluginDescription& description, int index, bool pushUndo);
    // The sidechain source menu of an effect device.
    void showSidechainMenu (DeviceBlock* block);
    // The ids of the sidechain menu's items: 1000 "None", 1001 + a track id.
    static constexpr int sidechainNoneItem = 1000, sidechainFirstTrackItem = 1001;
    struct SidechainItem
    {
        int itemId;
        juce::String text;
        bool ticked;
    };
    // The submenu's items for the device's current source.
    std::vector<SidechainItem> getSidechainItems (int currentSource) const;
    // What picking an item does (0: dismissed); true when the source changed.
    bool applySidechainChoice (DeviceBlock* block, int itemId);
    void showKnobContextMenu (const Automation::LaneId& lane, const juce::String& displayName);

    // --- hosted parameters, shared with the instrument devices ---
    static float snapHostedParameterValue (juce::AudioProcessorParameter& parameter, float value);
    static float getHostedParameterInterval (juce::AudioProcessorParameter& parameter);
    // At most hostedParamMruLength: the recently touched first, then 0, 1, 2...
    std::vector<int> getVst3DisplayParams (int track, int paramCount);
    void vst3MruTouch (int track, int paramIndex);
    const std::vector<int>& getVst3Mru (int track) { return vst3ParamMru[track]; }

    static juce::Colour getCategoryColor (const std::string& category);
    static float timeToNorm (float seconds);
    static float releaseToNorm (float seconds);
    // The subtitle's warning for a sidechain that reaches its target a block late.
    static constexpr const char* lateRenderWarning = "  \xe2\x9a\xa0 renders late (~1 blk SC latency)"; // UTF-8 bytes

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void timerCallback() override;

    // --- the panel's own controls ---
    // The selected notes that carry a sample, and the sample view's buttons.
    std::set<int> sampleNoteIds;
    juce::TextButton repitchButton { "Repitch" }; // switches those notes between repitch and stretch
    juce::TextButton autoSyncButton { "Auto" };   // fits them to whole sixteenths of the sample's tempo
    // The DiffSinger speaker choice of the shown track.
    DraggableComboBox speakerCombo;
    juce::Label speakerLabel { {}, "Speaker:" };
    juce::ToggleButton blendToggle;
    bool blendMode = false;
    void speakerChanged();
    void repitchClicked();
    void autoSyncClicked();
    // The sample's length in whole sixteenths of its tempo (at least one);
    // 0 without a tempo or a length.
    static double autoSyncBeats (double sampleSeconds, double sampleBpm);

    // Shows a channel at once; the timer calls it when the selection changes.
    void setTrack (int newTrackId);
    // Called by a device's handlers instead of rebuilding at once.
    void postRebuild() { triggerAsyncUpdate(); }

private:
    void handleAsyncUpdate() override;
    void setUpOwnControls();
    void buildInstrumentDevice();
    void rebuildNoteEffectDevices();
    void refreshLayout();
    void paintInsertColumn (juce::Graphics& g, int x, int y, int height, bool highlighted) const;
    bool showsNoteEffectColumns() const;
    int effectChainSize();
    // The entry a device stands for, when it is still at the device's index
    // with the same effect id and kind; null otherwise.
    ChainEffect* resolveEntry (const DeviceBlock* block, int kind);
    ChainEffect* resolveEntry (int chainIndex, int effectId, int kind);
    int effectIdOf (const DeviceBlock* block) const;
    juce::String trackNameOf (int track) const;
    bool trackExists (int track) const;
    juce::String sidechainDetail (const ChainEffect& entry, bool checkLateRender) const;
    void attachKnobHandlers (DeviceBlock& block, int kind);

    bool resizeDragging = false;
    int resizeDragStartHeight = 0;
    int resizeDragStartScreenY = 0;
    bool badgeHovered = false;
    std::unique_ptr<DeviceBlock> instrumentDevice;
    bool sampleMode = false;
    juce::String sampleEffectKey;
    juce::OwnedArray<DeviceBlock> noteEffectDevices;
    juce::OwnedArray<DeviceBlock> effectDevices;
    // The effect id each effect device was built for (the device is only compared, never followed).
    std::map<const DeviceBlock*, int> effectIdOfDevice;
    DeviceBlock* selectedDevice = nullptr;
    int builtSynthType = 0;
    std::map<int, std::vector<int>> vst3ParamMru;
    std::map<int, std::vector<float>> vst3LastParamValues;
    std::vector<int> vst3ShownParams;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DevicePanel)
    JUCE_DECLARE_NON_COPYABLE (DevicePanel)
};
