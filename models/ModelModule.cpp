#include "ModelModule.h"

#include <string>

#include <stdlib.h>

#include "core/Log.h"
#include "core/Module.h"
#include "core/QuillmoreError.h"
#include "models/ModelFunctions.h"

// The build tree's module folder, for programs run where they were built.
#ifndef QUILLMORE_BUILD_MODULE_DIR
#define QUILLMORE_BUILD_MODULE_DIR ""
#endif

namespace quillmore {
namespace {

// The module, opened once; throws the sentence for `doing` when it cannot be used.
const ModelFunctions& modelFunctions(const std::string& doing)
{
    static constexpr ModuleName kModule = {"quillmore_models.so", "quillmore_model_functions",
                                           QUILLMORE_BUILD_MODULE_DIR};
    static const OpenedModule& opened = []() -> const OpenedModule& {
        // libtorch's OpenMP threads sleep between parallel regions instead of spinning: on a
        // desktop that runs other work (or several model jobs) spinning threads starve the
        // thread doing the work. Read once, when OpenMP starts with the module; a value the
        // user set wins.
        setenv("OMP_WAIT_POLICY", "PASSIVE", 0);
        return openedModule<ModelFunctions>(kModule);
    }();
    if (!opened.table) {
        moduleUnavailable(doing, kModule, opened);
    }
    return *static_cast<const ModelFunctions*>(opened.table);
}

} // namespace

std::shared_ptr<SequenceTranslator> loadMarianModel(const std::filesystem::path& folder,
                                                    ModelWeights weights)
{
    const ModelFunctions& module = modelFunctions("start the free engine's translator");
    std::string error;
    SequenceTranslator* translator =
        module.loadMarian(folder.c_str(), weights == ModelWeights::compact, &error);
    if (!translator) {
        logLine(logs::models, "no translation model in " + folder.string() + ": " + error);
        throw QuillmoreError::api(
            error.empty() ? "We couldn't load this language pack. Download it again." : error);
    }
    return std::shared_ptr<SequenceTranslator>(translator);
}

std::shared_ptr<SpeechModel> loadWhisperModel(const std::filesystem::path& folder,
                                              SpeechWeights weights)
{
    const ModelFunctions& module = modelFunctions("start speech recognition");
    std::string error;
    SpeechModel* model =
        module.loadWhisper(folder.c_str(), weights == SpeechWeights::compact, &error);
    if (!model) {
        logLine(logs::models, "no speech model in " + folder.string() + ": " + error);
        throw QuillmoreError::api(
            error.empty() ? "We couldn't load the speech model. Download it again." : error);
    }
    return std::shared_ptr<SpeechModel>(model);
}

} // namespace quillmore
