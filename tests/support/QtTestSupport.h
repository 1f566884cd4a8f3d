#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "app/SecretStore.h"

namespace quillmore::testing {

// A secret store in memory.
class MemorySecrets final : public SecretStore {
public:
    std::optional<SecretString> read() override
    {
        return stored ? std::optional<SecretString>(*stored) : std::nullopt;
    }
    void write(const SecretString& secret) override { stored = secret.reveal(); }
    void remove() override { stored.reset(); }
    std::optional<std::string> stored;
};

// Runs the event loop until `done` says so, or for `limitMs` at most. True if `done` came true;
// a caller asserts it, as with QTRY_VERIFY, or says in a comment why either end will do.
inline bool spinUntil(const std::function<bool()>& done, int limitMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() >= limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the event loop for `milliseconds`.
inline void spin(int milliseconds)
{
    spinUntil([] { return false; }, milliseconds);
}

} // namespace quillmore::testing
