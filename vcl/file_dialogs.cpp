#include "vcl/file_dialogs.h"

#include "vcl/dispatch.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace {

// "description|pattern|description|pattern..." as Qt's name filters
// "description (pattern ...)"; several patterns of one entry are separated by ';'.
QStringList nameFilters(const std::string& filter)
{
    QStringList result;
    if (filter.empty())
        return result;
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        // A description without its pattern stands for all files.
        QString patterns = i + 1 < parts.size() ? parts.at(i + 1).trimmed() : QString();
        if (patterns.isEmpty())
            patterns = QStringLiteral("*");
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        result << parts.at(i) + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return result;
}

} // namespace

TCommonFileDialog::TCommonFileDialog(TComponent* AOwner)
    : TComponent(AOwner),
      Filter(m_filter),
      DefaultExt(m_defaultExt),
      FileName(m_fileName),
      FileEditStyle(m_fileEditStyle),
      InitialDir(m_initialDir)
{
}

bool TCommonFileDialog::Execute()
{
    const bool save = isSaveDialog();
    // Qt's own dialog, the same on every desktop, with no questions of its own: the
    // open dialog accepts the name of a file that does not exist yet, and the save
    // dialog replaces a file without asking.
    QFileDialog dialog(nullptr, save ? QStringLiteral("Save As") : QStringLiteral("Open"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAccessibleName(dialog.windowTitle());

    // Patterns match regardless of letter case, so "*.WAV" also lists "song.wav".
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    const QStringList filters = nameFilters(m_filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.first());
    }

    QString extension = QString::fromStdString(m_defaultExt);
    while (extension.startsWith(QLatin1Char('.')))
        extension.remove(0, 1);
    dialog.setDefaultSuffix(extension.left(3));

    // The name of the last confirmed run (or the one set by the program) is
    // proposed in the folder the program asks for; without one, in its own
    // folder; a bare name in the current folder.
    const QFileInfo proposed(QString::fromStdString(m_fileName));
    const QFileInfo initial(QString::fromStdString(m_initialDir));
    if (!m_initialDir.empty() && initial.isDir())
        dialog.setDirectory(initial.absoluteFilePath());
    else if (!m_fileName.empty() && proposed.isAbsolute())
        dialog.setDirectory(proposed.absolutePath());
    else
        dialog.setDirectory(QDir::currentPath());
    if (!m_fileName.empty())
        dialog.selectFile(proposed.fileName());

    // As for a box: the desktop hears of what changed before the dialog holds it up.
    vcl::runHandlerWatchers();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return false;
    m_fileName = QDir::cleanPath(QFileInfo(chosen.first()).absoluteFilePath()).toStdString();
    return true;
}
