#!/bin/sh
# The test program's symbols hold none of JUCE's. nm failing, or listing no main of the program's
# own, fails too: no symbols read is no proof.
symbols=$(nm -C "$1") || { echo "nm failed on $1"; exit 1; }
printf '%s\n' "$symbols" | grep -qw main || { echo "nm listed no main in $1"; exit 1; }
if printf '%s\n' "$symbols" | grep -q 'juce::'; then
    echo "JUCE symbols in $1:"
    printf '%s\n' "$symbols" | grep 'juce::' | head -20
    exit 1
fi
