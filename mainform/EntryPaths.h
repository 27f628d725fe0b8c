#pragma once

#include <QMimeData>
#include <QString>
#include <QUrl>
#include <memory>
#include <string>

namespace kelvast {

// An entry's path, bytes as the system gives them, handed to the desktop
// and the clipboard without losing any of them: a name need not be UTF-8.

// The file URL of `path`, each byte that a URL's path cannot hold as it is
// percent-encoded; a relative path is taken from the working folder.
QUrl FileUrlOf(const std::string& path);

// The folder that holds the entry at `path`: the path up to its last name.
std::string ContainingFolderOf(const std::string& path);

// `path` as one word of a POSIX shell that gives back its exact bytes and
// runs nothing: as it is when it holds only characters no shell treats
// specially, else single-quoted, a ' as '\'', and control characters and
// bytes that are not UTF-8 as $'\xHH' (which shells without $'...' read as
// plain text, never as a command).
QString ShellWordOf(const std::string& path);

// What Copy Path puts on the clipboard: the shell word as text, and the
// exact URL as text/uri-list.
std::unique_ptr<QMimeData> PathMimeDataOf(const std::string& path);

}  // namespace kelvast
