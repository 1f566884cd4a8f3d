#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <QObject>

#include "app/SecretStore.h"
#include "core/SecretString.h"

namespace quillmore {

// Talks to the secret store on a thread of its own, because the keyring may wait on D-Bus or
// on an unlock prompt for as long as the person likes, and the window must not wait with it.
// Writes are coalesced: while one is under way, later keys replace each other and only the
// newest is written next, so typing a key costs one or two writes and they land in order.
// The thread reaches the store only once the event loop has turned, so a program's start-up
// never shares its first frame with opening the keyring. Lives on the GUI thread; its signals
// arrive there.
class SecretKeeper : public QObject {
    Q_OBJECT

public:
    explicit SecretKeeper(std::unique_ptr<SecretStore> store, QObject* parent = nullptr);
    // Lets a pending write finish for a short while, then cancels what is left and joins.
    ~SecretKeeper() override;

    // Reads the stored key; `loaded` follows.
    void load();
    // Writes `secret`, or removes the stored one when it is empty; `written` follows.
    void store(SecretString secret);

    // The last answer of the store: anything but `keeping` means the key is kept only for this
    // run; `keyringProblem` gives the keyring's words for `refused`.
    KeyringState keyringState() const { return m_state; }
    const std::string& keyringProblem() const { return m_problem; }
    // A read or write is waiting to be done or under way.
    bool busy() const { return m_busy > 0; }

signals:
    void loaded(std::optional<SecretString> secret);
    void written();

private:
    void work();
    void answered(KeyringState state, std::string problem);

    std::unique_ptr<SecretStore> m_store;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_loadPending = false;
    std::optional<SecretString> m_writePending; // empty removes
    bool m_quit = false;
    bool m_open = false; // the event loop has turned
    bool m_ended = false;
    std::condition_variable m_endedChanged;
    // GUI-thread state.
    KeyringState m_state = KeyringState::keeping;
    std::string m_problem;
    int m_busy = 0;
    std::thread m_thread; // last: starts after everything it uses exists
};

} // namespace quillmore
