#include "search/view_accessible.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QPointer>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

#include "search/hit_boxes.h"
#include "viewer/image_window.h"
#include "viewer/imaging_control.h"
#include "viewer/page_texts.h"
#include "viewer/unsaved_paint.h"

namespace search {

namespace {

struct Span {
    int start = 0, end = 0;
};

// The shown page's text as one string, laid out as PageText::plainText
// lays it out, and where each word, line and block lies in it.
struct ShownText {
    QString text;
    text::PageText page; // as shown: the boxes of the words below
    std::vector<Span> words; // each word's letters alone
    std::vector<text::Box> boxes; // one per word
    std::vector<int> lineOf; // one per word
    std::vector<Span> lines, paragraphs; // each up to where the next begins
    QString description;
};

// Spans that begin at `starts` and each reach the next (the last, the end).
std::vector<Span> reachingNext(const std::vector<int> &starts, int length)
{
    std::vector<Span> spans;
    for (std::size_t i = 0; i < starts.size(); ++i)
        spans.push_back({starts[i], i + 1 < starts.size() ? starts[i + 1] : length});
    return spans;
}

ShownText layOut(const text::PageText &page)
{
    ShownText s;
    s.page = page;
    std::vector<int> lineStarts, blockStarts;
    int line = 0;
    for (const text::Block &block : page.blocks) {
        if (block.lines.empty())
            continue;
        if (!blockStarts.empty())
            s.text += QStringLiteral("\n\n");
        blockStarts.push_back(int(s.text.size()));
        bool firstLine = true;
        for (const text::Line &l : block.lines) {
            if (l.words.empty())
                continue;
            if (!firstLine)
                s.text += QLatin1Char('\n');
            firstLine = false;
            lineStarts.push_back(int(s.text.size()));
            for (std::size_t i = 0; i < l.words.size(); ++i) {
                if (i > 0)
                    s.text += QLatin1Char(' ');
                const int start = int(s.text.size());
                s.text += QString::fromStdString(l.words[i].text);
                s.words.push_back({start, int(s.text.size())});
                s.boxes.push_back(l.words[i].box);
                s.lineOf.push_back(line);
            }
            ++line;
        }
    }
    s.lines = reachingNext(lineStarts, int(s.text.size()));
    s.paragraphs = reachingNext(blockStarts, int(s.text.size()));
    return s;
}

// The span of `spans` (sorted, apart) at `offset`, or the gap between two
// of them that holds it; with `direction` the span after or before that.
// Nothing (-1, -1) past either end.
QString segment(const ShownText &s, const std::vector<Span> &spans, int offset, int direction, int *start, int *end)
{
    *start = *end = -1;
    const int length = int(s.text.size());
    if (length == 0 || offset < 0 || offset > length)
        return {};
    // At the very end, the last character's segment (where a caret after
    // the last word reads it).
    const int at = std::min(offset, length - 1);
    // The first span that begins after `at`; the one before it may hold it.
    const auto later =
        std::upper_bound(spans.begin(), spans.end(), at, [](int o, const Span &p) { return o < p.start; });
    Span here;
    if (later != spans.begin() && at < std::prev(later)->end)
        here = *std::prev(later);
    else
        here = {later != spans.begin() ? std::prev(later)->end : 0, later != spans.end() ? later->start : length};
    if (direction > 0) {
        const auto next = std::find_if(spans.begin(), spans.end(), [&](const Span &p) { return p.start >= here.end; });
        if (next == spans.end())
            return {};
        here = *next;
    } else if (direction < 0) {
        const auto previous =
            std::find_if(spans.rbegin(), spans.rend(), [&](const Span &p) { return p.end <= here.start; });
        if (previous == spans.rend())
            return {};
        here = *previous;
    }
    *start = here.start;
    *end = here.end;
    return s.text.mid(here.start, here.end - here.start);
}

// Follows the text of the page a window's view shows, and tells assistive
// technology when it changes: its text arrives, the page turns, paint burns
// words away or Undo brings them back.
class PageTextReader : public QObject {
public:
    explicit PageTextReader(ImageWindow *window) : QObject(window->view()), window_(window), view_(window->view())
    {
        connect(view_, &ImagingControl::pictureChanged, this, &PageTextReader::changed);
        view_->installEventFilter(this);
        follow();
    }

    ImagingControl *view() const { return view_; }

    const ShownText &shown()
    {
        if (!current_) {
            follow();
            current_ = build();
            // What assistive technology may have read: the text before a
            // change not yet announced stays as it was.
            if (!announcing_)
                announced_ = {current_->text, current_->description};
        }
        return *current_;
    }

