#include "vcl/track_bar.h"

#include "vcl/bevel_paint.h"
#include "vcl/dispatch.h"
#include "vcl/qt_font.h"

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTimerEvent>

#include <algorithm>

namespace {

// The classic look at any size, but above all at the strip's 18 pixels: a thin
// sunken channel and a small raised rectangular thumb on the button face. Only a
// horizontal slider without ticks is drawn here; anything else is left to the
// desktop's style. The style also makes the left button page beside the thumb
// (never jump to the pointer), as the classic track bar does.
class TrackBarStyle : public QProxyStyle {
public:
    static constexpr int kThumbLength = 11;

    static TrackBarStyle* shared()
    {
        // One for all track bars, released with the application.
        static QPointer<TrackBarStyle> style;
        if (!style) {
            style = new TrackBarStyle;
            style->setParent(qApp);
        }
        return style;
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        switch (hint) {
        case SH_Slider_AbsoluteSetButtons:
            return Qt::NoButton;
        case SH_Slider_PageSetButtons:
            return Qt::LeftButton;
        case SH_Slider_StopMouseOverSlider:
            return true;   // a held button pages until the thumb reaches the pointer
        default:
            return QProxyStyle::styleHint(hint, option, widget, returnData);
        }
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_SliderLength && classic(option))
            return kThumbLength;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl part, const QWidget* widget) const override
    {
        if (control != CC_Slider || !classic(option))
            return QProxyStyle::subControlRect(control, option, part, widget);
        const auto* slider = static_cast<const QStyleOptionSlider*>(option);
        const QRect r = slider->rect;
        switch (part) {
        case SC_SliderHandle:
            return thumbRect(r, slider->minimum, slider->maximum, slider->sliderPosition, slider->upsideDown);
        case SC_SliderGroove:
            // All of it: a click anywhere beside the thumb pages towards the click.
            return r;
        default:
            return {};
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* p,
                            const QWidget* widget) const override
    {
        if (control != CC_Slider || !classic(option)) {
            QProxyStyle::drawComplexControl(control, option, p, widget);
            return;
        }
        const auto* slider = static_cast<const QStyleOptionSlider*>(option);
        const QColor face = vcl::toQColor(clBtnFace);
        const QColor shadow = vcl::toQColor(clBtnShadow);
        const QColor highlight = vcl::toQColor(clBtnHighlight);
        const QColor dark = vcl::darkEdge();
        const QColor& light = face;
        const QRect r = slider->rect;
        const QRect thumb = subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
        const bool enabled = widget ? vcl::ownEnabled(widget) : (slider->state & State_Enabled);

        p->fillRect(r, face);

        // The channel: four pixels high through the thumb's middle, sunken.
        const QRect channel(r.x() + 2, thumb.center().y() - 1, std::max(0, r.width() - 4), 4);
        vcl::drawBevel(*p, channel, shadow, highlight);
        vcl::drawBevel(*p, channel.adjusted(1, 1, -1, -1), dark, light);

        // The thumb: raised like a button; dithered while held or disabled.
        p->fillRect(thumb, face);
        const bool held = (slider->state & State_Sunken) && (slider->activeSubControls & SC_SliderHandle);
        if (held || !enabled)
            p->fillRect(thumb.adjusted(2, 2, -2, -2), QBrush(highlight, Qt::Dense4Pattern));
        vcl::drawBevel(*p, thumb, highlight, dark);
        vcl::drawBevel(*p, thumb.adjusted(1, 1, -1, -1), light, shadow);

        // The dotted focus rectangle, once the keyboard has moved the focus.
        if ((slider->state & State_HasFocus) && (slider->state & State_KeyboardFocusChange)) {
            QPen pen(slider->palette.color(QPalette::Active, QPalette::WindowText), 1, Qt::DotLine);
            pen.setCosmetic(true);
            p->setPen(pen);
            p->setBrush(Qt::NoBrush);
            p->drawRect(r.adjusted(0, 0, -1, -1));
        }
    }

    // A horizontal slider without ticks: drawn here, every pixel of it.
    static bool classic(const QStyleOption* option)
    {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        return slider && classic(slider->orientation, slider->tickPosition);
    }

    static bool classic(Qt::Orientation orientation, QSlider::TickPosition ticks)
    {
        return orientation == Qt::Horizontal && ticks == QSlider::NoTicks;
    }

    // Where the classic thumb lies in a slider of rect `r` at `position`.
    static QRect thumbRect(const QRect& r, int min, int max, int position, bool upsideDown)
    {
        const int travel = std::max(0, r.width() - kThumbLength);
        const int x = sliderPositionFromValue(min, max, position, travel, upsideDown);
        const int thickness = thumbThickness(r.height());
        return {r.x() + x, r.y() + (r.height() - thickness) / 2, kThumbLength, thickness};
    }

private:
    static int thumbThickness(int height) { return std::clamp(height - 4, 6, 21); }
};

} // namespace

