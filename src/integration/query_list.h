#pragma once
// The query image list (plain paths from imgfile.txt or the clipboard) and
// the stepping through the hand-off lines.
#include <QString>
#include <QStringView>
#include <vector>

namespace integration {

// The entries of a list text. With a comma anywhere the text is split at
// commas only and the entries are used as written; otherwise it is split at
// line feeds, each with the carriage return before it if there is one (a
// carriage return alone stays in the entry), and each entry is rewritten
// like a link path (prefix, then substitution). Entries are trimmed of
// blanks only; a separator at the very end adds no entry.
std::vector<QString> parseQueryImageList(QStringView text, const QString &prefix, const QString &substitution);

// Rebuilds QueryImageList from AppDirectory + "imgfile.txt" (fromFile) or
// from the clipboard text, and starts browsing it at entry 0. A missing
// file is reported and leaves the list empty with the browsing state as it
// was. Opening an entry is left to the caller.
void LoadQueryImageList(bool fromFile);

// Opens the next (+1) or previous (-1) hand-off line; beeps instead at
// either end, on an empty line, and when the line cannot be opened.
void StepHandOffFile(int step);

} // namespace integration
