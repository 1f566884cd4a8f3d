// PyTorch checkpoints come from model repositories, which anyone can publish: converting any
// bytes must give a safetensors file or a QuillmoreError, never a read outside the file and
// never a call the reader was not built to make.
//   build-fuzz/fuzz/fuzz_torch_checkpoint -max_total_time=60 fuzz/seeds/torch_checkpoint
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/QuillmoreError.h"
#include "models/TorchCheckpoint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("quillmore-fuzz-checkpoint-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto input = folder / "pytorch_model.bin";
    std::ofstream(input, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    try {
        quillmore::convertTorchCheckpoint(input, folder / "model.safetensors");
    } catch (const quillmore::QuillmoreError&) {
    }
    return 0;
}
