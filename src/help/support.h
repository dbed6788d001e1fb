#pragma once
// The Technical Support box: who to write to or call. Shown without
// blocking; opening it again brings the open one forward.
#include <QDialog>

class QLabel;
class QPushButton;

namespace help {

class Support : public QDialog {
    Q_OBJECT
public:
    explicit Support(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QPushButton *Closebutton = nullptr;

protected:
    bool event(QEvent *e) override;
};

// The text of Label1.
QString SupportText();

// Shows the dialog, creating and centring it on the screen when it is not
// open; returns it.
Support *ShowSupportDialog(QWidget *parent = nullptr);

} // namespace help
