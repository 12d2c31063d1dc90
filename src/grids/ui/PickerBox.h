#pragma once
// A pop-up box: a read-only box whose value is chosen in a picker (people, department, payment
// method, approval advice, unit). It holds the chosen name as its text and the chosen record's
// key as its tag (0 when empty). The Down arrow and its button ask for the pop-up; the window
// (or PopupPicker::attach) answers by opening its picker on the box.

#include <QLineEdit>

class QToolButton;

class PickerBox : public QLineEdit
{
    Q_OBJECT
  public:
    explicit PickerBox(QWidget *parent = nullptr);

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // The chosen name and key together; the caret goes to the end of the text.
    void setChoice(const QString &text, int tag);
    QToolButton *dropButton() const { return button_; }

  signals:
    // The operator asks for the pop-up (Down arrow, the box's button).
    void popupRequested();

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    int tag_ = 0;
    QToolButton *button_;
};