    int caret = 0;
    Span selection;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (viewer::burntAreasChanged(event))
            changed();
        return false;
    }

private:
    // The window's page texts, followed from when they are attached.
    void follow()
    {
        viewer::PageTexts *t = window_ ? viewer::PageTexts::of(window_) : nullptr;
        if (t && t != texts_) {
            texts_ = t;
            connect(t, &viewer::PageTexts::changed, this, &PageTextReader::changed);
        }
    }

    ShownText build() const
    {
        const int page = view_->CurrentPage();
        viewer::PageTexts *t = texts_;
        ShownText s;
        if (view_->ImageFile().isEmpty() || !view_->hasPicture()) {
            s.description = tr("No page is shown.");
        } else if (!t || t->file() != view_->ImageFile() || !view_->filePageTransform()) {
            s.description = tr("This page has no text.");
        } else if (const text::PageText *pt = t->text(page)) {
            s = layOut(viewer::pageTextAsShown(window_, page, *pt));
            const int n = int(s.words.size());
            const QString words = n == 1 ? tr("1 word") : tr("%1 words").arg(n);
            s.description = tr("Page %1 of %2, %3").arg(page + 1).arg(view_->PageCount()).arg(words);
        } else if (t->pending(page)) {
            s.description = tr("The text of page %1 is not ready yet.").arg(page + 1);
        } else {
            s.description = tr("Page %1 has no text: %2").arg(page + 1).arg(t->error(page));
        }
        return s;
    }

    void changed()
    {
        current_.reset();
        if (announcing_)
            return;
        announcing_ = true;
        // Once the change is over (the page texts follow a new file on the
        // same signal as this), and once for several.
        QMetaObject::invokeMethod(
            this, [this] { announce(); }, Qt::QueuedConnection);
    }

    void announce()
    {
        if (!QAccessible::isActive()) {
            announcing_ = false;
            return;
        }
        const Told before = announced_;
        const ShownText &s = shown();
        announcing_ = false;
        announced_ = {s.text, s.description};
        if (s.text != before.text) {
            caret = 0;
            selection = {};
            QAccessibleTextUpdateEvent update(view_, 0, before.text, s.text);
            QAccessible::updateAccessibility(&update);
        }
        if (s.description != before.description) {
            QAccessibleEvent described(view_, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&described);
        }
    }

    QPointer<ImageWindow> window_;
    ImagingControl *view_;
    QPointer<viewer::PageTexts> texts_;
    std::optional<ShownText> current_;
    struct Told {
        QString text, description;
    } announced_;
    bool announcing_ = false;
};

PageTextReader *readerOf(QObject *view)
{
    for (QObject *child : view->children())
        if (auto *reader = dynamic_cast<PageTextReader *>(child))
            return reader;
    return nullptr;
}

class ViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    ViewAccessible(ImagingControl *view, PageTextReader *reader)
        : QAccessibleWidget(view, QAccessible::Document), reader_(reader)
    {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description && reader_)
            return reader_->shown().description;
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    // ---- text

    QString text(int startOffset, int endOffset) const override
    {
        const QString &all = shown().text;
        const int from = std::clamp(startOffset, 0, int(all.size()));
        const int to = std::clamp(endOffset, from, int(all.size()));
        return all.mid(from, to - from);
    }

    int characterCount() const override { return int(shown().text.size()); }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return bounded(offset, type, 0, start, end);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return bounded(offset, type, -1, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return bounded(offset, type, +1, start, end);
    }

    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

    // ---- where the text is on screen

    QRect characterRect(int offset) const override
    {
        const ShownText &s = shown();
        ImagingControl *v = reader_ ? reader_->view() : nullptr;
        if (!v || offset < 0 || offset >= int(s.text.size()))
            return {};
        const auto after =
            std::upper_bound(s.words.begin(), s.words.end(), offset, [](int o, const Span &w) { return o < w.start; });
        const std::size_t i = std::size_t(after - s.words.begin()); // words before the offset's
        text::Box box;
        if (i > 0 && offset < s.words[i - 1].end) {
            // The letter's share of its word's box.
            const Span &w = s.words[i - 1];
            const text::Box &b = s.boxes[i - 1];
            const int n = w.end - w.start, k = offset - w.start;
            const int x0 = b.x + b.w * k / n, x1 = b.x + b.w * (k + 1) / n;
            box = {x0, b.y, std::max(1, x1 - x0), b.h};
        } else if (i > 0 && i < s.words.size() && s.lineOf[i - 1] == s.lineOf[i]) {
            // A space: the gap between the words on either side.
            const text::Box &l = s.boxes[i - 1], &r = s.boxes[i];
            const int top = std::min(l.y, r.y), bottom = std::max(l.y + l.h, r.y + r.h);
            box = {l.x + l.w, top, std::max(1, r.x - l.x - l.w), bottom - top};
        } else {
            return {}; // a line break
        }
        const QRect onView = boxOnView(*v, s.page, box).toAlignedRect();
        if (onView.isEmpty())
            return {};
        return onView.translated(v->viewport()->mapToGlobal(QPoint(0, 0)));
    }

