/*
 * Stands in for the network under the Claude engine. The function from transport() parses each
 * request, stores it in `sent`, and answers with the next scripted response or, once the script is
 * empty, with whatever `responder` makes of the request. The static helpers build responses in the
 * shape of Claude's answers, for the script or for a responder of a test's own.
 */
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/Http.h"

namespace quillmore::testing {

// Answers the Claude engine's requests from a script and keeps what was sent.
struct FakeClaude {
    struct Sent {
        HttpRequest request;
        nlohmann::json body;
        std::vector<nlohmann::json> items; // the items array of the text block
        // Matches the name with its exact case. A missing header and an empty one both give an
        // empty string; hasHeader tells them apart.
        std::string header(const std::string& name) const
        {
            for (const auto& [key, value] : request.headers) {
                if (key == name) {
                    return value;
                }
            }
            return {};
        }
        bool hasHeader(const std::string& name) const
        {
            for (const auto& [key, value] : request.headers) {
                if (key == name) {
                    return true;
                }
            }
            return false;
        }
    };

    // Scripted answers in order; when none is left, `responder` answers.
    std::deque<HttpResponse> script;
    // Default: every item comes back as "<text>!" (with the meaning "a note" when asked for).
    std::function<HttpResponse(const Sent&)> responder = [](const Sent& request) {
        // Keyed by id, so the answer lists translations in ascending order of id, whatever order
        // the items came in.
        std::map<int64_t, std::string> translations;
        for (const auto& item : request.items) {
            translations[item["id"].get<int64_t>()] = item["text"].get<std::string>() + "!";
        }
        const bool meaning =
            request.body["output_config"]["format"]["schema"]["properties"].contains("meaning");
        return answer(translations, meaning ? std::optional<std::string>("a note") : std::nullopt);
    };
    std::vector<Sent> sent;

    HttpTransport transport()
    {
        // The function keeps a pointer to this object, which must therefore stay where it is for
        // as long as the transport is used. The stop token is ignored, so a request can't be
        // cancelled here.
        return [this](const HttpRequest& request, std::stop_token) {
            Sent record{request, nlohmann::json::parse(request.body), {}};
            for (const auto& block : record.body["messages"][0]["content"]) {
                if (block["type"] == "text") {
                    record.items = nlohmann::json::parse(block["text"].get<std::string>())
                                       .get<std::vector<nlohmann::json>>();
                }
            }
            // Recorded before an answer is chosen, so requests that get a scripted failure are
            // counted too.
            sent.push_back(record);
            if (!script.empty()) {
                HttpResponse next = script.front();
                script.pop_front();
                return next;
            }
            return responder(sent.back());
        };
    }

    // A 200 answer whose text block holds a reply with these translations.
    static HttpResponse answer(const std::map<int64_t, std::string>& translations,
                               const std::optional<std::string>& meaning = std::nullopt)
    {
        // Starts as an explicit array, so that an empty map gives [] and not null.
        nlohmann::json reply = {{"translations", nlohmann::json::array()}};
        for (const auto& [id, text] : translations) {
            reply["translations"].push_back({{"id", id}, {"text", text}});
        }
        if (meaning) {
            reply["meaning"] = *meaning;
        }
        return withText(reply.dump());
    }

    static HttpResponse withText(const std::string& text,
                                 const std::string& stopReason = "end_turn")
    {
        const nlohmann::json body = {
            {"content", {{{"type", "text"}, {"text", text}}}},
            {"stop_reason", stopReason},
        };
        return HttpResponse{200, {}, body.dump()};
    }

    static HttpResponse status(int code, const std::string& body = "",
                               std::vector<std::pair<std::string, std::string>> headers = {})
    {
        return HttpResponse{code, std::move(headers), body};
    }
};

} // namespace quillmore::testing
