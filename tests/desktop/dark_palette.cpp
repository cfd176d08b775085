// Preloaded into the player by the theme scenario: gives the application the
// Fusion style with a dark palette as it starts, as a desktop's dark colour
// scheme does, before any window is made. Only Qt's public interface is used.

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyleFactory>

namespace {

void darken()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Fusion's usual dark scheme: light text on dark greys.
    const QColor face(53, 53, 53);
    const QColor base(42, 42, 42);
    QPalette palette(Qt::white, face, face.lighter(130), face.darker(150), face.darker(120), Qt::white,
                     Qt::white, base, face);
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(160, 160, 160));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(127, 127, 127));
    QApplication::setPalette(palette);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(darken)
