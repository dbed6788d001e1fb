#pragma once
// Building a form: each control is made on its parent, named, captioned and
// placed at its rectangle in twips in one call, as the form was designed.
// Controls take the focus in the order they are made, so a form makes them
// in its tab order.
#include <QAnyStringView>
#include <QString>
#include <QWidget>

#include <initializer_list>

#include "platform/screen.h"

class QComboBox;
class QDialog;
class QAction;
class QLabel;
class QMenu;
class QMenuBar;

namespace platform {

// A control's rectangle on its form, in twips.
struct Twips {
    double left = 0, top = 0, width = 0, height = 0;
};

// The frame of the program's fixed-size dialogs: a title bar with a close
// button, no resizing.
inline constexpr Qt::WindowFlags kFixedDialogFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                                                     | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;

// Names and titles a modeless dialog. A width and height in twips fix its size.
void setUpDialog(QDialog *d, QAnyStringView name, QAnyStringView title, double widthTwips = 0, double heightTwips = 0);

// The name of element `index` of a control array: "Thebutton(2)".
QString indexedName(QAnyStringView name, int index);

// Makes a W on `parent` named `name`. A caption becomes the control's
// title (group boxes) or text (buttons, labels, check boxes).
template <class W> W *named(QWidget *parent, QAnyStringView name, QAnyStringView caption = {})
{
    auto *w = new W(parent);
    w->setObjectName(name.toString());
    if constexpr (requires { w->setTitle(QString()); }) {
        if (!caption.isEmpty())
            w->setTitle(caption.toString());
    } else if constexpr (requires { w->setText(QString()); }) {
        if (!caption.isEmpty())
            w->setText(caption.toString());
    } else {
        Q_ASSERT(caption.isEmpty()); // a list or a grid has no caption
    }
    return w;
}

// The same, put at `at` on its parent.
template <class W> W *place(QWidget *parent, QAnyStringView name, const Twips &at, QAnyStringView caption = {})
{
    W *w = named<W>(parent, name, caption);
    w->setGeometry(twipsRect(at.left, at.top, at.width, at.height));
    return w;
}

// One control of a table of like controls: where it is kept, its name, its
// rectangle and its caption.
template <class W> struct Row {
    W **control;
    QAnyStringView name;
    Twips at;
    QAnyStringView caption = {};
};

// Makes the controls of `rows` on `parent`, in their order (which is the tab
// order).
template <class W> void place(QWidget *parent, std::initializer_list<Row<W>> rows)
{
    for (const Row<W> &r : rows)
        *r.control = place<W>(parent, r.name, r.at, r.caption);
}

// A label that only captions what stands beside it: it has no name.
QLabel *caption(QWidget *parent, QAnyStringView text, const Twips &at);

// A named menu of a menu bar, and a named entry of a menu.
QMenu *addMenu(QMenuBar *bar, QAnyStringView name, QAnyStringView caption);
QAction *addEntry(QMenu *menu, QAnyStringView name, QAnyStringView caption);

// An editable list box that takes what is typed without adding it to its
// list; a screen reader calls it, and its edit field, `readerName`.
QComboBox *placeEditableCombo(QWidget *parent, QAnyStringView name, const Twips &at, QAnyStringView readerName);

} // namespace platform
