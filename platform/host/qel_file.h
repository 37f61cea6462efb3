// The configuration file on disk: reading it whole and replacing it atomically.
//
// A path stands for the file it names: a symbolic link (or a chain of them, relative or absolute) for
// its target, also when that target does not exist yet, so a save writes the target and the link
// stays a link. A save writes "<name>.tmp.<pid>.XXXXXX" beside the target and renames it onto the
// target, so a crash never leaves half a file. A save killed before its rename leaves that temporary
// file behind; every read and save removes those beside its target whose process no longer lives
// (a live process's one is never touched, so concurrent saves do not disturb each other).
#pragma once

#include <string>
#include <string_view>

// The file's bytes. False with a reason in `error` for a path that cannot be read, a directory ("is
// a directory") or anything else that is not a regular file; such a path is not opened for reading.
bool QelReadFile(const std::string& path, std::string& bytes, std::string& error);

// Replaces the file (or creates it) with `bytes`, keeping an existing file's permission bits. False
// with a reason in `error`, the file left as it was, for a directory, for anything else that is not
// a regular file, for a file the calling process may not write (its effective ids, as open would
// check), and when the temporary file cannot be written or renamed.
bool QelReplaceFile(const std::string& path, std::string_view bytes, std::string& error);
