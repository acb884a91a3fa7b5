/*
 * Prepares text for the terminal and writes standard output while tracking its errors. oneLine
 * escapes a message onto one line for printError on standard error. terminalText strips control
 * characters from results. failureText turns an exception_ptr into a localized message and unwraps
 * the QUnhandledException of a background future. StandardOutput keeps the first failure seen
 * across its writes, and close reports it after flushing and closing standard output.
 */
#include "app/TerminalOutput.h"

#include "app/Localization.h"
#include "output/Text.h"
#include "platform/FileName.h"

#include <QUnhandledException>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace quillon::app {

QString oneLine(const QString& text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': line += QLatin1String("\\\\"); break;
        case '\n': line += QLatin1String("\\n"); break;
        case '\r': line += QLatin1String("\\r"); break;
        case '\t': line += QLatin1String("\\t"); break;
        default:
            // Other control characters become two hex digits: ESC (0x1B) gives "\x1b" and DEL
            // (0x7F) gives "\x7f".
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                line += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                line += c;
        }
    }
    return line;
}

void printError(const QString& text)
{
    std::fprintf(stderr, "quillon: %s\n", platform::encodeFileName(oneLine(text)).constData());
}

QString terminalText(const QString& text)
{
    return QString::fromStdU16String(output::withoutControlCharacters(text.toStdU16String()));
}

QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const QUnhandledException& wrapped) {
        // A background task's exception, handed on by its future.
        if (wrapped.exception()) return failureText(wrapped.exception());
    } catch (const std::bad_alloc&) {
        return localized(QStringLiteral("out of memory; the run stops here"));
    } catch (const std::exception& other) {
        return localized(QStringLiteral("internal error: %1")).arg(QString::fromLocal8Bit(other.what()));
    } catch (...) {
    }
    return localized(QStringLiteral("internal error"));
}

QString countText(qsizetype count, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

void StandardOutput::write(const QByteArray& bytes)
{
    if (bytes.isEmpty()) return;
    // errno is cleared first, so a short write that sets no errno is recorded as EIO instead of a
    // stale value.
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout) != static_cast<size_t>(bytes.size())
        && !m_error)
        m_error = errno ? errno : EIO;
}

bool StandardOutput::close(QString& reason)
{
    errno = 0;
    if (std::fflush(stdout) != 0 && !m_error) m_error = errno ? errno : EIO;
    // ferror catches failures of earlier buffered writes that fwrite did not report.
    if (std::ferror(stdout) && !m_error) m_error = EIO;
    errno = 0;
    // The stream is closed even when an earlier step failed; only the first error is kept for the
    // reason.
    if (std::fclose(stdout) != 0 && !m_error) m_error = errno ? errno : EIO;
    if (!m_error) return true;
    reason = QString::fromLocal8Bit(std::strerror(m_error));
    return false;
}

} // namespace quillon::app
