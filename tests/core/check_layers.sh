#!/bin/bash
# check_layers.sh <src folder>
#
# The includes of src/ point one way:
#   app -> ui/windows -> ui/widgets, evidence -> net, diag, capture -> core -> platform seams
# (the evidence room listens to the hub and reads manifests: core alone)
# Each row names a folder and the folders its files must not include. Prints
# every include that runs the wrong way and fails when there is one.
#
# The platform layer (its seam files and every backend under platform/<os>/)
# includes only platform/ headers and system headers.
set -u
src=${1:?usage: check_layers.sh <src folder>}

rules=(
  "core          app ui capture net diag evidence"
  "capture       app ui net diag evidence"
  "net           app ui capture diag evidence"
  "diag          app ui capture net evidence"
  "evidence      app ui capture net diag"
  "ui/widgets    app ui/windows evidence"
  "ui/windows    app"
  "platform      app ui core capture net diag evidence"
)

bad=0
for rule in "${rules[@]}"; do
  read -r folder forbidden <<<"$rule"
  [ -d "$src/$folder" ] || continue
  pattern=$(echo "$forbidden" | sed 's/ /|/g')
  hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($pattern)/" "$src/$folder" \
           --include='*.h' --include='*.cpp' || true)
  if [ -n "$hits" ]; then
    echo "$folder must not include: $forbidden"
    echo "$hits"
    bad=1
  fi
done
[ "$bad" = 0 ] && echo "layers: every include points down"
exit $bad
