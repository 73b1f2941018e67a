// The main window's side of completion: the Edit menu's items, the path a
// document's text is completed as, and the status bar's word when no list
// comes.
#include "main.h"

#include "application.h"
#include "completion.h"
#include "document.h"
#include "menu.h"
#include "richedit.h"
#include "statusbar.h"

#include <QFileInfo>

void TForm1::buildCompletionItems(QMenu *edit)
{
    if (!m_completion) {
        m_completion = new Completion(this);
        // A document never saved is completed as the file Save As would
        // propose in its folder, as the live check does.
        m_completion->pathOf = [this](RichEdit *editor) {
            const int i = m_docs.indexOfEditor(editor);
            if (i < 0)
                return QString();
            Document *d = document(i);
            QString path = d->path();
            if (d->isUntitled()) {
                const QString name = ProposedJavaFileName(editor->toPlainText());
                path = QFileInfo(path).absolutePath() + u'/' +
                       (name.isEmpty() ? QStringLiteral("Untitled.java") : name);
            }
            return path.endsWith(QLatin1String(".java"), Qt::CaseInsensitive) ? path : QString();
        };
        connect(m_completion, &Completion::finished, this,
                [this](Completion::Outcome outcome, bool typed) {
                    // A list the user asked for says why it did not come; one
                    // a typed "." asked for only when there is no server or JDK.
                    if (typed && outcome != Completion::Outcome::NoJdk &&
                        outcome != Completion::Outcome::NoServer)
                        return;
                    const QString text = Completion::statusText(outcome);
                    if (!text.isEmpty())
                        StatusBar1->setPanelText(1, text);
                });
    }
    Complete1 = new QAction(QStringLiteral("&Complete"), this);
    Complete1->setObjectName(QStringLiteral("Complete1"));
    Complete1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Space));
    connect(Complete1, &QAction::triggered, this,
            [this] { Application::guarded([this] { Complete1Click(Complete1); }); });
    edit->addAction(Complete1);
    CompleteAfterDot1 = new QAction(QStringLiteral("Complete After &Dot"), this);
    CompleteAfterDot1->setObjectName(QStringLiteral("CompleteAfterDot1"));
    CompleteAfterDot1->setCheckable(true);
    CompleteAfterDot1->setChecked(m_completion->afterDot());
    connect(CompleteAfterDot1, &QAction::triggered, this, [this] {
        Application::guarded([this] { CompleteAfterDot1Click(CompleteAfterDot1); });
    });
    edit->addAction(CompleteAfterDot1);
}

void TForm1::Complete1Click(QObject *)
{
    if (RichEdit *e = activeEditor())
        m_completion->start(e);
}

void TForm1::CompleteAfterDot1Click(QObject *)
{
    m_completion->setAfterDot(!m_completion->afterDot());
    CompleteAfterDot1->setChecked(m_completion->afterDot());
}
