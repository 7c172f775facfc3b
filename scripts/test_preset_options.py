#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints, one a line, the ctest options that a test preset stands for:
    test_preset_options.py CMakePresets.json PRESET
so that scripts/test.sh can run the preset's tests in a build folder other
than the preset's own. The preset's inherited fields are merged as CMake
merges them, field by field, its own first; a field that has no option here
stops it, naming the field, rather than be left out unsaid."""
import json
import sys

# Each field a test preset may set, with the options that stand for it.
OPTIONS = {
    ("output", "outputOnFailure"): lambda on: ["--output-on-failure"] if on else [],
    ("output", "verbosity"): lambda level: {"default": [], "verbose": ["-V"], "extra": ["-VV"]}[level],
    ("filter", "include", "label"): lambda regex: ["-L", regex],
    ("filter", "include", "name"): lambda regex: ["-R", regex],
    ("filter", "exclude", "label"): lambda regex: ["-LE", regex],
    ("filter", "exclude", "name"): lambda regex: ["-E", regex],
    ("execution", "noTestsAction"): lambda action: [] if action == "default" else [f"--no-tests={action}"],
    ("execution", "jobs"): lambda jobs: ["-j", str(jobs)],
}
# Fields that name or describe the preset, and need no option.
NAMING = {"name", "inherits", "configurePreset", "hidden", "displayName", "description"}


def leaves(fields, path=()):
    """The preset's fields, each as its path of keys and its value."""
    for key, value in fields.items():
        if isinstance(value, dict):
            yield from leaves(value, path + (key,))
        else:
            yield path + (key,), value


def resolved(presets, name):
    """The preset's fields with those it inherits, its own winning."""
    preset = presets[name]
    parents = preset.get("inherits", [])
    fields = {}
    for parent in reversed([parents] if isinstance(parents, str) else parents):
        fields.update(resolved(presets, parent))
    fields.update(leaves({k: v for k, v in preset.items() if k not in NAMING}))
    return fields


def main(presets_file, name):
    presets = {p["name"]: p for p in json.load(open(presets_file, encoding="utf-8"))["testPresets"]}
    if name not in presets:
        sys.exit(f"no test preset named {name} in {presets_file}")
    options = []
    for path, value in resolved(presets, name).items():
        if path not in OPTIONS:
            sys.exit(f"the test preset {name} sets {'.'.join(path)}, for which no ctest option is known here")
        options += OPTIONS[path](value)
    print("\n".join(options))


if __name__ == "__main__":
    main(*sys.argv[1:])
