#pragma once

#include <QString>
#include <stdexcept>

// A failure with a message for the person at the screen. Everything the
// platform layers raise derives from it, so one box can show any of them.
class Error : public std::runtime_error {
public:
    explicit Error(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// Text of any exception, as the default error box shows it.
inline QString errorText(const std::exception &e)
{
    if (auto *err = dynamic_cast<const Error *>(&e))
        return err->message();
    return QString::fromStdString(e.what());
}
