#include "platform/form.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

namespace platform {

void setUpDialog(QDialog *d, QAnyStringView name, QAnyStringView title, double widthTwips, double heightTwips)
{
    d->setObjectName(name.toString());
    d->setWindowTitle(title.toString());
    d->setModal(false);
    if (widthTwips > 0 && heightTwips > 0)
        d->setFixedSize(twipsToPixelsX(widthTwips), twipsToPixelsY(heightTwips));
}

QString indexedName(QAnyStringView name, int index)
{
    return name.toString() + u'(' + QString::number(index) + u')';
}

QLabel *caption(QWidget *parent, QAnyStringView text, const Twips &at)
{
    return twipsLabel(text.toString(), parent, at.left, at.top, at.width, at.height);
}

QComboBox *placeEditableCombo(QWidget *parent, QAnyStringView name, const Twips &at, QAnyStringView readerName)
{
    auto *box = named<QComboBox>(parent, name);
    box->setEditable(true);
    box->setAccessibleName(readerName.toString());
    box->lineEdit()->setAccessibleName(box->accessibleName());
    box->setInsertPolicy(QComboBox::NoInsert);
    // Placed once editable, so that its edit field is laid out in the box.
    box->setGeometry(twipsRect(at.left, at.top, at.width, at.height));
    return box;
}

} // namespace platform
