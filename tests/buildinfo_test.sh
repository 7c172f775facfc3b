#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Reads a release's .buildinfo as Debian's tools do, with Perl's Dpkg
# modules and with python3-debian, and checks it against the files beside it:
#   tests/buildinfo_test.sh dist/tarvelo3_VERSION_ARCH.buildinfo
# Each of them must find every field that deb-buildinfo(5) requires; every
# file its three checksum fields name, with its size and each checksum right;
# and Installed-Build-Depends as exact versions, for the build's architecture
# only, that include the compiler's own packages.
set -euo pipefail
buildinfo=$(realpath "${1:?usage: tests/buildinfo_test.sh FILE.buildinfo}")
cd "$(dirname "$buildinfo")"
status=0

echo "Dpkg (libdpkg-perl):"
perl -MDpkg::Control -MDpkg::Checksums -MDpkg::Deps -e '
  my ($file) = @ARGV;
  my $failed = 0;
  sub fail { print "  FAIL: @_\n"; $failed = 1 }
  my $control = Dpkg::Control->new(type => CTRL_FILE_BUILDINFO);
  $control->load($file);
  for my $field (qw(Format Source Binary Architecture Version Checksums-Md5 Checksums-Sha1
                    Checksums-Sha256 Build-Origin Build-Architecture Build-Date Build-Path
                    Installed-Build-Depends Environment)) {
    fail("no $field field") unless defined $control->{$field} && $control->{$field} ne "";
  }
  fail("no SOURCE_DATE_EPOCH in Environment")
    unless ($control->{Environment} // "") =~ /^\s*SOURCE_DATE_EPOCH="\d+"$/m;
  my $sums = Dpkg::Checksums->new();
  $sums->add_from_control($control);
  my @files = $sums->get_files();
  fail("no file in the checksum fields") unless @files;
  for my $name (@files) {
    my $found = Dpkg::Checksums->new();
    $found->add_from_file($name, key => $name);
    fail("$name: its size is not ", $sums->get_size($name))
      unless $found->get_size($name) == $sums->get_size($name);
    for my $alg (qw(md5 sha1 sha256)) {
      fail("$name: its $alg is not the one recorded")
        unless $found->get_checksum($name, $alg) eq $sums->get_checksum($name, $alg);
    }
  }
  my $depends = deps_parse($control->{"Installed-Build-Depends"}, build_dep => 1);
  fail("Installed-Build-Depends does not parse") unless defined $depends;
  my @packages = defined $depends ? $depends->get_deps() : ();
  fail("Installed-Build-Depends is empty") unless @packages;
  my %named;
  for my $dep (@packages) {
    fail("not one exact version: ", $dep->output())
      unless ref($dep) eq "Dpkg::Deps::Simple" && ($dep->{relation} // "") eq "=";
    fail("of another architecture: ", $dep->output())
      if defined $dep->{archqual} && $dep->{archqual} ne $control->{"Build-Architecture"};
    $named{$dep->{package}} = 1;
  }
  for my $needed (qw(libc6-dev dpkg-dev)) {
    fail("Installed-Build-Depends lacks $needed") unless $named{$needed};
  }
  printf "  %d files, %d packages\n", scalar @files, scalar @packages unless $failed;
  exit $failed;
' "$buildinfo" || status=1

echo "python3-debian:"
# Debian's own Python, for which python3-debian is installed; another one
# first on the PATH (a pyenv's, a virtual environment's) would lack it.
/usr/bin/python3 - "$buildinfo" <<'EOF' || status=1
import hashlib
import os
import sys

from debian import deb822

failed = False


def fail(*what):
    global failed
    print("  FAIL:", *what)
    failed = True


with open(sys.argv[1], encoding="utf-8") as stream:
    info = deb822.BuildInfo(stream)
for field in ("Format", "Source", "Binary", "Architecture", "Version", "Build-Origin",
              "Build-Architecture", "Build-Date", "Build-Path"):
    if not info.get(field):
        fail("no", field, "field")
environment = dict(info.get_environment())
if not environment.get("SOURCE_DATE_EPOCH", "").isdigit():
    fail("no SOURCE_DATE_EPOCH in Environment:", environment)
names = set()
for field, algorithm in (("Checksums-Md5", "md5"), ("Checksums-Sha1", "sha1"),
                         ("Checksums-Sha256", "sha256")):
    entries = info.get(field, [])
    if not entries:
        fail("no", field)
    for entry in entries:
        name = entry["name"]
        names.add(name)
        with open(name, "rb") as stream:
            data = stream.read()
        if int(entry["size"]) != len(data):
            fail(name + ":", "its size is", len(data), "not", entry["size"])
        if hashlib.new(algorithm, data).hexdigest() != entry[algorithm]:
            fail(name + ":", "its", algorithm, "is not the one recorded")
beside = set(n for n in os.listdir(".") if os.path.isfile(n)) - {os.path.basename(sys.argv[1])}
if names != beside:
    fail("the checksums name", sorted(names), "not the files beside it")
relations = info.relations["installed-build-depends"]
if not relations:
    fail("Installed-Build-Depends is empty")
for alternatives in relations:
    if len(alternatives) != 1 or (alternatives[0].get("version") or ("",))[0] != "=":
        fail("not one exact version:", alternatives)
    elif alternatives[0].get("archqual") not in (None, info["Build-Architecture"]):
        fail("of another architecture:", alternatives)
if not failed:
    print(f"  {len(names)} files, {len(relations)} packages")
sys.exit(1 if failed else 0)
EOF
exit "$status"
