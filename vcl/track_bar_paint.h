#pragma once

// Private to the layer: the track bar's painter. The slider's gesture logic and
// the component's state are in track_bar.cpp.

#include <QRect>
#include <QSlider>

namespace vcl {

// A slider in the classic look (a thin sunken channel and a small raised thumb,
// wherever it is horizontal and has no ticks; the desktop's style otherwise)
// that repaints only what a change of its value moves.
class ClassicSlider : public QSlider {
public:
    ClassicSlider();

    // Each tells the slider one of the settings without any notification, and
    // first lets Qt's value catch up with a position it was not told.
    void showOrientation(Qt::Orientation orientation, bool inverted);
    void showTicks(TickPosition ticks);
    void showRange(int min, int max, int position);
    // The thumb follows playing ten times a second, and only its position
    // changes then.
    void showPosition(int position);

protected:
    // The position the program holds now: where Qt's value catches up to.
    virtual int programPosition() const = 0;

    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;
    // Qt's value catches up before the slider handles any event.
    bool event(QEvent* event) override;

private:
    // Tells Qt the position that showPosition kept from it.
    void catchUp();
    QRect classicThumbRect(int position) const;
    void updateOpaque();

    bool m_settingPosition = false;   // the program sets the position
    bool m_valueBehind = false;   // Qt's value is not yet the program's position, on the same pixels
    bool m_classic = false;   // drawn by the classic look; follows orientation and ticks
    QRect m_paintedThumb;   // where the last paint put the thumb
};

} // namespace vcl
