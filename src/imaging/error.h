#pragma once

#include <QString>

#include <stdexcept>

namespace lumenbox {

// The error every failing operation of the program raises; the message is the one
// shown to the user. It lives in the lowest library so every layer can raise it.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {}

    QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace lumenbox
