#pragma once
// The Help window: a reference card of the toolbar commands and their keys.
#include <QLabel>
#include <QWidget>
#include <array>

class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);
    void FormCreate();
    // Shows the window and brings it to the front; never a second instance.
    void showHelp();

    std::array<QLabel *, 11> Images{};
    QLabel *Label19 = nullptr;

protected:
    void closeEvent(QCloseEvent *e) override;
};

extern TForm3 *Form3;
// The Help window, made the first time it is needed.
TForm3 *HelpForm();
