/*
 * Splits buffered engine output at line ends and passes messages and stray text to callbacks in
 * order of arrival.
 */
#include "engineframes.h"

#include <QJsonDocument>
#include <QJsonParseError>

void TakeEngineLines(QByteArray &pending, const QByteArray &token,
                     const std::function<void(const QJsonObject &)> &onMessage,
                     const std::function<void(const QString &)> &onStray)
{
    const QByteArray prefix = token + ' ';
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = pending.indexOf('\n', start);
        if (end < 0)
            break;
        const QByteArray line = pending.mid(start, end - start);
        start = end + 1;
        if (!line.startsWith(prefix)) {
            if (!line.isEmpty())
                onStray(QString::fromUtf8(line) + u'\n');
            continue;
        }
        QJsonParseError e;
        const QJsonDocument doc = QJsonDocument::fromJson(line.mid(prefix.size()), &e);
        if (e.error == QJsonParseError::NoError && doc.isObject())
            onMessage(doc.object());
    }
    // Consumed lines are cut off once, after the loop, so start stays valid throughout. With token
    // "T", "T {}\nhi\nT {" gives a message, then stray "hi\n", and leaves "T {".
    pending.remove(0, start);
}
