#pragma once

#include "vcl/control.h"

#include <functional>
#include <string>

class QAccessibleInterface;
class QObject;
class QString;

enum TTrackBarOrientation { trHorizontal, trVertical };
enum TTickStyle { tsNone, tsAuto, tsManual };
enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };

// A slider. Position always lies within Min..Max. Setting Min, Max or Position from
// the program moves the thumb and never runs OnChange. Every scroll notification
// that a user action produces makes the track bar take its new position and run
// OnChange once, changed or not: a drag as the thumb moves and once more on
// release; a click beside the thumb, an arrow key, Page Up/Down, Home and End for
// each step and once more on release. OnEnter runs when the user gives it the
// focus (a click, Tab), not when it comes back with its window or the program
// moves it. Assistive technology hears of the user's moves only, never of the
// program's, and reads the position as OnValueText words it.
class TTrackBar : public TControl {
    // First of the members: the properties bind to what it stores.
    struct State;
    State* m_state;   // lives in the slider widget, which TControl owns

public:
    explicit TTrackBar(TComponent* AOwner);

    Property<TTrackBarOrientation> Orientation;
    Property<int> Min;
    Property<int> Max;
    Property<int> Position;
    Property<int> LineSize;    // 1
    Property<int> PageSize;    // 2
    Property<int> Frequency;
    Property<TTickStyle> TickStyle;
    Property<TTickMark> TickMarks;
    Property<int> SelStart;
    Property<int> SelEnd;
    Property<std::string> AccessibleName;

    TNotifyEvent OnChange;
    TNotifyEvent OnEnter;
    // The position in words for assistive technology ("1:18 of 5:00"); unbound,
    // it reads the bare number.
    std::function<std::string(TTrackBar* Sender)> OnValueText;

private:
    class Slider;
    // What assistive technology reads of a track bar's slider; Qt's own for any other object.
    static QAccessibleInterface* accessibleFor(const QString& key, QObject* object);
    Slider* slider() const;
    void setOrientation(TTrackBarOrientation v);
    void setMin(int v);
    void setMax(int v);
    void setRange(int min, int max);
    void setPosition(int v);
    void setLineSize(int v);
    void setPageSize(int v);
    void setFrequency(int v);
    void setTickStyle(TTickStyle v);
    void setTickMarks(TTickMark v);
    void setAccessibleName(const std::string& v);
};
