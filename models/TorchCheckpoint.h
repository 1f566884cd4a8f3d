#pragma once

#include <filesystem>

namespace quillmore {

// Converts a PyTorch checkpoint in torch.save's zip format (NAME/data.pkl, a pickle of the
// object, and NAME/data/KEY, one file of raw little-endian elements per storage) that holds a
// plain state dict (names to tensors) into a safetensors file that Safetensors maps. The pickle
// is read by a restricted reader of our own: only the instructions a state dict needs, and only
// the globals collections.OrderedDict, torch._utils._rebuild_tensor_v2 and the torch.*Storage
// types; any other global (os.system, builtins.eval, ...) or instruction is refused, so nothing
// from the file ever runs. Each tensor is written contiguous; names that view the same elements
// (tied embeddings) share one byte range. Throws QuillmoreError::badFile with a sentence for a
// refused, damaged or unsupported checkpoint and for an output that cannot be written. Any
// thread.
void convertTorchCheckpoint(const std::filesystem::path& checkpoint,
                            const std::filesystem::path& safetensors);

} // namespace quillmore
