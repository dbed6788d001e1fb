#pragma once
#include <QString>

namespace platform {

// A private profile file ("ini"): [Section] lines, then key=value lines.
// Section and key names are matched without regard to case; the first
// matching section and the first matching key in it count.

// Reads one key. `room` is the buffer size of the classic interface,
// terminator included: a value (or the default) longer than room - 1
// characters is cut to that length. A missing file, section or key gives
// `defaultValue`. The value is returned exactly as it stands after the '='
// (the caller trims).
QString readProfileString(const QString &section, const QString &key,
                          const QString &defaultValue, int room, const QString &file);

// Writes one key: creates the file, the section and the key when missing,
// replaces the value in place otherwise, and keeps every other line,
// comment and line ending. Nothing is ever removed. Line breaks in the
// value become blanks. The file is replaced
// through a temporary file in the same directory, so a failed write leaves
// the old file untouched. Returns false when the write failed.
bool writeProfileString(const QString &section, const QString &key,
                        const QString &value, const QString &file);

} // namespace platform
