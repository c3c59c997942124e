/*
 * Turns the arranger's popup menus into plain data and lets tests make a choice without a popup.
 * MenuContents flattens a built menu, while MenuRig connects a view to media operations, collects
 * its warnings and keeps the callback that a menu choice goes to. A test performs an action by id,
 * calls settle() so that a background job has ended and delivered its result, then reads the
 * tracks.
 */
#pragma once

// What the context menu tests share.

#include "ArrangerRig.h"

#include "model/Clip.h"
#include "video/MediaClipOperations.h"

#include <gtest/gtest.h>

#include <map>

namespace contextmenutest
{
using namespace arrangertest;

struct Entry
{
    juce::String text, parent;
    bool enabled = false, ticked = false;
};

// Every item by id, and every sub-menu by name.
struct MenuContents
{
    std::map<int, Entry> items;
    std::vector<juce::String> subMenus, headers;

    explicit MenuContents (const juce::PopupMenu& menu) { walk (menu, {}); }
    // Sub-menus are entered with their name as the parent. Separators have id 0 and are skipped.
    void walk (const juce::PopupMenu& menu, const juce::String& parent)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSectionHeader)
                headers.push_back (item.text);
            else if (item.subMenu != nullptr)
            {
                subMenus.push_back (item.text);
                walk (*item.subMenu, item.text);
            }
            else if (item.itemID != 0)
                items[item.itemID] = { item.text, parent, item.isEnabled, item.isTicked };
        }
    }
    bool hasSub (const juce::String& name) const { return std::find (subMenus.begin(), subMenus.end(), name) != subMenus.end(); }
    // A missing entry counts as disabled; tests that must tell the two apart look in items.
    bool enabled (int id) const { return items.count (id) != 0 && items.at (id).enabled; }
};

struct MenuRig : ArrangerRig
{
    std::unique_ptr<Sonvale::MediaClipOperations> ops = std::make_unique<Sonvale::MediaClipOperations>();
    std::vector<juce::String> warnings;
    int presented = 0;
    std::function<void (int)> pendingResult;

    explicit MenuRig (int tracks = 2) : ArrangerRig (tracks)
    {
        view->setSize (1600, 300);
        ops->tracks = &this->tracks();
        view->mediaOperations = ops.get();
        view->showVideoWarning = [this] (const juce::String&, const juce::String& text) { warnings.push_back (text); };
        view->presentContextMenu = [this] (const juce::PopupMenu&, std::function<void (int)> result) {
            ++presented;
            pendingResult = std::move (result);
        };
    }
    ~MenuRig()
    {
        // A running job may still use ops, which is destroyed before the view in the base. So wait
        // first, then take the view's raw pointer away.
        settle();
        view->mediaOperations = nullptr;
    }
    void settle()
    {
        // When the flag goes down, messages posted by the job may still be waiting, so they are
        // delivered next.
        zibrotest::pumpUntil ([this] { return ! view->videoJobRunning.load(); });
        zibrotest::pumpPending();
    }
    int trackId (int lane) { return tracks()[(size_t) lane].id; }
    std::size_t undoSteps() { return arrangertest::undoDepth (*p); }
    MenuContents clipMenu (int lane, int clipId) { return MenuContents (view->buildClipContextMenu (trackId (lane), clipId)); }
    const Sonvale::Clip* clip (int lane, int id)
    {
        for (const auto& c : tracks()[(size_t) lane].clips)
            if (c.id == id)
                return &c;
        return nullptr;
    }
};
} // namespace contextmenutest
