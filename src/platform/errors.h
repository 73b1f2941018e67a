#pragma once
// Errors raised inside event handlers. The guard around every handler entry
// point catches them and shows the application's error box, so no exception
// ever crosses the Qt event loop.
#include <QString>
#include <stdexcept>

class EError : public std::runtime_error {
public:
    explicit EError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// An input/output error with the classic numeric code (2 file not found, 5
// access denied, ...). Its message is the code's text.
class EInOutError : public EError {
public:
    explicit EInOutError(int code);
    EInOutError(int code, const QString &message) : EError(message), m_code(code) {}
    // The error for an errno value: a known one by its classic code and text,
    // any other as "I/O error <errno>".
    static EInOutError fromErrno(int err);
    int code() const { return m_code; }

private:
    int m_code;
};

// A text that is not a whole number.
class EConvertError : public EError {
public:
    using EError::EError;
};

// The text of an input/output error code ("File not found", "I/O error 7").
QString ioErrorText(int code);
// The classic input/output error code for an errno value (ENOENT -> 2,
// EACCES -> 5), or 0 when there is none.
int ioCodeFromErrno(int err);
// The text of a save that failed with errno err: "Cannot create file <path>",
// with the reason where the file system refused the name itself (too long).
QString SaveErrorText(const QString &path, int err);

// Throws EInOutError for the current errno.
[[noreturn]] void raiseLastIoError();

// A whole decimal number, optionally signed, in the 32-bit range; anything
// else raises EConvertError with "'%s' is not a valid integer value".
int StrToInt(const QString &text);
