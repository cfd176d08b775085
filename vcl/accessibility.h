#pragma once

// Private to the layer: what assistive technology (a screen reader) is told.

class QObject;

namespace vcl {

// While one lives, the value changes that `object` makes are not told to
// assistive technology: the program's own steps of a slider (ten a second
// while a file plays) would talk over the user. Assistive technology still
// reads the value whenever it asks; only the announcements are held back.
class QuietValueChanges {
public:
    explicit QuietValueChanges(const QObject* object);
    ~QuietValueChanges();
    QuietValueChanges(const QuietValueChanges&) = delete;
    QuietValueChanges& operator=(const QuietValueChanges&) = delete;

private:
    const QObject* m_previous;
};

// True while the program itself moves the focus (a control it hides or
// disables hands the focus on, a form gives it back): the control that the
// focus lands on or passes through was not entered by the user.
bool programMovesFocus();

class ProgramFocusMove {
public:
    ProgramFocusMove();
    ~ProgramFocusMove();
    ProgramFocusMove(const ProgramFocusMove&) = delete;
    ProgramFocusMove& operator=(const ProgramFocusMove&) = delete;
};

} // namespace vcl