// What the track bar stores. It lives in the slider widget, which the control
// owns through TControl and which runs the notifications.
struct TTrackBar::State {
    TTrackBar* owner = nullptr;
    TTrackBarOrientation orientation = trHorizontal;
    int min = 0;
    int max = 10;
    int position = 0;
    int lineSize = 1;
    int pageSize = 2;
    int frequency = 1;
    TTickStyle tickStyle = tsAuto;
    TTickMark tickMarks = tmBottomRight;
    int selStart = 0;
    int selEnd = 0;
    std::string accessibleName;
};

class TTrackBar::Slider : public QSlider {
public:
    Slider() : QSlider(Qt::Horizontal)
    {
        setStyle(TrackBarStyle::shared());
        setFocusPolicy(Qt::StrongFocus);
        setTracking(true);
        resize(150, 45);
        applyOrientation();
        applyRange();
        setSingleStep(state.lineSize);
        setPageStep(state.pageSize);
        setTickInterval(state.frequency);
        applyTicks();
        connect(this, &QAbstractSlider::actionTriggered, this, [this] { notify(); });
    }

    State state;

    // Each tells the slider one of the settings that the component holds, without
    // any notification; the others are not sent again. The thumb follows playing
    // ten times a second, and only its position changes then.
    void applyOrientation()
    {
        catchUp();
        setOrientation(state.orientation == trHorizontal ? Qt::Horizontal : Qt::Vertical);
        // A vertical track bar has its minimum at the top.
        setInvertedAppearance(state.orientation == trVertical);
        updateOpaque();
    }

    void applyRange()
    {
        const QSignalBlocker blocker(this);
        setRange(state.min, state.max);
        setValue(state.position);
        m_valueBehind = false;
    }

    void applyPosition()
    {
        // A step that leaves the thumb on the pixels it was painted on is not
        // told to Qt at all: over a long file most of the program's steps are
        // smaller than a pixel, and the slider's own bookkeeping of a new value
        // costs more than the rest of the step. Qt's value catches up before
        // anything of Qt's reads it (any event for the slider, any other
        // setting); assistive technology, which reads the value itself, is
        // told every step.
        if (m_classic && !m_paintedThumb.isNull() && !isSliderDown() && !QAccessible::isActive()
            && classicThumbRect(state.position) == m_paintedThumb) {
            m_valueBehind = value() != state.position;
            return;
        }
        const QSignalBlocker blocker(this);
        m_settingPosition = true;
        setValue(state.position);
        m_settingPosition = false;
        m_valueBehind = false;
    }

    void applyTicks()
    {
        catchUp();
        if (state.tickStyle == tsNone)
            setTickPosition(NoTicks);
        else
            setTickPosition(state.tickMarks == tmTopLeft ? TicksAbove
                            : state.tickMarks == tmBoth  ? TicksBothSides
                                                          : TicksBelow);
        updateOpaque();
    }

protected:
    void sliderChange(SliderChange change) override
    {
        if (change != SliderValueChange || m_paintedThumb.isNull() || !m_classic) {
            QSlider::sliderChange(change);
            return;
        }
        // A new value that leaves the thumb on the pixels it was painted on leaves
        // the picture as it is: over a long file most steps of the position are
        // smaller than a pixel. The classic picture changes only where the thumb
        // was and where it now is.
        const QRect thumb = classicThumbRect(sliderPosition());
        if (thumb == m_paintedThumb)
            return;
        // The program's steps are painted at once, in the tick that made them,
        // rather than in one more turn of the event loop for a posted request.
        if (m_settingPosition)
            repaint(QRegion(m_paintedThumb) + thumb);
        else
            update(QRegion(m_paintedThumb) + thumb);
    }

