#!/usr/bin/env bash
# tests/README.md names every environment variable the program, its tests,
# tools and scripts read, and no name that nothing reads.
#
# Read are: in C and C++, a name given to getenv, secure_getenv, SDL_getenv or
# SDL_getenv_unsafe (std:: or not, on the same line or the next), to the
# source's own helpers (a function or a constructor that hands its parameter
# to one of those, or a lambda that does, handed to a function as the
# std::function it calls by its parameter's name), and every "ZK*_" or
# "WKZ_" literal; in shell, an upper-case $NAME or ${NAME...} the script
# doesn't set itself, and every ${NAME:-...} (or -, =, +, ?) form; in
# Python, os.environ[...], os.environ.get(...), os.getenv(...) and
# "..." in os.environ; in CMake, $ENV{NAME} and DEFINED ENV{NAME}. A getenv
# handed a name the check can't follow fails it. Names from outside (the
# system's, SDL's, CI's, ...) are listed below and need not be in the
# README.
# Argument: the source tree's top folder.
set -euo pipefail
top=$1
readme=$top/tests/README.md
[ -f "$readme" ] || { echo "switches: $readme is missing" >&2; exit 1; }
cd "$top"

# Every folder of the tree with code, scripts or build files.
folders=(src tools tests bench scripts cmake .ci)

# Read, but not the program's, its tests' or its scripts' own switches.
outside=(
  # the system's: the user's folders, the search paths, the temporary folder
  HOME USERPROFILE PATH LD_LIBRARY_PATH TMPDIR
  # X11's: the display and the folder of its locale files
  DISPLAY XLOCALEDIR
  # set by Steam on a Steam Deck
  SteamDeck
  # SDL's own
  SDL_RENDER_DRIVER
  # the sanitizers' runtimes' own
  ASAN_OPTIONS
  # set by the CI that runs .ci/run
  CI
  # bash's own: the shell's process and its seconds since it started
  BASHPID SECONDS
)

status=0
fail() {
  echo "switches: $*" >&2
  status=1
}

for f in "${folders[@]}"; do
  [ -d "$f" ] || fail "the folder $f is missing: the check reads ${folders[*]}"
done
# the folders the build itself adds are among them
while read -r f; do
  [ -n "$f" ] || continue
  case " ${folders[*]} " in
    *" $f "*) ;;
    *) fail "CMakeLists.txt builds $f, which the check doesn't read" ;;
  esac
done < <(sed -nE 's/^[[:space:]]*(zk_add_subdirs|add_subdirectory)\([[:space:]]*([^[:space:])]+).*/\2/p' CMakeLists.txt)

c_files=() sh_files=() py_files=() cmake_files=(CMakeLists.txt)
while IFS= read -r -d '' f; do
  case $f in
    *.c | *.cc | *.cpp | *.cxx | *.h | *.hh | *.hpp | *.inc) c_files+=("$f") ;;
    *.sh | *.bash) sh_files+=("$f") ;;
    *.py) py_files+=("$f") ;;
    */CMakeLists.txt | *.cmake) cmake_files+=("$f") ;;
    *)
      if [ "$(head -c 2 "$f")" = '#!' ]; then
        case $(head -n 1 "$f") in
          *python*) py_files+=("$f") ;;
          *sh*) sh_files+=("$f") ;;
        esac
      fi
      ;;
  esac