    int offsetAtPoint(const QPoint &point) const override
    {
        const ShownText &s = shown();
        ImagingControl *v = reader_ ? reader_->view() : nullptr;
        QTransform toImage;
        if (!v || s.words.empty() || !viewer::textToImage(*v, s.page, &toImage))
            return -1;
        bool invertible = false;
        const QTransform toText = toImage.inverted(&invertible);
        if (!invertible)
            return -1;
        const QPointF at = toText.map(v->toImage(QPointF(v->viewport()->mapFromGlobal(point))));
        const int px = int(std::floor(at.x())), py = int(std::floor(at.y()));
        for (std::size_t i = 0; i < s.words.size(); ++i) {
            const text::Box &b = s.boxes[i];
            if (!b.contains(px, py))
                continue;
            const int n = s.words[i].end - s.words[i].start;
            return s.words[i].start + std::clamp(int((at.x() - b.x) * n / b.w), 0, n - 1);
        }
        return -1;
    }

    void scrollToSubstring(int startIndex, int endIndex) override
    {
        const ShownText &s = shown();
        ImagingControl *v = reader_ ? reader_->view() : nullptr;
        if (!v)
            return;
        QRectF area;
        for (std::size_t i = 0; i < s.words.size(); ++i)
            if (s.words[i].end > startIndex && s.words[i].start < std::max(endIndex, startIndex + 1))
                area = area.united(boxOnView(*v, s.page, s.boxes[i]));
        if (area.isEmpty() || v->viewport()->rect().contains(area.toAlignedRect()))
            return;
        v->scrollImagePointTo(v->toImage(area.center()), QPointF(v->viewport()->rect().center()));
    }

    // ---- caret and selection: kept for the reader, not drawn

    int cursorPosition() const override { return reader_ ? std::clamp(reader_->caret, 0, characterCount()) : 0; }
    void setCursorPosition(int position) override
    {
        if (reader_)
            reader_->caret = std::clamp(position, 0, characterCount());
    }
    int selectionCount() const override
    {
        const Span sel = selected();
        return sel.end > sel.start ? 1 : 0;
    }
    void selection(int index, int *start, int *end) const override
    {
        const Span sel = selected();
        const bool has = index == 0 && sel.end > sel.start;
        *start = has ? sel.start : 0;
        *end = has ? sel.end : 0;
    }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void setSelection(int index, int start, int end) override
    {
        if (!reader_ || index != 0)
            return;
        const int n = characterCount();
        const int from = std::clamp(std::min(start, end), 0, n), to = std::clamp(std::max(start, end), 0, n);
        reader_->selection = {from, to};
    }
    void removeSelection(int index) override
    {
        if (reader_ && index == 0)
            reader_->selection = {};
    }

private:
    const ShownText &shown() const
    {
        static const ShownText none;
        return reader_ ? reader_->shown() : none;
    }

    Span selected() const
    {
        if (!reader_)
            return {};
        const int n = characterCount();
        return {std::min(reader_->selection.start, n), std::min(reader_->selection.end, n)};
    }

    QString bounded(int offset, QAccessible::TextBoundaryType type, int direction, int *start, int *end) const
    {
        const ShownText &s = shown();
        switch (type) {
        case QAccessible::WordBoundary: return segment(s, s.words, offset, direction, start, end);
        case QAccessible::LineBoundary: return segment(s, s.lines, offset, direction, start, end);
        case QAccessible::ParagraphBoundary: return segment(s, s.paragraphs, offset, direction, start, end);
        default: break;
        }
        // Characters and sentences as Qt finds them in the text.
        if (direction < 0)
            return QAccessibleTextInterface::textBeforeOffset(offset, type, start, end);
        if (direction > 0)
            return QAccessibleTextInterface::textAfterOffset(offset, type, start, end);
        return QAccessibleTextInterface::textAtOffset(offset, type, start, end);
    }

    QPointer<PageTextReader> reader_;
};

QAccessibleInterface *viewFactory(const QString &className, QObject *object)
{
    if (!object || className != QLatin1String("ImagingControl"))
        return nullptr;
    PageTextReader *reader = readerOf(object);
    return reader ? new ViewAccessible(static_cast<ImagingControl *>(object), reader) : nullptr;
}

} // namespace

void offerPageText(ImageWindow *window)
{
    if (!window || readerOf(window->view()))
        return;
    new PageTextReader(window);
    // Ahead of the factories installed before (the one that gave the view
    // its role of a picture among them): Qt asks the latest first.
    QAccessible::removeFactory(viewFactory);
    QAccessible::installFactory(viewFactory);
    // Qt keeps the first interface it made for an object: one made for the
    // view before now gives way.
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(window->view());
    if (made && !dynamic_cast<ViewAccessible *>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace search
