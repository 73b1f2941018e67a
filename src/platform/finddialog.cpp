#include "finddialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The dialog's fields on the left, its buttons in a column on the right;
// the buttons keep one width, so the column lines up whatever their captions.
void layOut(QDialog *dialog, QLayout *left, const QList<QPushButton *> &buttons, QLineEdit *findEdit)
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
    : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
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
    WholeWordBox = new QCheckBox(QStringLiteral("Match &whole word only"), this);
    MatchCaseBox = new QCheckBox(QStringLiteral("Match &case"), this);
    FindNextButton = new QPushButton(QStringLiteral("&Find Next"), this);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    // Enter is Find Next wherever the focus is, except on another button.
    FindNextButton->setDefault(true);

    connect(FindNextButton, &QPushButton::clicked, this, [this] { pressed(frFindNext, OnFind); });
    connect(CancelButton, &QPushButton::clicked, this, &TFindDialog::CloseDialog);

    if (kind == Kind::Replace)
        return; // the Replace dialog lays itself out

    DirectionBox = new QGroupBox(QStringLiteral("Direction"), this);
    UpButton = new QRadioButton(QStringLiteral("&Up"), DirectionBox);
    DownButton = new QRadioButton(QStringLiteral("&Down"), DirectionBox);
    DownButton->setChecked(true);
    auto *direction = new QHBoxLayout(DirectionBox);
    direction->addWidget(UpButton);
    direction->addWidget(DownButton);

    auto *what = new QHBoxLayout;
    what->addWidget(FindLabel);
    what->addWidget(FindEdit, 1);

    auto *checks = new QVBoxLayout;
    checks->addStretch(1);
    checks->addWidget(WholeWordBox);
    checks->addWidget(MatchCaseBox);

    auto *options = new QHBoxLayout;
    options->addLayout(checks);
    options->addStretch(1);
    options->addWidget(DirectionBox);

    auto *left = new QVBoxLayout;
    left->addLayout(what);
    left->addLayout(options);
    left->addStretch(1);

    layOut(this, left, {FindNextButton, CancelButton}, FindEdit);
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
    FindOptions o = m_pressed;
    if (DownButton ? DownButton->isChecked() : m_down)
        o |= frDown;
    if (WholeWordBox->isChecked())
        o |= frWholeWord;
    if (MatchCaseBox->isChecked())
        o |= frMatchCase;
    return o;
}

void TFindDialog::setOptions(FindOptions options)
{
    m_pressed = options & (frFindNext | frReplace | frReplaceAll);
    m_down = options.testFlag(frDown);
    if (DownButton) {
        DownButton->setChecked(m_down);
        UpButton->setChecked(!m_down);
    }
    WholeWordBox->setChecked(options.testFlag(frWholeWord));
    MatchCaseBox->setChecked(options.testFlag(frMatchCase));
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
    close();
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
    left->addWidget(WholeWordBox);
    left->addWidget(MatchCaseBox);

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
