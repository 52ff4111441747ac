#!/bin/sh
# Draws the program's icon (a database drum with an arrow) into src/gui/quorvale.png.
set -e
cd "$(dirname "$0")/.."
convert -size 64x64 xc:none \
  -fill '#2b5d8c' -stroke '#1b3d5c' -strokewidth 2 \
  -draw 'rectangle 10,14 46,50' \
  -draw 'ellipse 28,50 18,6 0,180' \
  -fill '#4f8fc6' -draw 'ellipse 28,14 18,6 0,360' \
  -fill none -stroke '#9fc7ea' -draw 'ellipse 28,26 18,6 0,180' -draw 'ellipse 28,38 18,6 0,180' \
  -fill '#e8a33d' -stroke '#8a5a12' -strokewidth 1.5 \
  -draw 'polygon 40,30 54,30 54,22 63,36 54,50 54,42 40,42' \
  src/gui/quorvale.png
