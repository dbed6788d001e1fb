#pragma once
#include <QDialog>
#include <QList>

#include <array>

#include "shell/app_state.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace shell {

// The Setup dialog: a window of its own, not modal, in which the user edits
// the settings file. Opening it reads the settings again; OK writes them,
// Cancel and File/Exit write nothing. Controls carry the names the rest of
// the program and its tests look for: "Entry(6)", "OKButton(2)", ...
class SetupDialog : public QDialog {
    Q_OBJECT
public:
    // Heights in twips: only the upper area shows, or the database frames too.
    static constexpr int kSmallHeight = 3960;
    static constexpr int kAdvancedHeight = 6330;
    static constexpr int kWidth = 8205;

    explicit SetupDialog(AppState &state = appState(), QWidget *parent = nullptr);

    int heightTwips() const { return heightTwips_; }

public slots:
    void toggleAdvanced(); // "&Advanced"
    void acceptSettings(); // "&OK"
    void sendHelpKey(); // Help/Help: F1 to the dialog opens the program's help

private:
    // Widens the label column to its longest label in the font in use, and
    // the dialog to Label1.
    void widenLabelColumn(const QList<QLabel *> &column, QLabel *label1, QWidget *menu, QWidget *area);
    // Makes room in the database frames for their captions in the font in use.
    void fitFrames(QWidget *menu, QWidget *area);
    // Widens the buttons to their captions in the font in use.
    void fitButtons(const QList<QPushButton *> &buttons, QWidget *menu, QWidget *area);
    void widenBy(int pixels, QWidget *menu, QWidget *area);
    void applyHeight();
    void fill();

    AppState &state_;
    int heightTwips_ = kSmallHeight;
    int extraWidth_ = 0; // pixels the label column needs beyond its twips
    std::array<QLineEdit *, 23> entry_{}; // indexes 0-12 and 21-22 are used
    QCheckBox *scaleToFit_ = nullptr;
    QGroupBox *editFrame_ = nullptr;
    QGroupBox *queryFrame_ = nullptr;
};

// Opens the Setup dialog without blocking. A dialog that is still open is
// only brought to the front; once closed, the next opening starts afresh:
// settings read again, the upper area only, nothing left of what was typed.
SetupDialog *showSetupDialog(AppState &state = appState(), QWidget *parent = nullptr);

} // namespace shell
