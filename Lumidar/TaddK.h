#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class TWork;

// The add-computer dialog: an address and a display name for the manual list.
class TaddK : public QDialog {
    Q_OBJECT
public:
    explicit TaddK(TWork *work);

    void FormShow();
    void Edit1Change(); // the change handler of both edits
    void Button1Click();

    QLineEdit *Edit1 = nullptr; // "Путь к объекту (IP-адрес):"
    QLineEdit *Edit2 = nullptr; // "Наименование:"
    QPushButton *Button1 = nullptr; // "Добавить"
    QPushButton *Button2 = nullptr; // "Отмена"

protected:
    void showEvent(QShowEvent *event) override;

private:
    TWork *m_work;
};
