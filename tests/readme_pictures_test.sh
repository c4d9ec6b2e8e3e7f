#!/usr/bin/env bash
# The README's pictures are what scripts/readme-pictures.sh makes from the tree as it is, byte for byte, and
# the README shows every one of them.
#   usage: readme_pictures_test.sh KEBABIA-CAPTURE SOURCE-TREE
set -euo pipefail
capture=$1
tree=$2
made=$(mktemp -d -t kebabia-readme-pictures.XXXXXX)
trap 'rm -rf "$made"' EXIT
bash "$tree/scripts/readme-pictures.sh" "$capture" "$made"
status=0
for file in "$made"/*; do
  name=$(basename "$file")
  if ! cmp -s "$file" "$tree/doc/pictures/$name"; then
    echo "doc/pictures/$name is not what scripts/readme-pictures.sh makes now: run it, and commit what it makes"
    status=1
  fi
  grep -q "doc/pictures/$name" "$tree/README.md" || { echo "README.md does not show doc/pictures/$name"; status=1; }
done
for file in "$tree"/doc/pictures/*; do
  [ -e "$made/$(basename "$file")" ] || { echo "doc/pictures/$(basename "$file") is not made by the script"; status=1; }
done
exit $status
