// Converting a PyTorch checkpoint of real size into safetensors, as a pack or speech model
// whose repository holds only pytorch_model.bin is installed: the time, the peak memory, and
// whether every tensor came out as the reference safetensors file holds it.
//   tools/torch_checkpoints.py --from build/test-models/whisper-base/model.safetensors
//   whisper-base.bin build/bench/checkpoint_bench whisper-base.bin
//   build/test-models/whisper-base/model.safetensors
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include "models/Safetensors.h"
#include "models/TorchCheckpoint.h"

int main(int argc, char** argv)
{
    using namespace quillmore;
    if (argc != 3) {
        std::fprintf(stderr, "usage: checkpoint_bench CHECKPOINT REFERENCE.safetensors\n");
        return 2;
    }
    const std::filesystem::path checkpoint = argv[1];
    const std::filesystem::path out = checkpoint.string() + ".safetensors";
    try {
        const auto start = std::chrono::steady_clock::now();
        convertTorchCheckpoint(checkpoint, out);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const Safetensors converted(out);
        const Safetensors reference(argv[2]);
        std::size_t same = 0;
        for (const auto& [name, tensor] : reference.tensors()) {
            same += converted.contains(name) && converted.at(name).size == tensor.size &&
                    converted.at(name).shape == tensor.shape &&
                    std::memcmp(converted.at(name).data, tensor.data, tensor.size) == 0;
        }
        std::printf("%.1f MB checkpoint converted in %.2f s (%.0f MB/s), peak memory %.0f MB; "
                    "%zu of %zu tensors identical to the reference\n",
                    double(std::filesystem::file_size(checkpoint)) / 1e6, seconds,
                    double(std::filesystem::file_size(checkpoint)) / 1e6 / seconds,
                    double(usage.ru_maxrss) / 1024, same, reference.tensors().size());
        std::filesystem::remove(out);
        return same == reference.tensors().size() ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
