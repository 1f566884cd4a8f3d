#include "SecretKeeper.h"

#include <chrono>

#include <QMetaObject>

namespace quillmore {

SecretKeeper::SecretKeeper(std::unique_ptr<SecretStore> store, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_thread([this] { work(); })
{
    // The store is reached once the event loop turns, after the window is up at start-up:
    // opening the keyring and reaching D-Bus then never hold up the first frame.
    QMetaObject::invokeMethod(
        this,
        [this] {
            std::lock_guard lock(m_mutex);
            m_open = true;
            m_wake.notify_all();
        },
        Qt::QueuedConnection);
}

SecretKeeper::~SecretKeeper()
{
    std::unique_lock lock(m_mutex);
    m_quit = true;
    m_open = true;
    // A read not begun yet would answer nobody.
    m_loadPending = false;
    m_wake.notify_all();
    // A key typed just before quitting is still written, unless the keyring keeps us waiting.
    if (!m_endedChanged.wait_for(lock, std::chrono::seconds(3), [this] { return m_ended; })) {
        m_writePending.reset();
        m_loadPending = false;
        lock.unlock();
        m_store->cancel();
    } else {
        lock.unlock();
    }
    m_thread.join();
}

void SecretKeeper::load()
{
    ++m_busy;
    std::lock_guard lock(m_mutex);
    m_loadPending = true;
    m_wake.notify_all();
}

void SecretKeeper::store(SecretString secret)
{
    std::lock_guard lock(m_mutex);
    if (!m_writePending) {
        ++m_busy; // a replaced pending write was already counted
    }
    m_writePending = std::move(secret);
    m_wake.notify_all();
}

void SecretKeeper::answered(KeyringState state, std::string problem)
{
    --m_busy;
    m_state = state;
    m_problem = std::move(problem);
}

void SecretKeeper::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock,
                    [this] { return m_quit || (m_open && (m_loadPending || m_writePending)); });
        if (m_loadPending) {
            m_loadPending = false;
            lock.unlock();
            std::optional<SecretString> secret = m_store->read();
            QMetaObject::invokeMethod(
                this,
                [this, secret = std::move(secret), state = m_store->state(),
                 problem = m_store->problem()]() mutable {
                    answered(state, std::move(problem));
                    emit loaded(secret);
                },
                Qt::QueuedConnection);
            lock.lock();
        } else if (m_writePending) {
            const SecretString secret = std::move(*m_writePending);
            m_writePending.reset();
            lock.unlock();
            if (secret.empty()) {
                m_store->remove();
            } else {
                m_store->write(secret);
            }
            QMetaObject::invokeMethod(
                this,
                [this, state = m_store->state(), problem = m_store->problem()]() mutable {
                    answered(state, std::move(problem));
                    emit written();
                },
                Qt::QueuedConnection);
            lock.lock();
        } else {
            break; // asked to quit with nothing left to do
        }
    }
    m_ended = true;
    m_endedChanged.notify_all();
}

} // namespace quillmore
