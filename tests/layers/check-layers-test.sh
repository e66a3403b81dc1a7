#!/usr/bin/env bash
# scripts/check-layers on small trees: each case writes one include into a
# file and expects the check to pass, or to fail naming the file, the line
# and the include.
set -uo pipefail
check=${1:?usage: check-layers-test.sh path/to/scripts/check-layers}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect pass|fail FILE INCLUDE-LINE
expect() {
  local want=$1 file=$2 include=$3 tree out
  tree=$(mktemp -d "$work/tree.XXXX")
  mkdir -p "$tree/src"/{platform,appbase,hardware,app,sim,ui,rigwell}
  mkdir -p "$tree/src/$(dirname "${file#src/}")"
  printf '// a file\n%s\n' "$include" >"$tree/$file"
  if out=$("$check" "$tree" 2>&1); then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "FAILED: $file with '$include': expected $want, got $got"
    echo "$out"
    failures=$((failures + 1))
  elif [ "$want" = fail ]; then
    # The message names the file and line, and the include.
    name=${include#*[\"<]} name=${name%[\">]*}
    if ! grep -F "$file:2:" <<<"$out" | grep -qF "$name"; then
      echo "FAILED: $file with '$include': the message does not name the file, line and include"
      echo "$out"
      failures=$((failures + 1))
    fi
  fi
}

expect fail src/hardware/serial/Stray.cpp '#include "app/project/Project.h"'
expect fail src/platform/Stray.h '#include "appbase/log/LogFile.h"'
expect fail src/appbase/log/Stray.cpp '#include <QString>'
expect fail src/hardware/dialogs/Stray.cpp '#include "scheduler/schedule/Schedule.h"'
expect fail src/rigwell/Stray.cpp '#include "ui/controls/Gauge.h"'
expect fail src/sim/Other.h '#include "rigwell/smi/SmiHost.h"'
expect pass src/hardware/serial/Fine.cpp '#include "appbase/log/LogFile.h"'
expect pass src/hardware/dialogs/Fine.cpp '#include "ui/controls/Gauge.h"'
expect pass src/hardware/qt/Fine.cpp '#include <QWidget>'
expect pass src/ui/Fine.cpp '#include "app/project/Project.h"'
expect pass src/sim/SmiHostSim.h '#include "rigwell/smi/SmiHost.h"'
expect pass src/main/main.cpp '#include "ui/MainFrame.h"'
expect pass src/hardware/Fine.cpp '#include "SameFolder.h"'

# A folder the layers do not place is named too.
mkdir -p "$work/new/src/newfolder"
if out=$("$check" "$work/new" 2>&1) || ! grep -qF "src/newfolder" <<<"$out"; then
  echo "FAILED: a new folder was not named"
  echo "$out"
  failures=$((failures + 1))
fi

if [ $failures != 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "every case held"
