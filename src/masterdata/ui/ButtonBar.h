#pragma once
// The command buttons along the top of a master-data window: Enter in a box never clicks them.

#include <QBoxLayout>
#include <QPushButton>

inline QPushButton *AddBarButton(QBoxLayout *bar, QWidget *parent, const char *caption)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setAutoDefault(false);
    bar->addWidget(b);
    return b;
}
