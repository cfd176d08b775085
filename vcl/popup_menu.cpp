#include "vcl/popup_menu.h"

#include "vcl/dispatch.h"

#include <QAction>
#include <QMenu>
#include <QPoint>

#include <utility>

TMenuItem::TMenuItem(TComponent* AOwner)
    : TComponent(AOwner),
      Caption(m_caption),
      Visible(m_visible),
      Checked(m_checked),
      Checkable(m_checkable),
      Enabled(m_enabled)
{
}

void TMenuItem::Click()
{
    if (m_enabled)
        vcl::fire(OnClick, this);
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner) {}

TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::Add(TMenuItem* Item)
{
    if (Item)
        m_items.push_back(Item);
}

void TPopupMenu::Popup(int X, int Y, bool FromKeyboard)
{
    // OnPopup decides which entries apply; the menu is built from them afterwards.
    vcl::fire(OnPopup, this);

    QMenu menu;
    menu.setAccessibleName(QStringLiteral("Context menu"));
    std::vector<std::pair<QAction*, TMenuItem*>> entries;
    for (TMenuItem* item : m_items) {
        if (!item->Visible)
            continue;
        const std::string caption = item->Caption;
        if (caption == "-") {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromStdString(caption));
        action->setEnabled(item->Enabled);
        if (item->Checked || item->Checkable) {
            action->setCheckable(true);
            action->setChecked(item->Checked);
        }
        entries.emplace_back(action, item);
    }
    if (entries.empty())
        return;

    if (FromKeyboard) {
        // Once the menu shows: Qt clears the selection of a menu as it opens.
        QAction* first = nullptr;
        for (const auto& entry : entries) {
            if (entry.first->isEnabled()) {
                first = entry.first;
                break;
            }
        }
        if (first)
            QMetaObject::invokeMethod(&menu, [&menu, first] { menu.setActiveAction(first); }, Qt::QueuedConnection);
    }
    // Qt's menus take an entry on the release of either mouse button.
    QAction* chosen = menu.exec(QPoint(X, Y));
    if (!chosen)
        return;
    // The entry's handler runs once the menu has closed, as a menu command would.
    for (const auto& [action, item] : entries) {
        if (action == chosen) {
            item->Click();
            return;
        }
    }
}
