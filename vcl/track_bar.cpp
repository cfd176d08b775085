#include "vcl/track_bar.h"

#include "vcl/accessibility.h"
#include "vcl/dispatch.h"
#include "vcl/track_bar_paint.h"

#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimerEvent>

#include <algorithm>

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

class TTrackBar::Slider : public vcl::ClassicSlider {
public:
    Slider()
    {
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

    // A move that assistive technology asks for (a screen reader's own slider
    // keys): the user's, as a key's step and its release would be.
    void moveFor(int position)
    {
        setSliderPosition(position);
        notify();
    }

    // Each tells the slider one of the settings that the component holds, without
    // any notification; the others are not sent again.
    void applyOrientation()
    {
        // A vertical track bar has its minimum at the top.
        showOrientation(state.orientation == trHorizontal ? Qt::Horizontal : Qt::Vertical,
                        state.orientation == trVertical);
    }

    void applyRange() { showRange(state.min, state.max, state.position); }

    void applyPosition() { showPosition(state.position); }

    void applyTicks()
    {
        if (state.tickStyle == tsNone)
            showTicks(NoTicks);
        else
            showTicks(state.tickMarks == tmTopLeft ? TicksAbove
                      : state.tickMarks == tmBoth  ? TicksBothSides
                                                    : TicksBelow);
    }

protected:
    int programPosition() const override { return state.position; }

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
        // Entering the control, by click, Tab or the program's SetFocus; not the
        // focus coming back with its window or after a menu, nor passing on from
        // a control that the program hid or disabled.
        if (state.owner && event->reason() != Qt::ActiveWindowFocusReason
            && event->reason() != Qt::PopupFocusReason && !vcl::programMovesFocus())
            vcl::fire(state.owner->OnEnter, state.owner);
    }

    bool event(QEvent* event) override
    {
        // A modal box (the error box of an OnChange handler, say) ends a mouse
        // gesture: the button's release goes to the box, and a held button must
        // not go on paging behind it, one OnChange and one box after another.
        if (event->type() == QEvent::WindowBlocked && m_mouseGesture) {
            if (m_notifying)
                m_interrupted = true;   // ended once the slider's own step is done
            else
                endGesture();
        }
        return ClassicSlider::event(event);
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

    bool m_mouseGesture = false;
    bool m_interrupted = false;   // a modal box ended the gesture
    bool m_notifying = false;   // OnChange is running
};

namespace {

// What assistive technology reads of the slider: Qt's slider with the current
// position (also between the program's steps) and the position in words as its
// description; the path in the hint stays the tooltip's.
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    SliderAccessible(QWidget* widget, TTrackBar* owner, std::function<void(int)> move)
        : QAccessibleWidget(widget, QAccessible::Slider), m_owner(owner), m_move(std::move(move))
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Description && m_owner->OnValueText)
            return QString::fromStdString(m_owner->OnValueText(m_owner));
        return QAccessibleWidget::text(type);
    }

    QVariant currentValue() const override { return m_owner->Position.get(); }
    void setCurrentValue(const QVariant& value) override { m_move(value.toInt()); }
    QVariant maximumValue() const override { return m_owner->Max.get(); }
    QVariant minimumValue() const override { return m_owner->Min.get(); }
    QVariant minimumStepSize() const override { return m_owner->LineSize.get(); }

private:
    TTrackBar* m_owner;
    std::function<void(int)> m_move;
};

} // namespace

QAccessibleInterface* TTrackBar::accessibleFor(const QString&, QObject* object)
{
    auto* slider = dynamic_cast<Slider*>(object);
    if (!slider || !slider->state.owner)
        return nullptr;
    return new SliderAccessible(slider, slider->state.owner, [slider](int v) { slider->moveFor(v); });
}

TTrackBar::TTrackBar(TComponent* AOwner)
    : TControl(AOwner, new Slider),
      m_state(&slider()->state),
      Orientation(this, m_state->orientation, &TTrackBar::setOrientation),
      Min(this, m_state->min, &TTrackBar::setMin),
      Max(this, m_state->max, &TTrackBar::setMax),
      Position(this, m_state->position, &TTrackBar::setPosition),
      LineSize(this, m_state->lineSize, &TTrackBar::setLineSize),
      PageSize(this, m_state->pageSize, &TTrackBar::setPageSize),
      Frequency(this, m_state->frequency, &TTrackBar::setFrequency),
      TickStyle(this, m_state->tickStyle, &TTrackBar::setTickStyle),
      TickMarks(this, m_state->tickMarks, &TTrackBar::setTickMarks),
      // The slider draws no selection: they are kept for the program only.
      SelStart(m_state->selStart),
      SelEnd(m_state->selEnd),
      AccessibleName(this, m_state->accessibleName, &TTrackBar::setAccessibleName)
{
    m_state->owner = this;
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&TTrackBar::accessibleFor);
        return true;
    }();
    (void)factoryInstalled;
}

TTrackBar::Slider* TTrackBar::slider() const
{
    return static_cast<Slider*>(widget());
}

void TTrackBar::setOrientation(TTrackBarOrientation v)
{
    m_state->orientation = v;
    slider()->applyOrientation();
}

// The range stays valid: a Min above Max takes Max along, and the other way round.
void TTrackBar::setMin(int v)
{
    setRange(v, std::max(m_state->max, v));
}

void TTrackBar::setMax(int v)
{
    setRange(std::min(m_state->min, v), v);
}

void TTrackBar::setRange(int min, int max)
{
    if (min == m_state->min && max == m_state->max)
        return;
    m_state->min = min;
    m_state->max = max;
    m_state->position = std::clamp(m_state->position, min, max);
    const vcl::QuietValueChanges quiet(slider());
    slider()->applyRange();
}

// Set from the program: kept within range, shown, and no OnChange. A value that
// the range takes back to the position it has changes nothing.
void TTrackBar::setPosition(int v)
{
    v = std::clamp(v, m_state->min, m_state->max);
    if (v == m_state->position)
        return;
    m_state->position = v;
    const vcl::QuietValueChanges quiet(slider());
    slider()->applyPosition();
}

void TTrackBar::setLineSize(int v)
{
    m_state->lineSize = v;
    slider()->setSingleStep(v);
}

void TTrackBar::setPageSize(int v)
{
    m_state->pageSize = v;
    slider()->setPageStep(v);
}

void TTrackBar::setFrequency(int v)
{
    m_state->frequency = v;
    slider()->setTickInterval(v);
}

void TTrackBar::setTickStyle(TTickStyle v)
{
    m_state->tickStyle = v;
    slider()->applyTicks();
}

void TTrackBar::setTickMarks(TTickMark v)
{
    m_state->tickMarks = v;
    slider()->applyTicks();
}

void TTrackBar::setAccessibleName(const std::string& v)
{
    m_state->accessibleName = v;
    widget()->setAccessibleName(QString::fromStdString(v));
}
