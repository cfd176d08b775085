/*
 * Turns a text into what a user would see: rich text loses its markup in a QTextDocument, plain
 * text stays as it is.
 */
#include "support/tool_tip.h"

#include <QTextDocument>
#include <QWidget>

namespace testing_support {

std::string shownText(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text.toStdString();
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText().toStdString();
}

std::string shownToolTip(const QWidget* widget)
{
    return shownText(widget->toolTip());
}

} // namespace testing_support
