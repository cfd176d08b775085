#pragma once

#include "vcl/component.h"

#include <memory>
#include <string>
#include <vector>

class QMenu;

class TMenuItem : public TComponent {
    // First of the members: the properties bind to what it stores.
    std::string m_caption;
    bool m_visible = true, m_checked = false, m_enabled = true, m_checkable = false;

public:
    explicit TMenuItem(TComponent* AOwner);

    Property<std::string> Caption;
    Property<bool> Visible;   // invisible items are left out of the shown menu
    Property<bool> Checked;
    // A check item: read as one (ticked or not) also while it is not ticked.
    Property<bool> Checkable;
    Property<bool> Enabled;

    TNotifyEvent OnClick;

    // Chooses the item from the program, as a click would.
    void Click();
};

// A context menu. It opens at the pointer when the right mouse button is released
// over a control or form that names it (or whose parent does); OnPopup runs before
// every showing; its entries can be chosen with either mouse button.
class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* AOwner);
    ~TPopupMenu() override;

    // Appends an item; the menu shows the visible ones in this order.
    void Add(TMenuItem* Item);
    const std::vector<TMenuItem*>& Items() const { return m_items; }

    TNotifyEvent OnPopup;

    // Runs OnPopup and shows the menu at the given screen position; returns when
    // the menu has closed. Opened from the keyboard, its first entry is selected,
    // so that the keys move from there and a screen reader reads it.
    void Popup(int X, int Y, bool FromKeyboard = false);

private:
    std::vector<TMenuItem*> m_items;
    std::unique_ptr<QMenu> m_menu;   // made at the first showing, kept for the next
};
