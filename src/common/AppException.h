#pragma once
// The program's own exception type. Routines that can fail catch it where the work is done,
// write the error log and answer their failure text; it never crosses a window's event handler.

#include <QString>

#include <exception>

class AppException : public std::exception
{
  public:
    explicit AppException(QString message) : message_(std::move(message)), utf8_(message_.toUtf8())
    {
    }
    const QString &message() const { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

  private:
    QString message_;
    QByteArray utf8_;
};

// A write routine that has set its own failure text leaves its work with this message; its own
// handler recognises it and neither overwrites the text nor logs it.
inline const QString AbortMarker = QStringLiteral("自定义异常处理");

[[noreturn]] inline void RaiseAbortMarker()
{
    throw AppException(AbortMarker);
}
