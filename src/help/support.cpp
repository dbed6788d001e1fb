/*
 * Builds and shows the fixed-size Technical Support box. showSupportDialog creates it when none is
 * open, keeps it in g_support and otherwise brings the existing one forward. Closing deletes the
 * dialog, which sets g_support back to null, so the next call makes a new one.
 */
#include "help/support.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "platform/form.h"
#include "platform/screen.h"

namespace help {

namespace {

constexpr double kWidth = 5055, kHeight = 2460; // twips

QPointer<SupportDialog> g_support;

} // namespace

QString supportText()
{
    return QStringLiteral("For technical support.....\n\n"
                          "E-mail: support@lumeno.example\n"
                          "Telephone: +1 555 0100");
}

// Sizes and positions are given in twips and converted to pixels by the platform helpers.
SupportDialog::SupportDialog(QWidget *parent) : QDialog(parent)
{
    platform::setUpDialog(this, "Support", "Technical Support");
    setAttribute(Qt::WA_DeleteOnClose);
    // A fixed single border: no resizing, no maximize.
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint
                   & ~Qt::WindowMaximizeButtonHint);
    setFixedSize(platform::twipsToPixelsX(kWidth), platform::twipsToPixelsY(kHeight));

    textLabel = platform::place<QLabel>(this, "Label1", {180, 150, 4695, 1605});
    QFont bold = textLabel->font();
    bold.setBold(true);
    bold.setPointSize(12);
    textLabel->setFont(bold);
    textLabel->setWordWrap(true);
    textLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    textLabel->setText(supportText());

    closeButton = platform::place<QPushButton>(this, "Closebutton", {2040, 1800, 915, 465}, "&Close");
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    // Centred on the screen when it is loaded.
    const platform::ScreenMetrics screen = platform::screenMetrics();
    // The margin is halved in twips and converted last, with the same kWidth and kHeight that set
    // the size.
    move(platform::twipsToPixelsX((screen.widthTwips - kWidth) / 2),
         platform::twipsToPixelsY((screen.heightTwips - kHeight) / 2));
}

// Removes just the minimized and maximized bits, keeping other state bits, and then lets QDialog
// handle the event as usual.
bool SupportDialog::event(QEvent *e)
{
    // Activated while minimized or maximized, it comes back as it was made.
    if (e->type() == QEvent::WindowActivate && (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    return QDialog::event(e);
}

SupportDialog *showSupportDialog(QWidget *parent)
{
    // `parent` counts only when a dialog is created; an open one keeps the parent it has.
    if (!g_support)
        g_support = new SupportDialog(parent);
    SupportDialog *s = g_support;
    if (s->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
        s->setWindowState(s->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    s->show();
    s->raise();
    s->activateWindow();
    return s;
}

} // namespace help
