#pragma once
// Reading an engine's standard output (the framing in docs/protocol.md):
// each message is a line that begins with the run's token and a blank;
// any other line is output the user's code wrote past the engine.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>

// Takes the complete lines from pending and leaves the unfinished rest
// there. A message that is a JSON object goes to onMessage; any other
// non-empty line goes to onStray with its line end (the empty lines are the
// messages' own).
void TakeEngineLines(QByteArray &pending, const QByteArray &token,
                     const std::function<void(const QJsonObject &)> &onMessage,
                     const std::function<void(const QString &)> &onStray);
