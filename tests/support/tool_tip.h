#pragma once

#include <string>

class QString;
class QWidget;

namespace testing_support {

// A label's or tooltip's text, read as a user reads it on screen: markup that Qt
// would render (it takes a text for rich text when it looks like it) is rendered.
std::string shownText(const QString& text);

// The text that the widget's tooltip shows; "" when it has none.
std::string shownToolTip(const QWidget* widget);

} // namespace testing_support
