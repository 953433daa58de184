#!/usr/bin/env bash
# A short soak: about 20 seconds of random key presses on a real window (see scripts/soak.sh).
exec bash "$(dirname "$0")/../scripts/soak.sh" 0.33 "${1:?usage: soak_test.sh path/to/mandelscope}"
