#!/usr/bin/env bash
# Prints the version CMakeLists.txt gives the project: the one every program
# and package carries.
set -euo pipefail
sed -n 's/^project(mutfaknotgonder VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt"