    void paintEvent(QPaintEvent* event) override
    {
        m_paintedThumb = m_classic ? classicThumbRect(sliderPosition()) : QRect();
        QSlider::paintEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        const SliderAction action = actionFor(event);
        if (action == SliderNoAction) {
            QSlider::keyPressEvent(event);
            return;
        }
        // Each press, and each repeat of a held key, is one step.
        event->accept();
        triggerAction(action);
    }

    void keyReleaseEvent(QKeyEvent* event) override
    {
        if (actionFor(event) == SliderNoAction) {
            QSlider::keyReleaseEvent(event);
            return;
        }
        event->accept();
        if (!event->isAutoRepeat())
            notify();   // the end of the move
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        const bool left = event->button() == Qt::LeftButton;
        if (left)
            m_mouseGesture = true;
        QSlider::mousePressEvent(event);
        // A modal box opened by the first OnChange took the gesture over: the
        // paging must not start repeating behind it.
        if (!finishInterrupted() && left && !event->isAccepted())
            m_mouseGesture = false;
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_mouseGesture) {
            event->ignore();
            return;
        }
        QSlider::mouseMoveEvent(event);
        finishInterrupted();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QSlider::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && m_mouseGesture) {
            m_mouseGesture = false;
            notify();   // the end of the drag or of the paging
        }
    }

    void focusInEvent(QFocusEvent* event) override
    {
        QSlider::focusInEvent(event);
        // Entering the control, by click, Tab or the program; not the focus coming
        // back with its window or after a menu.
        if (state.owner && event->reason() != Qt::ActiveWindowFocusReason
            && event->reason() != Qt::PopupFocusReason)
            vcl::fire(state.owner->OnEnter, state.owner);
    }

    bool event(QEvent* event) override
    {
        catchUp();
        // A modal box (the error box of an OnChange handler, say) ends a mouse
        // gesture: the button's release goes to the box, and a held button must
        // not go on paging behind it, one OnChange and one box after another.
        if (event->type() == QEvent::WindowBlocked && m_mouseGesture) {
            if (m_notifying)
                m_interrupted = true;   // ended once the slider's own step is done
            else
                endGesture();
        }
        return QSlider::event(event);
    }

    void timerEvent(QTimerEvent* event) override
    {
        // The repeat of a held button waits while OnChange is still running.
        if (m_notifying)
            return;
        QSlider::timerEvent(event);
        finishInterrupted();
    }

