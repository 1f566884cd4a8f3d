#pragma once

#include <optional>
#include <string_view>

namespace quillmore {

// The Claude model. Stored and sent by its model identifier.
enum class AIModel { opus, sonnet, haiku };

constexpr std::string_view modelIdentifier(AIModel model)
{
    switch (model) {
    case AIModel::opus:
        return "claude-opus-5-6";
    case AIModel::sonnet:
        return "claude-sonnet-5-6";
    case AIModel::haiku:
        return "claude-haiku-5-5";
    }
    return "claude-opus-5-6";
}

// The label in Settings.
constexpr std::string_view modelLabel(AIModel model)
{
    switch (model) {
    case AIModel::opus:
        return "Opus 5.6 (best)";
    case AIModel::sonnet:
        return "Sonnet 5.6 (cheaper)";
    case AIModel::haiku:
        return "Haiku 5.5 (cheapest)";
    }
    return "";
}

// Opus and Sonnet ask the service for a server-side fallback model; Haiku does not.
constexpr bool requestsFallback(AIModel model)
{
    return model != AIModel::haiku;
}

// The model whose identifier is `identifier`; absent for an unknown one.
constexpr std::optional<AIModel> modelFromIdentifier(std::string_view identifier)
{
    for (AIModel model : {AIModel::opus, AIModel::sonnet, AIModel::haiku}) {
        if (modelIdentifier(model) == identifier) {
            return model;
        }
    }
    return std::nullopt;
}

} // namespace quillmore
