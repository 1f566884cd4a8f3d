// The entry point of quillmore_models.so: the translation and speech models on libtorch.
#include "models/ModelFunctions.h"

// Defined beside the models they make (MarianTranslator.cpp, WhisperModel.cpp).
extern "C" quillmore::SequenceTranslator* quillmore_load_marian(const char* folder, bool packed,
                                                                std::string* error);
extern "C" quillmore::SpeechModel* quillmore_load_whisper(const char* folder, bool packed,
                                                          std::string* error);

extern "C" __attribute__((visibility("default"))) const quillmore::ModelFunctions*
quillmore_model_functions()
{
    static const quillmore::ModelFunctions functions = {
        quillmore::ModelFunctions::kVersion,
        quillmore_load_marian,
        quillmore_load_whisper,
    };
    return &functions;
}
