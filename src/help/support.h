#pragma once
// The Technical Support box: who to write to or call. Shown without
// blocking; opening it again brings the open one forward.
#include <QDialog>

class QLabel;
class QPushButton;

namespace help {

class SupportDialog : public QDialog {
    Q_OBJECT
public:
    explicit SupportDialog(QWidget *parent = nullptr);

    QLabel *textLabel = nullptr;
    QPushButton *closeButton = nullptr;

protected:
    bool event(QEvent *e) override;
};

// The text of textLabel.
QString supportText();

// Shows the dialog, creating and centring it on the screen when it is not
// open; returns it.
SupportDialog *showSupportDialog(QWidget *parent = nullptr);

} // namespace help
