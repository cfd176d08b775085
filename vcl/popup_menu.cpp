#include "vcl/popup_menu.h"

#include "vcl/dispatch.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <utility>

namespace {

// Qt's bridge to assistive technology (before Qt 6.5) says nothing of an
// entry being checkable while it is unticked, so a check item would read as a
// plain command until ticked: it says so in its description.
class CheckItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    CheckItemAccessible(QMenu* menu, QAction* action) : m_menu(menu), m_action(action) {}

    bool isValid() const override { return m_menu && m_action; }
    QObject* object() const override { return m_action; }
    QWindow* window() const override { return m_menu ? m_menu->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_menu); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::MenuItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text type) const override
    {
        if (!m_action)
            return {};
        if (type == QAccessible::Name)
            return m_action->text();
        if (type == QAccessible::Description && !m_action->isChecked())
            return QStringLiteral("not checked");
        return {};
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = m_menu->actionGeometry(m_action);
        return QRect(m_menu->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.checkable = true;
        s.checked = m_action->isChecked();
        s.focusable = true;
        s.disabled = !m_action->isEnabled();
        s.invisible = !m_menu->isVisible();
        s.focused = m_menu->activeAction() == m_action;
        s.hotTracked = s.focused;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), toggleAction()}; }

    void doAction(const QString& name) override
    {
        if (isValid() && m_action->isEnabled() && (name == pressAction() || name == toggleAction()))
            m_action->trigger();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QMenu> m_menu;
    QPointer<QAction> m_action;
};

QAccessibleInterface* checkItemAccessible(const QString&, QObject* object)
{
    auto* action = qobject_cast<QAction*>(object);
    auto* menu = action ? qobject_cast<QMenu*>(action->parent()) : nullptr;
    if (!menu || !action->property("vclCheckItem").toBool())
        return nullptr;
    return new CheckItemAccessible(menu, action);
}

} // namespace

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

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(checkItemAccessible);
        return true;
    }();
    (void)factoryInstalled;
}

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

    // The menu's window outlives each showing. Qt's accessibility bridge holds
    // a key event (the release of the Escape or Return that closes the menu)
    // until the registry answers, and re-sends it to the window it was meant
    // for; when that window is gone by then, the bridge neither sends nor
    // frees it. A loaded machine answers late enough for that to happen.
    if (m_menu && m_menu->isVisible())
        return;
    if (!m_menu) {
        m_menu = std::make_unique<QMenu>();
        m_menu->setAccessibleName(QStringLiteral("Context menu"));
    }
    QMenu& menu = *m_menu;
    menu.clear();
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
            action->setProperty("vclCheckItem", true);
        }
        entries.emplace_back(action, item);
    }
    if (entries.empty())
        return;

    QMetaObject::Connection selectFirst;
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
            selectFirst = QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&menu, first] {
                // The menu is kept, its entries are not: the next showing deletes them.
                QTimer::singleShot(0, &menu, [&menu, entry = QPointer<QAction>(first)] {
                    if (entry && menu.isVisible())
                        menu.setActiveAction(entry);
                });
            });
    }
    // Qt's menus take an entry on the release of either mouse button.
    QAction* chosen = menu.exec(QPoint(X, Y));
    QObject::disconnect(selectFirst);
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
