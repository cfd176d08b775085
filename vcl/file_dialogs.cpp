#include "vcl/file_dialogs.h"

#include "vcl/dispatch.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSettings>
#include <QStringList>

#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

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

// Whether the toolkit can carry this name: it holds file names as text and turns
// them into bytes as UTF-8, and its folder listings leave out every name that is
// not UTF-8. A name that does not come back as the same bytes would reach another
// file (its look-alike with replacement characters) or none.
bool showable(const std::string& bytes)
{
    const QByteArray name = QByteArray::fromStdString(bytes);
    return QFile::encodeName(QFile::decodeName(name)) == name;
}

QString toText(const std::string& bytes)
{
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// The folder itself where the toolkit can show it, else the nearest one above it
// that it can: the dialog then shows a real folder, never a look-alike.
fs::path showableFolder(fs::path folder)
{
    while (!showable(folder.native()) && folder.has_relative_path())
        folder = folder.parent_path();
    return folder;
}

bool isFolder(const std::string& name)
{
    std::error_code error;
    return !name.empty() && fs::is_directory(name, error);
}

// Qt's dialog keeps its own history (folders visited, the last folder, its
// layout) in the user's QtProject settings, read when a dialog is made and written
// when it goes. The program remembers names only for one run and writes nothing
// but its own settings, so the toolkit's user settings are pointed at a path
// below a file that is not a folder: nothing is found there, and no folder or file
// can ever be made there, whoever runs the program. The program itself keeps no
// settings through QSettings.
void keepNoToolkitHistory()
{
    static const bool done = [] {
        const QString nowhere = QStringLiteral("/dev/null");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
        return true;
    }();
    (void)done;
}

} // namespace

struct TCommonFileDialog::Impl {
    // Made at the first run and kept: a dialog made anew for every run leaves the
    // toolkit's caches a little larger each time.
    std::unique_ptr<QFileDialog> dialog;
    std::string filter;   // the Filter the dialog was given
    bool filterSet = false;
};

TCommonFileDialog::TCommonFileDialog(TComponent* AOwner)
    : TComponent(AOwner),
      m(std::make_unique<Impl>()),
      Filter(m_filter),
      DefaultExt(m_defaultExt),
      FileName(m_fileName),
      FileEditStyle(m_fileEditStyle),
      InitialDir(m_initialDir)
{
}

TCommonFileDialog::~TCommonFileDialog() = default;

bool TCommonFileDialog::Execute()
{
    const bool save = isSaveDialog();
    if (!m->dialog) {
        keepNoToolkitHistory();
        // Qt's own dialog, the same on every desktop, with no questions of its
        // own: the open dialog accepts the name of a file that does not exist
        // yet, and the save dialog replaces a file without asking.
        m->dialog = std::make_unique<QFileDialog>(nullptr, save ? QStringLiteral("Save As") : QStringLiteral("Open"));
        QFileDialog& created = *m->dialog;
        created.setOption(QFileDialog::DontUseNativeDialog);
        created.setOption(QFileDialog::DontConfirmOverwrite);
        created.setOption(QFileDialog::HideNameFilterDetails);
        created.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        created.setFileMode(QFileDialog::AnyFile);
        created.setWindowModality(Qt::ApplicationModal);
        created.setAccessibleName(created.windowTitle());
        // Patterns match regardless of letter case, so "*.WAV" also lists "song.wav".
        created.setFilter(created.filter() & ~QDir::CaseSensitive);
    }
    QFileDialog& dialog = *m->dialog;

    // Only a changed filter is handed over: each time the toolkit is given its
    // filters it keeps a little more that it never gives back.
    if (!m->filterSet || m_filter != m->filter) {
        const QStringList filters = nameFilters(m_filter);
        dialog.setNameFilters(filters.isEmpty() ? QStringList {QStringLiteral("(*)")} : filters);
        dialog.selectNameFilter(dialog.nameFilters().first());
        m->filter = m_filter;
        m->filterSet = true;
    }

    QString extension = QString::fromStdString(m_defaultExt);
    while (extension.startsWith(QLatin1Char('.')))
        extension.remove(0, 1);
    dialog.setDefaultSuffix(extension.left(3));

    // The last confirmed name (or the one the program set) is proposed in its own
    // folder; a bare name, or none, in InitialDir where that is a folder, else in
    // the working folder.
    const fs::path remembered(m_fileName);
    fs::path folder;
    fs::path name = remembered;
    if (remembered.has_parent_path()) {
        folder = remembered.parent_path();
        name = remembered.filename();
    } else if (isFolder(m_initialDir)) {
        folder = fs::path(m_initialDir);
    }
    std::error_code error;
    folder = folder.empty() ? fs::current_path(error) : fs::absolute(folder, error);
    folder = folder.lexically_normal();
    const fs::path shown = showableFolder(folder);
    dialog.setDirectory(toText(shown.native()));
    // The remembered name belongs to its own folder: where the dialog cannot show
    // that, it proposes no name rather than the same name somewhere else.
    if (remembered.has_parent_path() && shown != folder)
        name.clear();

    // Nothing of the last run stays in the name field: it holds the name to
    // propose, or nothing, and no file in the list is selected.
    for (auto* view : dialog.findChildren<QAbstractItemView*>())
        if (view->selectionModel())
            view->selectionModel()->clearSelection();
    if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->clear();
    if (!name.empty() && showable(name.native()))
        dialog.selectFile(toText(name.native()));

    // As for a box: the desktop hears of what changed before the dialog holds it up.
    vcl::runHandlerWatchers();
    const int result = dialog.exec();
    // The name field's completion list is a window of its own that the dialog
    // does not close when it is itself hidden; left up, it would take the
    // strip's next click.
    if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        if (QCompleter* completer = edit->completer(); completer && completer->popup())
            completer->popup()->hide();
    if (result != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return false;
    // What the dialog shows and takes is text whose bytes are its UTF-8.
    m_fileName = QFile::encodeName(QDir::cleanPath(QFileInfo(chosen.first()).absoluteFilePath())).toStdString();
    return true;
}
