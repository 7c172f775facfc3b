#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#   scripts/check-metainfo.sh FILE [APPSTREAMCLI]
# Fails unless AppStream's validator (appstreamcli, or the one given) finds
# nothing in the metadata file given, at its most pedantic, but what is
# accepted below by name; prints what it found.
set -euo pipefail
file=${1:?usage: scripts/check-metainfo.sh FILE [APPSTREAMCLI]}
cli=${2:-appstreamcli}
# What it may say of Tarvelo3's metadata, and why: it has no homepage to
# give; its ID, which names its installed files, has capital letters; and it
# names its developer both ways, as <developer>, which AppStream 0.16
# (Debian 12's) does not know, and as <developer_name>, which 0.16 reads and
# AppStream 1.0 calls deprecated.
accepted='url-homepage-missing|cid-contains-uppercase-letter|unknown-tag developer|developer-name-tag-deprecated'
findings=$("$cli" validate --pedantic --no-net "$file" 2>&1) || true
# The ID's capital letters are always noted: without that line, the
# validator did not read the file.
grep -q '^P: [^ ]*: cid-contains-uppercase-letter ' <<<"$findings" || {
  echo "metainfo: the validator did not read $file: $findings"
  exit 1
}
if grep -E '^[EWIP]: ' <<<"$findings" | grep -qvE "^[EWIP]: [^ ]*: ($accepted)( |\$)"; then
  echo "metainfo: $findings"
  exit 1
fi
echo "metainfo: $(basename "$file"), $("$cli" --version 2>/dev/null | head -n 1): nothing but"
grep -E '^[EWIP]: ' <<<"$findings" | sed 's/^/  /'
