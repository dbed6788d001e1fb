/*
 * Shows the settings file in a fixed-size window of numbered entry boxes and writes them back on
 * OK. The constructor places the controls in twips, widens them for the font in use, sets the
 * window size, and only then reads the file and fills the boxes. An entry's number ties together
 * its control, its line in fill and its line in acceptSettings, so the three must change together.
 * showSetupDialog keeps at most one dialog in use and replaces it once it has been closed.
 */
#include "shell/setup_dialog.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>

#include "platform/dialogs.h"
#include "platform/form.h"
#include "platform/screen.h"
#include "shell/numbers.h"
#include "shell/settings.h"

namespace shell {
namespace {

// Twips, like the other design sizes. The side labels share the entry height, so their centred
// text lines up with the box.
constexpr int kEntryHeight = 285;
constexpr int kButtonWidth = 975;
constexpr int kButtonHeight = 375;

} // namespace

SetupDialog::SetupDialog(AppState &state, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), state_(state)
{
    using platform::place;
    platform::setUpDialog(this, "SetupForm", "Setup");

    auto *menu = platform::named<QMenuBar>(this, "SetupMenu");
    QMenu *file = platform::addMenu(menu, "mnuFile", "&File");
    connect(platform::addEntry(file, "mnuExit", "E&xit"), &QAction::triggered, this, &QDialog::reject);
    QMenu *help = platform::addMenu(menu, "mnuHelp", "&Help");
    connect(platform::addEntry(help, "mnuHelpHelp", "&Help"), &QAction::triggered, this, &SetupDialog::sendHelpKey);

    // Everything below the menu bar is placed in twips, as designed.
    auto *area = platform::named<QWidget>(this, "SetupArea");
    const int menuHeight = menu->sizeHint().height();
    menu->setGeometry(0, 0, platform::twipsToPixelsX(kWidth), menuHeight);
    // The area always has the advanced height; the small dialog simply shows less of it, so
    // switching needs no new layout.
    area->setGeometry(0, menuHeight, platform::twipsToPixelsX(kWidth), platform::twipsToPixelsY(kAdvancedHeight));

    auto *label1 = place<QLabel>(area, "Label1", {120, 60, 7900, 285},
                                 "For instructions, please read the Online Help and the INTEGR.TXT file.");

    // The index is both the slot in entry_ and the number in the control's name. Slots that are
    // not made here stay null.
    auto addEntry = [this](QWidget *in, int index, double left, double top, double width) {
        return entry_[index] =
                   place<QLineEdit>(in, platform::indexedName("Entry", index), {left, top, width, kEntryHeight});
    };
    QList<QLabel *> columnLabels;
    auto addSideLabel = [area](QLineEdit *buddy, const QString &text, double left, double top, double width) {
        auto *l = place<QLabel>(area, QStringLiteral("Caption_") + buddy->objectName(),
                                {left, top, width, kEntryHeight}, text);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setBuddy(buddy);
        return l;
    };

    // The rows stand 330 twips apart, which leaves 45 between boxes of 285. The index is the
    // entry's number, not its place: Entry 11 is the second row.
    struct UpperRow {
        int index;
        const char *label;
        double top;
    };
    const UpperRow rows[] = {
        {6, "Path Prefix", 540},
        {11, "Path Substitution", 870},
        {9, "Master Window", 1200},
        {7, "Image Windows Width", 1530},
        {8, "Image Windows Height", 1860},
        {12, "Magnification List", 2190},
        {10, "Options", 2520},
    };
    for (const UpperRow &r : rows) {
        QLineEdit *e = addEntry(area, r.index, 2040, r.top, 4920);
        columnLabels.push_back(addSideLabel(e, QString::fromLatin1(r.label), 120, r.top, 1800));
    }
    columnLabels.push_back(
        addSideLabel(addEntry(area, 21, 2040, 2850, 735), QStringLiteral("Print Offset Left"), 120, 2850, 1800));
    // This label stands right of the column, so it is left out of columnLabels: widenLabelColumn
    // moves it instead of widening it.
    addSideLabel(addEntry(area, 22, 3240, 2850, 735), QStringLiteral("Top"), 2790, 2850, 420);

    scaleToFit_ = place<QCheckBox>(area, "Scaletofit", {4020, 2880, 2400, 255}, "Print Scale-to-Fit");

    // The slots follow the numbers in the names: 0 is OK, 1 Cancel, 2 Advanced. On the screen
    // Advanced stands between the other two.
    QPushButton *made[3] = {};
    place<QPushButton>(area, {{&made[0], "OKButton(0)", {7080, 1590, kButtonWidth, kButtonHeight}, "&OK"},
                              {&made[2], "OKButton(2)", {7080, 2010, kButtonWidth, kButtonHeight}, "&Advanced"},
                              {&made[1], "OKButton(1)", {7080, 2430, kButtonWidth, kButtonHeight}, "&Cancel"}});
    made[0]->setDefault(true);
    connect(made[0], &QPushButton::clicked, this, &SetupDialog::acceptSettings);
    connect(made[1], &QPushButton::clicked, this, &QDialog::reject);
    connect(made[2], &QPushButton::clicked, this, &SetupDialog::toggleAdvanced);

    // Both frames start at 3330 twips, above the small height of 3960, so applyHeight has to hide
    // them there. The first holds entries 0 to 2, the second 3 to 5.
    auto addFrame = [&](const char *name, const QString &title, double left, int firstEntry, double entryLeft) {
        auto *f = place<QGroupBox>(area, name, {left, 3330, 3300, 2160}, title);
        const char *labels[] = {"DDE Topic (Database Path)", "DDE Item  (Title Bar)", "(SendKeys String)"};
        const double tops[] = {510, 1050, 1620};
        for (int i = 0; i < 3; ++i) {
            QLineEdit *e = addEntry(f, firstEntry + i, entryLeft, tops[i], 3000);
            // A caption starts 240 twips above its box and is 225 high, which leaves 15 between
            // them. fitFrames finds the box again through the buddy set here.
            auto *l = place<QLabel>(f, QStringLiteral("Caption_") + e->objectName(),
                                    {entryLeft, tops[i] - 240, 3000, 225}, labels[i]);
            l->setBuddy(e);
        }
        return f;
    };
    editFrame_ = addFrame("EditFrame", QStringLiteral("Database EDIT System"), 180, 0, 180);
    queryFrame_ = addFrame("QueryFrame", QStringLiteral("Database QUERY System"), 3660, 3, 120);

    // The order counts: widenLabelColumn assigns extraWidth_, while the two fits add to it and
    // compare with the widths it leaves. applyHeight comes after them all, because it turns the
    // sum into the window's width.
    widenLabelColumn(columnLabels, label1, menu, area);
    fitFrames(menu, area);
    fitButtons({made[0], made[2], made[1]}, menu, area);

    // Opening: place it, read the file, show the values.
    move(0, 0);
    applyHeight();
    ReadSettings(state_);
    // Filled before the sizes are resolved, so the two size boxes show the file's own numbers and
    // OK writes those back.
    fill();
    // Image windows opened from now on need their sizes in twips.
    ResolveImageWindowSize(state_);
}

void SetupDialog::widenLabelColumn(const QList<QLabel *> &columnLabels, QLabel *label1, QWidget *menu, QWidget *area)
{
    // The twips were laid out for a narrower font, and "Image Windows Height"
    // would be cut; what stands right of the column moves over with it.
    // Label1 spans the dialog, so the dialog widens for it too.
    auto need = [](QLabel *l) { return l->fontMetrics().horizontalAdvance(l->text()) - l->width(); };
    // A label with room to spare gives a negative need, so the largest need wins. With 30 for
    // Label1 and 12 for the widest column label, everything shifts by 30 pixels.
    extraWidth_ = need(label1);
    for (QLabel *l : columnLabels)
        extraWidth_ = std::max(extraWidth_, need(l));
    label1->resize(label1->width(), std::max(label1->height(), label1->fontMetrics().height()));
    if (extraWidth_ > 0) {
        const int columnEnd = platform::twipsToPixelsX(2040) - 1;
        // Only direct children are touched, since the boxes inside the frames have positions
        // relative to their frame. Column labels grow, and controls to the right of them move by
        // the same amount; the frames stay for fitFrames.
        for (QWidget *c : area->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (c == label1 || columnLabels.contains(qobject_cast<QLabel *>(c)))
                c->resize(c->width() + extraWidth_, c->height());
            else if (c->x() >= columnEnd && !qobject_cast<QGroupBox *>(c))
                c->move(c->x() + extraWidth_, c->y());
        }
        menu->resize(menu->width() + extraWidth_, menu->height());
        area->resize(area->width() + extraWidth_, area->height());
    }
    // Without this a spare width would make the window narrower than its design.
    extraWidth_ = std::max(extraWidth_, 0);
}

void SetupDialog::fitFrames(QWidget *menu, QWidget *area)
{
    // In a larger font the captions above the boxes need more room: the
    // frames widen (the second moving over) and their rows move down.
    int wider = 0;
    // One figure serves both frames, so they stay equally wide; starting from 0, it never shrinks
    // them.
    for (QGroupBox *f : {editFrame_, queryFrame_})
        for (QLabel *l : f->findChildren<QLabel *>())
            wider = std::max(wider, l->fontMetrics().horizontalAdvance(l->text()) - l->width());
    int shift = 0;
    for (QGroupBox *f : {editFrame_, queryFrame_}) {
        QList<QLabel *> captions = f->findChildren<QLabel *>();
        // The rows must be handled from top to bottom, because each one passes its shift and its
        // lower edge on to the next.
        std::sort(captions.begin(), captions.end(), [](QLabel *a, QLabel *b) { return a->y() < b->y(); });
        int down = 0;
        int below = f->contentsRect().top(); // under the frame's title
        for (QLabel *l : captions) {
            QWidget *box = l->buddy();
            const int height = std::max(l->height(), l->fontMetrics().height());
            // Suppose captions at 18 and 54, boxes at 34 and 70 with height 19, and a font 20
            // high. The first box moves to 38, so down is 4 and below is 57; the second caption
            // goes to 58 and its box to 78, so down becomes 8.
            const int top = std::max(l->y() + down, below);
            l->setGeometry(l->x(), top, l->width() + wider, height);
            const int boxTop = std::max(box->y() + down, top + height);
            down = boxTop - box->y();
            box->setGeometry(box->x(), boxTop, box->width() + wider, box->height());
            below = box->geometry().bottom() + 1;
        }
        // The frame grows by the shift of its last row. By design it ends at 5490 twips, which
        // leaves 840 within the advanced height.
        f->setGeometry(f->x() + shift, f->y(), f->width() + wider, f->height() + down);
        shift += wider;
    }
    // The right margin stays as wide as the left one.
    const int spill = queryFrame_->geometry().right() + 1 + editFrame_->x() - area->width();
    if (shift > 0 && spill > 0)
        widenBy(spill, menu, area);
}

void SetupDialog::fitButtons(const QList<QPushButton *> &buttons, QWidget *menu, QWidget *area)
{
    // One width for the column of buttons, its captions shown whole; the
    // dialog widens by what they grow, keeping its margin.
    int width = buttons.front()->width();
    // The ampersand only marks the shortcut letter and takes no width, so it is not measured; 8
    // pixels are added around the text.
    for (QPushButton *b : buttons)
        width = std::max(width, b->fontMetrics().horizontalAdvance(QString(b->text()).remove(u'&')) + 8);
    const int grow = width - buttons.front()->width();
    if (grow <= 0)
        return;
    for (QPushButton *b : buttons)
        b->resize(width, b->height());
    widenBy(grow, menu, area);
}

// Widens the contents at once, but the window itself only at the next applyHeight, which reads
// extraWidth_.
void SetupDialog::widenBy(int pixels, QWidget *menu, QWidget *area)
{
    extraWidth_ += pixels;
    menu->resize(menu->width() + pixels, menu->height());
    area->resize(area->width() + pixels, area->height());
}

void SetupDialog::fill()
{
    entry_[0]->setText(state_.settings.EditTopic);
    entry_[1]->setText(state_.settings.EditItem);
    entry_[2]->setText(state_.settings.EditSendKeys);
    entry_[3]->setText(state_.settings.QueryTopic);
    entry_[4]->setText(state_.settings.QueryItem);
    entry_[5]->setText(state_.settings.QuerySendKeys);
    entry_[6]->setText(state_.settings.PathPrefix);
    entry_[7]->setText(decimal(state_.settings.ImageWindowWidth));
    entry_[8]->setText(decimal(state_.settings.ImageWindowHeight));
    entry_[9]->setText(state_.settings.WindowPosition);
    entry_[10]->setText(state_.settings.OptionsString);
    entry_[11]->setText(state_.settings.PathSubstitution);
    entry_[12]->setText(state_.settings.MagnificationListText);
    entry_[21]->setText(decimal(state_.settings.PrintLeftOffset));
    entry_[22]->setText(decimal(state_.settings.PrintTopOffset));
    scaleToFit_->setChecked(state_.settings.PrintScaleToFit);
}

// Fixes the window to the current height and the widened width, so the user cannot resize it. The
// limit of 6000 lies between the two heights, 3960 and 6330, and so tells them apart.
void SetupDialog::applyHeight()
{
    const int menuHeight = findChild<QMenuBar *>()->sizeHint().height();
    setFixedSize(platform::twipsToPixelsX(kWidth) + extraWidth_, menuHeight + platform::twipsToPixelsY(heightTwips_));
    const bool advanced = heightTwips_ >= 6000;
    editFrame_->setVisible(advanced);
    queryFrame_->setVisible(advanced);
}

void SetupDialog::toggleAdvanced()
{
    heightTwips_ = heightTwips_ < 6000 ? kAdvancedHeight : kSmallHeight;
    applyHeight();
}

// Writes every entry, including those in hidden frames, and ignores failed writes. Only some
// values also go into the state; the database texts, window position, options and built
// magnification list keep their old values there until the settings are read again.
void SetupDialog::acceptSettings()
{
    auto text = [this](int i) { return entry_[i]->text(); };
    auto trimmed = [&](int i) { return trimBlanks(text(i)); };
    // The keystroke texts and the height go in as typed; the rest trimmed.
    writeSetting(state_, keys::EditTopic, trimmed(0));
    writeSetting(state_, keys::EditItem, trimmed(1));
    writeSetting(state_, keys::EditSendKeys, text(2));
    writeSetting(state_, keys::QueryTopic, trimmed(3));
    writeSetting(state_, keys::QueryItem, trimmed(4));
    writeSetting(state_, keys::QuerySendKeys, text(5));
    writeSetting(state_, keys::FixedPath, trimmed(6));
    state_.settings.PathPrefix = trimmed(6);
    writeSetting(state_, keys::Substitution, trimmed(11));
    state_.settings.PathSubstitution = trimmed(11);
    writeSetting(state_, keys::WindowWidth, trimmed(7));
    // The file keeps the typed text while the state takes its number: "800.5" is stored as written
    // but counts as 800, a half going to the even neighbour.
    state_.settings.ImageWindowWidth = wholeNumber(text(7));
    writeSetting(state_, keys::WindowHeight, text(8));
    state_.settings.ImageWindowHeight = wholeNumber(text(8));
    writeSetting(state_, keys::WindowPosition, trimmed(9));
    writeSetting(state_, keys::Options, trimmed(10));
    writeSetting(state_, keys::MagnificationItems, trimmed(12));
    state_.settings.MagnificationListText = trimmed(12);
    writeSetting(state_, keys::PrintLeftOffset, trimmed(21));
    state_.settings.PrintLeftOffset = static_cast<float>(leadingNumber(text(21)));
    writeSetting(state_, keys::PrintTopOffset, trimmed(22));
    state_.settings.PrintTopOffset = static_cast<float>(leadingNumber(text(22)));
    const bool fit = scaleToFit_->isChecked();
    writeSetting(state_, keys::PrintScaleToFit, decimal(fit ? 1 : 0));
    state_.settings.PrintScaleToFit = fit;

    // Has to follow the new width and height, which were put into the state unresolved.
    ResolveImageWindowSize(state_);
    platform::dialogs().message(QStringLiteral("To make the changes effective you may need to restart Lumeno."),
                                platform::kProgramTitle, platform::Icon::Exclamation, platform::Buttons::Ok);
    accept();
}

// Posts a whole key stroke, press and release, to be handled once control is back in the event
// loop. The queue owns the events and deletes them, so they must come from new.
void SetupDialog::sendHelpKey()
{
    QCoreApplication::postEvent(this, new QKeyEvent(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier));
    QCoreApplication::postEvent(this, new QKeyEvent(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier));
}

SetupDialog *showSetupDialog(AppState &state, QWidget *parent)
{
    // QPointer turns null by itself if the dialog is destroyed along with its parent. While a
    // dialog is open, the state and parent passed in are not used.
    static QPointer<SetupDialog> kept;
    if (kept && !kept->isVisible()) {
        // Closed by OK, Cancel or Exit: its boxes hold what was typed then.
        kept->deleteLater();
        // deleteLater only deletes once the event loop runs, so the pointer is cleared by hand to
        // get a new dialog below.
        kept = nullptr;
    }
    if (!kept)
        kept = new SetupDialog(state, parent);
    kept->show();
    kept->raise();
    kept->activateWindow();
    return kept;
}

} // namespace shell
