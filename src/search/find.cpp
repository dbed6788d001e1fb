#include "search/find.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>

#include "search/hit_boxes.h"
#include "viewer/image_window.h"
#include "viewer/imaging_control.h"
#include "viewer/page_navigation.h"
#include "viewer/page_texts.h"
#include "viewer/unsaved_paint.h"

namespace search {

// The hits of the shown page, drawn over the view's viewport.
class HitOverlay : public QWidget {
public:
    HitOverlay(FindBar *bar, ImagingControl *view) : QWidget(view->viewport()), bar_(bar), view_(view)
    {
        setObjectName(QStringLiteral("findHits"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        view->viewport()->installEventFilter(this);
        setGeometry(view->viewport()->rect());
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Resize)
            setGeometry(view_->viewport()->rect());
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        viewer::PageTexts *texts = viewer::PageTexts::of(qobject_cast<ImageWindow *>(bar_->parentWidget()));
        const text::PageText *page = texts ? texts->text(view_->CurrentPage()) : nullptr;
        if (!page)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, false);
        const std::vector<Hit> &hits = bar_->hits();
        for (std::size_t i = 0; i < hits.size(); ++i) {
            if (hits[i].page != view_->CurrentPage())
                continue;
            const bool current = int(i) == bar_->currentHit();
            // Translucent, so the words stay legible under the mark.
            const QColor fill = current ? QColor(255, 120, 0, 110) : QColor(255, 210, 0, 90);
            for (const text::Box &b : hits[i].boxes) {
                const QRectF r = boxOnView(*view_, *page, b);
                if (r.isEmpty())
                    continue;
                p.fillRect(r, fill);
                if (current) {
                    p.setPen(QPen(QColor(230, 90, 0), 1));
                    p.drawRect(r.adjusted(0, 0, -1, -1));
                }
            }
        }
    }

private:
    FindBar *bar_;
    ImagingControl *view_;
};

namespace {

// The field for the words: 24 characters wide where there is room, down to
// 10 in a narrow window, so that the status keeps its room beside it.
class FindText : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    QSize sizeHint() const override
    {
        return {std::max(QLineEdit::sizeHint().width(), fontMetrics().averageCharWidth() * 24),
                QLineEdit::sizeHint().height()};
    }
    QSize minimumSizeHint() const override
    {
        return {std::max(QLineEdit::minimumSizeHint().width(), fontMetrics().averageCharWidth() * 10),
                QLineEdit::minimumSizeHint().height()};
    }
};

} // namespace

FindBar *FindBar::of(ImageWindow *window)
{
    if (!window)
        return nullptr;
    if (FindBar *bar = window->findChild<FindBar *>(QString(), Qt::FindDirectChildrenOnly))
        return bar;
    return new FindBar(window);
}

FindBar::FindBar(ImageWindow *window) : QWidget(window), window_(window)
{
    setObjectName(QStringLiteral("findBar"));
    setAutoFillBackground(true);
    setAttribute(Qt::WA_StyledBackground);
    text_ = new FindText(this);
    text_->setObjectName(QStringLiteral("findText"));
    text_->setPlaceholderText(tr("Find in all pages"));
    text_->setClearButtonEnabled(true);
    previous_ = new QToolButton(this);
    previous_->setObjectName(QStringLiteral("findPrevious"));
    previous_->setArrowType(Qt::UpArrow);
    previous_->setToolTip(tr("Previous (Shift+Enter)"));
    next_ = new QToolButton(this);
    next_->setObjectName(QStringLiteral("findNext"));
    next_->setArrowType(Qt::DownArrow);
    next_->setToolTip(tr("Next (Enter)"));
    wholeWords_ = new QCheckBox(tr("Whole words"), this);
    wholeWords_->setObjectName(QStringLiteral("findWholeWords"));
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("findClose"));
    close_->setText(QStringLiteral("\u00d7"));
    close_->setToolTip(tr("Close (Esc)"));
    close_->setAccessibleName(tr("Close the find bar"));
    previous_->setAccessibleName(tr("Previous hit"));
    next_->setAccessibleName(tr("Next hit"));
    text_->setAccessibleName(tr("Find"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("findStatus"));
    // Never squeezed: in a narrow bar it takes a shorter form (fitStatus).
    status_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("findProblem"));
    problem_->setWordWrap(true);
    problem_->hide();

    auto *row = row_ = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(text_, 1);
    row->addWidget(previous_);
    row->addWidget(next_);
    row->addWidget(wholeWords_);
    row->addWidget(status_);
    row->addWidget(close_);
    auto *column = column_ = new QVBoxLayout(this);
    column->setContentsMargins(6, 4, 6, 4);
    column->addLayout(row);
    column->addWidget(problem_);

    connect(text_, &QLineEdit::textChanged, this, &FindBar::search);
    connect(wholeWords_, &QCheckBox::toggled, this, &FindBar::search);
    connect(next_, &QToolButton::clicked, this, &FindBar::next);
    connect(previous_, &QToolButton::clicked, this, &FindBar::previous);
    connect(close_, &QToolButton::clicked, this, &FindBar::close);
    // Enter, Shift+Enter and Esc belong to the bar only while it has the
    // focus; elsewhere in the window they keep their own meaning.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
    installEventFilter(this);
    view_ = window->view();
    window->view()->installEventFilter(this);
    // Repainted with the view; follows its pages, zoom and turns.
    overlay_ = new HitOverlay(this, window->view());
    overlay_->hide();
    connect(window->view(), &ImagingControl::pictureChanged, this, [this] {
        if (overlay_->isVisible())
            overlay_->update();
    });
    hide();
}

viewer::PageTexts *FindBar::texts() const
{
    viewer::PageTexts *t = viewer::PageTexts::of(window_);
    if (t && t != followed_) {
        auto *self = const_cast<FindBar *>(this);
        self->followed_ = t;
        connect(t, &viewer::PageTexts::changed, self, [self] {
            if (self->isVisible())
                self->search();
        });
    }
    return t;
}

void FindBar::place()
{
    if (!window_)
        return;
    ImagingControl *v = window_->view();
    const QRect view = v->geometry();
    const int scrollBar = v->verticalScrollBar()->isVisible() ? v->verticalScrollBar()->width() : 0;
    const int room = std::max(0, view.width() - scrollBar);
    fitStatus(room);
    adjustSize();
    const int w = std::min(sizeHint().width(), room);
    move(view.right() - scrollBar - w + 1, view.top());
    resize(w, sizeHint().height());
    raise();
}

void FindBar::open()
{
    texts();
    show();
    place();
    overlay_->show();
    overlay_->raise();
    text_->setFocus(Qt::ShortcutFocusReason);
    text_->selectAll();
    search();
}

void FindBar::close()
{
    hide();
    overlay_->hide();
    if (window_)
        window_->view()->setFocus(Qt::OtherFocusReason);
}

void FindBar::next()
{
    step(+1);
}

void FindBar::previous()
{
    step(-1);
}

void FindBar::toFirst()
{
    if (hits_.empty())
        return;
    current_ = 0;
    showCurrent();
    refreshStatus();
    overlay_->update();
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    // The view is compared by address only: its events keep coming while
    // its window is being destroyed, when the window is no ImageWindow any
    // more.
    if (watched == view_) {
        if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && window_ && isVisible())
            place();
        if (viewer::burntAreasChanged(event) && window_)
            searchAfterPaint();
        // A page turn gives its window the focus, which the bar had: the
        // keys being typed must go on into the bar, not to the view.
        if (event->type() == QEvent::FocusIn && std::exchange(focusTakenFromText_, false) && isVisible()
            && static_cast<QFocusEvent *>(event)->reason() == Qt::OtherFocusReason)
            text_->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (watched == text_ && event->type() == QEvent::FocusOut)
        // The widget that takes the focus has it already when it is lost.
        focusTakenFromText_ =
            static_cast<QFocusEvent *>(event)->reason() == Qt::OtherFocusReason && QApplication::focusWidget() == view_;
    if (event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        const auto mods = k->modifiers() & ~Qt::KeypadModifier;
        if (k->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
            close();
            return true;
        }
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
            && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
            step(mods == Qt::ShiftModifier ? -1 : +1);
            return true;
        }
    }
    return false;
}

void FindBar::search()
{
    searchPages(true);
}

void FindBar::searchAfterPaint()
{
    if (searched_.isEmpty())
        return; // nothing was searched for yet
    const int was = current_;
    searchPages(false);
    if (current_ < 0 && !hits_.empty() && was >= 0) {
        // The current hit was painted over: the next one takes its number.
        current_ = std::min(was, int(hits_.size()) - 1);
        refreshStatus();
    }
}

