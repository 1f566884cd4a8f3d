#pragma once

#include <cctype>
#include <string>

#include <nlohmann/json.hpp>

#include "engines/InlineMarks.h"
#include "support/LoopbackServer.h"

namespace quillmore::testing {

// Answers a Messages request the way Claude does, with every item upper-cased (ASCII; marks of
// inline formatting kept) and, when the schema asks for one, the meaning "Casual.".
inline LoopbackServer::Response claudeLike(const LoopbackServer::Request& request)
{
    const auto body = nlohmann::json::parse(request.body);
    const auto items =
        nlohmann::json::parse(body["messages"][0]["content"].back()["text"].get<std::string>());
    nlohmann::json reply = {{"translations", nlohmann::json::array()}};
    for (const auto& item : items) {
        // Marks of inline formatting stay as they are, as Claude keeps them.
        auto tokens = marks::tokenize(item["text"].get<std::string>());
        for (marks::Token& token : tokens) {
            for (char& c : token.text) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        const std::string text = marks::joined(tokens);
        reply["translations"].push_back({{"id", item["id"]}, {"text", text}});
    }
    if (body["output_config"]["format"]["schema"]["properties"].contains("meaning")) {
        reply["meaning"] = "Casual.";
    }
    const nlohmann::json answer = {{"content", {{{"type", "text"}, {"text", reply.dump()}}}},
                                   {"stop_reason", "end_turn"}};
    return {200, {{"content-type", "application/json"}}, answer.dump(), {}, {}};
}

} // namespace quillmore::testing
