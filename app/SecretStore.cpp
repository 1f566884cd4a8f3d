#include "SecretStore.h"

#include <libsecret/secret.h>

namespace quillmore {
namespace {

constexpr const char* kService = "app.quillmore.Quillmore";
constexpr const char* kAccount = "claude-api-key";

const SecretSchema* schema()
{
    static const SecretSchema s = {"app.quillmore.Quillmore.Password",
                                   SECRET_SCHEMA_NONE,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, {}}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// What a failure says about the keyring. The create and unlock prompts report no error of their
// own when dismissed: the store then fails on the collection that stayed locked (IsLocked), or
// on the default collection that was never made (libsecret asks for it again and gets no such
// object).
KeyringState stateAfter(const GError* error)
{
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
        g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT)) {
        return KeyringState::locked;
    }
    // No bus to connect to, or no Secret Service on it (nothing to start for the name).
    if (error->domain == G_IO_ERROR ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_SERVER) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
        (error->domain == G_DBUS_ERROR && error->code >= G_DBUS_ERROR_SPAWN_EXEC_FAILED &&
         error->code <= G_DBUS_ERROR_SPAWN_FAILED)) {
        return KeyringState::absent;
    }
    return KeyringState::refused;
}

} // namespace

LibsecretStore::LibsecretStore() : m_cancellable(g_cancellable_new()) {}

LibsecretStore::~LibsecretStore()
{
    g_object_unref(m_cancellable);
}

void LibsecretStore::cancel()
{
    g_cancellable_cancel(m_cancellable);
}

KeyringState LibsecretStore::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

std::string LibsecretStore::problem() const
{
    std::lock_guard lock(m_mutex);
    return m_problem;
}

bool LibsecretStore::inMemory() const
{
    std::lock_guard lock(m_mutex);
    return m_state != KeyringState::keeping;
}

void LibsecretStore::failed(const GError* error)
{
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return; // we are quitting: this says nothing about the keyring
    }
    std::lock_guard lock(m_mutex);
    m_state = stateAfter(error);
    m_problem = m_state == KeyringState::refused ? std::string(error->message) : std::string();
}

std::optional<SecretString> LibsecretStore::read()
{
    if (inMemory()) {
        std::lock_guard lock(m_mutex);
        return m_memory;
    }
    GError* error = nullptr;
    // libsecret's non-pageable copy, which secret_password_free wipes.
    gchar* secret = secret_password_lookup_nonpageable_sync(
        schema(), m_cancellable, &error, "service", kService, "account", kAccount, nullptr);
    if (error) {
        // What is written from now on lives for this run only.
        failed(error);
        g_error_free(error);
        return std::nullopt;
    }
    if (!secret) {
        return std::nullopt;
    }
    SecretString value(static_cast<const char*>(secret));
    secret_password_free(secret);
    return value;
}

void LibsecretStore::write(const SecretString& secret)
{
    // A keyring that stayed locked is not asked again this run: each write would open its
    // prompt once more, over whatever the person is typing.
    if (inMemory()) {
        std::lock_guard lock(m_mutex);
        m_memory = secret;
        return;
    }
    GError* error = nullptr;
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Quillmore: Claude API key",
                               secret.c_str(), m_cancellable, &error, "service", kService,
                               "account", kAccount, nullptr);
    if (error) {
        // Kept for this run, never on disk.
        failed(error);
        g_error_free(error);
        std::lock_guard lock(m_mutex);
        m_memory = secret;
    }
}

void LibsecretStore::remove()
{
    {
        std::lock_guard lock(m_mutex);
        m_memory.reset();
    }
    if (inMemory()) {
        return;
    }
    GError* error = nullptr;
    secret_password_clear_sync(schema(), m_cancellable, &error, "service", kService, "account",
                               kAccount, nullptr);
    if (error) {
        g_error_free(error);
    }
}

} // namespace quillmore
