#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quillmore {

// A safetensors file mapped into memory: an 8-byte little-endian header length, a JSON header
// naming every tensor's dtype, shape and byte range, then the raw tensors. Nothing is copied;
// views stay valid while the file object lives. Throws std::runtime_error for a broken file.
class Safetensors {
public:
    struct Tensor {
        std::string dtype; // "F32", "F16", "BF16", ...
        std::vector<int64_t> shape;
        const uint8_t* data = nullptr;
        std::size_t size = 0; // bytes
    };

    explicit Safetensors(const std::filesystem::path& path);
    ~Safetensors();
    Safetensors(const Safetensors&) = delete;
    Safetensors& operator=(const Safetensors&) = delete;

    const std::map<std::string, Tensor>& tensors() const { return m_tensors; }
    bool contains(const std::string& name) const { return m_tensors.contains(name); }
    const Tensor& at(const std::string& name) const;

private:
    void* m_map = nullptr;
    std::size_t m_length = 0;
    std::map<std::string, Tensor> m_tensors;
};

} // namespace quillmore
