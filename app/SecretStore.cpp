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

std::optional<SecretString> LibsecretStore::read()
{
    if (m_unavailable) {
        return m_memory;
    }
    GError* error = nullptr;
    // libsecret's non-pageable copy, which secret_password_free wipes.
    gchar* secret = secret_password_lookup_nonpageable_sync(
        schema(), m_cancellable, &error, "service", kService, "account", kAccount, nullptr);
    if (error) {
        // No keyring answered: what is written from now on lives for this run only.
        g_error_free(error);
        m_unavailable = true;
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
    if (m_unavailable) {
        m_memory = secret;
        return;
    }
    GError* error = nullptr;
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Quillmore: Claude API key",
                               secret.c_str(), m_cancellable, &error, "service", kService,
                               "account", kAccount, nullptr);
    if (error) {
        // No Secret Service on this desktop: keep the key for this run, never on disk.
        g_error_free(error);
        m_unavailable = true;
        m_memory = secret;
    }
}

void LibsecretStore::remove()
{
    m_memory.reset();
    if (m_unavailable) {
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
