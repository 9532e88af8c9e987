/*
 * Turns an ActionOutcome into one JSON object and back, so both functions have to agree on the
 * keys and on the words for a file's state. Writing converts the Latin-1 texts to UTF-8 and
 * reading converts them back, while the records pass through as they are. Reading insists on an
 * integer result, but an absent key only leaves its part empty. The caller's outcome is replaced
 * at the very end, from a local copy.
 */
#include "helpers/run/outcome_transfer.h"

#include <nlohmann/json.hpp>

#include "helpers/run/run_setup.h"
#include "platform/latin1_text.h"
#include "results/precise_results.h"

namespace {

const char* written_name(Written written) {
    switch (written) {
        case Written::whole:
            return "whole";
        case Written::not_opened:
            return "not_opened";
        case Written::not_whole:
            return "not_whole";
    }
    return "whole";
}

// The reverse of written_name; a word it does not know, the empty one of an absent key included,
// reads as whole.
Written written_of(const std::string& name) {
    if (name == "not_opened") return Written::not_opened;
    if (name == "not_whole") return Written::not_whole;
    return Written::whole;
}

nlohmann::json utf8_texts(const std::vector<std::string>& texts) {
    nlohmann::json list = nlohmann::json::array();
    for (const std::string& text : texts) list.push_back(utf8_of_latin1(text.c_str()));
    return list;
}

std::string latin1_of(const nlohmann::json& value) {
    if (!value.is_string()) return std::string();
    std::string latin1;
    latin1_text(value.get<std::string>(), latin1);
    return latin1;
}

std::vector<std::string> latin1_texts(const nlohmann::json& list) {
    std::vector<std::string> texts;
    if (!list.is_array()) return texts;
    // An element that is no string still adds an empty text, so the list keeps its length.
    for (const nlohmann::json& text : list) texts.push_back(latin1_of(text));
    return texts;
}

}  // namespace

std::string outcome_text(const ActionOutcome& outcome) {
    nlohmann::json files = nlohmann::json::array();
    for (const WrittenFile& file : outcome.files) {
        files.push_back({{"what", file.what},
                         {"name", utf8_of_latin1(file.name.c_str())},
                         {"written", written_name(file.written)},
                         {"reason", file.reason}});
    }
    const nlohmann::json handed{
        {"result", outcome.result},
        {"messages", utf8_texts(outcome.messages)},
        {"warnings", utf8_texts(outcome.warnings)},
        // The records are UTF-8 already.
        {"records", outcome.records},
        {"files", files},
        {"report", utf8_of_latin1(outcome.report.c_str())},
    };
    // Everything goes on one line. Bytes that are not valid UTF-8 are replaced instead of making
    // dump throw, which matters for the texts that are not converted here.
    return handed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool outcome_from_text(const std::string& text, ActionOutcome& outcome) {
    // With exceptions turned off, broken JSON gives a discarded value, which is no object and so
    // fails the next test.
    const nlohmann::json handed = nlohmann::json::parse(text, nullptr, false);
    if (!handed.is_object() || !handed.contains("result") || !handed["result"].is_number_integer())
        return false;
    ActionOutcome taken;
    taken.result = handed["result"].get<int16_t>();
    // An absent key falls back to null, which latin1_texts turns into an empty list.
    taken.messages = latin1_texts(handed.value("messages", nlohmann::json()));
    taken.warnings = latin1_texts(handed.value("warnings", nlohmann::json()));
    const nlohmann::json records = handed.value("records", nlohmann::json());
    if (records.is_array()) {
        for (const nlohmann::json& record : records)
            if (record.is_string()) taken.records.push_back(record.get<std::string>());
    }
    const nlohmann::json files = handed.value("files", nlohmann::json());
    if (files.is_array()) {
        for (const nlohmann::json& file : files) {
            if (!file.is_object()) continue;
            taken.files.push_back(
                WrittenFile{file.value("what", ""), latin1_of(file.value("name", nlohmann::json())),
                            written_of(file.value("written", "")), file.value("reason", "")});
        }
    }
    taken.report = latin1_of(handed.value("report", nlohmann::json()));
    outcome = taken;
    return true;
}
