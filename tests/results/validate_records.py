#!/usr/bin/env python3
"""Validates every line of JSON Lines files against the record schema.

    validate_records.py [--expect-invalid] SCHEMA FILE...

Each line must be one record the schema accepts; with --expect-invalid each
must be one it refuses (a test's damaged records). Prints each line that
went otherwise, with the schema's reasons, and exits 1 when there was any;
2 when the schema, a file or the validator itself is missing or broken.
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("validate_records.py: no jsonschema module (Debian: python3-jsonschema)", file=sys.stderr)
    sys.exit(2)


def main(arguments):
    expect_invalid = arguments[:1] == ["--expect-invalid"]
    if expect_invalid:
        arguments = arguments[1:]
    if len(arguments) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        with open(arguments[0], encoding="utf-8") as file:
            schema = json.load(file)
        jsonschema.Draft202012Validator.check_schema(schema)
    except (OSError, ValueError, jsonschema.SchemaError) as problem:
        print(f"validate_records.py: {arguments[0]}: {problem}", file=sys.stderr)
        return 2
    validator = jsonschema.Draft202012Validator(schema)
    faults = 0
    for name in arguments[1:]:
        try:
            with open(name, encoding="utf-8") as file:
                lines = file.read().split("\n")
        except (OSError, ValueError) as problem:
            print(f"validate_records.py: {name}: {problem}", file=sys.stderr)
            return 2
        if lines and lines[-1] == "":
            lines.pop()
        for number, line in enumerate(lines, 1):
            try:
                record = json.loads(line)
            except ValueError as problem:
                if not expect_invalid:
                    print(f"{name}:{number}: not JSON: {problem}")
                    faults += 1
                continue
            errors = sorted(validator.iter_errors(record), key=lambda e: list(e.absolute_path))
            if expect_invalid and not errors:
                print(f"{name}:{number}: accepted: {line[:300]}")
                faults += 1
            elif not expect_invalid and errors:
                faults += 1
                for error in errors:
                    where = "/".join(str(part) for part in error.absolute_path) or "(record)"
                    print(f"{name}:{number}: {where}: {error.message[:300]}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
