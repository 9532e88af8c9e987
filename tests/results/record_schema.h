// The precise records checked against the record schema that is installed
// with the program (doc/vexbench-record.schema.json), by Debian's JSON
// Schema validator (python3-jsonschema) through tests/results/
// validate_records.py: what a script reading the records relies on.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/test_support.h"

// The validator's exit status (0 as expected, 1 not, 2 it could not
// validate) and its account of every line that went otherwise.
using SchemaVerdict = CommandOutput;

inline std::string record_schema_file() {
    return std::string(VEXBENCH_SOURCE_DIR) + "/doc/vexbench-record.schema.json";
}

inline SchemaVerdict run_record_validator(const std::string& arguments) {
    return command_output("python3 '" + std::string(VEXBENCH_SOURCE_DIR) +
                          "/tests/results/validate_records.py' " + arguments + " 2>&1");
}

// Why records cannot be validated here (no python3, no jsonschema), or
// empty when they can.
inline std::string record_validator_missing() {
    const int status = std::system("python3 -c 'import jsonschema' >/dev/null 2>&1");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
    return "python3 with jsonschema (Debian: python3-jsonschema) is not installed";
}

// Every line of the JSON Lines file is a record the schema accepts or, with
// expect_invalid, one it refuses.
inline SchemaVerdict validate_record_file(const std::string& file, bool expect_invalid = false) {
    return run_record_validator(std::string(expect_invalid ? "--expect-invalid " : "") + "'" +
                                record_schema_file() + "' '" + file + "'");
}
