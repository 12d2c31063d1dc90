#pragma once
// The program's own exception type. Routines that can fail catch it where the work is done,
// write the error log and answer their failure text; it never crosses a window's event handler.

#include "common/FailureReasons.h"

#include <QString>

#include <exception>

class AppException : public std::exception
{
  public:
    // `error` is the system's error behind the failure (an errno value), 0 where there is none:
    // the message says the cause in Chinese, the log keeps the system's text too (logText).
    // `logDetail` is what the log alone keeps beside them: the words of another program (a
    // server's own reply) that the message says in Chinese.
    explicit AppException(QString message, int error = 0, QString logDetail = {})
        : message_(std::move(message)), utf8_(message_.toUtf8()), error_(error),
          logDetail_(std::move(logDetail))
    {
    }
    const QString &message() const { return message_; }
    int error() const { return error_; }
    // The message as the error log keeps it (FailureLogText), then the detail after "：".
    QString logText() const
    {
        const QString text = FailureLogText(message_, error_);
        return logDetail_.isEmpty() ? text : text + QStringLiteral("：") + logDetail_;
    }
    const char *what() const noexcept override { return utf8_.constData(); }

  private:
    QString message_;
    QByteArray utf8_;
    int error_ = 0;
    QString logDetail_;
};

// What the error log keeps of any exception: an AppException's logText, the text of any other.
inline QString ExceptionLogText(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const AppException *>(&e))
        return own->logText();
    return QString::fromUtf8(e.what());
}

// A write routine that has set its own failure text leaves its work with this message; its own
// handler recognises it and neither overwrites the text nor logs it.
inline const QString AbortMarker = QStringLiteral("自定义异常处理");

[[noreturn]] inline void RaiseAbortMarker()
{
    throw AppException(AbortMarker);
}
