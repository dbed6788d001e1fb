#pragma once
// Find in an image window: a bar over the top of the view where a word or
// phrase is typed, the count of its hits over all pages of the file, steps
// from hit to hit (turning pages and scrolling the hit into view), and the
// hits marked as translucent boxes on the page as it is shown.
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <map>
#include <vector>

#include "search/matching.h"

class ImageWindow;
class QCheckBox;
class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

namespace viewer {
class PageTexts;
}

namespace search {

class HitOverlay;

class FindBar : public QWidget {
    Q_OBJECT
public:
    // The window's find bar, made on first use; it follows the window's page
    // texts (viewer::PageTexts) when it has them.
    static FindBar *of(ImageWindow *window);

    // Shows the bar with the focus in its text, the text selected.
    void open();
    void close();
    // The hit after or before the current one, over the pages in order and
    // round from the last to the first.
    void next();
    void previous();
    // Makes the first hit of the file (in page order) the current one and
    // shows it.
    void toFirst();

    QLineEdit *textBox() const { return text_; }
    QString status() const; // "3 of 17", "searching page 7 of 40", ...
    QString problem() const; // pages whose text could not be made, and why
    const std::vector<Hit> &hits() const { return hits_; }
    int currentHit() const { return current_; } // -1 for none

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FindBar(ImageWindow *window);
    void place();
    void search();
    // The hits found again after paint changed the shown page's text: the
    // current hit stays, or the one that took its place; the view stays.
    void searchAfterPaint();
    void searchPages(bool showNewCurrent);
    void step(int direction);
    void showCurrent();
    void refreshStatus();
    // Lays the status out for a bar of at most `room` pixels: beside the
    // controls, shortened if need be, or else on a line of its own under
    // them, so that it shows whole.
    void fitStatus(int room);
    viewer::PageTexts *texts() const;

    QPointer<ImageWindow> window_;
    const QObject *view_ = nullptr; // the window's view, never dereferenced here
    QLineEdit *text_ = nullptr;
    QCheckBox *wholeWords_ = nullptr;
    QLabel *status_ = nullptr;
    QStringList statusForms_; // the status, then shorter forms of it
    bool statusBelow_ = false; // on a line of its own, under the controls
    QHBoxLayout *row_ = nullptr;
    QVBoxLayout *column_ = nullptr;
    QLabel *problem_ = nullptr;
    QToolButton *previous_ = nullptr;
    QToolButton *next_ = nullptr;
    QToolButton *close_ = nullptr;
    HitOverlay *overlay_ = nullptr;
    QPointer<viewer::PageTexts> followed_;
    bool focusTakenFromText_ = false; // by the program, for the view

    std::map<int, PreparedPage> prepared_; // pages searched so far
    int preparedFor_ = -1; // the texts' generation they were prepared from
    QString searched_; // the query and options the hits are of
    std::vector<Hit> hits_;
    int current_ = -1;
};

} // namespace search
