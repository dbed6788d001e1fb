#include "search/matching.h"

#include <QRegularExpression>
#include <QStringList>

namespace search {

QString foldForSearch(const QString &s)
{
    const QString decomposed = s.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing)
            out.append(c);
    return out.toCaseFolded();
}

PreparedPage preparePage(const text::PageText &page)
{
    PreparedPage p;
    for (const text::Block &b : page.blocks)
        for (const text::Line &l : b.lines)
            for (const text::Word &w : l.words) {
                p.words.push_back(foldForSearch(QString::fromStdString(w.text)));
                p.boxes.push_back(w.box);
            }
    return p;
}

namespace {

bool isPunctuation(QChar c)
{
    return c.isPunct() || c.isSymbol();
}

// The word without the punctuation at its ends ("(invoice)," is "invoice").
QStringView core(QStringView w)
{
    qsizetype b = 0, e = w.size();
    while (b < e && isPunctuation(w[b]))
        ++b;
    while (e > b && isPunctuation(w[e - 1]))
        --e;
    return w.mid(b, e - b);
}

QStringView withoutTrailing(QStringView w)
{
    qsizetype e = w.size();
    while (e > 0 && isPunctuation(w[e - 1]))
        --e;
    return w.left(e);
}

QStringView withoutLeading(QStringView w)
{
    qsizetype b = 0;
    while (b < w.size() && isPunctuation(w[b]))
        ++b;
    return w.mid(b);
}

// Word `i` of a phrase of `n` query words against page word `w`: inside a
// phrase whole words must meet; at its ends, without whole words, the page
// word may go on before the first query word and after the last.
bool wordMatches(QStringView w, QStringView q, std::size_t i, std::size_t n, bool wholeWords)
{
    if (wholeWords) {
        const QStringView c = core(q);
        return core(w) == (c.isEmpty() ? q : c);
    }
    if (n == 1)
        return w.contains(q);
    if (i == 0)
        return withoutTrailing(w).endsWith(withoutTrailing(q));
    if (i == n - 1)
        return withoutLeading(w).startsWith(withoutLeading(q));
    return core(w) == core(q);
}

} // namespace

std::vector<Hit> findInPage(int page, const PreparedPage &prepared, const QString &query, const FindOptions &options)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList terms = foldForSearch(query).split(blanks, Qt::SkipEmptyParts);
    std::vector<Hit> hits;
    const std::size_t n = std::size_t(terms.size());
    if (n == 0)
        return hits;
    const std::vector<QString> &words = prepared.words;
    for (std::size_t start = 0; start + n <= words.size(); ++start) {
        bool all = true;
        for (std::size_t k = 0; k < n && all; ++k)
            all = wordMatches(words[start + k], terms[qsizetype(k)], k, n, options.wholeWords);
        if (!all)
            continue;
        Hit h;
        h.page = page;
        h.boxes.assign(prepared.boxes.begin() + std::ptrdiff_t(start),
                       prepared.boxes.begin() + std::ptrdiff_t(start + n));
        hits.push_back(std::move(h));
        start += n - 1; // hits do not overlap
    }
    return hits;
}

} // namespace search
