#!/usr/bin/env bash
# Sourced by the clean-root checks (package_root_check.sh, game_root_check.sh), which set `work`
# (a scratch folder) and `root` and call root_check_start with their name first.
#
# root_check_start NAME: `say` and `fail` (lines that begin "NAME: "), and the clean-up on exit
# that unmounts the root's /proc (once debian_root_up mounted it) and removes $work.
root_check_start() {
  check_name=$1
  mounted=
  trap 'if [[ -n $mounted ]]; then umount "$root/proc"; fi; rm -rf "$work"' EXIT
}
say() { echo "$check_name: $*"; }
fail() {
  echo "$check_name: $*" >&2
  exit 1
}
#
# debian_mirror prints the Debian mirror this machine's apt configuration uses for bookworm
# (/etc/apt/sources.list and /etc/apt/sources.list.d/, one-line and deb822 files alike), or
# VELKO_DEBIAN_MIRROR when it is set. It fails, saying so, when neither names one.
debian_mirror() {
  if [[ -n ${VELKO_DEBIAN_MIRROR:-} ]]; then
    echo "$VELKO_DEBIAN_MIRROR"
    return 0
  fi
  local file found=
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [[ -r $file ]] || continue
    case $file in
      *.sources)
        # deb822: stanzas split by blank lines; the first "Types: deb" stanza whose Suites hold
        # bookworm gives its first URI.
        found=$(awk 'function flush() { if (!done && deb && suite && uri != "") { print uri; done = 1; exit } deb = 0; suite = 0; uri = "" }
                     /^[ \t]*$/ { flush(); next }
                     /^[ \t]*#/ { next }
                     tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
                     tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == "bookworm") suite = 1 }
                     tolower($1) == "uris:" { uri = $2 }
                     END { flush() }' "$file") ;;
      *)
        # One line a source: "deb [options] URI SUITE COMPONENT...".
        found=$(awk '$1 == "deb" { i = 2; if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
                                   if ($(i + 1) == "bookworm") { print $i; exit } }' "$file") ;;
    esac
    if [[ -n $found ]]; then
      echo "$found"
      return 0
    fi
  done
  echo "no Debian 12 (bookworm) mirror in /etc/apt/sources.list or /etc/apt/sources.list.d/; set VELKO_DEBIAN_MIRROR" >&2
  return 1
}

# debian_root_up: a Debian 12 root in $root, made by debootstrap (minbase) from debian_mirror's
# mirror unless it holds apt-get already, with /proc mounted (mounted=1: the caller's clean-up
# unmounts it).
debian_root_up() {
  if [[ ! -x $root/usr/bin/apt-get ]]; then
    local mirror
    mirror=$(debian_mirror) || exit 1
    say "debootstrap --variant=minbase bookworm into $root from $mirror"
    debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
      { tail -30 "$work/debootstrap.log" >&2; fail "debootstrap failed"; }
  fi
  mount -t proc proc "$root/proc"
  mounted=1
}

# in_root COMMAND...: the command inside the root, with a clean environment.
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }
