/*
 * Runs a search in an image window's find bar and reports the outcome through one of two
 * callbacks. The terms go into the bar at once, then a waiting object checks the page texts, first
 * directly and again at each change of them, until they are finished. The bar does the matching;
 * its hits give the count and pages of the answer. A page without text, a change of file, the time
 * limit, a later find or the closing of the window ends the wait as a failure.
 */
#include "search/find_link.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <set>

#include "search/find.h"
#include "viewer/image_window.h"
#include "viewer/page_texts.h"

namespace search {

namespace {

// One waiting Find, a child of its window so it ends with it.
class LinkFind : public QObject {
public:
    LinkFind(ImageWindow *window, viewer::PageTexts *texts, const QString &terms, int timeoutMs, LinkFindDone done,
             LinkFindFailed failed)
        : QObject(window),
          window_(window),
          texts_(texts),
          terms_(terms),
          generation_(texts->generation()),
          timeoutMs_(timeoutMs),
          done_(std::move(done)),
          failed_(std::move(failed))
    {
        setObjectName(QStringLiteral("linkFind"));
        connect(texts, &viewer::PageTexts::changed, this, &LinkFind::check);
        connect(&timer_, &QTimer::timeout, this, &LinkFind::timeOut);
        timer_.setSingleShot(true);
        // A negative limit counts as 0, which still fires only from the event loop, after the
        // direct check() in findForLink.
        timer_.start(std::max(0, timeoutMs));
    }
    // Silent after an answer, since finish() has emptied failed_ by then.
    ~LinkFind() override { fail(QStringLiteral("Find: the image window was closed"), false); }

    void supersede()
    {
        finish([this] { fail(QStringLiteral("Find: a later Find took its place"), false); });
    }

    void check()
    {
        // An empty failed_ marks a find that has already answered.
        if (!failed_ || !texts_ || !window_)
            return;
        if (texts_->generation() != generation_) {
            finish([this] { fail(QStringLiteral("Find: another file was shown before the find was done"), false); });
            return;
        }
        if (!texts_->finished())
            return;
        // One page without text fails the whole find, even when other pages have hits, as the
        // count would be incomplete.
        for (int page = 0; page < texts_->pageCount(); ++page) {
            if (texts_->text(page))
                continue;
            QString why = texts_->error(page);
            if (why.isEmpty())
                why = QStringLiteral("the page has no text");
            const QString text =
                QStringLiteral("Find: page %1 of %2 has no text: %3").arg(page + 1).arg(texts_->file(), why);
            finish([this, text] { fail(text, false); });
            return;
        }
        // The bar shows the hits of these terms, whatever was done to it
        // meanwhile.
        FindBar *bar = FindBar::of(window_);
        if (bar->textBox()->text() != terms_)
            bar->textBox()->setText(terms_);
        if (!bar->isVisible())
            bar->open();
        LinkFindAnswer answer;
        std::set<int> pages;
        // Hits on pages 0, 0 and 4 give a count of 3 and the pages 1 and 5: the set drops repeats
        // and sorts.
        for (const Hit &h : bar->hits())
            pages.insert(h.page + 1);
        answer.count = int(bar->hits().size());
        answer.pages = QList<int>(pages.begin(), pages.end());
        // Settled before the first hit is shown: the turn lets events run,
        // and the time limit must not run out in them.
        LinkFindDone done = std::move(done_);
        // The empty answer drops failed_ uncalled. done_ had to be moved out first because
        // finish() clears it too; from here on only locals are used.
        finish([] {});
        bar->toFirst();
        done(answer);
    }

private:
    void timeOut()
    {
        if (!texts_)
            return;
        const int missing = texts_->pageCount() - texts_->pagesDone();
        const QString text = QStringLiteral("Find: the text of %1 of %2 pages was not ready within %3 ms")
                                 .arg(missing)
                                 .arg(texts_->pageCount())
                                 .arg(timeoutMs_);
        finish([this, text] { fail(text, true); });
    }

    void fail(const QString &text, bool timedOut)
    {
        // Emptied before the call, so a callback that leads back here cannot be called twice.
        if (LinkFindFailed f = std::exchange(failed_, nullptr))
            f(text, timedOut);
    }

    // Answers once and goes.
    template <typename F> void finish(F &&answer)
    {
        // Timer and signal are cut off before the answer runs, so events handled inside a callback
        // cannot start a second one.
        timer_.stop();
        setObjectName(QString());
        if (texts_)
            disconnect(texts_, nullptr, this, nullptr);
        answer();
        failed_ = nullptr;
        done_ = nullptr;
        deleteLater();
    }

    QPointer<ImageWindow> window_;
    QPointer<viewer::PageTexts> texts_;
    QString terms_;
    int generation_;
    int timeoutMs_;
    LinkFindDone done_;
    LinkFindFailed failed_;
    QTimer timer_;
};

} // namespace

void findForLink(ImageWindow *window, const QString &terms, int timeoutMs, LinkFindDone done, LinkFindFailed failed)
{
    if (!window) {
        failed(QStringLiteral("Find: no image window shows the file"), false);
        return;
    }
    viewer::PageTexts *texts = viewer::PageTexts::of(window);
    if (!texts) {
        failed(QStringLiteral("Find: the image window has no page texts"), false);
        return;
    }
    for (QObject *child : window->children()) {
        // finish() clears this name, so a find that has answered but still awaits deletion is
        // passed over.
        if (child->objectName() == QLatin1String("linkFind"))
            static_cast<LinkFind *>(child)->supersede();
    }
    FindBar *bar = FindBar::of(window);
    bar->textBox()->setText(terms);
    // Opened before the LinkFind is made: the bar connects to the texts first, so its hits are
    // renewed before check() reads them.
    bar->open();
    auto *find = new LinkFind(window, texts, terms, timeoutMs, std::move(done), std::move(failed));
    find->check();
}

} // namespace search
