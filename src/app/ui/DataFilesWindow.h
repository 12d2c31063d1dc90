#pragma once
// A plain first window that names the data files the program opened.

#include <QWidget>

class DataFilesWindow : public QWidget {
    Q_OBJECT
public:
    explicit DataFilesWindow(QWidget *parent = nullptr);
};
