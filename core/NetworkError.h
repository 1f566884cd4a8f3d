#pragma once

#include <stdexcept>
#include <string>

namespace quillmore {

// A failure of the HTTP transport. `what()` is a sentence for the user; it never holds a request
// header, so a key cannot leak through it.
class NetworkError : public std::runtime_error {
public:
    enum class Kind {
        notConnected,   // no route to the host, or its name does not resolve
        connectionLost, // the connection broke during the transfer
        // The server broke off the exchange after the connection was made (a reset, a close
        // without an answer, an answer cut short): a fault of the server, worth a retry.
        connectionReset,
        dataNotAllowed, // the system does not allow this connection to carry data
        timedOut,
        tls,
        other,
    };

    NetworkError(Kind kind, const std::string& message) : std::runtime_error(message), m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }
    // The three kinds that mean "you're offline".
    bool isOffline() const
    {
        return m_kind == Kind::notConnected || m_kind == Kind::connectionLost ||
               m_kind == Kind::dataNotAllowed;
    }

private:
    Kind m_kind;
};

} // namespace quillmore