private:
    // The classic keys: left and up towards Min, right and down towards Max,
    // Page Up and Page Down by PageSize, Home and End to the ends.
    static SliderAction actionFor(const QKeyEvent* event)
    {
        if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return SliderNoAction;
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            return SliderSingleStepSub;
        case Qt::Key_Right:
        case Qt::Key_Down:
            return SliderSingleStepAdd;
        case Qt::Key_PageUp:
            return SliderPageStepSub;
        case Qt::Key_PageDown:
            return SliderPageStepAdd;
        case Qt::Key_Home:
            return SliderToMinimum;
        case Qt::Key_End:
            return SliderToMaximum;
        default:
            return SliderNoAction;
        }
    }

    // One scroll notification: take the position from the control, then run
    // OnChange, whether or not the position changed.
    void notify()
    {
        state.position = std::clamp(sliderPosition(), state.min, state.max);
        if (!state.owner)
            return;
        const bool outer = !m_notifying;
        m_notifying = true;
        vcl::fire(state.owner->OnChange, state.owner);
        if (outer)
            m_notifying = false;
    }

    void endGesture()
    {
        setRepeatAction(SliderNoAction);
        setSliderDown(false);
        m_mouseGesture = false;
    }

    // Ends a gesture that a modal box interrupted during OnChange. Only once Qt's
    // step has finished: inside it the thumb's new place is not yet its value,
    // and letting go of the thumb then would step once more.
    bool finishInterrupted()
    {
        if (!m_interrupted)
            return false;
        m_interrupted = false;
        endGesture();
        return true;
    }

    // The classic thumb's place from the slider's own geometry, as the style
    // puts it, without a style option: the pixel check runs for every value
    // that playing sets, and a full option (palette, font, state) costs more
    // than the rest of the step.
    QRect classicThumbRect(int position) const
    {
        // As the style option has it for a horizontal slider.
        const bool upsideDown = invertedAppearance() != (layoutDirection() == Qt::RightToLeft);
        return TrackBarStyle::thumbRect(rect(), minimum(), maximum(), position, upsideDown);
    }

    // Tells Qt the position that applyPosition kept from it.
    void catchUp()
    {
        if (!m_valueBehind)
            return;
        m_valueBehind = false;
        const QSignalBlocker blocker(this);
        setValue(state.position);
    }

    // The classic look fills the whole slider, so nothing behind it (the panel
    // and its caption) needs painting first; the desktop's style may not.
    void updateOpaque()
    {
        m_classic = TrackBarStyle::classic(orientation(), tickPosition());
        setAttribute(Qt::WA_OpaquePaintEvent, m_classic);
    }

    bool m_settingPosition = false;   // the program sets the position
    bool m_valueBehind = false;   // Qt's value is not yet state.position, on the same pixels
    bool m_classic = false;   // drawn by the classic look; follows orientation and ticks
    QRect m_paintedThumb;   // where the last paint put the thumb
    bool m_mouseGesture = false;
    bool m_interrupted = false;   // a modal box ended the gesture
    bool m_notifying = false;   // OnChange is running
};

TTrackBar::TTrackBar(TComponent* AOwner)
    : TControl(AOwner, new Slider),
      m_state(&slider()->state),
      Orientation(vcl::whenChanged(m_state->orientation, [this] { slider()->applyOrientation(); })),
      // The range stays valid: a Min above Max takes Max along, and the other way round.
      Min([this] { return m_state->min; }, [this](int v) { setRange(v, std::max(m_state->max, v)); }),
      Max([this] { return m_state->max; }, [this](int v) { setRange(std::min(m_state->min, v), v); }),
      // Set from the program: stored, kept within range, shown, and no OnChange.
      Position([this] { return m_state->position; },
               [this](int v) {
                   v = std::clamp(v, m_state->min, m_state->max);
                   if (v == m_state->position)
                       return;
                   m_state->position = v;
                   slider()->applyPosition();
               }),
      LineSize(vcl::whenChanged(m_state->lineSize, [this](int v) { slider()->setSingleStep(v); })),
      PageSize(vcl::whenChanged(m_state->pageSize, [this](int v) { slider()->setPageStep(v); })),
      Frequency(vcl::whenChanged(m_state->frequency, [this](int v) { slider()->setTickInterval(v); })),
      TickStyle(vcl::whenChanged(m_state->tickStyle, [this] { slider()->applyTicks(); })),
      TickMarks(vcl::whenChanged(m_state->tickMarks, [this] { slider()->applyTicks(); })),
      // The slider draws no selection: they are kept for the program only.
      SelStart(vcl::stored(m_state->selStart)),
      SelEnd(vcl::stored(m_state->selEnd)),
      AccessibleName(vcl::whenChanged(m_state->accessibleName, [this](const std::string& v) {
          widget()->setAccessibleName(QString::fromStdString(v));
      }))
{
    m_state->owner = this;
}

TTrackBar::Slider* TTrackBar::slider() const
{
    return static_cast<Slider*>(widget());
}

void TTrackBar::setRange(int min, int max)
{
    if (min == m_state->min && max == m_state->max)
        return;
    m_state->min = min;
    m_state->max = max;
    m_state->position = std::clamp(m_state->position, min, max);
    slider()->applyRange();
}
