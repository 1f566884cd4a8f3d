/*
 * Maps a model file read-only and indexes its tensors by name. The constructor does all the
 * parsing: file size, header length, JSON header, then each entry's byte range and shape, in that
 * order because each step relies on the one before. Lookups afterwards only read the index, whose
 * data pointers lead into the mapping that the destructor removes.
 */
#include "Safetensors.h"

#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace quillmore {
namespace {

// Bytes per element, used to check a tensor's shape against its byte range; a dtype not listed
// here makes the whole file fail to load.
std::size_t elementSize(const std::string& dtype)
{
    if (dtype == "F64" || dtype == "I64") {
        return 8;
    }
    if (dtype == "F32" || dtype == "I32") {
        return 4;
    }
    if (dtype == "F16" || dtype == "BF16" || dtype == "I16") {
        return 2;
    }
    if (dtype == "U8" || dtype == "I8" || dtype == "BOOL") {
        return 1;
    }
    throw std::runtime_error("unsupported tensor type " + dtype);
}

} // namespace

Safetensors::Safetensors(const std::filesystem::path& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + path.string());
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size < 8) {
        close(fd);
        throw std::runtime_error("not a safetensors file");
    }
    m_length = static_cast<std::size_t>(info.st_size);
    m_map = mmap(nullptr, m_length, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping outlives the descriptor, so it can be closed before the result is checked.
    close(fd);
    if (m_map == MAP_FAILED) {
        m_map = nullptr;
        throw std::runtime_error("cannot map " + path.string());
    }
    const auto* bytes = static_cast<const uint8_t*>(m_map);
    uint64_t headerLength = 0;
    // Starts at the last byte, the most significant: 10 01 00 ... in hex gives 0x0110, or 272.
    for (int i = 7; i >= 0; --i) {
        headerLength = (headerLength << 8) | bytes[i];
    }
    // The size check above keeps this subtraction from wrapping.
    if (headerLength > m_length - 8) {
        throw std::runtime_error("safetensors header runs past the file");
    }
    // With exceptions off, bad JSON gives a discarded value, which the object test rejects.
    const auto header = nlohmann::json::parse(bytes + 8, bytes + 8 + headerLength, nullptr, false);
    if (!header.is_object()) {
        throw std::runtime_error("safetensors header is not JSON");
    }
    // Offsets in the header count from here, not from the start of the file.
    const uint8_t* data = bytes + 8 + headerLength;
    const std::size_t dataLength = m_length - 8 - headerLength;
    for (const auto& [name, entry] : header.items()) {
        if (name == "__metadata__") {
            continue;
        }
        Tensor tensor;
        tensor.dtype = entry.at("dtype").get<std::string>();
        tensor.shape = entry.at("shape").get<std::vector<int64_t>>();
        const auto offsets = entry.at("data_offsets").get<std::vector<uint64_t>>();
        if (offsets.size() != 2 || offsets[0] > offsets[1] || offsets[1] > dataLength) {
            throw std::runtime_error("tensor " + name + " lies outside the file");
        }
        // Starting at 1 gives a scalar with an empty shape one element; F32 of shape [2, 3] needs
        // 6 * 4 = 24 bytes.
        uint64_t count = 1;
        for (int64_t d : tensor.shape) {
            if (d < 0) {
                throw std::runtime_error("tensor " + name + " has a negative size");
            }
            count *= uint64_t(d);
        }
        if (count * elementSize(tensor.dtype) != offsets[1] - offsets[0]) {
            throw std::runtime_error("tensor " + name + " has the wrong byte length");
        }
        tensor.data = data + offsets[0];
        tensor.size = offsets[1] - offsets[0];
        m_tensors.emplace(name, std::move(tensor));
    }
}

Safetensors::~Safetensors()
{
    if (m_map) {
        munmap(m_map, m_length);
    }
}

const Safetensors::Tensor& Safetensors::at(const std::string& name) const
{
    const auto found = m_tensors.find(name);
    if (found == m_tensors.end()) {
        throw std::runtime_error("the model has no tensor " + name);
    }
    return found->second;
}

} // namespace quillmore