void FindBar::searchPages(bool showNewCurrent)
{
    viewer::PageTexts *t = texts();
    const QString query = text_->text();
    // The hit that was current stays current while more pages come in; a
    // new query starts from the page shown.
    const QString asked = query + (wholeWords_->isChecked() ? QStringLiteral("\n1") : QStringLiteral("\n0"));
    const bool sameQuery = asked == searched_;
    searched_ = asked;
    const Hit *was =
        sameQuery && current_ >= 0 && current_ < int(hits_.size()) ? &hits_[std::size_t(current_)] : nullptr;
    const Hit before = was ? *was : Hit{-1, {}};
    hits_.clear();
    const int count = t ? t->pageCount() : 0;
    if (!t || t->generation() != preparedFor_) {
        prepared_.clear();
        preparedFor_ = t ? t->generation() : -1;
    }
    if (t && !query.trimmed().isEmpty()) {
        const FindOptions options{wholeWords_->isChecked()};
        for (int page = 0; page < count; ++page) {
            const text::PageText *pt = t->text(page);
            if (!pt)
                continue;
            std::vector<Hit> found;
            if (window_ && !viewer::burntAreas(window_, page).isEmpty()) {
                // Words paint burnt away are not found; what is kept for the
                // page is its text as read, which Undo brings back.
                found = findInPage(page, preparePage(viewer::pageTextAsShown(window_, page, *pt)), query, options);
            } else {
                auto it = prepared_.find(page);
                if (it == prepared_.end())
                    it = prepared_.emplace(page, preparePage(*pt)).first;
                found = findInPage(page, it->second, query, options);
            }
            hits_.insert(hits_.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        }
    }
    current_ = -1;
    if (before.page >= 0) {
        const auto same = std::find(hits_.begin(), hits_.end(), before);
        if (same != hits_.end())
            current_ = int(same - hits_.begin());
    }
    if (current_ < 0 && !hits_.empty() && showNewCurrent) {
        const int shown = window_ ? window_->view()->CurrentPage() : 0;
        const auto first = std::find_if(hits_.begin(), hits_.end(), [&](const Hit &h) { return h.page >= shown; });
        current_ = first == hits_.end() ? 0 : int(first - hits_.begin());
        showCurrent();
    }
    refreshStatus();
    overlay_->update();
}

void FindBar::step(int direction)
{
    if (hits_.empty()) {
        refreshStatus();
        return;
    }
    const int n = int(hits_.size());
    current_ = current_ < 0 ? (direction > 0 ? 0 : n - 1) : (current_ + direction + n) % n;
    showCurrent();
    refreshStatus();
    overlay_->update();
}

void FindBar::showCurrent()
{
    if (!window_ || current_ < 0)
        return;
    const Hit &h = hits_[std::size_t(current_)];
    ImagingControl *v = window_->view();
    if (h.page != v->CurrentPage())
        viewer::turnToPage(window_, h.page);
    viewer::PageTexts *t = texts();
    const text::PageText *page = t ? t->text(h.page) : nullptr;
    if (!page || h.page != v->CurrentPage() || h.boxes.empty())
        return;
    QRectF area;
    for (const text::Box &b : h.boxes)
        area = area.united(boxOnView(*v, *page, b));
    if (area.isEmpty() || v->viewport()->rect().contains(area.toAlignedRect()))
        return;
    // The hit in the middle of the window, as far as the page scrolls.
    v->scrollImagePointTo(v->toImage(area.center()), QPointF(v->viewport()->rect().center()));
}

namespace {

// Pages in order as runs ("1-2, 4-9, 11-60"), the first few of them only, so
// that a long file's list stays a line or two over the page.
QString pageList(const std::vector<int> &pages)
{
    constexpr int kShown = 8;
    QStringList runs;
    std::size_t i = 0;
    while (i < pages.size() && runs.size() < kShown) {
        std::size_t j = i;
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1)
            ++j;
        runs << (j == i ? QString::number(pages[i]) : QStringLiteral("%1-%2").arg(pages[i]).arg(pages[j]));
        i = j + 1;
    }
    const QString shown = runs.join(QStringLiteral(", "));
    return i == pages.size() ? shown : FindBar::tr("%1 and %2 more").arg(shown).arg(pages.size() - i);
}

} // namespace

