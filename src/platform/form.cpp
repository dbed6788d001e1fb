/*
 * Creates named, captioned and positioned Qt widgets for forms measured in twips, converting to
 * pixels at the moment of placing. Everything made here is handed to a Qt parent, menu bar or menu
 * that owns it, so callers keep the returned pointers but do not delete them.
 */
#include "platform/form.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

namespace platform {

void setUpDialog(QDialog *d, QAnyStringView name, QAnyStringView title, double widthTwips, double heightTwips)
{
    d->setObjectName(name.toString());
    d->setWindowTitle(title.toString());
    d->setModal(false);
    // Both measures must be positive; a single one leaves the dialog resizable.
    if (widthTwips > 0 && heightTwips > 0)
        d->setFixedSize(twipsToPixelsX(widthTwips), twipsToPixelsY(heightTwips));
}

QString indexedName(QAnyStringView name, int index)
{
    return name.toString() + u'(' + QString::number(index) + u')';
}

QLabel *caption(QWidget *parent, QAnyStringView text, const Twips &at)
{
    // Made directly instead of through named(), so the object name stays empty.
    auto *l = new QLabel(text.toString(), parent);
    l->setGeometry(twipsRect(at.left, at.top, at.width, at.height));
    return l;
}

QMenu *addMenu(QMenuBar *bar, QAnyStringView name, QAnyStringView caption)
{
    QMenu *m = bar->addMenu(caption.toString());
    m->setObjectName(name.toString());
    return m;
}

QAction *addEntry(QMenu *menu, QAnyStringView name, QAnyStringView caption)
{
    QAction *a = menu->addAction(caption.toString());
    a->setObjectName(name.toString());
    return a;
}

QComboBox *placeEditableCombo(QWidget *parent, QAnyStringView name, const Twips &at, QAnyStringView readerName)
{
    auto *box = named<QComboBox>(parent, name);
    box->setEditable(true);
    box->setAccessibleName(readerName.toString());
    // The edit field exists only once the box is editable; before setEditable, lineEdit() returns
    // null.
    box->lineEdit()->setAccessibleName(box->accessibleName());
    box->setInsertPolicy(QComboBox::NoInsert);
    // Placed once editable, so that its edit field is laid out in the box.
    box->setGeometry(twipsRect(at.left, at.top, at.width, at.height));
    return box;
}

} // namespace platform
