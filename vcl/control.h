#pragma once

#include "vcl/component.h"
#include "vcl/graphics.h"

#include <string>

class QWidget;
class TForm;
class TPopupMenu;

// A visual control, a direct child of the form that owns it. The control stores
// its properties itself and tells its widget; reading one never asks the window system.
class TControl : public TComponent {
    // First of the members: the properties bind to what it stores.
    TForm* m_form = nullptr;
    QWidget* m_widget = nullptr;
    int m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    bool m_visible = true, m_enabled = true;
    std::string m_hint;
    bool m_showHint = false, m_parentShowHint = true;
    TPopupMenu* m_popupMenu = nullptr;
    TFont m_font;
    bool m_parentFont = true;

public:
    // The owner is the form; the widget becomes a child of the form's client area.
    TControl(TComponent* AOwner, QWidget* widget);
    ~TControl() override;

    Property<int> Left;
    Property<int> Top;
    Property<int> Width;
    Property<int> Height;
    Property<bool> Visible;
    Property<bool> Enabled;
    Property<std::string> Hint;
    Property<bool> ShowHint;        // the tooltip shows Hint (none when Hint is empty)
    Property<bool> ParentShowHint;
    Property<TPopupMenu*> PopupMenu;
    Property<TFont> Font;           // ParentFont until set

    void SendToBack();
    void BringToFront();
    void SetFocus();
    bool Focused() const;

    TForm* ParentForm() const { return m_form; }
    QWidget* widget() const { return m_widget; }

    // The popup menu that a right-click on this control opens: its own, else its
    // form's (a right-click travels up to the first that has one).
    TPopupMenu* effectivePopupMenu() const;

private:
    void setLeft(int v);
    void setTop(int v);
    void setWidth(int v);
    void setHeight(int v);
    void setVisible(bool v);
    void setEnabled(bool v);
    void setHint(const std::string& v);
    void setShowHint(bool v);
    void setParentShowHint(bool v);
    void setPopupMenu(TPopupMenu* v);
    TFont font() const;
    void setFont(const TFont& v);

    void applyGeometry();
    void applyHint();
};
