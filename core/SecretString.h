#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmore {

// A secret (the Claude key) held apart from ordinary memory: in its own pages, marked to stay
// out of core dumps (MADV_DONTDUMP) and locked out of swap where the system allows, and zeroed
// when replaced or destroyed. Holding a non-empty secret also makes the process non-dumpable
// (PR_SET_DUMPABLE 0) from then until it exits, since copies made on the way to the network
// (request headers, libcurl's buffers) are beyond this holder's reach.
//
// Constructing from a std::string rvalue zeroes the string's bytes after copying them, so the
// caller's buffer does not keep a second copy. Copies of a SecretString are SecretStrings.
// Not thread-safe for one object; distinct objects may be used on distinct threads.
class SecretString {
public:
    SecretString() = default;
    SecretString(std::string&& text);
    SecretString(const std::string& text);
    SecretString(const char* text);
    explicit SecretString(std::string_view text);
    SecretString(const SecretString& other);
    SecretString(SecretString&& other) noexcept;
    SecretString& operator=(const SecretString& other);
    SecretString& operator=(SecretString&& other) noexcept;
    ~SecretString();

    // The secret's bytes, valid until this object is changed or destroyed.
    std::string_view view() const { return {c_str(), m_size}; }
    // The same bytes followed by a NUL, for a C interface (libsecret).
    const char* c_str() const { return m_data ? m_data : ""; }
    // A plain copy for an interface that needs one (an HTTP header). Keep it short-lived.
    std::string reveal() const { return std::string(view()); }
    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }

    // Zeroes and releases the secret.
    void clear();

    friend bool operator==(const SecretString& a, const SecretString& b)
    {
        return a.view() == b.view();
    }

private:
    void assign(std::string_view text);

    char* m_data = nullptr; // in its own mapping of m_capacity bytes
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// Overwrites `size` bytes at `data` with zeros in a way the compiler cannot drop.
void wipeMemory(void* data, std::size_t size);

// `text` with every occurrence of `secret` (when it is at least 8 bytes) and every token that
// looks like an Anthropic key ("sk-ant-" and what follows it) replaced by "[key hidden]".
// For every message that may be shown, printed or logged.
std::string scrubSecrets(std::string_view text, std::string_view secret = {});

} // namespace quillmore
