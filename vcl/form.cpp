#include "vcl/form_impl.h"

#include "vcl/control.h"
#include "vcl/dispatch.h"

#include <QIcon>
#include <QWidget>

#include <algorithm>

TForm::TForm(TComponent* AOwner)
    : TComponent(AOwner),
      m(std::make_unique<Impl>(*this)),
      // Setting Left or Top, even to the value it has, means the program places the window.
      Left(vcl::stored(m->left, [this](int) { m->placeByProgram(); })),
      Top(vcl::stored(m->top, [this](int) { m->placeByProgram(); })),
      Width([this] { return m->outerWidth(); }),
      Height([this] { return m->outerHeight(); }),
      ClientWidth(vcl::whenChanged(m->clientWidth, [this] {
          m->clientWidth = std::max(0, m->clientWidth);
          m->applySize();
      })),
      ClientHeight(vcl::whenChanged(m->clientHeight, [this] {
          m->clientHeight = std::max(0, m->clientHeight);
          m->applySize();
      })),
      Caption(vcl::whenChanged(m->caption, [this](const std::string& v) {
          m->window->setWindowTitle(QString::fromStdString(v));
          m->titleBar->update();
      })),
      Color(vcl::whenChanged(m->color, [this] { m->client->update(); })),
      BorderStyle(vcl::whenChanged(m->borderStyle, [this] { m->applyFrame(); })),
      BorderIcons(vcl::whenChanged(m->borderIcons, [this] { m->applyFrame(); })),
      FormStyle(vcl::whenChanged(m->formStyle, [this] { m->applyStayOnTop(); })),
      Position(vcl::stored(m->position)),
      Visible([this] { return m->window->isVisible(); }, [this](bool v) { v ? m->show() : m->hide(); }),
      Enabled(vcl::stored(m->enabled)),
      PopupMenu(vcl::stored(m->popupMenu)),
      ActiveControl(
          [this] {
              TControl* focused = m->window->isVisible() ? m->focusedControl() : nullptr;
              return focused ? focused : m->activeControl;
          },
          [this](TControl* v) {
              m->activeControl = v;
              if (v && m->window->isVisible())
                  v->SetFocus();
          }),
      Font(vcl::whenChanged(m->font, [this] { m->applyFont(); })),
      Icon(vcl::whenChanged(m->icon, [this](const std::string& v) {
          m->window->setWindowIcon(v.empty() ? QIcon() : QIcon(QString::fromStdString(v)));
      }))
{
    m->applyFont();
}

TForm::~TForm()
{
    // The controls' widgets live in the window: they go first, while it exists.
    DestroyComponents();
}

void TForm::Show()
{
    m->show();
}

void TForm::Hide()
{
    m->hide();
}

QWidget* TForm::widget() const
{
    return m->client;
}

QWidget* TForm::window() const
{
    return m->window;
}

void TForm::DoCreate()
{
    vcl::fire(OnCreate, this);
}
