#include "finddialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The dialog's fields on the left, its buttons in a column on the right;
// the buttons keep one width, so the column lines up whatever their captions.
void layOut(QDialog *dialog, QLayout *left, const QList<QPushButton *> &buttons,
            QLineEdit *findEdit)
{
    int width = 75;
    for (QPushButton *b : buttons)
        width = qMax(width, b->sizeHint().width());
    auto *column = new QVBoxLayout;
    for (QPushButton *b : buttons) {
        b->setFixedWidth(width);
        column->addWidget(b);
    }
    column->addStretch(1);
    auto *all = new QHBoxLayout(dialog);
    all->addLayout(left, 1);
    all->addLayout(column);
    all->setSizeConstraint(QLayout::SetFixedSize);
    findEdit->setMinimumWidth(findEdit->fontMetrics().averageCharWidth() * 30);
}

} // namespace

TFindDialog::TFindDialog(QWidget *owner) : TFindDialog(owner, Kind::Find) {}

TFindDialog::TFindDialog(QWidget *owner, Kind kind)
    : QDialog(owner,
              Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setModal(false);
    // A window does not take its owner's font by itself; the dialog looks
    // like the window it searches.
    if (owner)
        setFont(owner->font());
    setWindowTitle(kind == Kind::Find ? QStringLiteral("Find") : QStringLiteral("Replace"));

    FindLabel = new QLabel(QStringLiteral("Fi&nd what:"), this);
    FindEdit = new QLineEdit(this);
    FindEdit->setMaxLength(MaxText);
    FindLabel->setBuddy(FindEdit);
    FindNextButton = new QPushButton(QStringLiteral("&Find Next"), this);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    // Enter is Find Next wherever the focus is, except on another button.
    FindNextButton->setDefault(true);

    connect(FindNextButton, &QPushButton::clicked, this, [this] { pressed(frFindNext, OnFind); });
    connect(CancelButton, &QPushButton::clicked, this, &TFindDialog::CloseDialog);

    if (kind == Kind::Replace)
        return; // the Replace dialog lays itself out

    auto *left = new QHBoxLayout;
    left->addWidget(FindLabel);
    left->addWidget(FindEdit, 1);
    auto *top = new QVBoxLayout;
    top->addLayout(left);
    top->addStretch(1);
    layOut(this, top, {FindNextButton, CancelButton}, FindEdit);
}

QString TFindDialog::FindText() const
{
    return FindEdit->text();
}

void TFindDialog::setFindText(const QString &text)
{
    FindEdit->setText(text.left(MaxText));
}

FindOptions TFindDialog::Options() const
{
    return m_pressed | m_options;
}

void TFindDialog::setOptions(FindOptions options)
{
    m_pressed = options & (frFindNext | frReplace | frReplaceAll);
    m_options = options & (frDown | frWholeWord | frMatchCase);
}

int TFindDialog::Left() const
{
    return frameGeometry().x();
}

int TFindDialog::Top() const
{
    return frameGeometry().y();
}

void TFindDialog::setLeft(int x)
{
    // A window's position is its frame's.
    move(x, frameGeometry().y());
}

void TFindDialog::setTop(int y)
{
    move(frameGeometry().x(), y);
}

bool TFindDialog::Execute()
{
    show();
    raise();
    activateWindow();
    FindEdit->setFocus(Qt::OtherFocusReason);
    FindEdit->selectAll();
    return true;
}

void TFindDialog::CloseDialog()
{
    // A tool window that closes while it has the keyboard hands it back to
    // the window it searches; without a window manager nobody else would.
    // (A message box that has just closed may still count as the active one.)
    const QWidget *active = QApplication::activeWindow();
    const bool hadKeyboard = isVisible() && (!active || active == this || !active->isVisible());
    close();
    if (hadKeyboard && parentWidget())
        parentWidget()->window()->activateWindow();
}

void TFindDialog::pressed(FindOption button, const std::function<void(QObject *)> &handler)
{
    m_pressed = button;
    if (handler)
        handler(this);
}

// ---- Replace ---------------------------------------------------------------------

TReplaceDialog::TReplaceDialog(QWidget *owner) : TFindDialog(owner, Kind::Replace)
{
    ReplaceLabel = new QLabel(QStringLiteral("Re&place with:"), this);
    ReplaceEdit = new QLineEdit(this);
    ReplaceEdit->setMaxLength(MaxText);
    ReplaceLabel->setBuddy(ReplaceEdit);
    ReplaceButton = new QPushButton(QStringLiteral("&Replace"), this);
    ReplaceAllButton = new QPushButton(QStringLiteral("Replace &All"), this);
    connect(ReplaceButton, &QPushButton::clicked, this, [this] { pressed(frReplace, OnReplace); });
    connect(ReplaceAllButton, &QPushButton::clicked, this,
            [this] { pressed(frReplaceAll, OnReplace); });

    auto *texts = new QGridLayout;
    texts->addWidget(FindLabel, 0, 0);
    texts->addWidget(FindEdit, 0, 1);
    texts->addWidget(ReplaceLabel, 1, 0);
    texts->addWidget(ReplaceEdit, 1, 1);
    texts->setColumnStretch(1, 1);

    auto *left = new QVBoxLayout;
    left->addLayout(texts);
    left->addStretch(1);

    layOut(this, left, {FindNextButton, ReplaceButton, ReplaceAllButton, CancelButton}, FindEdit);
    setTabOrder(FindEdit, ReplaceEdit);
}

QString TReplaceDialog::ReplaceText() const
{
    return ReplaceEdit->text();
}

void TReplaceDialog::setReplaceText(const QString &text)
{
    ReplaceEdit->setText(text.left(MaxText));
}
