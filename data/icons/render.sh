#!/bin/sh
# Renders the PNG images in this folder from their SVG sources.
# The 16x16 program icon has its own pixel-fitted drawing (kelvast-16.svg);
# the 32x32 one comes from the scalable icon.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -eu
cd "$(dirname "$0")"
rsvg-convert -w 16 -h 16 kelvast-16.svg -o kelvast-16.png
rsvg-convert -w 32 -h 32 kelvast.svg -o kelvast-32.png
rsvg-convert -w 16 -h 16 folder.svg -o folder.png
rsvg-convert -w 16 -h 16 file.svg -o file.png
