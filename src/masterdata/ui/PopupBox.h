#pragma once
// A read-only box whose value is chosen in a drop-down panel (the category tree, the unit
// picker): its text and the key of the value chosen (0 for none).

#include <QFrame>
#include <QLineEdit>
#include <QToolButton>

#include <functional>

class PopupBox : public QWidget
{
    Q_OBJECT
  public:
    explicit PopupBox(QWidget *parent = nullptr);

    QLineEdit *edit() const { return edit_; }
    QString text() const { return edit_->text(); }
    int key() const { return key_; }
    void setValue(int key, const QString &text);

    // The panel shown under the box; owned by the box.
    void setPanel(QWidget *panel);
    QFrame *popup() const { return popup_; }
    void showPopup();
    void hidePopup();
    bool isPopupVisible() const { return popup_->isVisible(); }
    // Runs each time before the panel is shown.
    std::function<void()> beforePopup;

  signals:
    void enterPressed();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    QLineEdit *edit_;
    QToolButton *button_;
    QFrame *popup_;
    int key_ = 0;
};
