#pragma once
#include <QByteArray>
#include <QString>

#include <vector>

namespace platform {

// A private profile file ("ini"): [Section] lines, then key=value lines.
// Section and key names are matched without regard to case; the first
// matching section and the first matching key in it count.

// Reads one key. `room` is the buffer size of the classic interface,
// terminator included: a value (or the default) longer than room - 1
// characters is cut to that length. A missing file, section or key gives
// `defaultValue`. The value is returned exactly as it stands after the '='
// (the caller trims).
QString readProfileString(const QString &section, const QString &key, const QString &defaultValue, int room,
                          const QString &file);

// Writes one key: creates the file, the section and the key when missing,
// replaces the value in place otherwise, and keeps every other line,
// comment and line ending. Nothing is ever removed. Line breaks in the
// value become blanks. The file is handled as bytes: every line but the
// one written keeps its bytes, whatever their encoding, and a value written
// unchanged keeps its own. Values are read as UTF-8, or as Latin-1 where
// they are not UTF-8, and written as UTF-8. The file is replaced safely
// (imaging/safe_file.h), so a failed write leaves the old file untouched; a
// file the user may not write is not replaced. Returns false when the
// write failed.
// A profile file read once, for reading many keys: each gives what
// readProfileString gives for it, without reading the file again. Later
// changes to the file are not seen.
class ProfileFile {
public:
    explicit ProfileFile(const QString &file);
    QString value(const QString &section, const QString &key, const QString &defaultValue, int room) const;

private:
    struct Entry {
        QString key; // trimmed
        QByteArray value; // as it stands after the '='
    };
    struct Section {
        QString name; // trimmed
        std::vector<Entry> entries;
    };
    std::vector<Section> sections_;
};

bool writeProfileString(const QString &section, const QString &key, const QString &value, const QString &file);

} // namespace platform
