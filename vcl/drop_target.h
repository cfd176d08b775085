#pragma once

// Private to the layer: a form's window as the target of files dragged onto it
// from a file manager. Every part of the window takes the drop (the controls
// leave drops to the window). A drop is taken only while the form has
// OnDropFile bound and takes input (enabled, no modal box up), and only when it
// carries a local file; the drag's cursor shows a refusal otherwise.

#include <optional>
#include <string>

class QMimeData;
class QUrl;
class QWidget;
class TForm;

namespace vcl {

// The first local file that a drag carries (its text/uri-list), as the path's
// bytes: percent-encoding undone, whatever the encoding of the name. Other
// schemes, files on another host and relative paths are passed over; nullopt
// when nothing is left.
std::optional<std::string> droppedFile(const QMimeData& data);

// A file URL of this computer (no host, "localhost" or this host's name) as the
// absolute path's bytes, percent-encoding undone; nullopt for anything else and
// for a path that holds a NUL. The desktop's requests to open a file take it too.
std::optional<std::string> localFilePath(const QUrl& url);

// Makes `window`, the form's top-level window, take drops for `form`.
void acceptFileDrops(TForm& form, QWidget* window);

} // namespace vcl
