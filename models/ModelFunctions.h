#pragma once

#include <cstdint>
#include <string>

#include "models/SequenceTranslator.h"
#include "models/SpeechModel.h"

// Internal to models/: the functions of quillmore_models.so, the libtorch side of ModelModule.h.
namespace quillmore {

struct ModelFunctions {
    // The table's layout; the module's table must carry the same (see core/Module.h).
    static constexpr uint32_t kVersion = 2;
    uint32_t version;
    // A new translation model for a pack folder, its linear layers and embeddings rounded when
    // `packed`, or null with a sentence in `error`.
    SequenceTranslator* (*loadMarian)(const char* folder, bool packed, std::string* error);
    // A new speech model for a folder, its linear layers rounded when `packed`, or null with a
    // sentence in `error`.
    SpeechModel* (*loadWhisper)(const char* folder, bool packed, std::string* error);
};

} // namespace quillmore
