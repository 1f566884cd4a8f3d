#include "SecretString.h"

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace quillmore {
namespace {

constexpr std::string_view kHidden = "[key hidden]";
constexpr std::string_view kKeyPrefix = "sk-ant-";

void keepOutOfDumps()
{
    static std::atomic<bool> done{false};
    if (!done.exchange(true)) {
        prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    }
}

std::size_t pageSize()
{
    static const std::size_t size = [] {
        const long page = sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t(4096);
    }();
    return size;
}

bool isKeyCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

void replaceAll(std::string& text, std::string_view needle)
{
    if (needle.empty()) {
        return;
    }
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + kHidden.size())) {
        text.replace(at, needle.size(), kHidden);
    }
}

} // namespace

void wipeMemory(void* data, std::size_t size)
{
    if (data && size > 0) {
        explicit_bzero(data, size);
    }
}

SecretString::SecretString(std::string&& text)
{
    assign(text);
    wipeMemory(text.data(), text.size());
    text.clear();
}

SecretString::SecretString(const std::string& text)
{
    assign(text);
}

SecretString::SecretString(const char* text)
{
    assign(text ? std::string_view(text) : "");
}

SecretString::SecretString(std::string_view text)
{
    assign(text);
}

SecretString::SecretString(const SecretString& other)
{
    assign(other.view());
}

SecretString::SecretString(SecretString&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0))
{
}

SecretString& SecretString::operator=(const SecretString& other)
{
    if (this != &other) {
        assign(other.view());
    }
    return *this;
}

SecretString& SecretString::operator=(SecretString&& other) noexcept
{
    if (this != &other) {
        clear();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

SecretString::~SecretString()
{
    clear();
}

void SecretString::clear()
{
    if (m_data) {
        wipeMemory(m_data, m_capacity);
        munlock(m_data, m_capacity);
        munmap(m_data, m_capacity);
    }
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}

void SecretString::assign(std::string_view text)
{
    clear();
    if (text.empty()) {
        return;
    }
    keepOutOfDumps();
    const std::size_t page = pageSize();
    const std::size_t capacity = (text.size() + 1 + page - 1) / page * page;
    void* memory =
        mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        throw std::bad_alloc();
    }
    madvise(memory, capacity, MADV_DONTDUMP);
    madvise(memory, capacity, MADV_DONTFORK);
    mlock(memory, capacity); // best effort: the lock limit may be small
    m_data = static_cast<char*>(memory);
    m_capacity = capacity;
    std::memcpy(m_data, text.data(), text.size());
    m_data[text.size()] = '\0';
    m_size = text.size();
}

std::string scrubSecrets(std::string_view text, std::string_view secret)
{
    std::string out(text);
    // Short strings would hide ordinary words; a real key is far longer.
    if (secret.size() >= 8) {
        replaceAll(out, secret);
    }
    for (std::size_t at = out.find(kKeyPrefix); at != std::string::npos;
         at = out.find(kKeyPrefix, at + kHidden.size())) {
        std::size_t end = at + kKeyPrefix.size();
        while (end < out.size() && isKeyCharacter(out[end])) {
            ++end;
        }
        out.replace(at, end - at, kHidden);
    }
    return out;
}

} // namespace quillmore