void FindBar::refreshStatus()
{
    viewer::PageTexts *t = texts();
    const bool typed = !text_->text().trimmed().isEmpty();
    QString s;
    if (typed && !hits_.empty())
        s = tr("%1 of %2").arg(current_ + 1).arg(hits_.size());
    if (t && !t->finished()) {
        const QString searching = tr("searching page %1 of %2").arg(t->pagesDone() + 1).arg(t->pageCount());
        s = s.isEmpty() ? searching : s + QStringLiteral(", ") + searching;
    } else if (typed && hits_.empty()) {
        s = tr("not found");
    }
    // Shorter forms for a narrow bar keep every number.
    statusForms_ = QStringList{s};
    if (t && !t->finished()) {
        const QString page = QString::number(t->pagesDone() + 1), count = QString::number(t->pageCount());
        const QString hits = s.section(QStringLiteral(", "), 0, 0);
        const bool counted = typed && !hits_.empty();
        const QString longer = tr("page %1 of %2").arg(page, count), shorter = page + QLatin1Char('/') + count;
        statusForms_ << (counted ? hits + QStringLiteral(", ") + longer : longer)
                     << (counted ? hits + QStringLiteral(", ") + shorter : shorter);
    }
    status_->setText(s);
    status_->setToolTip(QString());
    status_->setAccessibleName(s);

    // Pages without text, and why (the reason of the first such page).
    std::vector<int> pages;
    QString reason;
    for (int page = 0; t && page < t->pageCount(); ++page) {
        QString why = t->error(page);
        if (why.isEmpty() || why.endsWith(QLatin1String("cancelled")))
            continue;
        pages.push_back(page + 1);
        // The engine names the page and file; the bar names the page.
        static const QRegularExpression engineSays(QStringLiteral("^the text of page \\d+ of .* cannot be read: "));
        why.remove(engineSays);
        if (reason.isEmpty())
            reason = why;
    }
    if (pages.empty()) {
        problem_->clear();
        problem_->hide();
    } else {
        problem_->setText(pages.size() == 1 ? tr("Page %1 has no text: %2").arg(pages.front()).arg(reason)
                                            : tr("Pages %1 have no text: %2").arg(pageList(pages), reason));
        problem_->show();
    }
    if (isVisible())
        place();
}

QString FindBar::status() const
{
    return statusForms_.value(0);
}

void FindBar::fitStatus(int room)
{
    if (statusForms_.isEmpty())
        return;
    const auto setBelow = [this](bool below) {
        if (below == statusBelow_)
            return;
        statusBelow_ = below;
        (below ? static_cast<QBoxLayout *>(row_) : column_)->removeWidget(status_);
        if (below)
            column_->insertWidget(1, status_);
        else
            row_->insertWidget(row_->indexOf(close_), status_);
        layout()->activate();
    };
    setBelow(false);
    const QFontMetrics fm = status_->fontMetrics();
    // The longest of the first `forms` forms that fits beside `others`.
    const auto longestFitting = [&](int others, qsizetype forms) -> std::optional<QString> {
        for (qsizetype i = 0; i < std::min(forms, statusForms_.size()); ++i)
            if (others + fm.horizontalAdvance(statusForms_[i]) <= room)
                return statusForms_[i];
        return std::nullopt;
    };
    // The label's own margins beside its text.
    const int pad = status_->minimumSizeHint().width() - fm.horizontalAdvance(status_->text());
    // Beside the controls, in full or without "searching"; else a line of
    // its own under them, where the numbers alone are the last resort.
    std::optional<QString> fits =
        longestFitting(minimumSizeHint().width() - status_->minimumSizeHint().width() + pad, 2);
    if (!fits) {
        setBelow(true);
        const QMargins m = column_->contentsMargins();
        fits = longestFitting(m.left() + m.right() + pad, statusForms_.size());
    }
    const QString shown = fits.value_or(statusForms_.last());
    if (shown != status_->text()) {
        status_->setText(shown);
        status_->setToolTip(shown == statusForms_.first() ? QString() : statusForms_.first());
    }
}

QString FindBar::problem() const
{
    return problem_->text();
}

} // namespace search
