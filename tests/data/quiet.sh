#!/bin/sh
# Runs a validator and fails when it says anything at all or fails itself.
out=$("$@" 2>&1)
rc=$?
[ -n "$out" ] && printf '%s\n' "$out"
[ $rc -eq 0 ] && [ -z "$out" ]
