#pragma once

#include "vcl/component.h"
#include "vcl/graphics.h"

#include <functional>
#include <memory>
#include <string>

class QWidget;
class TControl;
class TPopupMenu;

// A file dropped on the form: its path.
using TDropFileEvent = std::function<void(TObject* Sender, const std::string& FileName)>;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
enum TFormStyle { fsNormal, fsStayOnTop };
enum TPosition { poDesigned, poScreenCenter };

// The buttons of a title bar. Empty: a title bar with none at all.
struct TBorderIcons {
    bool SystemMenu = false;
    bool Minimize = false;
    bool Maximize = false;

    bool operator==(const TBorderIcons&) const = default;
};

// A top-level window. Left and Top are its outer top-left corner on the screen;
// ClientWidth and ClientHeight resize it around a fixed outer top-left corner.
// Changing BorderStyle or BorderIcons of a shown window takes effect at once,
// keeps the outer top-left corner, the stay-on-top state and everything inside.
class TForm : public TComponent {
    // First of the members: the properties bind to what it stores.
    struct Impl;
    std::unique_ptr<Impl> m;

public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    Property<int> Left;
    Property<int> Top;
    ReadOnlyProperty<int> Width;    // outer size, frame included
    ReadOnlyProperty<int> Height;
    Property<int> ClientWidth;
    Property<int> ClientHeight;
    Property<std::string> Caption;
    Property<TColor> Color;
    Property<TFormBorderStyle> BorderStyle;
    Property<TBorderIcons> BorderIcons;
    Property<TFormStyle> FormStyle;
    Property<TPosition> Position;   // poScreenCenter: centred at the first showing only
    Property<bool> Visible;
    // A disabled form takes no mouse or keyboard input, and assistive technology
    // reads its controls as disabled; enabled again, the control that had the
    // focus gets it back.
    Property<bool> Enabled;
    Property<TPopupMenu*> PopupMenu;
    // The control with the focus: also while the window is not the active one
    // (it gets the focus back when the window is), or, before the window first
    // shows, the one that gets it then.
    Property<TControl*> ActiveControl;
    Property<TFont> Font;
    Property<std::string> Icon;     // a resource path, e.g. ":/sonetta/sonetta.ico"
    // What assistive technology reads about the window beside its caption (the
    // state of what it shows, say); told only when it changes.
    Property<std::string> AccessibleDescription;

    TNotifyEvent OnCreate;
    // A close request from the window system (the close box, Alt+F4, the task
    // bar's Close). Unbound: the main form ends the program, any other form hides.
    TNotifyEvent OnClose;
    // A local file dragged onto any part of the window and dropped, the first
    // when there are several; runs after the drop is over. Unbound, or while
    // the form takes no input, the window refuses drops.
    TDropFileEvent OnDropFile;

    void Show();
    void Hide();

    // The window's client area: the parent of the form's controls.
    QWidget* widget() const;
    // The top-level window itself.
    QWidget* window() const;

    // Runs OnCreate through the dispatch point; called by TApplication::CreateForm
    // once the form reference has been assigned.
    void DoCreate();

private:
    void setLeft(int v);
    void setTop(int v);
    int outerWidth() const;
    int outerHeight() const;
    void setClientWidth(int v);
    void setClientHeight(int v);
    void setCaption(const std::string& v);
    void setColor(TColor v);
    void setBorderStyle(TFormBorderStyle v);
    void setBorderIcons(const TBorderIcons& v);
    void setFormStyle(TFormStyle v);
    bool visible() const;
    void setVisible(bool v);
    void setEnabled(bool v);
    TControl* activeControl() const;
    void setActiveControl(TControl* v);
    void setFont(const TFont& v);
    void setIcon(const std::string& v);
    void setAccessibleDescription(const std::string& v);
};
