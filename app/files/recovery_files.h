#pragma once

// Recovery files: when the program must end (SIGTERM, the session's end)
// and an operator file cannot be written, the box's text goes here instead
// of being lost. Several places are tried in turn, so that one file system
// turning read-only or full does not take them all: $XDG_STATE_HOME/mrimbot/
// (~/.local/state/mrimbot/ without it), $STATE_DIRECTORY, $RUNTIME_DIRECTORY,
// $TMPDIR/mrimbot-<uid>/ (/tmp without it) and the settings file's folder.
// Folders the bot creates and files are owner-only.
//
// A file's name says which working folder it belongs to:
// "<page>.<folder>.<date-time>-<pid>", the folder's absolute path with "/"
// as "-" and any other byte but letters, digits and "_" as "%XX" (a long
// path is cut and ends in a hash of the whole). Each bot announces only its
// own folder's.

#include <QString>
#include <QStringList>
#include <string_view>

namespace mrimbot {

// The places tried, in order; SettingsFile (may be empty) adds its folder.
QStringList RecoveryFolders(const QString& SettingsFile = {});

// The working folder (the current directory by default) as it appears in
// recovery file names.
QString RecoveryFolderTag(const QString& WorkingFolder = {});

// Writes Bytes to a new file for the page Name in the first place that takes
// it, flushed to disk; Path is where. On failure returns false with every
// place's reason in Error.
bool WriteRecoveryFile(const QString& Name, std::string_view Bytes, QString& Path, QString& Error,
                       const QString& SettingsFile = {});

// The last resort when no place takes the file: the text, as UTF-8 between
// two marker lines naming the page and the folder, on standard error (the
// journal under systemd). False when even that could not be written.
bool WriteRecoveryToStandardError(const QString& Name, std::string_view Bytes);

// Full paths of this working folder's recovery files waiting for the
// operator, oldest first.
QStringList PendingRecoveryFiles(const QString& SettingsFile = {});

}  // namespace mrimbot
