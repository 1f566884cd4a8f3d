#pragma once

#include <filesystem>
#include <memory>

#include "models/SequenceTranslator.h"
#include "models/SpeechModel.h"

namespace quillmore {

// How a model holds its weights. Exact: the file's 32-bit floats, mapped, so decoding gives the
// reference implementation's tokens. Compact: the linear layers (and a translator's token
// embeddings) rounded to 8 bits a row, with their products on 8-bit integers: a quarter of the
// memory and several times faster, at the cost of a rare different word.
enum class ModelWeights { exact, compact };
using SpeechWeights = ModelWeights;

// Loads a Marian translation model from a pack folder (config.json, generation_config.json,
// model.safetensors, source.spm, target.spm, vocab.json). The neural code lives in a module
// that is opened the first time a model is needed, so programs that never translate on the
// device never pay for loading libtorch. Throws QuillmoreError::api with a sentence when the
// module or the model cannot be loaded.
std::shared_ptr<SequenceTranslator> loadMarianModel(const std::filesystem::path& folder,
                                                    ModelWeights weights = ModelWeights::exact);

// Loads a Whisper speech model from its folder (config.json, generation_config.json,
// preprocessor_config.json, model.safetensors), in the same module. Throws QuillmoreError::api
// with a sentence when the module or the model cannot be loaded.
std::shared_ptr<SpeechModel> loadWhisperModel(const std::filesystem::path& folder,
                                              SpeechWeights weights);

} // namespace quillmore
