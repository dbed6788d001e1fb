#pragma once
// Printing: the Print Image dialog and the print run. The run steps an
// image window through the pages it prints, one sheet per page,
// scaled by a percentage or to the printable area and shifted by offsets in
// inches or centimetres. The dialog is not modal; STOP ends the run between
// two pages.
#include <QDialog>
#include <QLocale>

#include <array>
#include <functional>
#include <optional>

class ImageWindow;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPrinter;
class QPushButton;

namespace output {

// The printer pages go to: the one chosen in Printer Setup, kept for the
// whole program run.
QPrinter &currentPrinter();

// The print-setup dialog: lets the user choose and set up `printer`. The
// default is the desktop's print dialog; tests install their own answer.
using PrintSetupFunction = std::function<void(QPrinter &printer, QWidget *parent)>;
void setPrintSetupDialog(PrintSetupFunction f); // empty: the real dialog again

// The measurement system the offset unit follows; tests fix it.
void setMeasurementSystemOverride(std::optional<QLocale::MeasurementSystem> m);
// The measurement setting: 1 for inches (imperial systems), 0 for metric.
int systemMeasure();

class PrintDialog : public QDialog {
    Q_OBJECT
public:
    explicit PrintDialog(QWidget *parent = nullptr);
    ~PrintDialog() override;

    QGroupBox *scaleFrame = nullptr;
    QCheckBox *scaleToFitBox = nullptr;
    QComboBox *scaleCombo = nullptr;
    QGroupBox *offsetFrame = nullptr;
    QLineEdit *offsetXEdit = nullptr;
    QLineEdit *offsetYEdit = nullptr;
    QGroupBox *pageFrame = nullptr;
    std::array<QComboBox *, 2> pageCombos{};
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *setupButton = nullptr;
    QPushButton *stopButton = nullptr;

    int UnitTwips = 576;
    short StopRequested = 0;

    // Rebuilds the page lists from the pages of `w` (the window active when
    // the dialog is).
    void activated(ImageWindow *w);
    // The print run of "O&K Print", through the pages of `w` (its buttons act
    // on the window active when they are pressed).
    void PrintPages(ImageWindow *w);
    bool isPrinting() const { return running_; }

signals:
    // Sheet `index` (a page index, or an entry of the query list) has been
    // handed to the printer.
    void pagePrinted(int index);

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void load(); // the creation steps: the offsets, the unit and the scales from the settings
    void fillScaleProposal(ImageWindow *w);
    void printerSetup();

    bool running_ = false;
    bool closeAfterRun_ = false;
    bool rebuildOnActivate_ = true;
    int ownBoxes_ = 0; // boxes the dialog has open itself (setup, "Invalid number")
};

// The dialog while it is open, else null.
PrintDialog *printDialog();

// Print Image (menu entry and toolbar button) for `w`: a rotated or flipped
// page is loaded again as it was, at the set zoom, then the dialog shows
// without blocking (created anew when it was closed).
void openPrintDialog(ImageWindow *w);

} // namespace output
