// The viewer: one window with an imaging control on the file named on the
// command line. Page Up/Down turn pages, the arrow keys scroll, + and - (or
// a double-click and a Shift-click) zoom, the right button fits the page.
#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QStatusBar>
#include <cmath>

#include "imaging/error.h"
#include "viewer/imaging_control.h"

namespace {

class ViewerWindow : public QMainWindow {
public:
    ViewerWindow()
    {
        setObjectName("MDIForm1");
        view_ = new ImagingControl(this);
        view_->setObjectName("ImageMan1");
        setCentralWidget(view_);
        resize(1024, 768);
        connect(view_, &ImagingControl::keyDown, this, [this](int key, int) { onKey(key); });
        connect(view_, &ImagingControl::doubleClicked, this, [this] { zoomStep(1.25); });
        connect(view_, &ImagingControl::mouseEvent, this, [this](int button, int shift, float, float) {
            if (button == mousebutton::Right) {
                run([&] { view_->setFitMode(1); });
                view_->Display();
            } else if (shift != 0) {
                zoomStep(0.8);
            }
        });
        updateCaption();
    }

    void open(const QString &path)
    {
        run([&] {
            view_->setImageFile(path);
            view_->setFitMode(view_->ImageKind() == 1 ? 1 : 0);
        });
        view_->Display();
        updateCaption();
    }

private:
    template <typename F> void run(F &&f)
    {
        try {
            f();
        } catch (const imaging::Error &e) {
            QMessageBox::warning(this, windowTitle(), QString::fromStdString(e.what()));
        }
    }

    void zoomStep(double factor)
    {
        if (view_->ImageFile().isEmpty())
            return;
        run([&] {
            if (view_->FitMode() != 0) {
                // Start from the zoom the fitted page shows at.
                view_->setZoom(std::max(1.0, view_->currentScale().sy * 100.0));
                view_->setFitMode(0);
            }
            view_->setZoom(std::clamp(view_->Zoom() * factor, 1.0, ImagingControl::kMaxZoom));
        });
        view_->Display();
        updateCaption();
    }

    void onKey(int key)
    {
        switch (key) {
        case vk::PageUp:
        case vk::PageDown: {
            const int next = view_->CurrentPage() + (key == vk::PageDown ? 1 : -1);
            if (next >= 0 && next < view_->PageCount()) {
                run([&] { view_->setCurrentPage(next); });
                view_->Display();
                updateCaption();
            }
            break;
        }
        case vk::Left: view_->setScrollX(view_->ScrollX() - 50); break;
        case vk::Right: view_->setScrollX(view_->ScrollX() + 50); break;
        case vk::Up: view_->setScrollY(view_->ScrollY() - 50); break;
        case vk::Down: view_->setScrollY(view_->ScrollY() + 50); break;
        case vk::Add: zoomStep(1.25); break;
        case vk::Subtract: zoomStep(0.8); break;
        default: break;
        }
    }

    void updateCaption()
    {
        QString title = "Carvel Lumeno v5.2 ";
        if (!view_->ImageFile().isEmpty()) {
            title += "- " + QFileInfo(view_->ImageFile()).fileName();
            if (view_->PageCount() > 1)
                title += QString(" Page %1 of %2").arg(view_->CurrentPage() + 1).arg(view_->PageCount());
        }
        setWindowTitle(title);
        statusBar()->showMessage(view_->FitMode() ? QString("Fit in window")
                                                  : QString("%1 %").arg(view_->Zoom()));
    }

    ImagingControl *view_;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName("lumeno");
    ViewerWindow w;
    w.show();
    if (argc > 1)
        w.open(QString::fromLocal8Bit(argv[1]));
    return app.exec();
}
