#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the version information of a Windows program, as pefile reads it,
one NAME=VALUE a line: FileVersion and ProductVersion of its fixed part as
four numbers (major.minor.patch.build), then each string of its
StringFileInfo table as String.KEY.

    version_info.py PROGRAM.exe
"""
import sys

import pefile

program = pefile.PE(sys.argv[1], fast_load=True)
program.parse_data_directories(
    directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
if not hasattr(program, "VS_FIXEDFILEINFO"):
    sys.exit(f"{sys.argv[1]} has no version information")
fixed = program.VS_FIXEDFILEINFO[0]
for name in ("FileVersion", "ProductVersion"):
    high, low = getattr(fixed, name + "MS"), getattr(fixed, name + "LS")
    print(f"{name}={high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}")
for info in program.FileInfo[0]:
    if info.Key == b"StringFileInfo":
        for table in info.StringTable:
            for key, value in table.entries.items():
                print(f"String.{key.decode()}={value.decode()}")
