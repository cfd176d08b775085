#include "vcl/form_impl.h"

#include "vcl/control.h"
#include "vcl/dispatch.h"
#include "vcl/qt_font.h"
#include "vcl/x11_window.h"

#include <QIcon>
#include <QWidget>

#include <algorithm>

TForm::TForm(TComponent* AOwner)
    : TComponent(AOwner),
      Left([this] { return m->left; },
           [this](const int& v) {
               m->left = v;
               m->positioned = true;
               m->place();
           }),
      Top([this] { return m->top; },
          [this](const int& v) {
              m->top = v;
              m->positioned = true;
              m->place();
          }),
      Width([this] {
          const int frames = m->window->isVisible()
                                 ? m->window->frameGeometry().width() - m->window->width()
                                 : 0;
          return m->window->width() + frames;
      }),
      Height([this] {
          const int frames = m->window->isVisible()
                                 ? m->window->frameGeometry().height() - m->window->height()
                                 : 0;
          return m->window->height() + frames;
      }),
      ClientWidth([this] { return m->clientWidth; },
                  [this](const int& v) {
                      m->clientWidth = std::max(0, v);
                      m->applySize();
                  }),
      ClientHeight([this] { return m->clientHeight; },
                   [this](const int& v) {
                       m->clientHeight = std::max(0, v);
                       m->applySize();
                   }),
      Caption([this] { return m->caption; },
              [this](const std::string& v) {
                  m->caption = v;
                  m->window->setWindowTitle(QString::fromStdString(v));
                  m->titleBar->update();
              }),
      Color([this] { return m->color; },
            [this](const TColor& v) {
                m->color = v;
                m->client->update();
            }),
      BorderStyle([this] { return m->borderStyle; },
                  [this](const TFormBorderStyle& v) {
                      if (v == m->borderStyle)
                          return;
                      m->borderStyle = v;
                      m->applyFrame();
                  }),
      BorderIcons([this] { return m->borderIcons; },
                  [this](const TBorderIcons& v) {
                      if (v == m->borderIcons)
                          return;
                      m->borderIcons = v;
                      m->applyFrame();
                  }),
      FormStyle([this] { return m->formStyle; },
                [this](const TFormStyle& v) {
                    if (v == m->formStyle)
                        return;
                    m->formStyle = v;
                    m->applyQtFlags();
                    vcl::x11::setStayOnTop(m->window, v == fsStayOnTop);
                }),
      Position([this] { return m->position; }, [this](const TPosition& v) { m->position = v; }),
      Visible([this] { return m->window->isVisible(); },
              [this](const bool& v) { v ? m->show() : m->hide(); }),
      Enabled([this] { return m->enabled; }, [this](const bool& v) { m->enabled = v; }),
      PopupMenu([this] { return m->popupMenu; }, [this](TPopupMenu* const& v) { m->popupMenu = v; }),
      ActiveControl(
          [this] {
              TControl* focused = m->window->isVisible() ? m->focusedControl() : nullptr;
              return focused ? focused : m->activeControl;
          },
          [this](TControl* const& v) {
              m->activeControl = v;
              if (v && m->window->isVisible())
                  v->SetFocus();
          }),
      Font([this] { return m->font; },
           [this](const TFont& v) {
               m->font = v;
               // On the client area only: the controls inherit it, the caption keeps
               // the desktop's font.
               m->client->setFont(vcl::toQFont(v));
               vcl::applyTextColor(m->client, v.Color);
           }),
      Icon([this] { return m->icon; },
           [this](const std::string& v) {
               m->icon = v;
               m->window->setWindowIcon(v.empty() ? QIcon() : QIcon(QString::fromStdString(v)));
           }),
      m(std::make_unique<Impl>(*this))
{
    m->client->setFont(vcl::toQFont(m->font));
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
