#pragma once
// A read-only name box whose value is chosen in a pop-up picker: the chosen name is its text,
// the chosen record's key its tag (0 when emptied). The Down arrow or its button asks for the
// picker; typing does not change it.

#include <QLineEdit>

class PopupNameBox : public QLineEdit {
    Q_OBJECT
public:
    explicit PopupNameBox(QWidget *parent = nullptr);

    int tag() const { return tag_; }
    // Sets the name and the key together.
    void setChoice(const QString &name, int key);

signals:
    void popupRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    int tag_ = 0;
};
