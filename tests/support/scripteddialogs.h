#pragma once
// A dialog seam for tests: records every message box and file dialog that
// would have been shown, and answers from queues the test fills. An answer
// that was not scripted is a test failure (Cancel, and the case is recorded).
#include "dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

class ScriptedDialogs : public DialogSeam {
public:
    struct Message {
        MsgKind kind;
        QString caption;
        QString text;
    };
    struct FileAnswer {
        bool confirm = false;
        QString path;        // full path of the chosen file
        int filterIndex = 0; // 0: leave the filter the dialog proposed
    };
    struct FileSeen {
        FileDialog::Kind kind;
        QString fileName;
        QString filter;
        int filterIndex;
        QString initialDir;
    };

    ScriptedDialogs() { Dialogs::setSeam(this); }
    ~ScriptedDialogs() override { Dialogs::setSeam(nullptr); }

    QList<Message> messages;
    QList<MsgResult> answers; // for Confirm and Question boxes, in order
    QList<FileAnswer> fileAnswers;
    QList<FileSeen> filesSeen;
    QList<bool> printAnswers; // true: OK, false: Cancel
    int printDialogsShown = 0;
    int unscripted = 0;

    void answer(MsgResult r) { answers << r; }
    void chooseFile(const QString &path, int filterIndex = 0)
    {
        fileAnswers << FileAnswer{true, path, filterIndex};
    }
    void cancelFile() { fileAnswers << FileAnswer{}; }

    QStringList texts() const
    {
        QStringList out;
        for (const Message &m : messages)
            out << m.text;
        return out;
    }
    QString lastText() const { return messages.isEmpty() ? QString() : messages.last().text; }

    MsgResult message(QWidget *, MsgKind kind, const QString &caption, const QString &text) override
    {
        messages << Message{kind, caption, text};
        if (kind != MsgKind::Confirm && kind != MsgKind::Question)
            return MsgResult::Ok;
        if (answers.isEmpty()) {
            ++unscripted;
            return kind == MsgKind::Question ? MsgResult::No : MsgResult::Cancel;
        }
        return answers.takeFirst();
    }

    bool printDialog(QWidget *, QPrinter &) override
    {
        ++printDialogsShown;
        if (printAnswers.isEmpty()) {
            ++unscripted;
            return false;
        }
        return printAnswers.takeFirst();
    }

    bool fileDialog(QWidget *, FileDialog &d) override
    {
        filesSeen << FileSeen{d.kind, d.FileName, d.Filter, d.FilterIndex, d.InitialDir};
        if (fileAnswers.isEmpty()) {
            ++unscripted;
            return false;
        }
        const FileAnswer a = fileAnswers.takeFirst();
        if (!a.confirm)
            return false;
        d.FileName = a.path;
        if (a.filterIndex)
            d.FilterIndex = a.filterIndex;
        return true;
    }
};
