#pragma once

#include <cctype>
#include <string>

#include <nlohmann/json.hpp>

#include "support/LoopbackServer.h"

namespace quillmore::testing {

// Answers a Messages request the way Claude does, with every item upper-cased (ASCII) and,
// when the schema asks for one, the meaning "Casual.".
inline LoopbackServer::Response claudeLike(const LoopbackServer::Request& request)
{
    const auto body = nlohmann::json::parse(request.body);
    const auto items =
        nlohmann::json::parse(body["messages"][0]["content"].back()["text"].get<std::string>());
    nlohmann::json reply = {{"translations", nlohmann::json::array()}};
    for (const auto& item : items) {
        std::string text = item["text"];
        for (char& c : text) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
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
