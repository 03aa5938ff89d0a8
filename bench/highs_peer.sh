# Sourced by the bench scripts that run the HiGHS peer.
#
#   highs_peer_prepare PROGRAM
#
# sets HIGHS to a command that starts the HiGHS program PROGRAM (its
# bin/highs launcher). The shipped launcher puts its own lib folder first on
# the library path; where lib/libhighs.so.1 there is not a usable library
# (a plain file naming the real one instead of a link), the command is a
# launcher in a new temporary folder beside a link libhighs.so.1 to the real
# library, and highs_peer_cleanup removes that folder. Nothing is written
# beside the peer.
highs_peer_folder=""

highs_peer_prepare() {
  HIGHS=$1
  bin=$(dirname "$1")
  lib="$bin/../lib"
  # An ELF file starts with the bytes 0x7f 'E' 'L' 'F'.
  magic=$(head -c 4 "$lib/libhighs.so.1" 2>/dev/null | tail -c 3)
  [ "$magic" = "ELF" ] && return 0
  [ -x "$bin/highs.bin" ] || return 0
  real=""
  for candidate in "$lib"/libhighs.so.1.*; do
    [ "$(head -c 4 "$candidate" 2>/dev/null | tail -c 3)" = "ELF" ] && real=$candidate
  done
  [ -n "$real" ] || return 0
  highs_peer_folder=$(mktemp -d "${TMPDIR:-/tmp}/klsol_highs.XXXXXX") || return 0
  ln -s "$(cd "$(dirname "$real")" && pwd)/$(basename "$real")" "$highs_peer_folder/libhighs.so.1"
  cat >"$highs_peer_folder/highs" <<LAUNCHER
#!/bin/sh
LD_LIBRARY_PATH="$highs_peer_folder\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH}" exec "$(cd "$bin" && pwd)/highs.bin" "\$@"
LAUNCHER
  chmod +x "$highs_peer_folder/highs"
  HIGHS="$highs_peer_folder/highs"
}

highs_peer_cleanup() {
  [ -n "$highs_peer_folder" ] && rm -rf "$highs_peer_folder"
  highs_peer_folder=""
}