done < <(find "${folders[@]}" -type f -print0 2>/dev/null | sort -z)
[ ${#c_files[@]} -gt 0 ] || fail "no C or C++ sources under ${folders[*]}"

# One line a name read, "NAME<TAB>FILE"; "!<TAB>message" for what the check
# can't follow.
found=$(
  perl -e '
    use strict;
    use warnings;
    my (%c, %sh, %py, %cm);
    my $kind = "c";
    for my $a (@ARGV) {
      if ($a =~ /^--(c|sh|py|cmake)$/) { $kind = $1; next; }
      open(my $fh, "<", $a) or die "$a: $!\n";
      local $/;
      my $t = <$fh>;
      close $fh;
      ($kind eq "c" ? \%c : $kind eq "sh" ? \%sh : $kind eq "py" ? \%py : \%cm)->{$a} = $t;
    }
    my @out;
    sub read_name { push @out, "$_[0]\t$_[1]"; }
    sub cannot { push @out, "!\t$_[0]"; }
    sub line_of { my ($t, $p) = @_; return 1 + (substr($t, 0, $p) =~ tr/\n//); }

    # C and C++: comments blanked (their line breaks kept), strings kept
    for my $f (keys %c) {
      $c{$f} =~ s{(R"([^(\s]*)\(.*?\)\2"|"(?:\\.|[^"\\\n])*"|\x27(?:\\.|[^\x27\\\n])*\x27)|//[^\n]*|/\*(.*?)\*/}
                 {defined $1 ? $1 : defined $3 ? ($3 =~ tr/\n//cdr) : ""}gse;
    }
    my $getenv = qr/(?<![\w.>])(?:std::|::)?(?:secure_getenv|SDL_getenv_unsafe|SDL_getenv|getenv)\s*\(\s*/;
    my $name = qr/[A-Za-z_][A-Za-z0-9_]*/;
    my %helpers;
    for my $f (sort keys %c) {
      my $t = $c{$f};
      while ($t =~ /"((?:ZK[0-9]*|WKZ)_[A-Z0-9_]+)"/g) { read_name($1, $f); }
      while ($t =~ /$getenv/g) {
        my $at = pos($t);
        if ($t =~ /\G"($name)"/gc) { read_name($1, $f); next; }
        pos($t) = $at;
        my $where = "$f:" . line_of($t, $at);
        unless ($t =~ /\G($name)\s*\)/gc) {
          cannot("$where: getenv is handed a name made at run time: read each name literally");
          pos($t) = $at;
          next;
        }
        my $param = $1;
        pos($t) = $at;
        # the function, constructor or lambda whose parameter it is
        my $head = substr($t, 0, $at);
        my ($helper, $lambda_at);
        while ($head =~ /(\w+|\])\s*\(([^()]*\bchar\s*\*\s*\Q$param\E\s*(?:,[^()]*)?)\)\s*(?:const\s*)?(?:->[^{;]*)?(?:(?::[^{;]*)?\{|:[^{;]*\z)/g) {
          ($helper, $lambda_at) = ($1, $-[0]);
        }
        if (!defined $helper) {
          cannot("$where: getenv($param): no function of the check can tell hands it $param");
        } elsif ($helper ne "]") {
          $helpers{$helper} = 1;
        } elsif (substr($t, 0, $lambda_at) =~ /(\w+)\s*\(\s*\[[^\]]*$/) {
          # a lambda handed to `callee`, which calls it by its parameter name
          my $callee = $1;
          my $got;
          for my $g (sort keys %c) {
            if ($c{$g} =~ /\b\Q$callee\E\s*\(\s*const\s+std::function<[^;{}]*?>\s*&\s*(\w+)\s*\)/) { $got = $1; last; }
          }
          if (defined $got) { $helpers{$got} = 1; }
          else { cannot("$where: getenv($param) in a lambda handed to $callee, which takes no std::function the check can name"); }
        } else {
          cannot("$where: getenv($param) in a lambda the check can'"'"'t follow to the function it is handed to");
        }
      }
    }
    for my $h (sort keys %helpers) {
      for my $f (sort keys %c) {
        my $t = $c{$f};
        # a call, or an object of a constructor that reads
        while ($t =~ /(?<![\w.>:])\Q$h\E(?:\s+\w+)?\s*[({]\s*"($name)"/g) { read_name($1, $f); }
      }
    }

    # shell: no comments, no single-quoted text, no quoted here-documents
    for my $f (sort keys %sh) {
      my $t = $sh{$f};
      $t =~ s/<<-?\s*(?|\x27(\w+)\x27|"(\w+)"|\\(\w+))([^\n]*\n).*?^[ \t]*\1[ \t]*$/$2/gms;
      my $o = "";
      while ($t =~ /\G(\\.|"(?:\\.|[^"\\])*"|\x27[^\x27]*\x27|#[^\n]*|[^\\"\x27#]+|.)/gs) {
        my $k = $1;
        if ($k =~ /^\x27/) { $o .= "\x27\x27"; }
        elsif ($k =~ /^\\/) { $o .= "  "; }
        elsif ($k =~ /^#/ && ($o eq "" || $o =~ /[\s;|&(]\z/)) { }
        elsif ($k =~ /^"/) { $o .= $k =~ s/\\./  /gr; }
        else { $o .= $k; }
      }
      my %set;
      $set{$1} = 1 while $o =~ /(?:^|[\s;&|(])(?:(?:export|local|readonly|declare(?:\s+-\w+)*)\s+)?([A-Z_][A-Z0-9_]*)\+?=/mg;
      $set{$1} = 1 while $o =~ /\b(?:for|read(?:\s+-\w+)*)\s+([A-Z_][A-Z0-9_]*)\b/g;
      while ($o =~ /\$(?:\{([A-Z_][A-Z0-9_]*)(:?[-=+?])?|([A-Z_][A-Z0-9_]*))/g) {
        my $n = defined $1 ? $1 : $3;
        read_name($n, $f) if defined $2 || !$set{$n};
      }
    }

    for my $f (sort keys %py) {
      my $t = $py{$f};
      while ($t =~ /os\s*\.\s*(?:environ\s*(?:\.\s*get\s*\(|\[)|getenv\s*\()\s*[\x27"]($name)[\x27"]/g) { read_name($1, $f); }
      while ($t =~ /[\x27"]($name)[\x27"]\s+(?:not\s+)?in\s+os\s*\.\s*environ\b/g) { read_name($1, $f); }
    }

    for my $f (sort keys %cm) {
      my $t = $cm{$f};
      $t =~ s/#[^\n]*//g;
      while ($t =~ /(?:\$|\bDEFINED\s+)ENV\{($name)\}/g) { read_name($1, $f); }
    }
    print "$_\n" for @out;
  ' -- --c "${c_files[@]}" --sh ${sh_files[@]+"${sh_files[@]}"} --py ${py_files[@]+"${py_files[@]}"} \
    --cmake "${cmake_files[@]}"
)

while IFS=$'\t' read -r name where; do
  [ "$name" = "!" ] && fail "$where"
done <<< "$found"
read_names=$(grep -v '^!' <<< "$found" | cut -f1 | sort -u)
[ -n "$read_names" ] || fail "found no variable the source reads"

is_outside() {
  local o
  for o in "${outside[@]}"; do [ "$o" = "$1" ] && return 0; done
  return 1
}
while IFS= read -r name; do
  [ -n "$name" ] || continue
  is_outside "$name" && continue
  if ! grep -qE "\`${name}([^A-Za-z0-9_]|\$)" "$readme"; then
    where=$(awk -F'\t' -v n="$name" '$1 == n { print $2 }' <<< "$found" | sort -u | head -3 | paste -sd, -)
    fail "$name is read ($where) but tests/README.md doesn't name it"
  fi
done <<< "$read_names"
listed=$(grep -oE '`[A-Z][A-Z0-9]*(_[A-Z0-9]+)+' "$readme" | tr -d '`' | sort -u)
while IFS= read -r name; do
  [ -n "$name" ] || continue
  grep -qxF "$name" <<< "$read_names" || fail "tests/README.md names $name, which nothing reads"
done <<< "$listed"
exit "$status"
