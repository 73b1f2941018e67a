/*
 * Turns errno values into exceptions and message texts, and reads integers strictly. An errno
 * value goes through ioCodeFromErrno to a small code, ioErrorText gives that code its words, and
 * fromErrno joins the two in an EInOutError. SaveErrorText works from the errno its caller hands
 * over, while raiseLastIoError reads the global one, so it must run before any other call that
 * could change it.
 */
#include "errors.h"

#include "filenames.h"

#include <QByteArrayList>

#include <cerrno>
#include <climits>
#include <unistd.h>

EInOutError::EInOutError(int code) : EError(ioErrorText(code)), m_code(code) {}

QString ioErrorText(int code)
{
    switch (code) {
    case 2:
        return QStringLiteral("File not found");
    case 3:
        return QStringLiteral("Invalid filename");
    case 4:
        return QStringLiteral("Too many open files");
    case 5:
        return QStringLiteral("File access denied");
    case 100:
        return QStringLiteral("Read beyond end of file");
    case 101:
        return QStringLiteral("Disk full");
    case 106:
        return QStringLiteral("Invalid numeric input");
    default:
        return QStringLiteral("I/O error %1").arg(code);
    }
}

// Several errno values share one code. 0 is none of the codes, so fromErrno can test the result as
// a truth value.
int ioCodeFromErrno(int err)
{
    switch (err) {
    case ENOENT:
        return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return 5;
    case ENOSPC:
    case EDQUOT:
        return 101;
    default:
        return 0;
    }
}

EInOutError EInOutError::fromErrno(int err)
{
    const int code = ioCodeFromErrno(err);
    if (code)
        return EInOutError(code);
    // The message is given directly because err is no classic code: EIO is 5 on Linux, and
    // ioErrorText(5) would say "File access denied".
    return EInOutError(err, QStringLiteral("I/O error %1").arg(err));
}

QString SaveErrorText(const QString &path, int err)
{
    QString text = QStringLiteral("Cannot create file %1").arg(path);
    if (err != ENAMETOOLONG)
        return text;
    // Either one part of the path is longer than a name may be, or the whole
    // path is longer than the system takes.
    const QByteArray bytes = FileNameBytes(path);
    const qsizetype slash = bytes.lastIndexOf('/');
    // For "/name" the slash is at 0 and left(0) would be empty, so the root is asked instead.
    const QByteArray folder = slash > 0 ? bytes.left(slash) : QByteArray("/");
    long nameMax = ::pathconf(folder.constData(), _PC_NAME_MAX);
    // pathconf fails for a folder that does not exist; the root's limit then stands in, and
    // NAME_MAX after that.
    if (nameMax <= 0)
        nameMax = ::pathconf("/", _PC_NAME_MAX);
    const qsizetype limit = nameMax > 0 ? qsizetype(nameMax) : NAME_MAX;
    for (const QByteArray &part : bytes.split('/'))
        if (part.size() > limit)
            return text + QStringLiteral(": the name is too long (%1 bytes; the file system "
                                         "allows at most %2 in one name)")
                              .arg(part.size())
                              .arg(limit);
    // PATH_MAX counts the terminating null byte, hence one less for the path itself.
    return text + QStringLiteral(": the path is too long (%1 bytes; the system allows at most %2)")
                      .arg(bytes.size())
                      .arg(PATH_MAX - 1);
}

void raiseLastIoError()
{
    throw EInOutError::fromErrno(errno);
}

int StrToInt(const QString &text)
{
    bool ok = false;
    int value = 0;
    // Only an optional sign and decimal digits: toInt would also take blanks.
    static const auto isNumber = [](const QString &t) {
        // A lone "-" gives i = 1, equal to the size, and is refused just like an empty text.
        int i = (t.startsWith(u'-') || t.startsWith(u'+')) ? 1 : 0;
        if (i >= t.size())
            return false;
        for (; i < t.size(); ++i)
            if (t[i] < u'0' || t[i] > u'9')
                return false;
        return true;
    };
    // ok stays false when the check fails, so bad characters and overflow share one throw:
    // "2147483648" passes isNumber, but toInt clears ok.
    if (isNumber(text))
        value = text.toInt(&ok, 10);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}
